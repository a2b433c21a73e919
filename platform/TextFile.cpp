/*
 * Line-wise text input and output: reading stops at LF and drops one CR before it, while writing
 * always ends a line with CR LF, and the whole-file helpers are loops over these two.
 */
#include "platform/TextFile.h"

namespace kvplat {

// Reads byte by byte up to LF. "a\r\n" gives "a", a bare "\n" gives an empty line with true,
// because the LF counts as read, and "a\r" at the end of the file gives "a".
bool readLine(FILE* file, std::string& line) {
    line.clear();
    if (!file) return false;
    bool any = false;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) {
            if (!any) return false;
            break;
        }
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool writeLine(FILE* file, const std::string& text) {
    if (!file) return false;
    // An empty line skips the text write and puts out only CR LF.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) return false;
    return std::fwrite("\r\n", 1, 2, file) == 2;
}

bool readTextFile(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string line;
    while (readLine(f, line)) lines.push_back(line);
    std::fclose(f);
    return true;
}

bool writeTextFile(const std::string& path, const std::vector<std::string>& lines) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    // Writing goes on after a failed line, but the failure is kept.
    for (const auto& l : lines) ok = writeLine(f, l) && ok;
    // fclose flushes buffered data, so its failure counts as a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace kvplat
