// The logger client: every program that carries the communication library
// logs through these calls into the shared "Logger" queue.
// Levels: 2 diagnostics, 3 user-facing errors, 4 events, 5 verbose traces
// (only while "laxative_mode" exists in the program's folder).
// Every call answers 1039 while the process is not connected to the logger.
// Otherwise: 0 when the line was queued or suppressed as a repeat, 1 when it
// could not be built or sent.
#pragma once

#include <cstdint>

#include "platform/ProcessNames.h"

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
// baseFolder (with its trailing separator; null: the program's folder) is
// where the queue library and the logger drain are looked for.
IPCInterface* LogStart(int tracking, const char* baseFolder);

// File names the client looks for in each folder layout.
constexpr const char* kLogQueueLibrary = "libsharehub.so";
constexpr const char* kLogDrainProgram = kvproc::kKvlogger;
constexpr const char* kLogQueueName = "Logger";

// For tests: the time of day stamped into lines (null: the system clock),
// and a client back in its first state (not connected, no repeats counted).
using LogClockFn = void (*)(int* hour, int* minute, int* second);
void LogSetClock(LogClockFn clock);
void LogResetClient();
