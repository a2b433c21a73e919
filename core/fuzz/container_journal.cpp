// Fuzzes the restoring of a container from a journal left beside it: the
// bytes are the journal, the container a small one; whatever the journal
// says, nothing is written outside the container's old length and the
// result opens or is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/CzvkFile.h"

namespace {

std::string scratchPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kvfuzz-journal-" + std::to_string(getpid()) + ".dat";
}

void writeBytes(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    // What a crash left: data appended over the directory of the container.
    writeBytes(path, "appended over the directory", 27);
    writeBytes(DaziFile::journalPathFor(path), data, size);
    if (DaziFile::recoverJournal(path)) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) std::abort();
        std::fseek(f, 0, SEEK_END);
        // The file never grows past what it and the journal held.
        if (std::ftell(f) > long(27 + size)) std::abort();
        std::fclose(f);
        CzvkFile c;
        if (c.open(path.c_str(), 33)) c.close();
    }
    std::remove(DaziFile::journalPathFor(path).c_str());
    std::remove(path.c_str());
    return 0;
}
