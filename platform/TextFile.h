// Text files in the system's own line form: lines are written ending in CR LF
// and read ending in LF, CR LF or a lone CR at the end of the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvplat {

// Reads one line without its ending. False at the end of the file when
// nothing was read; a last line without an ending is returned.
bool readLine(FILE* file, std::string& line);

// Writes the text and CR LF. True when everything was written.
bool writeLine(FILE* file, const std::string& text);

// Whole files: every line of the file (endings removed), or false when the
// file cannot be opened. Writing replaces the file.
bool readTextFile(const std::string& path, std::vector<std::string>& lines);
bool writeTextFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace kvplat
