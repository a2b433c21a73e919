// Files and folders: lock files and folder listings.
#pragma once

#include <string>
#include <vector>

namespace kvplat {

// Creates `path` exclusively (O_CREAT | O_EXCL), mode 0600. False when it
// exists already or cannot be made.
bool createLockFile(const std::string& path);
// Removes it; false when it cannot be removed.
bool removeLockFile(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder;  // a real folder; a symbolic link is never one
};

// Lists the folder named by `pattern` up to its last '/' (or the current
// folder) and keeps the entries whose names match the last component, where
// '*' stands for any run of characters and '?' for one; letters match without
// regard to case, and "*.*" matches every name. "." and ".." come first when
// they match, then the other names in byte order. False when the folder
// cannot be read.
bool listFolder(const std::string& pattern, std::vector<FolderEntry>& out);

// The name test used by listFolder.
bool wildcardMatch(const char* pattern, const char* name);

}  // namespace kvplat
