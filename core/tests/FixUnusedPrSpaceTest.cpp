/*
 * Checks fixunusedprspace, which rewrites a container file in place. Entries that pass its tests
 * get a fixed text written into spaced four-byte slots, and every other byte is left as it was.
 * The test writes eight entries through CzvkFile and records each entry's data offset. It then
 * builds the expected file by hand and compares byte for byte. A file that is not a container and
 * a missing path are passed in as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CzvkFile.h"
#include "core/FixUnusedPrSpace.h"
#include "testkit/TempDir.h"

using kvtest::readFile;

namespace {

constexpr int kOldReadSize = 6161;

// Builds one entry of the single accepted size: first byte 1, the rest fill, and with marked set
// the four bytes "QUIX" at 21 + 4 * 37 = 169.
std::string oldRead(bool marked, char fill) {
    std::string e(kOldReadSize, fill);
    e[0] = 1;
    if (marked) e.replace(21 + 4 * 37, 4, "QUIX");  // any fourth byte from 21
    return e;
}

class FixUnusedSpace : public kvtest::TempDirTest {};

TEST_F(FixUnusedSpace, ChangesOnlyTheUnusedBytesOfMarkedReads) {
    struct Item {
        const char* name;
        std::string data;
        bool fixed;
    };
    // Per the fixed flags, an entry is rewritten when its name is "read" plus digits or ends in
    // ":PR", its size is exactly 6161, and the marker sits at 21 plus a multiple of 4.
    std::vector<Item> items = {
        {"read1", oldRead(true, '\x11'), true},
        {"read2", oldRead(false, '\x12'), false},           // no marker
        {"dye0:60:PR", oldRead(true, '\x13'), true},
        {"empty180:25:PR", oldRead(true, '\x14'), true},
        {"readx", oldRead(true, 'e'), false},            // not "read" and digits
        {"dye0:60", oldRead(true, 'f'), false},          // no ":PR"
        {"read3", oldRead(true, 'g').substr(0, 6160), false},  // another size
        {"read4", std::string("QUIX") + oldRead(false, 'h').substr(4), false},  // marker not on the grid
    };
    const std::string path = file("data.tad");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    std::vector<int32_t> offsets;
    for (const Item& i : items) {
        ASSERT_TRUE(f.writeEntry(i.name, i.data.data(), int32_t(i.data.size()), false));
        DaziEntry e;
        ASSERT_TRUE(f.findEntry(i.name, e));
        offsets.push_back(e.offset);
    }
    ASSERT_TRUE(f.close());
    const std::string before = readFile(path);

    fixunusedprspace(path.c_str());

    std::string expected = before;
    for (size_t n = 0; n < items.size(); ++n) {
        if (!items[n].fixed) continue;
        // Slot k covers bytes 21 + 32k to 24 + 32k of the entry and takes text characters 4k to 4k
        // + 3, wrapping at 282; the last slot, k = 191, ends at byte 6136, inside the 6161 bytes.
        for (size_t k = 0; k < 192; ++k)
            for (size_t j = 0; j < 4; ++j)
                expected[size_t(offsets[n]) + 21 + 32 * k + j] = kUnusedPrSpaceText[(4 * k + j) % 282];
    }
    const std::string after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    // Exactly 192 slots of 4 bytes change in each of the 3 rewritten entries, 2304 bytes in all,
    // so nothing outside the slots moved.
    EXPECT_EQ(changed, 3u * 192 * 4);
    EXPECT_TRUE(after == expected);

    // A file that is not a container is left alone.
    const std::string other = file("other.txt");
    kvtest::writeFile(other, "not a container");
    fixunusedprspace(other.c_str());
    EXPECT_EQ(readFile(other), "not a container");
    fixunusedprspace(file("missing").c_str());
}

}  // namespace
