/*
 * Tests setLidType and updateHeatedLid on simulated cyclers. Each LidSetupRig opens a link on a
 * fresh simulator and clears its lines and log, so the expected sequences hold only what the two
 * functions send. Pauses are recorded in slept instead of waited. The fixture hands
 * updateHeatedLid a RIP on a temporary folder, whose "orbelupdated" flag shows whether lid bytes
 * were rewritten. A model 510 update reads six EEPROM bytes, writes any that differ, reloads, and
 * checks with "ACS?", all between the two testmode lines.
 */
#include "DAQDevices/instrument/LidSetup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DAQDevices/instrument/DeviceConstants.h"
#include "DAQDevices/instrument/tests/SimLink.h"
#include "core/RIP.h"
#include "testkit/TempDir.h"

using cyclertest::LogRecorder;
using cyclertest::SimLinkCycler;

namespace {

// The six reads of the lid parameters, by hand from the device constants.
const std::vector<std::string> kReads = {"SERIALEE? 64,1", "SERIALEE? 65,1", "SERIALEE? 66,1",
                                         "SERIALEE? 67,1", "SERIALEE? 68,1", "SERIALEE? 69,1"};

// Concatenates the parts in order, for building expected line sequences.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct LidSetupRig {
    // EXPECT rather than ASSERT, because a constructor cannot return from the test; a failed open
    // is recorded but the rig is still built.
    explicit LidSetupRig(const std::string& model = "510") : sim(options(model)), link(sim) {
        link.setLogSink(log.sink());
        link.setSleeper([this](double s) { slept.push_back(s); });
        EXPECT_EQ(link.open(&link, false), 0);
        sim.clearReceivedLines();
        log.clear();
    }
    static kvsim::SimCyclerOptions options(const std::string& model) {
        kvsim::SimCyclerOptions o;
        o.model = model;
        o.speed = 100.0;
        return o;
    }
    // "SERIALEE?" answered from the EEPROM except for one address, which
    // gets no answer.
    void silenceRead(int address) {
        // Replaces the simulator's SERIALEE? handler. atoi reads only the leading address, so
        // "64,1" gives 64, and the reply is that simulated EEPROM byte, except at the silenced
        // address.
        sim.registerCommand("SERIALEE?", [this, address](const std::string& args) -> std::optional<std::string> {
            int a = std::atoi(args.c_str());
            if (a == address) return std::nullopt;
            return std::to_string(sim.state().eeprom[a]);
        });
    }
    kvsim::SimCycler sim;
    SimLinkCycler link;
    LogRecorder log;
    std::vector<double> slept;
};

}  // namespace

class LidSetupTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        ripDir_ = file("rip");
        ::mkdir(ripDir_.c_str(), 0700);
        rip_ = std::make_unique<RIP>(ripDir_);
    }
    std::string ripDir_;
    std::unique_ptr<RIP> rip_;
};

// setLidType sends "lidtype 3" between the testmode pair. A "FAILED" reply returns -1 but still
// sends the closing testmode line, and no reply also leaves the simulator out of service mode.
TEST_F(LidSetupTest, LidType) {
    LidSetupRig ok;
    EXPECT_EQ(setLidType(&ok.link), 0);
    EXPECT_EQ(ok.sim.receivedLines(), (std::vector<std::string>{"testmode 4620", "lidtype 3", "testmode 4619"}));
    EXPECT_EQ(ok.sim.status().lidType, 3);
    EXPECT_FALSE(ok.sim.status().serviceMode);

    LidSetupRig refused;
    refused.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.lidTypeReply = "FAILED"; });
    EXPECT_EQ(setLidType(&refused.link), -1);
    EXPECT_EQ(refused.log.count("2|benchrun:  Could not set lidtype to 3."), 1);
    EXPECT_EQ(refused.sim.receivedLines().back(), "testmode 4619");

    LidSetupRig silent;
    silent.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.silent["LIDTYPE"] = -1; });
    EXPECT_EQ(setLidType(&silent.link), -1);
    EXPECT_FALSE(silent.sim.status().serviceMode);
}

// When every byte is already right, only the six reads and "ACS?" are sent: there is no write, no
// reload, no pause and no flag.
TEST_F(LidSetupTest, ParametersAlreadyRightNeedNoWrite) {
    LidSetupRig rig;
    EXPECT_EQ(updateHeatedLid(&rig.link, rip_.get()), 0);
    EXPECT_EQ(rig.sim.receivedLines(), Join({{"testmode 4620"}, kReads, {"ACS?", "testmode 4619"}}));
    EXPECT_FALSE(rip_->isSet("orbelupdated"));
    EXPECT_TRUE(rig.slept.empty());
}

