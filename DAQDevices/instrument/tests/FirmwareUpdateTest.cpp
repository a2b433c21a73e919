// The cycler firmware update against the simulated cycler: CONFIG files and
// page record files written by hand, the lines the cycler receives, the log
// lines and the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "DAQDevices/instrument/tests/SimLink.h"
#include "testkit/TempDir.h"

using cyclertest::LogRecorder;
using cyclertest::SimLinkCycler;

namespace {

const std::string kNotExpected = "2|   CONFIG file not as expected at line ";

// Two pages of two records each; the S9 record ends a page.
const char* const kPage0 = "S1130000AA\r\nS9030000FC\r\n";
const char* const kPage1 = "S1130100BB\nS9030000FC\n";
const std::vector<std::string> kPrepare = {"flash 0", "nuke 31415,27182", "   flashmask 65280", "flash?"};
const std::vector<std::string> kPages = {"flash \"P0\",0", "S1130000AA", "S9030000FC",
                                         "flash \"P1\",256", "S1130100BB", "S9030000FC"};

std::string goodConfig(const std::string& reset = "RESET=YES\r\n") {
    return "SOFTWARE VERSION=3.3G-beta7 extra\r\n\r\nNUMBER OF PAGES=2\r\nFLASHMASK=65280\r\n" + reset +
           "FLASH COMMANDS\r\nflash \"P0\",0\r\nflash \"P1\",256\r\nFILE NAMES\r\npage0.rec\r\npage1.rec\r\n";
}

std::vector<std::string> join(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

class FirmwareUpdateTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        folder_ = file("firmware");
        ::mkdir(folder_.c_str(), 0700);
        kvtest::writeFile(folder_ + "/page0.rec", kPage0);
        kvtest::writeFile(folder_ + "/page1.rec", kPage1);
    }
    // A cycler with the serial number, opened; the received lines cleared.
    void start(int serial = 4711) {
        kvsim::SimCyclerOptions o;
        o.serial = serial;
        o.speed = 100.0;
        sim_ = std::make_unique<kvsim::SimCycler>(o);
        link_ = std::make_unique<SimLinkCycler>(*sim_);
        link_->setLogSink(log_.sink());
        link_->setSleeper([this](double s) { slept_.push_back(s); });
        ASSERT_EQ(link_->open(link_.get(), false), 0);
        sim_->clearReceivedLines();
        log_.clear();
    }
    int update(const std::string& config) {
        kvtest::writeFile(folder_ + "/CONFIG", config);
        return link_->updateFirmware(folder_.c_str());
    }
    std::vector<std::string> received() { return sim_->receivedLines(); }

    std::string folder_;
    std::unique_ptr<kvsim::SimCycler> sim_;
    std::unique_ptr<SimLinkCycler> link_;
    LogRecorder log_;
    std::vector<double> slept_;
};

