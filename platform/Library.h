// Run-time libraries (dlopen / dlsym).
#pragma once

#include <string>

namespace kvplat {

// Loads a library. A name without a folder, or with a relative one, is taken
// from the application folder (appDir); '\' separators are mapped to '/'.
// When a name ending in ".dll" is not there, "lib<base>.so" and then
// "<base>.so" in the same folder are tried. Null on failure (see libraryError).
void* loadLibrary(const std::string& name);
// The absolute path loadLibrary tries first for `name`.
std::string libraryPath(const std::string& name);
void* librarySymbol(void* handle, const std::string& symbol);
bool freeLibrary(void* handle);
// The text of the last failure of the calling thread.
std::string libraryError();

}  // namespace kvplat
