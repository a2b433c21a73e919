/*
 * Sends each kit line to LogDiag and, under one mutex, appends it to a shared list while any
 * LogCapture lives. Only the outermost capture clears the list when it is made; nested ones share
 * its lines. The lines stay after the last capture ends, until the next outermost one begins.
 */
#include "gui/kit/KitLog.h"

#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace {

std::mutex& captureMutex() {
    // Made on first use, inside the function.
    static std::mutex m;
    return m;
}
// Lines captured while a LogCapture lives (depth counts nested ones).
std::vector<std::string> captured;
int captureDepth = 0;

}  // namespace

void kitLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = FormatStringV(format, args);
    va_end(args);
    // LogDiag is called before the lock is taken.
    LogDiag(line.c_str());
    std::lock_guard<std::mutex> lock(captureMutex());
    if (captureDepth > 0) captured.push_back(line);
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(captureMutex());
    // Only the outermost capture clears the list.
    if (captureDepth++ == 0) captured.clear();
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(captureMutex());
    --captureDepth;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(captureMutex());
    // A copy, so the caller reads it without holding the lock.
    return captured;
}

bool LogCapture::contains(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

