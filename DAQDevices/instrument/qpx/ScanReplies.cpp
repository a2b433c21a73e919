// Conversions of the controller board's reply texts into the values of the
// scan command language.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"

namespace scanproc::reply {

namespace {

// Returns -1 for any character that is not a hexadecimal digit; callers use that to reject the
// text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtol in base 10 skips leading blanks and stops at the first non-digit, so a text without
// digits gives 0.
int32_t toInt(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Up to `count` characters from `pos` (fewer when the text ends first).
std::string piece(const std::string& text, size_t pos, size_t count) {
    // Gives an empty text when pos lies at or past the end, where substr would throw.
    return pos < text.size() ? text.substr(pos, count) : std::string();
}

}  // namespace

// Returns 0 while more text is needed, -1 for a malformed end, and 1 when complete. For example,
// "OK*AB:4012" gives code 0x4012 and text "OK\r\n". Anything after the four digits is ignored.
int parseEnd(const std::string& gathered, uint32_t& code, std::string& text) {
    const size_t star = gathered.find('*');
    if (star == std::string::npos) return 0;
    // '*', two characters, ':' and four hexadecimal digits.
    if (star + 3 < gathered.size() && gathered[star + 3] != ':') return -1;
    if (gathered.size() < star + 8) return 0;
    uint32_t value = 0;
    for (size_t i = star + 4; i < star + 8; ++i) {
        const int d = hexDigit(gathered[i]);
        if (d < 0) return -1;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    code = value;
    text = gathered.substr(0, star) + "\r\n";
    return 1;
}

// The serial number is the eight characters from index 3 on, or fewer when the text is shorter.
std::string serialValue(const std::string& text) { return piece(text, 3, 8); }

std::string identification(uint32_t orbelCode, const std::string& orbelText, const std::string& version) {
    std::string id = "KV Research, ";
    // The model part is chosen by the high byte of the code; any other board family gives "ERROR".
    if ((orbelCode & 0xFF00) == 0x4200)
        id += "QPX-7340, ";
    else if ((orbelCode & 0xFF00) == 0x4400)
        id += "QPX-7350, ";
    else
        id += "ERROR, ";
    // The name runs from index 3 to the first line end.
    std::string orbel = piece(orbelText, 3, std::string::npos);
    const size_t end = orbel.find_first_of("\r\n");
    if (end != std::string::npos) orbel.erase(end);
    return id + orbel + ", " + version + "\r\n";
}

// Keeps two characters after the first '.', cuts at the line end, blanks the first character and
// adds the fixed prefix. For example, "V2.057\r\n" gives "1.10 : 2.05", which versionFromAnswer
// reads back as "2.05".
std::string version(const std::string& veText) {
    std::string v = veText;
    const size_t dot = v.find('.');
    if (dot != std::string::npos && dot + 3 < v.size()) v.erase(dot + 3);
    const size_t end = v.find_first_of("\r\n");
    if (end != std::string::npos) v.erase(end);
    if (!v.empty()) v[0] = ' ';
    return "1.10 :" + v;
}

int32_t estimatedScanTime(const std::string& text) {
    // Characters 2 and 3 are the minutes; for example, "ET45" gives 45. When they are not both
    // digits, strtol reads what it can, so " 7" gives 7.
    const std::string two = piece(text, 2, 2);
    if (two.size() < 2 || !std::isdigit(static_cast<unsigned char>(two[0])) ||
        !std::isdigit(static_cast<unsigned char>(two[1])))
        return toInt(two);
    return (two[0] - '0') * 10 + (two[1] - '0');
}

// Removes the first '.' and keeps two digits after it; for example, "36.457" gives 3645. A text
// without a '.' is read as a plain integer.
int32_t hundredths(const std::string& text) {
    std::string t = text;
    const size_t dot = t.find('.');
    if (dot != std::string::npos) {
        t.erase(dot, 1);
        if (dot + 2 < t.size()) t.erase(dot + 2);
    }
    return toInt(t);
}

int32_t lidTemp(const std::string& text) {
    std::string t = text;
    // The character at index 3 is dropped, so "105.25" becomes "10525" and gives 10525.
    if (t.size() > 3) t.erase(3, 1);
    return toInt(t.substr(0, 5));
}

int32_t detModTemp(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return 0;
    // Reads up to five characters after the first ':' and scales them by 50000/65535; for example,
    // "T:65535" gives 50000.
    const double value = std::strtod(piece(text, colon + 1, 5).c_str(), nullptr);
    return static_cast<int32_t>(value * 50000.0 / 65535.0);
}

// Without a ':', this sets the value to 0 and returns false.
bool valueAfterColon(const std::string& text, int32_t& value) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        value = 0;
        return false;
    }
    value = toInt(text.substr(colon + 1));
    return true;
}

int32_t gainValue(const std::string& text) {
    std::string t = text;
    const size_t dot = t.find('.');
    if (dot != std::string::npos) t.erase(dot, 1);
    // Drops the first '.' and reads the first six characters left; for example, "1.23456" gives
    // 123456.
    return toInt(t.substr(0, 6));
}

bool dyeRecord(const std::string& text, int32_t* record) {
    unsigned number = 0, v[4] = {}, hour = 0, minute = 0, year = 0, month = 0, day = 0;
    float temperature = 0;
    char on[16] = {}, scale[32] = {};
    int namePos = 0;
    // %n is not counted, so 13 conversions mean that every field up to the scale was read.
    const int n = std::sscanf(text.c_str(), "mr%u:%u %u %u %u %f %15s %u:%u %u-%u-%u %31s %n", &number, &v[0], &v[1],
                              &v[2], &v[3], &temperature, on, &hour, &minute, &year, &month, &day, scale, &namePos);
    if (n < 13) return false;
    // r[14] takes a 20-byte name, so kDyeWords must reach at least r[18], and record must hold
    // kDyeWords words.
    int32_t r[kDyeWords] = {};
    r[0] = 1;
    r[1] = static_cast<int32_t>(year);
    r[2] = static_cast<int32_t>(month);
    r[3] = static_cast<int32_t>(day);
    r[4] = static_cast<int32_t>(hour);
    r[5] = static_cast<int32_t>(minute);
    for (int i = 0; i < 4; ++i) r[6 + i] = static_cast<int32_t>(v[i]);
    r[10] = std::atoi(on);
    // The temperature is stored in hundredths of a degree.
    r[11] = static_cast<int32_t>(static_cast<uint32_t>(temperature * 100.0f));
    r[12] = std::atoi(scale);
    const char* e = std::strpbrk(scale, "Ee");
    r[13] = e ? std::atoi(e + 1) : 0;
    // The name starts after the scale and the blanks that follow it, and is cut to 17 characters.
    std::string name = namePos > 0 && static_cast<size_t>(namePos) <= text.size() ? text.substr(namePos, 17) : "";
    while (!name.empty() && std::strchr("\r\n\t .", name.back())) name.pop_back();
    char bytes[20] = {};
    std::memcpy(bytes, name.data(), name.size());
    // The trimmed name, padded with NULs, fills five words from r[14] on.
    std::memcpy(&r[14], bytes, sizeof bytes);
    std::memcpy(record, r, sizeof r);
    return true;
}

// Reads a four-digit hexadecimal code every five characters, up to the first ';'. A group with a
// non-hex character is skipped. For example, "4426,4012;" gives 0x4426 and 0x4012.
std::vector<uint32_t> errorList(const std::string& text) {
    std::vector<uint32_t> codes;
    size_t limit = text.find(';');
    if (limit == std::string::npos) limit = text.size();
    for (size_t pos = 0; pos + 4 <= limit; pos += 5) {
        uint32_t code = 0;
        bool ok = true;
        for (size_t i = pos; i < pos + 4; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) ok = false;
            code = code * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (ok) codes.push_back(code);
    }
    return codes;
}

// text is taken by value, so blanking the parsed entries does not touch the caller's text. 's' is
// row 0 and 'a'..'i' are rows 1..9, so kGridRows must be at least 10. A well that appears twice is
// counted twice.
int parseScanList(std::string text, ScanWell (&grid)[kGridRows][kGridColumns]) {
    static const char kRows[] = "sabcdefghi";
    int wells = 0;
    size_t pos = 0;
    while ((pos = text.find_first_of("abcdefghis", pos)) != std::string::npos) {
        const size_t start = pos;
        const int row = static_cast<int>(std::strchr(kRows, text[pos]) - kRows);
        // The entry ends at the next '.'; nothing of it is read beyond that.
        size_t end = text.find('.', start);
        if (end == std::string::npos) end = text.size();
        const bool digits = start + 2 < end && std::isdigit(static_cast<unsigned char>(text[start + 1])) &&
                            std::isdigit(static_cast<unsigned char>(text[start + 2]));
        // The column must be two digits right after the row letter; for example, "b03" is row 2,
        // column 3.
        const int column = digits ? (text[start + 1] - '0') * 10 + (text[start + 2] - '0') : -1;
        if (column < 0 || column >= kGridColumns) {
            text[start] = ' ';  // not an entry: look on after it
            pos = start + 1;
            continue;
        }
        ScanWell& well = grid[row][column];
        size_t at = start + 3;
        for (int channel = 0; channel < 4; ++channel) {
            const size_t colon = text.find(':', at);
            if (colon == std::string::npos || colon >= end) break;
            // Each channel's reading is the five characters after its ':'. The second value starts
            // 7 characters after the ':', and the next ':' is searched from 17 characters on.
            well.reading[channel] = toInt(text.substr(colon + 1, std::min<size_t>(5, end - colon - 1)));
            const size_t second = colon + 7;
            well.second[channel] = second < end ? toInt(text.substr(second, std::min<size_t>(9, end - second))) : 0;
            at = std::min(colon + 17, end);
        }
        well.measured = true;
        ++wells;
        // The entry is blanked through its '.', so the next search starts with fresh text.
        for (size_t i = start; i < std::min(end + 1, text.size()); ++i) text[i] = ' ';
        pos = std::min(end + 1, text.size());
    }
    return wells;
}

}  // namespace scanproc::reply
