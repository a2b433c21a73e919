// The detector base: its defaults, the mark callback and "instrparams".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DAQDevices/instrument/Instrument.h"
#include "core/RIP.h"
#include "testkit/TempDir.h"

namespace {

// A detector with fixed counts, whose open sets version "2.05", so the base class defaults and the
// instrparams lines can be checked against known values.
class StubDetector : public Instrument {
public:
    std::string typeName() override { return "Stub"; }
    int channelCount() override { return 4; }
    int wellCount() override { return 384; }
    int plateReadTime() override { return 17000; }
    int open(OptionMap&) override {
        version_ = "2.05";
        return 1;
    }
    int close() override { return 1; }
    int PlateRead(CCycler*, LumMonConfig::CPR&) override { return 0; }
    int DoorLED(bool) override { return 0; }
    int DoorOpen(bool& open) override {
        open = false;
        return 1;
    }
};

// A non-null pointer used only to choose the cycler branch; the software version hook installed in
// SetUp ignores its argument.
CCycler* someCycler() { return reinterpret_cast<CCycler*>(static_cast<uintptr_t>(0x40)); }

class InstrumentTest : public kvtest::TempDirTest {
protected:
    // The server RIP and the cycler access are global settings, so SetUp installs a RIP on a
    // temporary folder and a fixed "1.1Ar" version, and TearDown restores both.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        rip_ = std::make_unique<RIP>(file("rip"));
        ASSERT_EQ(::mkdir(file("rip").c_str(), 0700), 0);
        setServerRip(rip_.get());
        CyclerAccess access;
        access.softwareVersion = [](CCycler*) { return std::string("1.1Ar"); };
        setCyclerAccess(access);
    }
    void TearDown() override {
        setServerRip(nullptr);
        setCyclerAccess(defaultCyclerAccess());
        kvtest::TempDirTest::TearDown();
    }
    std::string params() { return kvtest::readFile(file("rip/instrparams")); }
    std::unique_ptr<RIP> rip_;
};

// Before open the version is empty and unitDir is "EMPTY" until it is set. The base file
// operations return 1, and syncCalibrations with null returns 0.
TEST_F(InstrumentTest, BaseDefaults) {
    StubDetector d;
    EXPECT_EQ(d.unitDir(), "EMPTY");
    EXPECT_EQ(d.version(), "");
    EXPECT_FALSE(d.supportsFiles());
    OptionMap map;
    std::string digest;
    EXPECT_EQ(d.getFileHashes(map), 1);
    EXPECT_EQ(d.putFileHashes(map), 1);
    EXPECT_EQ(d.putFile("a", "b", digest), 1);
    EXPECT_EQ(d.getFile("b"), 1);
    EXPECT_EQ(d.syncCalibrations(nullptr), 0);
    EXPECT_FALSE(d.forceDSPError(3, 1));
    EXPECT_FALSE(d.servicePrep());
    EXPECT_FALSE(d.serviceRequest());
    d.setUnitDir("/units/A1");
    EXPECT_EQ(d.unitDir(), "/units/A1");
}

// Each of get, put and query answers every key already in the map with "?" and adds no keys.
TEST_F(InstrumentTest, GetPutQueryAnswerQuestionMarks) {
    StubDetector d;
    for (auto op : {&Instrument::get, &Instrument::put, &Instrument::query}) {
        OptionMap map;
        map.setString("lid", "1");
        map.setString("dye_calibration", "");
        (d.*op)(map);
        ASSERT_EQ(map.size(), 2u);
        for (const auto& [key, value] : map.entries()) EXPECT_EQ(value, "?") << key;
    }
}

// Only the "mark" key creates a file, named by its value, in the RIP folder; other keys such as
// "door" create nothing.
TEST_F(InstrumentTest, MarkFromOptsMarksOnlyWithMarkKey) {
    OptionMap none;
    none.setString("door", "open");
    markFromOpts(none);
    OptionMap marked;
    marked.setString("mark", "dooropen");
    markFromOpts(marked);
    EXPECT_FALSE(access(file("rip/door").c_str(), F_OK) == 0);
    EXPECT_TRUE(access(file("rip/dooropen").c_str(), F_OK) == 0);
}

// Each case first writes "old contents", so the checks show that the file is replaced. The cycler
// adds hxcswver and the detector adds five lines, in the order shown and each ending in CRLF; with
// neither, the file is empty and 0 is still returned.
TEST_F(InstrumentTest, InstrParamsForEachCombination) {
    StubDetector d;
    OptionMap options;
    d.open(options);
    struct Case {
        CCycler* cycler;
        Instrument* detector;
        const char* text;
    } cases[] = {
        {nullptr, &d,
         "nchannels:4\r\nnwells:384\r\nplatereadtime:17000\r\nqpxswver:2.05\r\nwho:Stub\r\n"},
        {someCycler(), nullptr, "hxcswver:1.1Ar\r\n"},
        {nullptr, nullptr, ""},
        {someCycler(), &d,
         "hxcswver:1.1Ar\r\nnchannels:4\r\nnwells:384\r\nplatereadtime:17000\r\nqpxswver:2.05\r\nwho:Stub\r\n"},
    };
    for (const auto& c : cases) {
        kvtest::writeFile(file("rip/instrparams"), "old contents");
        EXPECT_EQ(dropinstrparams(c.cycler, c.detector), 0);
        EXPECT_EQ(params(), c.text);
    }
}

// With the RIP path pointing into a folder that does not exist, the file cannot be written and -1
// is returned.
TEST_F(InstrumentTest, InstrParamsFailsWithoutFolder) {
    StubDetector d;
    rip_->path() = file("missing/rip");
    EXPECT_EQ(dropinstrparams(nullptr, &d), -1);
}

}  // namespace
