/*
 * Splits document paths into a folder, a base name and an extension, with either slash counting as
 * a separator. It also lists a folder's plain files, and those files are the source for grouping
 * calibration names by plate type.
 */
#include "gui/documents/DocumentPaths.h"

#include "platform/Files.h"

#include <algorithm>

namespace {

// Index just past the last separator, or 0 for a bare name; "a\b/c" gives 4.
std::size_t nameStart(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? 0 : sep + 1;
}

}  // namespace

std::string FTgetDir(const std::string& path) { return path.substr(0, nameStart(path)); }

std::string FTgetBaseName(const std::string& path) {
    const std::string name = path.substr(nameStart(path));
    // Without a '.', rfind gives npos and the whole name is kept; "d/x.tar.gz" gives "x.tar".
    return name.substr(0, name.rfind('.'));
}

std::string FTgetExt(const std::string& path) {
    const std::string name = path.substr(nameStart(path));
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::vector<std::string> FTlistFiles(const std::string& folder) {
    std::string pattern = folder;
    // A trailing separator is added so the wildcard joins cleanly, and backslashes then become
    // slashes for the platform listing.
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '/';
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::vector<kvplat::FolderEntry> entries;
    std::vector<std::string> names;
    if (!kvplat::listFolder(pattern + "*.*", entries)) return names;
    for (const kvplat::FolderEntry& e : entries)
        if (!e.isFolder) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::vector<std::string>> FTgroupPairs(const std::string& folder) {
    std::map<std::string, std::vector<std::string>> pairs;
    for (const std::string& name : FTlistFiles(folder)) {
        // Names with an extension are skipped; "A_B_C" files "A" under "B_C" because the split is
        // at the first '_'.
        if (name.find('.') != std::string::npos) continue;
        const std::size_t bar = name.find('_');
        if (bar == std::string::npos || bar == 0 || bar + 1 == name.size()) continue;
        pairs[name.substr(bar + 1)].push_back(name.substr(0, bar));
    }
    return pairs;
}
