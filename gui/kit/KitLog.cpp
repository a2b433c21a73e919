#include "gui/kit/KitLog.h"

#include "communication/utilities/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace lm {

namespace {

std::mutex& captureMutex() {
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
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        line.resize(size_t(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(size_t(n));
    }
    va_end(args);
    LogDiag(line.c_str());
    std::lock_guard<std::mutex> lock(captureMutex());
    if (captureDepth > 0) captured.push_back(line);
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(captureMutex());
    if (captureDepth++ == 0) captured.clear();
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(captureMutex());
    --captureDepth;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(captureMutex());
    return captured;
}

bool LogCapture::contains(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

}  // namespace lm
