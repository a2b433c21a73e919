/*
 * Parses one connection line into ParsedConnection. A "UNIT#" part is looked for anywhere in the
 * line. The start of the line then picks the form: "KV" with a media kind (found by name or by
 * number) and an instance after the second comma, "NI, RS232," with up to five serial values, or
 * "NI, GPIB," with an address. Nothing makes the whole parse fail: values that cannot be read stay
 * at the struct defaults. serialValuesRead tells how many serial values were taken. The number
 * readers are hand-written, so a point is always the decimal separator.
 */
#include "tools/wiretalk/core/ConnectionString.h"

#include <cstdlib>
#include <cstring>

namespace wiretalk {

namespace {

// One row of the media table: the name searched for after "KV, " and the kind it gives.
struct Media {
    const char* name;
    int kind;
};

// A name ending in "_PM" stands before the shorter name it extends.
constexpr Media kMedia[] = {
    {"SERIALM_9600_8N1_PM", 8}, {"SERIALM_57600_8N1_PM", 9}, {"SERIALM_115200_8N1_PM", 10},
    {"SERIALM_9600_8N1", 0},    {"SERIALM_57600_8N1", 1},    {"TESSEL_USB", 3},
    {"HARWICK_BM_USB", 4},      {"GPIBM", 11},               {"LUMETRA2E", 5},
    {"SERIALM_115200_8N1", 6},  {"IPCM", 7},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips only spaces and tabs, unlike the wider whitespace that readInt skips.
void skipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A decimal integer at i (blanks and a sign before it allowed), as %d reads it.
bool readInt(const std::string& s, size_t& i, int& out) {
    // Needs at least one digit after the optional whitespace and sign, and moves i only on
    // success. Digits stop adding once the value reaches 10^11, so no input overflows, and the
    // result is then clamped to int. "-99999999999999" keeps -999999999999 and gives -2147483648;
    // "3000000000" gives 2147483647.
    size_t j = i;
    while (j < s.size() && std::strchr(" \t\r\n\v\f", s[j]) && s[j] != '\0') ++j;
    bool neg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
    if (j >= s.size() || !isDigit(s[j])) return false;
    long long v = 0;
    while (j < s.size() && isDigit(s[j])) {
        if (v < 100000000000LL) v = v * 10 + (s[j] - '0');
        ++j;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483648LL) v = -2147483648LL;
    out = static_cast<int>(v);
    i = j;
    return true;
}

// A decimal number with an optional fraction, always with a point.
bool readNumber(const std::string& s, size_t& i, double& out) {
    // Needs a digit on at least one side of the point: "1.5" gives 1.5, ".5" gives 0.5 and "1."
    // gives 1, but "." or "-" fail.
    size_t j = i;
    skipBlanks(s, j);
    bool neg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
    double v = 0;
    bool any = false;
    while (j < s.size() && isDigit(s[j])) {
        v = v * 10 + (s[j++] - '0');
        any = true;
    }
    if (j < s.size() && s[j] == '.') {
        ++j;
        double scale = 0.1;
        while (j < s.size() && isDigit(s[j])) {
            v += (s[j++] - '0') * scale;
            scale /= 10;
            any = true;
        }
    }
    if (!any) return false;
    out = neg ? -v : v;
    i = j;
    return true;
}

// A comma directly at i, then optional blanks.
bool readComma(const std::string& s, size_t& i) {
    // The comma must come right at i; readInt leaves trailing blanks unread, so "9600 ,N" stops
    // serial parsing after the baud.
    if (i >= s.size() || s[i] != ',') return false;
    ++i;
    skipBlanks(s, i);
    return true;
}

void readSerial(const std::string& line, ParsedConnection& p) {
    // Values are taken in order (baud, parity letter, data bits, stop bits, port), stopping at the
    // first that fails. "NI, RS232, 19200, E, 7" stores 19200, 'E' and 7, sets serialValuesRead to
    // 3, and leaves stop bits 1.0 and port 1.
    size_t i = std::strlen("NI, RS232,");
    int n = 0;
    int baud, dataBits, port;
    double stop;
    skipBlanks(line, i);
    if (!readInt(line, i, baud)) return;
    p.baud = baud;
    p.serialValuesRead = ++n;
    if (!readComma(line, i) || i >= line.size()) return;
    // Any single character is taken as the parity, unchecked.
    p.parity = line[i++];
    p.serialValuesRead = ++n;
    if (!readComma(line, i) || !readInt(line, i, dataBits)) return;
    p.dataBits = dataBits;
    p.serialValuesRead = ++n;
    if (!readComma(line, i) || !readNumber(line, i, stop)) return;
    p.stopBits = stop;
    p.serialValuesRead = ++n;
    if (!readComma(line, i) || !readInt(line, i, port)) return;
    p.port = port;
    p.serialValuesRead = ++n;
}

}  // namespace

int mediaKind(const std::string& line) {
    // The search looks anywhere in the line and goes in table order, so "KV, SERIALM_9600_8N1_PM"
    // gives 8 before its prefix "SERIALM_9600_8N1" could give 0.
    for (const Media& m : kMedia)
        if (line.find(std::string("KV, ") + m.name) != std::string::npos) return m.kind;
    return -1;
}

int numericKind(const std::string& line) {
    // Scans from index 4, past "KV, ", to the first space; a comma before any space means no
    // numeric form. In "KV, WORD 12, 3" the space at index 8 is followed by '1', which gives kind
    // 12.
    for (size_t i = 4; i < line.size(); ++i) {
        if (line[i] == ',') return -1;
        if (line[i] == ' ') {
            if (i + 1 < line.size() && isDigit(line[i + 1])) {
                size_t j = i + 1;
                int kind = -1;
                if (readInt(line, j, kind)) return kind;
            }
            return -1;
        }
    }
    return -1;
}

ParsedConnection parseConnectionString(const std::string& line) {
    ParsedConnection p;
    const size_t unitAt = line.find("UNIT#");
    if (unitAt != std::string::npos) {
        // Skips the five characters of "UNIT#". Only values above 4 are reset to 0: "UNIT#2,7"
        // gives unit 2 and block 0, and an unreadable unit gives 0.
        size_t i = unitAt + 5;
        int unit = 0, block = 0;
        if (readInt(line, i, unit)) {
            if (i < line.size() && line[i] == ',') {
                ++i;
                if (!readInt(line, i, block)) block = 0;
            }
        } else {
            unit = 0;
        }
        p.unit = unit > 4 ? 0 : unit;
        p.block = block > 4 ? 0 : block;
    }

    if (line.compare(0, 2, "KV") == 0) {
        p.form = ConnectionForm::KV;
        p.kind = mediaKind(line);
        if (p.kind < 0) {
            p.kind = numericKind(line);
            // kindFromNumber is true only when no media name matched and the numeric form did.
            p.kindFromNumber = p.kind >= 0;
        }
        const size_t first = line.find(',');
        // The instance follows the second comma: "KV, SERIALM_9600_8N1, 1" gives 1. Without a
        // second comma it stays 0.
        const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        if (second != std::string::npos) {
            size_t i = second + 1;
            int instance = 0;
            p.instance = readInt(line, i, instance) ? instance : 0;
        }
    } else if (line.compare(0, 10, "NI, RS232,") == 0) {
        p.form = ConnectionForm::Serial;
        readSerial(line, p);
    } else if (line.compare(0, 9, "NI, GPIB,") == 0) {
        p.form = ConnectionForm::Gpib;
        size_t i = 9;
        int address = 1;
        // An unreadable address gives 1; "NI, GPIB, x" is address 1.
        p.address = readInt(line, i, address) ? address : 1;
    }
    return p;
}

}  // namespace wiretalk
