// Fuzz target for cyclerflash's page files (S-record pages): whatever a page
// file holds, the reader either refuses it or gives records that each fit
// one command, never more of them than a page may have, and never a line
// end inside a record.
#include "tools/cyclerflash/core/CyclerFlash.h"
#include "testkit/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("page");
    kvfuzz::writeBytes(path, data, size);
    std::vector<std::string> records;
    std::string error;
    bool missing = true;
    const bool ok = kvcf::loadPageFile(path, records, &error, &missing);
    if (ok) {
        if (missing || records.size() > size_t(kvcf::kMaxRecords)) std::abort();
        for (const std::string& r : records)
            if (r.empty() || r.size() > size_t(kvcf::kMaxCommand) || r.find_first_of("\r\n") != std::string::npos)
                std::abort();
    } else if (!records.empty() || error.empty()) {
        std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
