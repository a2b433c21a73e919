#include "testkit/HexFixture.h"

#include "testkit/TempDir.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace kvtest {

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexBytes(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) throw std::invalid_argument("unterminated quoted text in hex fixture");
            out.append(text, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        int hi = hexValue(c);
        int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("bad hex fixture near offset " + std::to_string(i));
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string loadHexFixture(const std::string& path) {
    std::string full = path;
#ifdef KV_SOURCE_DIR
    if (!path.empty() && path[0] != '/') full = std::string(KV_SOURCE_DIR) + "/" + path;
#endif
    std::string text = readFile(full);
    if (text.empty()) throw std::invalid_argument("hex fixture missing or empty: " + full);
    return hexBytes(text);
}

std::string hexDump(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

}  // namespace kvtest
