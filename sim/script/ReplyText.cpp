/*
 * Turns script escape text into raw bytes in one left-to-right pass. A lone backslash at the very
 * end is kept as it is, and "\x" without two hex digits after it gives a plain 'x'.
 */
#include "sim/script/ReplyText.h"

#include <cctype>

namespace kvsim {

std::string unescapeReply(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                // The two digits are read in base 16, so "\x0d" gives byte 13; i then skips both
                // digits.
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace kvsim
