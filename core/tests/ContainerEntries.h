// Reads the entry names of a container file, for tests that check what a
// save wrote. Header only, so that the tests of other modules can use it.
#pragma once

#include "core/CzvkFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace coretest {

// Entry names in directory order; empty when the container does not open
// (opened, when given, tells which).
inline std::vector<std::string> containerEntryNames(const std::string& path, bool* opened = nullptr)
{
    CzvkFile c;
    std::vector<std::string> out;
    const bool ok = c.open(path.c_str(), DaziFile::kReadOnly);
    if (opened) *opened = ok;
    if (!ok) return out;
    for (int32_t i = 0; i < c.entryCount(); ++i) {
        DaziEntry e;
        c.entryAt(i, e);
        out.push_back(e.key());
    }
    c.close();
    return out;
}

}  // namespace coretest