// Every page goes up in order, then the link opens again and the cycler is
// reset with its serial number.
TEST_F(FirmwareUpdateTest, AGoodSetIsLoadedAndTheCyclerReset) {
    start();
    EXPECT_EQ(update(goodConfig()), 0);
    const std::vector<std::string> lines = received();
    const std::vector<std::string> expected = join(kPrepare, kPages);
    ASSERT_GE(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
    EXPECT_EQ(lines[lines.size() - 2], "testmode 4620;reset 4711");
    EXPECT_EQ(lines.back(), "testmode 4619;block A");
    // The reopened link asked for the identification again.
    EXPECT_NE(std::find(lines.begin() + long(expected.size()), lines.end(), "*idn?"), lines.end());

    EXPECT_EQ(log_.count("2|   version==3.3G-be"), 1);  // one word, cut to seven characters
    EXPECT_EQ(log_.count("2|   pages==2"), 1);
    EXPECT_EQ(log_.count("2|   flashmask==65280"), 1);
    EXPECT_EQ(log_.count("2|   reset required"), 1);
    EXPECT_EQ(log_.count("2|   flash?-->READY"), 1);
    EXPECT_EQ(log_.count("2|      flash \"P0\",0-->OK"), 1);
    EXPECT_EQ(log_.count("2|   COMPLETE"), 2);
    EXPECT_EQ(log_.count("2|   2 records uploaded from page0.rec."), 1);
    EXPECT_EQ(log_.count("2|   2 records uploaded from page1.rec."), 1);
    EXPECT_EQ(log_.count("2|testmode 4620;reset 4711-->RESETTING"), 1);
    EXPECT_EQ(log_.count("4|Attempting cycler firmware update using files in \"" + folder_ + "\"."), 1);
    EXPECT_EQ(log_.count("4|Update succeeded."), 1);
    // Three preparation pauses, one per page, one before the reset.
    EXPECT_EQ(std::count(slept_.begin(), slept_.end(), 5.0), 6);
}

TEST_F(FirmwareUpdateTest, AResetWithoutASerialNumberIsLeftOut) {
    start(0);
    EXPECT_EQ(update(goodConfig()), 0);
    EXPECT_EQ(log_.count("2|Serial number 0 not valid, no reset performed with update."), 1);
    for (const std::string& line : received()) EXPECT_EQ(line.find("reset"), std::string::npos) << line;
    EXPECT_EQ(log_.count("4|Update succeeded."), 1);
}

// A page whose first record answers "COMPLETE" ends there; the next page
// follows.
TEST_F(FirmwareUpdateTest, CompleteOnTheFirstRecordEndsThePage) {
    start();
    kvtest::writeFile(folder_ + "/page0.rec", "S9030000FC\r\nS1130000AA\r\n");
    EXPECT_EQ(update(goodConfig("")), 0);
    const std::vector<std::string> expected = join(
        kPrepare, {"flash \"P0\",0", "S9030000FC", "flash \"P1\",256", "S1130100BB", "S9030000FC"});
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(log_.count("2|   1 records uploaded from page0.rec."), 1);
}

// Failures of a page: the remaining pages stay unsent and the failure is
// reported three ways.
TEST_F(FirmwareUpdateTest, PageFailuresEndTheUpdate) {
    struct Case {
        const char* what;
        std::string config;
        std::string page0;
        int errorRecord;
        std::string logLine;
        std::vector<std::string> sent;
    };
    const std::string longRecord = "S1" + std::string(300, 'A');
    const Case cases[] = {
        // The file-name block before the page count is read as plain lines:
        // the first page has no record file.
        {"names first",
         "FILE NAMES\r\npage0.rec\r\nNUMBER OF PAGES=1\r\nFLASHMASK=65280\r\nFLASH COMMANDS\r\nflash \"P0\",0\r\n", kPage0,
         0, "2|   :  COULDN'T OPEN FILE", kPrepare},
        {"error record", goodConfig(), kPage0, 2, "2|      ERROR at record 2.",
         join(kPrepare, {"flash \"P0\",0", "S1130000AA", "S9030000FC"})},
        {"record too long", goodConfig(), longRecord + "\r\nS9030000FC\r\n", 0, "2|      RECORD TOO LONG at record 1.",
         join(kPrepare, {"flash \"P0\",0"})},
        {"missing record file", goodConfig(), "", 0, "2|   page0.rec:  COULDN'T OPEN FILE", kPrepare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        if (c.page0.empty()) ::unlink((folder_ + "/page0.rec").c_str());
        else kvtest::writeFile(folder_ + "/page0.rec", c.page0);
        sim_->editFaults([&](kvsim::SimCyclerFaults& f) { f.flashErrorRecord = c.errorRecord; });
        EXPECT_EQ(update(c.config), -1);
        EXPECT_EQ(received(), c.sent);
        EXPECT_EQ(log_.count(c.logLine), 1);
        EXPECT_EQ(log_.count("2|Update failed."), 1);
        EXPECT_EQ(log_.count("4|A cycler update attempt failed."), 1);
        EXPECT_EQ(log_.count("3|Cycler Error: A cycler update attempt failed."), 1);
        EXPECT_EQ(log_.countContaining("Update succeeded."), 0);
    }
}

// A CONFIG that does not read sends nothing; the line number counts the
// lines read outside the two blocks.
TEST_F(FirmwareUpdateTest, AConfigThatDoesNotReadSendsNothing) {
    struct Case {
        const char* what;
        std::string config;
        int line;
    };
    const std::string longLine = "SOFTWARE VERSION=" + std::string(250, '1');
    const Case cases[] = {
        {"command not flash",
         "NUMBER OF PAGES=2\r\nFLASH COMMANDS\r\nflash \"P0\",0\r\nFLASH \"P1\",256\r\nFILE NAMES\r\na\r\nb\r\n", 2},
        {"end inside a block", "VERSION\r\nNUMBER OF PAGES=2\r\nFLASHMASK=65280\r\nFILE NAMES\r\npage0.rec\r\n", 4},
        {"no page count", "FLASHMASK=65280\r\nRESET=YES\r\n", 2},
        {"zero pages", "NUMBER OF PAGES=0\r\n", 1},
        {"line over 255 characters", "NUMBER OF PAGES=1\r\n" + longLine + "\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        EXPECT_EQ(update(c.config), -1);
        EXPECT_TRUE(received().empty());
        EXPECT_EQ(log_.count(kNotExpected + std::to_string(c.line) + "."), 1);
    }
    // No CONFIG at all, and no folder.
    start();
    ::unlink((folder_ + "/CONFIG").c_str());
    EXPECT_EQ(link_->updateFirmware(folder_.c_str()), -1);
    EXPECT_EQ(link_->updateFirmware(nullptr), -1);
    EXPECT_EQ(log_.count(kNotExpected + "0."), 2);
    EXPECT_TRUE(received().empty());
}

// A command the link cannot send ends the preparation with 1.
TEST_F(FirmwareUpdateTest, AFailedCommandGivesOne) {
    start();
    link_->close();
    EXPECT_EQ(update(goodConfig()), 1);
    EXPECT_EQ(log_.count("2|Update failed."), 1);
}
