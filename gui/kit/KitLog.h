// Diagnostics of the window kit: each line goes to the system's logger
// (LogDiag) and, while a capture is in place, into the capture as well, so a
// test can read what was logged without a logger drain.
#pragma once

#include <string>
#include <vector>

void kitLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Collects the lines logged on any thread while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
};

