/*
 * Shared text handling for the enumerator: cleaning and trimming replies, picking comma fields,
 * upper-casing, time stamps, log lines, cutting arguments from a command line, and reading and
 * writing text files as lines. WriteLogFile reads the globals LoggingEnabled and AppFolder, so
 * both must be set before any line is logged. Loaded files split on CR, LF or CR LF, and saved
 * files end every line with CR LF.
 */
#include "tools/unitscout/core/ScanText.h"

#include "tools/wiretalk/core/WriteLogFile.h"

#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <cstdio>
#include <sys/stat.h>

namespace unitscout {

std::string AppFolder;
bool LoggingEnabled = false;

namespace {
bool isControl(unsigned char c) { return c < 32 || c == 127; }
}  // namespace

std::string CleanReply(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    std::string out;
    // Example: " AB\x01CD\r\n" trims to "AB\x01CD", then copying stops at the control code, giving
    // "AB".
    for (size_t i = b; i < e && !isControl(static_cast<unsigned char>(text[i])); ++i) out += text[i];
    return out;
}

std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

std::string SecondField(const std::string& text) {
    const size_t first = text.find(',');
    if (first == std::string::npos) return std::string();
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos) return std::string();
    return Trim(text.substr(first + 1, second - first - 1));
}

std::string Upper(const std::string& text) {
    std::string out = text;
    // Only ASCII a to z change; every other byte is kept as it is.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string DateTimeText() {
    const kvui::LocalTime t = kvui::localTime();
    // Example: hour 0 shows as 12 AM and hour 13 as 1 PM, so 13:05:09 is written "1:05:09 PM"
    // after the date.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%04d %d:%02d:%02d %s", t.month, t.day, t.year, hour12, t.minute, t.second,
                  t.hour < 12 ? "AM" : "PM");
    return text;
}

bool WriteLogFile(const std::string& name, const std::string& text) {
    if (!LoggingEnabled || name.empty() || text.empty()) return false;
    // Formed "<stamp>\t<text>\n\r" and written in text mode: the line ends CR LF CR.
    return wiretalk::AppendLogLine(AppFolder, name, DateTimeText() + "\t" + text + "\n\r") == 1;
}

std::string ArgumentsFromCommandLine(const std::string& raw, const std::string& fileName) {
    const size_t at = raw.find(fileName + "\"");
    // Example: raw "\"tool.exe\" -q" with fileName "tool.exe" finds the name at 1 and starts at
    // 11, past the closing quote and the blank, giving "-q".
    size_t start = at != std::string::npos ? at + fileName.size() + 1 + 1 : fileName.size() + 1;
    if (start >= raw.size()) return std::string();
    return CleanReply(raw.substr(start));
}

bool LoadLines(const std::string& path, std::vector<std::string>& lines, size_t cap) {
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, cap)) return false;
    // The output is cleared only after a successful read, so a failed read leaves it as it was.
    lines.clear();
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one line end, so "a\r\n\r\nb" gives "a", "", "b".
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return true;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return kvplat::saveFile(path, bytes);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // Directories and other entries that are not regular files report false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace unitscout
