/*
 * Tests the container file: entry data at the front, then at the directory offset the "DAZI" magic
 * and a list of fixed-size name records, then an 8-byte trailer giving that offset and the record
 * size. Fixtures pin exact layouts. Other tests cover open modes and error codes, rewriting in
 * place or appending, erase, move and copy, the typed helpers and compaction on close. The last
 * tests make writes fail at a file-size limit and require the file to match its earlier bytes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "core/CzvkFile.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

using kvtest::hexDump;
using kvtest::loadHexFixture;
using kvtest::readFile;
using kvtest::writeFile;

namespace {

const char* const kFixtures = "core/tests/fixtures/";

// Loads a hex fixture by name from the fixtures directory.
std::string fixture(const char* name) { return loadHexFixture(std::string(kFixtures) + name); }

// Returns the entry's bytes, or a marker when the entry is absent (negative size) or cannot be
// read, so a failed comparison shows which case it was.
std::string readAll(CzvkFile& f, const char* name) {
    const int32_t n = f.entrySize(name);
    if (n < 0) return "<absent>";
    std::string s(size_t(n), '\0');
    if (!f.readEntry(name, s.data(), n)) return "<unreadable>";
    return s;
}

class Container : public kvtest::TempDirTest {};

// 286 bytes = 10 data + 4 magic + one 264-byte record + 8-byte trailer, which puts the directory
// at offset 10.
TEST_F(Container, WorkedExampleIsExactly286Bytes) {
    const std::string path = file("one.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18, 264));
    const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(f.writeEntry("data", data, 10, false));
    // Writing without the directory at once leaves the container dirty until close writes it.
    EXPECT_TRUE(f.isDirty());
    ASSERT_TRUE(f.close());
    EXPECT_EQ(f.recordSize(), 273);
    const std::string expected = fixture("container_one_entry.hex");
    ASSERT_EQ(expected.size(), 286u);
    EXPECT_EQ(readFile(path), expected) << hexDump(readFile(path));

    ASSERT_TRUE(f.open(path.c_str(), 33));
    // Reopened, the record size comes from the trailer again: 264.
    EXPECT_EQ(f.recordSize(), 264);
    EXPECT_EQ(f.directoryOffset(), 10);
    EXPECT_EQ(readAll(f, "data"), std::string(data, 10));
    DaziEntry e;
    ASSERT_TRUE(f.findEntry("data", e));
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.size, 10);
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.nameFieldLength, 255);
    EXPECT_TRUE(f.close());
}

TEST_F(Container, NewContainerFilesBeforeAndAfterADirectoryWrite) {
    const std::string path = file("empty.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.close());
    // A new container closed with no writes leaves no bytes; only writeDirectory writes the
    // 12-byte empty form: magic, offset 0, record size 0x108 = 264.
    EXPECT_EQ(readFile(path), "");  // nothing written
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.writeDirectory());
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile(path), kvtest::hexBytes("\"DAZI\" 00 00 00 00 08 01 00 00"));
}

TEST_F(Container, DataHeldInTheDirectoryRecord) {
    const std::string expected = fixture("container_data_in_directory.hex");
    ASSERT_EQ(expected.size(), 276u);

    const std::string written = file("small.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(written.c_str(), 10));  // missing: created
    ASSERT_TRUE(f.writeEntry("a", "xyz", 3, false));
    ASSERT_TRUE(f.close());
    // 276 bytes is 4 + 264 + 8 with no data area: the three bytes live in the directory record
    // itself, and the entry's offset is negative.
    EXPECT_EQ(readFile(written), expected) << hexDump(readFile(written));

    const std::string given = file("given.dat");
    writeFile(given, expected);
    ASSERT_TRUE(f.open(given.c_str(), 33));
    DaziEntry e;
    ASSERT_TRUE(f.findEntry("a", e));
    EXPECT_EQ(e.offset, -253);
    EXPECT_EQ(e.size, 3);
    char small[2];
    EXPECT_FALSE(f.readEntry("a", small, 2));  // copied only into a buffer that holds it
    EXPECT_EQ(readAll(f, "a"), "xyz");
    f.close();
}

TEST_F(Container, SmallDataThresholdInTheDirectory) {
    const std::string path = file("thresh.dat");
    CzvkFile f;
    // In this mode small entries stay in the directory record: 100 and 252 bytes leave dataEnd at
    // 0, while 253 bytes move the entry to the data area at offset 0, so dataEnd becomes 253.
    ASSERT_TRUE(f.open(path.c_str(), 8 | 16 | 2));
    const std::string hundred(100, 'h'), fits(252, 'f'), tooBig(253, 't');
    ASSERT_TRUE(f.writeEntry("a", hundred.data(), 100, true));
    EXPECT_EQ(f.dataEnd(), 0);
    DaziEntry e;
    ASSERT_TRUE(f.findEntry("a", e));
    EXPECT_EQ(e.offset, 2 - 255);
    ASSERT_TRUE(f.writeEntry("a", fits.data(), 252, true));
    EXPECT_EQ(f.dataEnd(), 0);
    ASSERT_TRUE(f.writeEntry("a", tooBig.data(), 253, true));
    EXPECT_EQ(f.dataEnd(), 253);
    ASSERT_TRUE(f.findEntry("a", e));
    EXPECT_EQ(e.offset, 0);
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(readAll(f, "a"), tooBig);
    f.close();
}

TEST_F(Container, EraseLayoutMatchesFixture) {
    const std::string path = file("three.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.writeEntry("a", "AA", 2, false));
    ASSERT_TRUE(f.writeEntry("b", "BB", 2, true));
    ASSERT_TRUE(f.writeEntry("c", "CC", 2, false));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile(path), fixture("container_three_entries.hex")) << hexDump(readFile(path));

    ASSERT_TRUE(f.open(path.c_str(), 2));
    ASSERT_TRUE(f.eraseEntry("b"));
    // After the erase the directory sits at 270, so the file becomes 270 + 4 + 2 × 264 + 8 = 810
    // bytes with two records.
    EXPECT_EQ(f.directoryOffset(), 270);
    // Erasing a name that is absent still succeeds.
    EXPECT_TRUE(f.eraseEntry("nothing"));
    ASSERT_TRUE(f.close());
    const std::string after = readFile(path);
    EXPECT_EQ(after.size(), 810u);
    EXPECT_EQ(after, fixture("container_after_erase.hex")) << hexDump(after);

    ASSERT_TRUE(f.open(path.c_str(), 34));
    EXPECT_EQ(f.entryCount(), 2);
    EXPECT_EQ(readAll(f, "a"), "AA");
    EXPECT_EQ(readAll(f, "c"), "CC");
    EXPECT_EQ(f.entrySize("b"), -1);
    // Appending after an erase keeps the container whole.
    ASSERT_TRUE(f.writeEntry("d", "DDDD", 4, true));
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(readAll(f, "a"), "AA");
    EXPECT_EQ(readAll(f, "c"), "CC");
    EXPECT_EQ(readAll(f, "d"), "DDDD");
    f.close();
}

TEST_F(Container, EraseWhileTheDirectoryIsDirty) {
    const std::string path = file("dirty.dat");
    writeFile(path, fixture("container_three_entries.hex"));
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 2));
    // The directory is dirty here, so the erase must work from the directory in memory; after
    // close, a is gone and b, c and d all read back.
    ASSERT_TRUE(f.writeEntry("d", "DDDDDDDD", 8, false));  // appended over the old directory
    ASSERT_TRUE(f.eraseEntry("a"));
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(f.entryCount(), 3);
    EXPECT_EQ(readAll(f, "a"), "<absent>");
    EXPECT_EQ(readAll(f, "b"), "BB");
    EXPECT_EQ(readAll(f, "c"), "CC");
    EXPECT_EQ(readAll(f, "d"), "DDDDDDDD");
    f.close();
}

TEST_F(Container, FilesThatAreNotContainersAreLeftAlone) {
    CzvkFile f;
    const std::string shortFile = file("short.dat");
    writeFile(shortFile, "1234567");
    // Seven bytes is shorter than the 12-byte empty container, so open fails with error 5 and
    // leaves the file as it was.
    EXPECT_FALSE(f.open(shortFile.c_str(), 2));
    EXPECT_EQ(f.errorCode(), 5);
    EXPECT_EQ(readFile(shortFile), "1234567");

    std::string bytes = fixture("container_one_entry.hex");
    bytes[13] = 'X';  // "DAZX" at the trailer's offset
    const std::string noMagic = file("nomagic.dat");
    writeFile(noMagic, bytes);
    // In each mode, read-write ones included, a file without the magic is refused, stays unopened,
    // refuses writes and keeps its bytes.
    for (uint8_t mode : {1, 2, 10, 34, 42}) {
        CzvkFile g;
        EXPECT_FALSE(g.open(noMagic.c_str(), mode)) << int(mode);
        EXPECT_FALSE(g.isOpen());
        EXPECT_FALSE(g.writeEntry("x", "1", 1, true));
        g.close();
        EXPECT_EQ(readFile(noMagic), bytes) << int(mode);
    }

    // Trailers pointing outside the file or with an impossible record size.
    for (const char* trailer : {"ff ff ff ff 08 01 00 00", "f0 00 00 00 08 01 00 00", "00 00 00 00 05 00 00 00"}) {
        // Each trailer stands alone after the magic: offsets ff ff ff ff and 0xf0 = 240 point
        // outside the 12-byte file, and a record size of 5 is refused.
        const std::string t = "\"DAZI\" " + std::string(trailer);
        writeFile(noMagic, kvtest::hexBytes(t));
        CzvkFile g;
        EXPECT_FALSE(g.open(noMagic.c_str(), 2)) << trailer;
    }
}

TEST_F(Container, OpenModes) {
    const std::string path = file("modes.dat");
    writeFile(path, fixture("container_one_entry.hex"));
    const std::string missing = file("missing.dat");
    // As the case comments show, bit 1 asks for read only, 2 for read-write, 4 for compaction, 16
    // for new and 32 for must exist; error codes are compared as plain numbers.
    struct Case {
        uint8_t mode;
        const std::string* target;
        bool ok;
        int32_t error;
    } cases[] = {
        {48, &path, false, 4},     // new and must exist
        {33, &missing, false, 7},  // read only, must exist
        {34, &missing, false, 7},  // read-write, must exist
        {1, &missing, false, 0},   // a read-only container cannot be created
        {17, &path, false, 0},     // read only and new
        {5, &path, true, 6},       // read only asking for compaction: recorded, opened
        {3, &path, true, 0},       // both access bits: read-write
    };
    for (const Case& c : cases) {
        CzvkFile f;
        EXPECT_EQ(f.open(c.target->c_str(), c.mode), c.ok) << int(c.mode);
        EXPECT_EQ(f.errorCode(), c.error) << int(c.mode);
        if (c.mode == 3) {
            // With both access bits, flag 1 is set and flag 0 cleared, so read-write wins.
            EXPECT_TRUE(f.modeFlag(1) && !f.modeFlag(0));
        }
        f.close();
    }
    EXPECT_EQ(readFile(path), fixture("container_one_entry.hex"));

    CzvkFile fresh;  // mode 0 keeps the flags of construction
    const std::string zero = file("zero.dat");
    // Opening a missing file with mode 0 succeeds, using the flags set at construction.
    ASSERT_TRUE(fresh.open(zero.c_str(), 0));
    EXPECT_TRUE(fresh.modeFlag(1));
    EXPECT_TRUE(fresh.modeFlag(2));
    EXPECT_TRUE(fresh.modeFlag(3));
    EXPECT_FALSE(fresh.modeFlag(0));
    fresh.close();

    CzvkFile ro;
    ASSERT_TRUE(ro.open(path.c_str(), 1));
    // A read-only container refuses the write (error 6) and the erase, yet close succeeds and the
    // file is unchanged.
    EXPECT_FALSE(ro.writeEntry("x", "1", 1, true));
    EXPECT_EQ(ro.errorCode(), 6);
    EXPECT_FALSE(ro.eraseEntry("data"));
    EXPECT_TRUE(ro.close());
    EXPECT_EQ(readFile(path), fixture("container_one_entry.hex"));
}

TEST_F(Container, RewritingReusesOrAppends) {
    const std::string path = file("rewrite.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    // x takes bytes 0 to 9 and y bytes 10 to 11, so dataEnd is 12. Three bytes fit in x's old
    // place; 16 do not, so x is appended at 12 and dataEnd becomes 28.
    ASSERT_TRUE(f.writeEntry("x", "0123456789", 10, true));
    ASSERT_TRUE(f.writeEntry("y", "yy", 2, true));
    ASSERT_TRUE(f.writeEntry("x", "abc", 3, true));  // shorter: same offset
    DaziEntry e;
    ASSERT_TRUE(f.findEntry("x", e));
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.size, 3);
    EXPECT_EQ(f.dataEnd(), 12);
    ASSERT_TRUE(f.writeEntry("x", "ABCDEFGHIJKLMNOP", 16, true));  // longer: appended
    ASSERT_TRUE(f.findEntry("x", e));
    EXPECT_EQ(e.offset, 12);
    EXPECT_EQ(f.dataEnd(), 28);
    ASSERT_TRUE(f.close());
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 12), "abc3456789yy");  // old bytes stay, unreferenced
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(readAll(f, "x"), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(readAll(f, "y"), "yy");
    f.close();
}

TEST_F(Container, LongNamesAreCut) {
    const std::string path = file("long.dat");
    const std::string name(300, 'n');
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.writeEntry(name.c_str(), "v", 1, true));
    ASSERT_TRUE(f.close());
    const std::string bytes = readFile(path);
    // The 300-character name is cut to the 255-byte name field: 1 data byte + 4 + 264 + 8 = 277
    // bytes, and the name starts at offset 5.
    ASSERT_EQ(bytes.size(), 1u + 4 + 264 + 8);
    EXPECT_EQ(bytes.substr(5, 255), std::string(255, 'n'));  // no terminating NUL
    ASSERT_TRUE(f.open(path.c_str(), 33));
    // Looking up the full 300-character name still finds the entry.
    EXPECT_EQ(readAll(f, name.c_str()), "v");
    char buf[300];
    int32_t len = 100;
    EXPECT_FALSE(f.entryNameAt(0, buf, len));  // shorter than the name field
    len = 300;
    // Given room, entryNameAt writes the cut name with a terminating NUL and sets len to 255.
    ASSERT_TRUE(f.entryNameAt(0, buf, len));
    EXPECT_EQ(len, 255);
    EXPECT_EQ(std::string(buf), std::string(255, 'n'));
    f.close();
}

TEST_F(Container, EraseByPrefixMoveAndCopy) {
    const std::string path = file("ops.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    for (const char* n : {"dye0:a", "keep1", "dye0:b", "keep2", "dye0:c", "BinaryHeader"})
        ASSERT_TRUE(f.writeEntry(n, n, int32_t(std::strlen(n)), false));
    // The copy adds origdye0:a, b and c, nine entries in all; erasing the dye0: prefix removes
    // three, leaving six.
    ASSERT_TRUE(f.copyEntries("dye0", "origdye0"));
    EXPECT_EQ(readAll(f, "origdye0:b"), "dye0:b");
    ASSERT_TRUE(f.eraseEntries("dye0:"));
    EXPECT_EQ(f.entryCount(), 6);
    EXPECT_EQ(f.entrySize("dye0:a"), -1);
    // Index entryCount is past the last position, so the move fails; moving an absent name
    // succeeds and does nothing, unlike copyEntry of an absent name.
    EXPECT_FALSE(f.moveEntry("BinaryHeader", f.entryCount()));
    EXPECT_TRUE(f.moveEntry("absent", 0));
    ASSERT_TRUE(f.moveEntry("BinaryHeader", 0));
    EXPECT_TRUE(f.isDirty());
    EXPECT_FALSE(f.copyEntry("absent", "x"));
    ASSERT_TRUE(f.close());

    ASSERT_TRUE(f.open(path.c_str(), 33));
    DaziEntry first;
    ASSERT_TRUE(f.entryAt(0, first));
    EXPECT_EQ(first.key(), "BinaryHeader");
    // Six entries take indices 0 to 5.
    EXPECT_FALSE(f.entryAt(6, first));
    EXPECT_EQ(readAll(f, "keep2"), "keep2");
    EXPECT_EQ(readAll(f, "origdye0:c"), "dye0:c");
    f.close();
}

TEST_F(Container, TypedHelpers) {
    const std::string path = file("typed.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    const int32_t v[2] = {0x01020304, -2};
    ASSERT_TRUE(f.WriteInts("ints", v, 2, true));
    const uint32_t w = 0x01020304;
    ASSERT_TRUE(f.writeWords("words", &w, 1, true));
    const uint8_t bytes[10] = {1, 0, 0, 5, 0, 0, 0, 0, 9, 0};
    ASSERT_TRUE(f.writeBytes("bytes", bytes, 10, true));
    // WriteInts stores each value high byte first: 0x01020304 as 01 02 03 04 and -2 as ff ff ff
    // fe.
    EXPECT_EQ(readAll(f, "ints"), kvtest::hexBytes("01 02 03 04 ff ff ff fe"));
    EXPECT_EQ(readAll(f, "words"), kvtest::hexBytes("04 03 02 01"));  // machine order (little-endian here)
    int32_t back[2] = {0, 0};
    ASSERT_TRUE(f.ReadInts("ints", back, 2));
    EXPECT_EQ(back[0], 0x01020304);
    EXPECT_EQ(back[1], -2);
    EXPECT_FALSE(f.ReadInts("absent", back, 1));
    uint32_t wb = 0;
    ASSERT_TRUE(f.readWords("words", &wb, 1));
    EXPECT_EQ(wb, w);
    uint8_t bits[2] = {0xff, 0xff};
    // readBits packs one bit per source byte, low bit first, set where the byte is nonzero: bytes
    // 0 and 3 give 0x09 and byte 8 gives 0x01, and the unused high bits of bits[1] are cleared
    // from 0xff.
    ASSERT_TRUE(f.readBits("bytes", bits, 10));
    EXPECT_EQ(bits[0], 0x09);  // bytes 0 and 3
    EXPECT_EQ(bits[1], 0x01);  // byte 8
    ASSERT_TRUE(f.close());
}

TEST_F(Container, PutRecordAndDuplicateRecordsOnDisk) {
    // A file whose directory names "a" twice: the later record replaces the earlier.
    std::string bytes = fixture("container_three_entries.hex");
    // The expression makes the directory records start at offset 10, so this writes the first name
    // byte of the third record, turning "c" into "a"; the later record wins and "a" reads "CC".
    bytes[10 + 2 * 264] = 'a';  // the name of the third record
    const std::string path = file("dup.dat");
    writeFile(path, bytes);
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 2));
    EXPECT_EQ(f.entryCount(), 2);
    EXPECT_EQ(readAll(f, "a"), "CC");
    DaziEntry e;
    e.setName("ref");
    // The new record points at bytes 2 and 3, where b's data still lies, so "ref" reads "BB"
    // although b's own record was replaced.
    e.offset = 2;
    e.size = 2;
    ASSERT_TRUE(f.putRecord(e, false));
    ASSERT_TRUE(f.close());  // the directory shrinks: the trailer must stay last
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(f.entryCount(), 3);
    EXPECT_EQ(readAll(f, "ref"), "BB");
    EXPECT_EQ(readAll(f, "a"), "CC");
    f.close();
}

TEST_F(Container, CompactionOnClose) {
    const std::string path = file("compact.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 2 | 4 | 16));
    ASSERT_TRUE(f.writeEntry("x", std::string(1000, 'x').data(), 1000, false));
    ASSERT_TRUE(f.writeEntry("y", "yy", 2, false));
    ASSERT_TRUE(f.writeEntry("x", std::string(2000, 'X').data(), 2000, false));  // old 1000 bytes unreferenced
    ASSERT_TRUE(f.close());
    EXPECT_EQ(f.progressValue(), 1000);
    // Compaction drops x's first 1000 bytes: 2002 data + 4 + 2 × 264 + 8 = 2542 bytes, and the
    // .tmp path reads back empty.
    EXPECT_EQ(readFile(path).size(), 2002u + 4 + 2 * 264 + 8);
    EXPECT_EQ(readFile(path + ".tmp"), "");
    CzvkFile g;
    ASSERT_TRUE(g.open(path.c_str(), 33));
    EXPECT_EQ(readAll(g, "x"), std::string(2000, 'X'));
    EXPECT_EQ(readAll(g, "y"), "yy");
    g.close();

    CzvkFile c;  // a cancel request before compaction fails it and is cleared
    ASSERT_TRUE(c.open(path.c_str(), 2 | 4));
    // z was written with its directory at once, so it stays after the cancelled close.
    ASSERT_TRUE(c.writeEntry("z", "z", 1, true));
    c.requestCancel();
    EXPECT_FALSE(c.close());
    EXPECT_FALSE(c.cancelRequested());
    ASSERT_TRUE(g.open(path.c_str(), 33));
    EXPECT_EQ(readAll(g, "z"), "z");
    g.close();
}

// Write failures: the file-size limit makes every write past it fail, as a
// full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process; the destructor puts back the old limit and handler.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

// Two 100-byte entries with the directory written at close: 200 + 4 + 2 × 264 + 8 = 740 bytes,
// returned for later comparison.
std::string makeTwoEntryContainer(const std::string& path) {
    CzvkFile f;
    f.open(path.c_str(), 18);
    f.writeEntry("a", std::string(100, 'a').data(), 100, false);
    f.writeEntry("b", std::string(100, 'b').data(), 100, false);
    f.close();
    return readFile(path);
}

TEST_F(Container, FailedWriteLeavesThePreviousContainer) {
    const std::string path = file("fail.dat");
    const std::string before = makeTwoEntryContainer(path);
    ASSERT_EQ(before.size(), 200u + 4 + 2 * 264 + 8);

    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 2));
    {
        // The limit is 790 bytes, so the 1000-byte entry cannot fit; the file must stay byte for
        // byte and the directory in memory keeps two entries.
        FileSizeLimit limit(before.size() + 50);
        EXPECT_FALSE(f.writeEntry("c", std::string(1000, 'c').data(), 1000, true));
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(f.entryCount(), 2);
    EXPECT_TRUE(f.writeEntry("d", "d", 1, true));  // still usable afterwards
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(readAll(f, "a"), std::string(100, 'a'));
    EXPECT_EQ(readAll(f, "d"), "d");
    f.close();
}

TEST_F(Container, FailedDirectoryWriteOnCloseRestoresEverything) {
    const std::string path = file("fail2.dat");
    const std::string before = makeTwoEntryContainer(path);
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 2));
    {
        FileSizeLimit limit(before.size() + 50);
        // c takes bytes 200 to 209 over the old directory and a is rewritten in place; close would
        // need 210 + 4 + 3 × 264 + 8 = 1014 bytes, past the 790 limit, so both changes are undone,
        // a's overwritten bytes included.
        ASSERT_TRUE(f.writeEntry("c", "cccccccccc", 10, false));  // over the old directory
        ASSERT_TRUE(f.writeEntry("a", "AAAA", 4, false));         // in place, over live data
        EXPECT_FALSE(f.close());                                   // the longer directory does not fit
    }
    EXPECT_EQ(readFile(path), before);
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(f.entryCount(), 2);
    EXPECT_EQ(readAll(f, "a"), std::string(100, 'a'));
    EXPECT_EQ(readAll(f, "b"), std::string(100, 'b'));
    f.close();
}

}  // namespace
