// The logger client: every program that carries the communication library
// logs through these calls into the shared "Logger" queue.
// Levels: 2 diagnostics, 3 user-facing errors, 4 events, 5 verbose traces
// (only while "laxative_mode" exists in the program's folder).
// Every call answers 1039 while the process is not connected to the logger.
#pragma once

#include <cstdint>

class IPCInterface;

int LogDiag(const char* text);
int LogDiagF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogError(const char* text);
int LogErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogEvent(const char* text);
int LogEventF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogVerboseF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogLevel0(const char* text);
int LogLevel1(const char* text);
int LogLevel6(const char* text);

// Finds, binds and connects; the binding that connected (the caller owns it), or null.
IPCInterface* LogStart(int tracking, const char* baseFolder);
