// Small hostile files: each field that could size an allocation or a loop
// is checked against what the file can hold, and the file is refused.
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/RunData.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using LumMonConfig::CPR;

namespace {

class HostileFile : public kvtest::TempDirTest {};

std::string pad(std::string name, size_t n)
{
    name.resize(n, '\0');
    return name;
}

// A container whose one directory record says its entry holds 2 GiB - 1
// bytes, in a file of 281 bytes: 5 data bytes, "DAZI", one 264-byte record,
// the trailer.
TEST_F(HostileFile, ContainerEntryLargerThanTheFile)
{
    const std::string record = pad("big", 255) + kvtest::hexBytes("00000000 FFFFFF7F 01");
    const std::string bytes = "hello" + std::string("DAZI") + record + kvtest::hexBytes("05000000 08010000");
    ASSERT_EQ(bytes.size(), 281u);
    kvtest::writeFile(file("big.tad"), bytes);
    CzvkFile f;
    EXPECT_FALSE(f.open(file("big.tad").c_str(), 33));

    // The same record with a size that fits is read.
    const std::string fits = pad("big", 255) + kvtest::hexBytes("00000000 05000000 01");
    kvtest::writeFile(file("ok.tad"), "hello" + std::string("DAZI") + fits + kvtest::hexBytes("05000000 08010000"));
    ASSERT_TRUE(f.open(file("ok.tad").c_str(), 33));
    char data[5];
    EXPECT_TRUE(f.readEntry("big", data, 5));
    EXPECT_EQ(std::string(data, 5), "hello");
    f.close();

    // Data in the directory reaching past its name field.
    const std::string inside = pad(std::string("small\0ab", 8), 255) + kvtest::hexBytes("FAFFFFFF 00010000 01");
    kvtest::writeFile(file("in.tad"), "DAZI" + inside + kvtest::hexBytes("00000000 08010000"));
    EXPECT_FALSE(f.open(file("in.tad").c_str(), 33));
}

// A plate read of a version 2 entry: colours, wells, step, cycle.
std::string readEntry(int32_t colours, int32_t wells, int32_t step, int32_t cycle)
{
    auto le = [](int32_t v) {
        const uint32_t u = uint32_t(v);
        return std::string{char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char(u >> 24)};
    };
    std::string b(1, '\x02');
    b += le(colours) + le(wells) + le(step) + le(cycle) + le(0) + kvtest::hexBytes("0000803F");
    b += std::string(size_t(colours) * size_t(wells) * 4, '\0');
    return b;
}

TEST_F(HostileFile, DataFileReadStepOrCycleOutOfRange)
{
    struct Case {
        const char* name;
        int32_t step;
        int32_t cycle;
        bool good;
    };
    const Case cases[] = {
        {"in range", 1, 1, true},
        {"cycle beyond the reads of its step", 1, 2000000000, false},
        {"cycle 2 with one read", 1, 2, false},
        {"step beyond the cap", 2000000000, 1, false},
    };
    for (const Case& c : cases) {
        const std::string path = file("hostile.tad");
        {
            CzvkFile f;
            ASSERT_TRUE(f.open(path.c_str(), 18));
            // A "P" instrument: 2 colours, 8 x 6 wells.
            ASSERT_TRUE(f.writeEntry("mach0:source", "MachType:P\r\n", 12, true));
            ASSERT_TRUE(f.writeEntry("statraw", "", 0, true));
            const std::string read = readEntry(2, 48, c.step, c.cycle);
            ASSERT_TRUE(f.writeEntry("read0", read.data(), int32_t(read.size()), true));
            ASSERT_TRUE(f.close());
        }
        CzvkFile f;
        ASSERT_TRUE(f.open(path.c_str(), 33));
        RunData data;
        int code = 0;
        try {
            code = data.readFromContainer(f);
        } catch (int e) {
            code = e;
        }
        f.close();
        if (c.good) {
            EXPECT_EQ(code, 0) << c.name;
            EXPECT_EQ(data.getCycleCount(1), 1) << c.name;
        } else {
            EXPECT_EQ(code, RunData::kErrPlateRead) << c.name;
        }
    }
}

TEST_F(HostileFile, ReadGeometryBeyondAnyPlate)
{
    // 0 colours x 1.69e9 wells: no value to hold, yet a geometry no plate has.
    CPR read;
    const std::string zero = readEntry(0, 0, 1, 1);
    std::string hostile = zero;
    hostile[5] = '\x00';
    hostile[6] = '\x00';
    hostile[7] = '\xBB';
    hostile[8] = '\x64';  // wells 0x64BB0000 = 1689976832
    EXPECT_EQ(read.fromBuffer(reinterpret_cast<const uint8_t*>(hostile.data()), int32_t(hostile.size())),
              CPR::kBadEntry);

    // The same as a calibration's reading: refused, not a calibration of
    // 0 colours.
    DyeCalibration cal;
    cal.setSize(2, 4);
    cal.setDye("FAM");
    cal.setPlate("white");
    CPR good;
    good.resize(4, 2);
    cal.addReading(true, 40, false, good);
    const std::string path = file("FAM_white");
    ASSERT_EQ(cal.saveFile(path.c_str(), nullptr), 0);
    DyeCalibration back;
    ASSERT_EQ(back.loadFile(path.c_str(), nullptr, true), 0);
    {
        CzvkFile f;
        ASSERT_TRUE(f.open(path.c_str(), 2));
        const std::string none = readEntry(0, 4, 0, 0);
        ASSERT_TRUE(f.writeEntry("dye0:40:PR", none.data(), int32_t(none.size()), true));
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(back.loadFile(path.c_str(), nullptr, true), -1);
}

TEST_F(HostileFile, TextFilesOnlyFromRegularFiles)
{
    CProtocol prot;
    ASSERT_EQ(prot.saveFile(file("p.prot").c_str()), 0);
    // An older text master file naming a device as its plate.
    kvtest::writeFile(file("old.mast"), "zvk Run File v0.1a\r\nnotes\r\nPlate: /dev/zero\r\nProtocol: " + file("p.prot") +
                                            "\r\n");
    CRunConfig rc;
    EXPECT_NE(rc.loadPath(file("old.mast").c_str()), 0);
    EXPECT_NE(prot.loadFile("/dev/zero"), 0);
    EXPECT_NE(rc.loadPath("/dev/zero"), 0);
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    EXPECT_NE(prot.loadFile(file("fifo").c_str()), 0);  // returns at once, no writer needed
    PlateSet plate;
    EXPECT_NE(plate.loadFile(file("fifo").c_str()), 0);
}

}  // namespace
