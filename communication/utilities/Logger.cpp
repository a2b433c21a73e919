// Until the shared-memory queues exist the client never connects: every call
// reports that no logger connection exists.
#include "communication/utilities/Logger.h"

#include "communication/utilities/ErrorInfo.h"

int LogDiag(const char*) { return kverr::kNoLogger; }
int LogDiagF(const char*, ...) { return kverr::kNoLogger; }
int LogError(const char*) { return kverr::kNoLogger; }
int LogErrorF(const char*, ...) { return kverr::kNoLogger; }
int LogEvent(const char*) { return kverr::kNoLogger; }
int LogEventF(const char*, ...) { return kverr::kNoLogger; }
int LogVerboseF(const char*, ...) { return kverr::kNoLogger; }
int LogLevel0(const char*) { return kverr::kNoLogger; }
int LogLevel1(const char*) { return kverr::kNoLogger; }
int LogLevel6(const char*) { return kverr::kNoLogger; }
IPCInterface* LogStart(int, const char*) { return nullptr; }
