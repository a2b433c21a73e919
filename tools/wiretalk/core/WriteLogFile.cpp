/*
 * Builds the terminal's time stamps and writes its log lines. WriteLogFile checks the switches,
 * stamps and trims the message, and hands it to AppendLogLine. AppendLogLine puts a CR before each
 * line feed and appends the bytes to the log file, making the Logs folder when an open fails.
 */
#include "tools/wiretalk/core/WriteLogFile.h"

#include "ui/Seams.h"

#include <cstdio>
#include <sys/stat.h>

namespace wiretalk {

std::string AppFolder;
bool LoggingEnabled = false;
bool DumpFormat = false;

std::string DateTimeText() {
    const kvui::LocalTime t = kvui::localTime();
    char date[40];
    std::snprintf(date, sizeof date, "%d/%d/%04d", t.month, t.day, t.year);
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0) return date;
    // Hour 0 shows as 12 and hour 13 as 1. AM or PM is chosen from the 24-hour value.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char time[40];
    std::snprintf(time, sizeof time, "%d:%02d:%02d %s", hour12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    return std::string(date) + " " + time;
}

std::string LogFilePath(const std::string& logName) { return AppFolder + "Logs/" + logName + ".log"; }

namespace {

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

int AppendLogLine(const std::string& folder, const std::string& logName, const std::string& line) {
    const std::string path = folder + "Logs/" + logName + ".log";
    // Text mode of the platform: every line feed leaves as CR LF.
    std::string bytes;
    bytes.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    FILE* f = nullptr;
    // The first open runs without mkdir. The result of mkdir is not checked; the next open shows
    // whether the folder is there.
    for (int attempt = 0; attempt < 3 && !f; ++attempt) {
        if (attempt > 0) ::mkdir((folder + "Logs").c_str(), 0777);
        f = std::fopen(path.c_str(), "ab");
    }
    if (!f) return 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // 1 only when every byte was written and the close succeeded.
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

int WriteLogFile(const char* logName, const char* message) {
    if (!LoggingEnabled) return 0;
    if (!logName || !message || !*logName || !*message) return 0;
    // Trimming runs before the line feed is added, so blanks at the end of the message never reach
    // the file.
    return AppendLogLine(AppFolder, logName, trimmed(DateTimeText() + (DumpFormat ? ";" : "\t") + message) + "\n");
}

}  // namespace wiretalk
