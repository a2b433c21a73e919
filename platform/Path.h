// Paths. The system builds many paths with '\' separators; these helpers turn
// them into native paths. Drive letters are not mapped.
#pragma once

#include <string>

namespace kvplat {

// The path with every '\' turned into '/'.
std::string nativePath(const std::string& path);

// `folder` and `name` joined by exactly one '/', separators mapped as by
// nativePath. An empty folder gives the name alone, an empty name the folder.
std::string joinPath(const std::string& folder, const std::string& name);

// A file of the application folder: joinPath(appDir(), name).
std::string appPath(const std::string& name);

// The text after the last '/' or '\' (the whole text when there is none).
std::string lastComponent(const std::string& path);

}  // namespace kvplat
