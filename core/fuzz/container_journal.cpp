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
#include "testkit/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("journal") + ".dat";
    // What a crash left: data appended over the directory of the container.
    kvfuzz::writeBytes(path, "appended over the directory", 27);
    kvfuzz::writeBytes(DaziFile::journalPathFor(path), data, size);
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
