/*
 * Turns hex fixture text into bytes, and bytes back into a readable dump. Parsing is recursive: an
 * item is a pair of hex digits, quoted text taken byte for byte, or a parenthesised group, each
 * optionally followed by a repeat count "*N". White space and '#' comments to the end of the line
 * are skipped. Malformed text throws std::invalid_argument.
 */
#include "testkit/HexFixture.h"

#include "testkit/TempDir.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace kvtest {

// Either letter case is accepted; -1 marks a non-digit, which callers treat as an error.
static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// A repeat count "*N" right behind an item (white space allowed around the
// star); 1 when there is none.
size_t repeatCount(const std::string& text, size_t& i) {
    // Scans on a copy, so that when no star follows, i stays at the item's end.
    size_t j = i;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= text.size() || text[j] != '*') return 1;
    ++j;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    size_t n = 0;
    size_t digits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        n = n * 10 + size_t(text[j] - '0');
        // Checked after each digit, so n stays at or below 10^9 and cannot overflow; "*0" is
        // accepted and drops the item.
        if (n > 100000000) throw std::invalid_argument("repeat count too large in hex fixture");
        ++j;
        ++digits;
    }
    // A star with no digits, as in "ab *", throws rather than counting as 1.
    if (!digits) throw std::invalid_argument("repeat count missing in hex fixture near offset " + std::to_string(i));
    i = j;
    return n;
}

void appendRepeated(std::string& out, const std::string& item, size_t n) {
    for (size_t k = 0; k < n; ++k) out += item;
}

// Items up to the end of the text or a closing parenthesis (at depth > 0).
std::string parseItems(const std::string& text, size_t& i, int depth) {
    std::string out;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == ')') {
            if (depth == 0) throw std::invalid_argument("unbalanced ')' in hex fixture");
            ++i;
            return out;
        }
        std::string item;
        if (c == '(') {
            ++i;
            item = parseItems(text, i, depth + 1);
        } else if (c == '"') {
            // No escapes: the text runs to the next double quote.
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) throw std::invalid_argument("unterminated quoted text in hex fixture");
            item.assign(text, i + 1, end - i - 1);
            i = end + 1;
        } else {
            int hi = hexValue(c);
            // Both digits must be adjacent, so "a b" or a lone digit at the end throws; "4f" gives
            // 4*16+15 = 0x4f.
            int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw std::invalid_argument("bad hex fixture near offset " + std::to_string(i));
            item.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        }
        // The count applies to the whole item, so "(01 02)*3" appends six bytes.
        appendRepeated(out, item, repeatCount(text, i));
    }
    // Reaching the end of the text inside a group means its '(' was never closed.
    if (depth > 0) throw std::invalid_argument("unclosed '(' in hex fixture");
    return out;
}

}  // namespace

std::string hexBytes(const std::string& text) {
    size_t i = 0;
    return parseItems(text, i, 0);
}

std::string loadHexFixture(const std::string& path) {
    std::string full = path;
#ifdef KV_SOURCE_DIR
    if (!path.empty() && path[0] != '/') full = std::string(KV_SOURCE_DIR) + "/" + path;
#endif
    std::string text = readFile(full);
    // readFile gives an empty string for a missing file, so missing and empty fixtures are
    // reported alike.
    if (text.empty()) throw std::invalid_argument("hex fixture missing or empty: " + full);
    return hexBytes(text);
}

std::string hexDump(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        // Each byte is two lowercase digits followed by a space, or by a newline after every 16th;
        // three bytes give "00 01 02 ".
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

}  // namespace kvtest
