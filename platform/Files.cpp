#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvplat {

bool createLockFile(const std::string& path) {
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool removeLockFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool wildcardMatch(const char* pattern, const char* name) {
    if (std::string(pattern) == "*.*") return true;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                    std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool listFolder(const std::string& pattern, std::vector<FolderEntry>& out) {
    out.clear();
    size_t slash = pattern.rfind('/');
    std::string folder;
    if (slash == std::string::npos) folder.assign(1, '.');
    else if (slash == 0) folder.assign(1, '/');
    else folder = pattern.substr(0, slash);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    std::vector<FolderEntry> dots, rest;
    while (dirent* e = readdir(d)) {
        if (!wildcardMatch(mask.c_str(), e->d_name)) continue;
        std::string name = e->d_name;
        bool isFolder;
        if (e->d_type == DT_DIR) {
            isFolder = true;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } else {
            isFolder = false;
        }
        (name == "." || name == ".." ? dots : rest).push_back({name, isFolder});
    }
    closedir(d);
    std::sort(dots.begin(), dots.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::sort(rest.begin(), rest.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    out = std::move(dots);
    out.insert(out.end(), rest.begin(), rest.end());
    return true;
}

}  // namespace kvplat