TEST_F(LidSetupTest, WrongBytesAreWrittenAndReloaded) {
    LidSetupRig rig;
    // Byte 64 holds 4 where 45 is expected and byte 68 holds 111 where 110 is expected, so each
    // correcting SERIALEE write follows its own read at once. One LOADORBEL 2 with a 3.0 s pause
    // and the "orbelupdated" flag follow.
    rig.sim.setEeprom(64, 4);    // parameter 1: "4" differs from "45"
    rig.sim.setEeprom(68, 111);  // parameter 5: "111" differs from "110"
    rig.sim.setEeprom(69, 105);  // parameter 6 right
    EXPECT_EQ(updateHeatedLid(&rig.link, rip_.get()), 0);
    EXPECT_EQ(rig.sim.receivedLines(),
              Join({{"testmode 4620", kReads[0], "SERIALEE 64,45,1"},
                    {kReads[1], kReads[2], kReads[3], kReads[4], "SERIALEE 68,110,1", kReads[5]},
                    {"LOADORBEL 2", "ACS?", "testmode 4619"}}));
    EXPECT_TRUE(rip_->isSet("orbelupdated"));
    EXPECT_EQ(rig.slept, (std::vector<double>{3.0}));
    EXPECT_EQ(rig.log.count("4|------> Successfully updated the Vireo4 heated lid parameters."), 1);
}

TEST_F(LidSetupTest, ReadFailures) {
    // Parameter 1 unread: skipped, the rest goes on.
    LidSetupRig first;
    // An unanswered read of byte 64 is skipped; an unanswered read of byte 66 ends the update with
    // -1 right after it, sending only the closing testmode line.
    first.silenceRead(64);
    EXPECT_EQ(updateHeatedLid(&first.link, rip_.get()), 0);
    EXPECT_EQ(first.sim.receivedLines(), Join({{"testmode 4620"}, kReads, {"ACS?", "testmode 4619"}}));

    // Parameter 3 unread: the update fails there, out of service mode.
    LidSetupRig third;
    third.silenceRead(66);
    EXPECT_EQ(updateHeatedLid(&third.link, rip_.get()), -1);
    EXPECT_EQ(third.sim.receivedLines(),
              (std::vector<std::string>{"testmode 4620", kReads[0], kReads[1], kReads[2], "testmode 4619"}));
    EXPECT_EQ(third.log.count("2|benchrun:  Could not set the Vireo4 heated lid bits."), 1);
    EXPECT_EQ(third.log.count("3|LumMon Error: There was a problem updating the Vireo4 heated lid parameters."), 1);
}

TEST_F(LidSetupTest, CheckValueMismatchFails) {
    LidSetupRig rig;
    // An "ACS?" reply that does not match gives -1. In the second rig byte 66 is set to 13 and
    // loaded beforehand, and LOADORBEL is then ignored, so the check still reflects the old value
    // and the update fails.
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.acsReply = "329,8"; });
    EXPECT_EQ(updateHeatedLid(&rig.link, rip_.get()), -1);
    EXPECT_EQ(rig.sim.receivedLines().back(), "testmode 4619");
    EXPECT_EQ(rig.log.count("3|LumMon Error: There was a problem updating the Vireo4 heated lid parameters."), 1);
    // Written bytes that the cycler does not reload keep the old check.
    LidSetupRig stale;
    stale.sim.setEeprom(66, 13);
    stale.sim.handleLine("testmode 4620;LOADORBEL 2;testmode 4619");  // 13 in force
    stale.sim.registerCommand("LOADORBEL", [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(updateHeatedLid(&stale.link, rip_.get()), -1);
}

TEST_F(LidSetupTest, TheOrbelModelGetsNoneOfTheseLines) {
    // For model 1460 both functions return 0 without sending a line or setting the flag, even
    // though byte 64 is wrong.
    LidSetupRig rig("1460");
    rig.sim.setEeprom(64, 0);
    EXPECT_EQ(setLidType(&rig.link), 0);
    EXPECT_EQ(updateHeatedLid(&rig.link, rip_.get()), 0);
    EXPECT_TRUE(rig.sim.receivedLines().empty());
    EXPECT_FALSE(rip_->isSet("orbelupdated"));
}
