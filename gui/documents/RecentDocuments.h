// The desktop's list of recently used documents (what the shell's recent
// documents were): the freedesktop bookmark file "recently-used.xbel" in
// XDG_DATA_HOME (~/.local/share when it is unset or not absolute). A
// document added there is a bookmark with its file URI, its MIME type and
// this program as the application that used it; a document already listed
// is moved to the end with the new times and its count raised. The file is
// saved whole; one that cannot be parsed as a bookmark file is left alone.
#pragma once

#include <cstdint>
#include <string>

namespace kvdocs {

// The bookmark file's path.
std::string recentlyUsedPath();

// The bookmark file with `uri` added, from its text (empty: no file yet).
// False, and `out` untouched, when `existing` is not a bookmark file this
// can add to (not well-formed XML, no "xbel" root, or a root that does not
// declare the bookmark and mime prefixes). `stamp` is the time as
// "YYYY-MM-DDTHH:MM:SS.000000Z".
bool addRecentBookmark(const std::string& existing, const std::string& uri, const std::string& mimeType,
                       const std::string& application, const std::string& stamp, std::string& out);

// The time stamp of a wall-clock time in milliseconds since 1970 (UTC).
std::string bookmarkStamp(int64_t wallMs);

// Adds the file at `path` (absolute) to the desktop's recent documents, with
// the clock seam's time. False when the bookmark file cannot be parsed or
// saved (it then stays as it was).
bool addRecentDocument(const std::string& path, const std::string& mimeType);

}  // namespace kvdocs
