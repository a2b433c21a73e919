// The text rules every reply and findings cell goes through, the enumerator's
// log writer and the small parsers of its start-up.
#pragma once

#include <string>
#include <vector>

namespace unitscout {

// Blanks and control characters (codes 0 to 32) off both ends, then the text
// up to its first control character (below 32, or 127).
std::string CleanReply(const std::string& text);
// The text between the first and the second comma, blanks off both ends;
// empty with fewer than two commas.
std::string SecondField(const std::string& text);
// Blanks (and control characters) off both ends.
std::string Trim(const std::string& text);
std::string Upper(const std::string& text);
bool Contains(const std::string& text, const std::string& part);

// The program folder with its trailing separator; every file of the
// enumerator lives in it.
extern std::string AppFolder;
// Lines go to the logs only while this is on ("Enable Logger").
extern bool LoggingEnabled;

// The current date and time as the enumerator writes them ("11/14/2023
// 10:13:20 PM").
std::string DateTimeText();
// Appends "<date time>\t<text>\n\r" in text mode (so the line ends CR LF CR)
// to AppFolder + "Logs/<name>.log" while logging is on; tries three times,
// making the "Logs" folder after a failed attempt. True when the line was
// written.
bool WriteLogFile(const std::string& name, const std::string& text);

// The arguments of a raw command line: after "<fileName>\"" and one more
// character, else from the index fileName.size() + 1; empty when the line
// is shorter. Passed through CleanReply.
std::string ArgumentsFromCommandLine(const std::string& raw, const std::string& fileName);

// A text file as lines (CR LF, LF or CR end a line; a last line without its
// end counts). False when the file cannot be read or is over `cap` bytes.
bool LoadLines(const std::string& path, std::vector<std::string>& lines, size_t cap = 4u << 20);
// Every line followed by CR LF, saved whole through the atomic save.
bool SaveLines(const std::string& path, const std::vector<std::string>& lines);
bool FileExists(const std::string& path);

}  // namespace unitscout
