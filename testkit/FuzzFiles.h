// Scratch files of the fuzz targets: the bytes of an input go into a file of
// the target's own (one per process), read back by the reader under test.
// Header-only, so the libFuzzer programs need no test library.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvfuzz {

// "$TMPDIR/kvfuzz-<what>-<pid>" (TMPDIR unset: /tmp).
inline std::string scratchPath(const std::string& what) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kvfuzz-" + what + "-" + std::to_string(getpid());
}

// Writes the bytes as the whole file; a file that cannot be written ends the
// run (the target would test nothing).
inline void writeBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline std::vector<std::string>& scratchFolders() {
    static std::vector<std::string> folders;
    return folders;
}

inline void removeScratchFolders() {
    for (const std::string& folder : scratchFolders()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

// A folder of the target's own (scratchPath(what)), made now and removed
// with everything in it when the process ends.
inline std::string makeScratchFolder(const std::string& what) {
    const std::string folder = scratchPath(what);
    std::filesystem::create_directories(folder);
    if (scratchFolders().empty()) std::atexit(removeScratchFolders);
    scratchFolders().push_back(folder);
    return folder;
}

}  // namespace kvfuzz
