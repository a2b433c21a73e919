// A benchmark's temporary folder: made below $TMPDIR (or /tmp) and removed
// with everything in it when the object goes away, so that a benchmark run
// leaves nothing behind (bench.sh runs each program with a TMPDIR of its
// own and fails when anything is left in it). Header only: benchmarks are
// built without the test kit's library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvbench {

class TempFolder {
public:
    // "<TMPDIR>/<prefix>.XXXXXX"; path() is empty when it could not be made.
    explicit TempFolder(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kvbench
