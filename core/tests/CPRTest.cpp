/*
 * Tests the plate read: a matrix of floats by colour and well with step, cycle and time tags, its
 * buffer and container-entry forms, and how older version 1 entries resize the matrix. Fixtures
 * pin exact bytes, while other cases check that short or inconsistent buffers are refused with -3
 * and leave the read as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

using LumMonConfig::CPR;
using kvtest::hexDump;
using kvtest::loadHexFixture;
using kvtest::readFile;

namespace {

// Views the string's bytes as the unsigned buffer that fromBuffer takes.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A version 1 entry of the given number of value records, each count 1 and sum 2.0.
std::string oldEntry(int records, uint8_t version = 1) {
    // A 17-byte header, then 32 bytes per record, all zero except the version byte and each
    // record's count and sum; 192 records make 17 + 6144 = 6161 bytes.
    std::string e(17 + 32 * size_t(records), '\0');
    e[0] = char(version);
    for (int k = 0; k < records; ++k) {
        const size_t at = 17 + 32 * size_t(k);
        e[at] = 1;
        e[at + 15] = 0x40;  // 2.0 as a little-endian double
    }
    return e;
}

class PlateRead : public kvtest::TempDirTest {};

TEST_F(PlateRead, Construction) {
    // A default read is 2 colours by 96 wells with time -1, the same time that setMatrix and
    // clearTags put back.
    CPR fresh;
    EXPECT_EQ(fresh.colours(), 2);
    EXPECT_EQ(fresh.wells(), 96);
    EXPECT_EQ(fresh.time(), -1.0f);
    EXPECT_EQ(fresh.value(1, 95), 0.0f);

    CPR perColour(3, {1.5f, 2.5f});
    EXPECT_EQ(perColour.colours(), 2);
    EXPECT_EQ(perColour.wells(), 3);
    EXPECT_EQ(perColour.value(1, 2), 2.5f);
    EXPECT_EQ(perColour.time(), -1.0f);

    perColour.setTime(5.0f);
    perColour.setValues({1.0f, 2.0f, 3.0f});  // wrong length: nothing changes
    EXPECT_EQ(perColour.time(), 5.0f);
    EXPECT_EQ(perColour.value(0, 0), 1.5f);
    // Values are colour-major: with 3 wells, index 3 is colour 1, well 0, so value(1, 0) is 4.
    perColour.setMatrix({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(perColour.value(1, 0), 4.0f);
    EXPECT_EQ(perColour.time(), -1.0f);
    perColour.setStep(3);
    perColour.clear();
    EXPECT_EQ(perColour.step(), 0);
    EXPECT_EQ(perColour.time(), 0.0f);
    EXPECT_EQ(perColour.value(1, 0), 0.0f);
    EXPECT_EQ(perColour.clearTags(), 0);
    EXPECT_EQ(perColour.time(), -1.0f);
}

TEST_F(PlateRead, FourByNinetySixReadFile) {
    CPR read;
    read.resize(96, 4);
    read.setStep(7);
    read.setCycle(12);
    read.setTime(90.5f);
    read.setValue(0, 0, 1.0f);
    read.setValue(3, 95, -2.5f);
    const std::string path = file("read1");
    ASSERT_EQ(read.writeFile(path.c_str(), "read1"), 0);
    const std::string expected = loadHexFixture("core/tests/fixtures/read_4x96_file.hex");
    ASSERT_EQ(expected.size(), 2105u);
    EXPECT_EQ(readFile(path), expected) << hexDump(readFile(path));

    // The read starts at 2 × 96, so matching colours and values shows that readFile took its shape
    // from the entry.
    CPR back;  // 2 x 96: resized to the entry's dimensions
    ASSERT_EQ(back.readFile(path.c_str(), "read1"), 0);
    EXPECT_EQ(back.colours(), 4);
    EXPECT_EQ(back.wells(), 96);
    EXPECT_EQ(back.step(), 7);
    EXPECT_EQ(back.cycle(), 12);
    EXPECT_EQ(back.time(), 90.5f);
    EXPECT_EQ(back.values(), read.values());

    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 33));
    int32_t type = 0;
    ASSERT_TRUE(f.ReadInts("Filetype", &type, 1));
    EXPECT_EQ(type, 3);
    // An entry that is absent answers 1.
    EXPECT_EQ(back.readData(f, "read2"), 1);
    f.close();
}

TEST_F(PlateRead, MissingFileLeavesTheReadCleared) {
    CPR read(4, {1.0f, 2.0f});
    read.setTime(3.0f);
    // A missing file answers 1 and clears the read instead of keeping its old values and time.
    EXPECT_EQ(read.readFile(file("absent").c_str(), "read1"), 1);
    EXPECT_EQ(read.value(1, 3), 0.0f);
    EXPECT_EQ(read.time(), 0.0f);
}

TEST_F(PlateRead, OldEntryGrowsTheMatrix) {
    const std::string v1 = loadHexFixture("core/tests/fixtures/read_v1_growth.hex");
    // 145 bytes is 17 + 4 × 32, four value records. Against the 1 × 2 matrix set below, the two
    // extra records are a multiple of the wells, so a second colour is added, giving 2 × 2.
    ASSERT_EQ(v1.size(), 145u);
    CPR read;
    read.resize(2, 1);
    ASSERT_EQ(read.fromBuffer(bytesOf(v1), int32_t(v1.size())), 0);
    EXPECT_EQ(read.colours(), 2);
    EXPECT_EQ(read.wells(), 2);
    EXPECT_EQ(read.step(), 5);
    EXPECT_EQ(read.cycle(), 2);
    EXPECT_EQ(read.reserved(), 9);
    EXPECT_EQ(read.time(), 10.0f);
    EXPECT_EQ(read.value(0, 0), 1.5f);
    EXPECT_EQ(read.value(0, 1), 2.5f);
    EXPECT_EQ(read.value(1, 0), -1.0f);
    EXPECT_EQ(read.value(1, 1), 0.25f);

    CPR oneRow;  // 1 x 3: one extra record, not a multiple of the wells but of the colours
    oneRow.resize(3, 1);
    ASSERT_EQ(oneRow.fromBuffer(bytesOf(v1), int32_t(v1.size())), 0);
    EXPECT_EQ(oneRow.colours(), 1);
    EXPECT_EQ(oneRow.wells(), 4);

    // Read through a container as well.
    const std::string path = file("old.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.writeEntry("read1", v1.data(), int32_t(v1.size()), true));
    CPR viaFile;
    viaFile.resize(2, 1);
    EXPECT_EQ(viaFile.readData(f, "read1"), 0);
    EXPECT_EQ(viaFile.value(1, 1), 0.25f);
    f.close();
}

TEST_F(PlateRead, OldEntrySizes) {
    struct Case {
        int records;
        int answer;
        int colours, wells;
    } cases[] = {
        {288, 0, 3, 96},   // 96 extra records: one more colour
        {194, 0, 2, 97},   // 2 extra: a multiple of the colours
        {193, -3, 2, 96},  // 1 extra: neither
        {192, 0, 2, 96},   // exactly the matrix
        {191, -3, 2, 96},  // fewer records than the matrix: rejected, not read past the end
        {0, -3, 2, 96},
    };
    // Each case starts from the default 2 × 96 matrix of 192 records, so the extra-record counts
    // in the table are taken against 192.
    for (const Case& c : cases) {
        CPR read;
        const std::string e = oldEntry(c.records);
        EXPECT_EQ(read.fromBuffer(bytesOf(e), int32_t(e.size())), c.answer) << c.records;
        EXPECT_EQ(read.colours(), c.colours) << c.records;
        EXPECT_EQ(read.wells(), c.wells) << c.records;
        if (c.answer == 0) {
            EXPECT_EQ(read.value(c.colours - 1, c.wells - 1), 2.0f);
        }
    }
    CPR other;  // another version byte: values filled, answer -4
    const std::string e = oldEntry(192, 7);
    EXPECT_EQ(other.fromBuffer(bytesOf(e), int32_t(e.size())), -4);
    EXPECT_EQ(other.value(1, 95), 2.0f);
    // A header alone is too short.
    EXPECT_EQ(other.fromBuffer(bytesOf(e), 17), -3);
}

TEST_F(PlateRead, ShortNewEntryIsRejected) {
    CPR read;
    read.resize(96, 4);
    std::vector<uint8_t> buffer;
    read.toBuffer(buffer);
    // 1561 bytes is the 4 × 96 buffer; one byte less (1560) or only 24 bytes is refused, and the
    // read keeps its earlier shape.
    ASSERT_EQ(buffer.size(), 1561u);
    CPR back;
    EXPECT_EQ(back.fromBuffer(buffer.data(), 1560), -3);
    EXPECT_EQ(back.fromBuffer(buffer.data(), 24), -3);
    EXPECT_EQ(back.colours(), 2);  // untouched
    // Bytes 1 to 4 hold the colour count, low byte first: four 0xff bytes give -1, and 00 00 00 01
    // asks for 0x01000000 colours, which the buffer cannot hold; both are refused.
    buffer[1] = 0xff;              // colours -1
    buffer[2] = 0xff;
    buffer[3] = 0xff;
    buffer[4] = 0xff;
    EXPECT_EQ(back.fromBuffer(buffer.data(), int32_t(buffer.size())), -3);
    buffer[1] = 0x00;  // colours 0x01000000 x 96 wells
    buffer[2] = 0x00;
    buffer[3] = 0x00;
    buffer[4] = 0x01;
    EXPECT_EQ(back.fromBuffer(buffer.data(), int32_t(buffer.size())), -3);

    // Through a container: the reader answers the parse failure and keeps the read cleared.
    const std::string path = file("short.dat");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    // Only the first 100 bytes are stored, so the entry holds a cut-off read.
    ASSERT_TRUE(f.writeEntry("read1", buffer.data(), 100, true));
    CPR viaFile;
    viaFile.setTime(4.0f);
    EXPECT_EQ(viaFile.readData(f, "read1"), -3);
    EXPECT_EQ(viaFile.time(), 0.0f);
    f.close();
    // Going through the file path, the same entry answers 2 rather than readData's -3.
    EXPECT_EQ(viaFile.readFile(path.c_str(), "read1"), 2);
}

}  // namespace
