// The terminal's three logs ("Error", "Message", "Terminal Activity") beside
// the program, in the folder "Logs", one time-stamped line per call, and the
// program-wide switches that govern them.
#pragma once

#include <string>

namespace wiretalk {

// The program folder with its trailing separator.
extern std::string AppFolder;
// Logging to the three logs is on.
extern bool LoggingEnabled;
// Log lines separate time stamp and message with ";" instead of a tab.
extern bool DumpFormat;

// The current local date and time in the terminal's fixed form
// "12/12/2026 3:27:05 PM" (month/day/year, 12-hour clock); at the very
// stroke of midnight the date alone.
std::string DateTimeText();

// Appends "<time stamp><TAB or ;><message>", trimmed, then CR LF, to
// AppFolder + "Logs/<log>.log"; a line feed inside the message is written as
// CR LF. 1 when written, 0 when logging is off, a text is empty or the file
// cannot be opened after the folder was made.
int WriteLogFile(const char* logName, const char* message);
inline int WriteLogFile(const std::string& logName, const std::string& message) {
    return WriteLogFile(logName.c_str(), message.c_str());
}

// The one line writer of the service programs' logs: appends `line` to
// "<folder>Logs/<logName>.log" in text mode, so every line feed goes out as
// CR LF. Up to three opens, the "Logs" folder made before the second and the
// third. 1 when written, 0 otherwise. The terminal, the enumerator and the
// DSP updater form their lines each in their own way and write them here.
int AppendLogLine(const std::string& folder, const std::string& logName, const std::string& line);

// The path of a log file.
std::string LogFilePath(const std::string& logName);

}  // namespace wiretalk
