// The parts of a document's path, the listing of a folder's files and the
// grouping of a dye folder's calibration files ("<dye>_<plate type>").
// Separators of either kind ('\' as the system writes some of its paths,
// '/') end a folder.
#pragma once

#include <map>
#include <string>
#include <vector>

// The part up to and including the last '\' or '/'; "" when there is none.
std::string FTgetDir(const std::string& path);
// The file name without its folder and without the text from its last '.'.
std::string FTgetBaseName(const std::string& path);
// The text after the file name's last '.'; "" when the name has none (a
// '.' in a folder name does not count).
std::string FTgetExt(const std::string& path);

// The names of the files (no folders) in `folder`, sorted in byte order.
std::vector<std::string> FTlistFiles(const std::string& folder);
// For each listed name holding a '_' and no '.': split at the first '_';
// when both parts are non-empty, the first (a dye) is added to the list of
// the second (a plate type). Lists keep the sorted file order.
std::map<std::string, std::vector<std::string>> FTgroupPairs(const std::string& folder);
