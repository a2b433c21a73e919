// The desktop's trash (the recycle bin of the shell's file operations), as
// the freedesktop.org trash layout: the user's trash is
// "$XDG_DATA_HOME/Trash" (default "~/.local/share/Trash"), with the moved
// entry in files/ and a "<name>.trashinfo" record of its original path and
// deletion time in info/.
#pragma once

#include <string>

namespace kvplat {

// The user's trash folder.
std::string trashFolder();

// Moves a file or folder (not following a link) into the user's trash under
// a name not taken yet there ("Name", "Name.2", "Name.3", ...). False, with
// the reason in `error` and the errno value in `code`, when it could not be
// moved (a path on another file system included); nothing is left behind.
bool moveToTrash(const std::string& path, std::string* error = nullptr, int* code = nullptr);

}  // namespace kvplat
