/*
 * Tests the cycler link class against a simulated cycler. Rig pairs each simulator with a link
 * whose log lines go to a recorder and whose pauses return at once. Each test drives the simulator
 * with command lines or injected faults, then calls the link. The checks compare the link's return
 * codes and accessors, the exact lines the simulator received, and how many times a given log line
 * was recorded. CCycler::forceError holds one code for the whole process, so the fixture sets it
 * back to 0 after every test.
 */
#include "DAQDevices/instrument/CCycler.h"

#include <gtest/gtest.h>

#include "DAQDevices/instrument/tests/SimLink.h"
#include "core/HXCStat.h"
#include "testkit/TempDir.h"

using cyclertest::LogRecorder;
using cyclertest::SimLinkCycler;

namespace {

// The single combined status line the link must send; open and getStatus both send it, each time
// followed by "Errors?".
const char* const kStatusQuery = "blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?";

// The defaults "510" and "1.2" come back from open as model code 510 and software version "1.2",
// which the open cases check.
kvsim::SimCyclerOptions CCyclerOptions(const std::string& model = "510", const std::string& version = "1.2") {
    kvsim::SimCyclerOptions o;
    o.model = model;
    o.version = version;
    o.speed = 100.0;
    return o;
}

// A simulated cycler with a link opened on it.
struct Rig {
    // The log sink is set before any open so the open's own log lines are recorded, and the no-op
    // sleeper makes the link's pauses cost no test time.
    explicit Rig(kvsim::SimCyclerOptions o = CCyclerOptions()) : sim(o), link(sim) {
        link.setLogSink(log.sink());
        link.setSleeper([](double) {});
    }
    // Clears the received lines and the log after opening, so a test sees only the exchanges it
    // causes itself; a nonzero return is left for the caller to assert.
    int open() {
        int rc = link.open(&link, false);
        sim.clearReceivedLines();
        log.clear();
        return rc;
    }
    kvsim::SimCycler sim;
    SimLinkCycler link;
    LogRecorder log;
};

}  // namespace

// forceError is called on the class rather than on a link, so its code would leak into later tests
// unless TearDown resets it to 0.
class CCyclerTest : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        CCycler::forceError(0);
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(CCyclerTest, OpenIdentifiesTheCycler) {
    // modelCode 0 and serial -1 mark a self-description the link could not parse; result is open's
    // return value, which can still be 0 when only the serial is unreadable.
    struct Case {
        const char* name;
        const char* model;
        const char* idn;          // "": the simulator's own
        bool noEeprom;
        bool silentOrbelsn;
        int result;
        int modelCode;
        int serial;
        const char* orbel;
        const char* logged;       // a line the open must log
    };
    const Case cases[] = {
        {"plain", "510", "", false, false, 0, 510, 4711, "ORB00042", "2|CCycler::open(.):  hxcsernum==4711"},
        {"short", "510", "KV,HXC-5", false, false, 0, 0, -1, "ORB00042",
         "3|Cycler Error: The thermal cycler sent a malformed self-description (serial number)."},
        {"no HXC", "510", "KV,XYZ-510,4711,1.2", false, false, -1, 0, 4711, "",
         "3|Cycler Error: The thermal cycler sent a malformed self-description (model number)."},
        {"no EEPROM", "510", "", true, false, 0, 510, 4711, "<NO_ORBEL_SER#>", "2|CCycler::open(.):  asn?->\"<NO_ORBEL_SER#>\""},
        {"Orbel", "1460", "", false, false, 0, 146, 4711, "ORB00042", "2|CCycler::open(.):  hxcmodel==146"},
        {"Orbel asn", "1460", "", false, true, 0, 146, 4711, "ORB00042", "4|Front Panel has been deactivated."},
        // ",HXC-146" is exactly eight characters: the model digits still count.
        {"model digits end the text", "1460", "KV,HXC-146", false, false, 0, 146, -1, "ORB00042",
         "2|CCycler::open(.):  hxcmodel==146"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvsim::SimCyclerOptions o = CCyclerOptions(c.model);
        o.identification = c.idn;
        Rig rig(o);
        // The faults are set before open: noEeprom makes "asn?" answer "<NO_ORBEL_SER#>", and a
        // silent "ORBELSN?" makes an Orbel open fall back to "asn?" and log the front panel line.
        rig.sim.editFaults([&](kvsim::SimCyclerFaults& f) {
            f.noEeprom = c.noEeprom;
            if (c.silentOrbelsn) f.silent["ORBELSN?"] = -1;
        });
        EXPECT_EQ(rig.link.open(&rig.link, false), c.result);
        EXPECT_EQ(rig.link.model(), c.modelCode);
        EXPECT_EQ(rig.link.serialNumber(), c.serial);
        EXPECT_EQ(rig.link.orbelSerial(), c.orbel);
        EXPECT_EQ(rig.log.count(c.logged), 1);
        // The error texts follow the model: the Orbel table for 146.
        EXPECT_STREQ(rig.link.errorText(1),
                     c.modelCode == 146 ? "SELFTEST FAILURE" : "BLOCK HAS OVERHEATED: RETURN FOR SERVICE");
        // Every open, successful or not, begins with two CANCEL lines, the status query and
        // "Errors?"; only what follows depends on the model.
        std::vector<std::string> lines = rig.sim.receivedLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "CANCEL");
        EXPECT_EQ(lines[1], "CANCEL");
        EXPECT_EQ(lines[2], kStatusQuery);
        EXPECT_EQ(lines[3], "Errors?");
        const bool orbel = c.modelCode == 146;
        const bool asked = std::find(lines.begin(), lines.end(), "orbelsn?") != lines.end();
        const bool asn = std::find(lines.begin(), lines.end(), "asn?") != lines.end();
        // On success a 146 cycler is asked "orbelsn?" and any other model "asn?", plus "asn?" for
        // a 146 whose orbelsn? goes unanswered. On failure neither question is sent and the
        // failure line is logged exactly once.
        if (c.result == 0) {
            EXPECT_EQ(asked, orbel);
            EXPECT_EQ(asn, !orbel || c.silentOrbelsn);
            EXPECT_EQ(rig.link.softwareVersion(), "1.2");
            EXPECT_FALSE(rig.sim.status().keypadOn);
            EXPECT_EQ(rig.log.count("4|------> Opening a session with a thermal cycler has failed."), 0);
        } else {
            EXPECT_FALSE(asked || asn);
            EXPECT_EQ(rig.log.count("4|------> Opening a session with a thermal cycler has failed."), 1);
        }
    }
}

// The program is defined, burned and started directly on the simulator, so the link meets a cycler
// that is already running.
TEST_F(CCyclerTest, OpenRefusesACyclerThatIsRunningAProgram) {
    Rig rig;
    rig.sim.handleLine("PROGRAM \"P\"");
    rig.sim.handleLine("TEMP 60.00, 0");
    rig.sim.handleLine("END");
    rig.sim.handleLine("BURN \"P\",\"MAIN\"");
    // CANCEL stops a program, so only a cycler that ignores it still runs.
    rig.sim.registerCommand("CANCEL", [](const std::string&) { return std::nullopt; });
    rig.sim.handleLine("RUN \"P\"");
    // Open returns 1 because the status reports machine step 1, and no identification is kept.
    EXPECT_EQ(rig.link.open(&rig.link, false), 1);
    EXPECT_EQ(rig.log.count("2|CCycler::open(.):  stat.stepnummach==1"), 1);
    EXPECT_EQ(rig.log.count("3|Cycler Error: The thermal cycler is reporting a nonzero step number when it shouldn't."), 1);
    EXPECT_EQ(rig.link.identification(), "");
}

// An idle status answer has eight fields and gives an empty step text and machine step 0; a
// nine-field answer while idle makes getStatus return -1.
TEST_F(CCyclerTest, StatusAnswersAndTheirFields) {
    Rig rig;
    ASSERT_EQ(rig.open(), 0);
    HXCStat s;
    std::string step = "x";
    // Idle: eight fields.
    ASSERT_EQ(rig.link.getStatus(s, &step), 0);
    EXPECT_EQ(step, "");
    EXPECT_EQ(s.stepnummach, 0);
    EXPECT_FLOAT_EQ(s.blockTemp, 25.0f);
    EXPECT_EQ(rig.sim.receivedLines(), (std::vector<std::string>{kStatusQuery, "Errors?"}));
    // Nine fields with line 0 are refused.
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.nineFieldsIdle = true; });
    EXPECT_EQ(rig.link.getStatus(s, &step), -1);
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.nineFieldsIdle = false; });
    // Running: nine fields; word 9 from the step map.
    rig.sim.setManualClock(true);
    for (const char* l : {"PROGRAM \"P\"", "TEMP 35.00, 10", "HOLD 0", "GOTO 1, 4", "END", "BURN \"P\",\"MAIN\"", "RUN \"P\""})
        rig.sim.handleLine(l);
    // Ramping 25 to 35 degrees at 3 C/s takes 10/3 s and the TEMP step holds 10 s, so the extra
    // 0.5 s lands inside HOLD 0 with a step time of 0.5. The GOTO 1, 4 line shows up as a cycle
    // count of 5.
    rig.sim.advance(10.0 / 3.0 + 10.5);  // 25 -> 35 at 3 C/s, then 10 s: at HOLD 0
    ASSERT_EQ(rig.link.getStatus(s, &step), 0);
    EXPECT_EQ(step, "HOLD 0");
    EXPECT_EQ(s.stepnummach, 2);
    EXPECT_EQ(s.protocolStep, 2);  // no step map: the line itself
    EXPECT_EQ(s.cycleNumber, 1);
    EXPECT_EQ(s.cycles, 5);
    EXPECT_FLOAT_EQ(s.blockTemp, 35.0f);
    EXPECT_FLOAT_EQ(s.stepTime, 0.5f);
    // stepMap converts the machine line to a protocol step by position from 1: machine step 2 with
    // {7, 8, 9} reads stepMap[1] = 8, and with {7} it falls outside the map and gives 0.
    rig.link.stepMap = {7, 8, 9};
    ASSERT_EQ(rig.link.getStatus(s, &step), 0);
    EXPECT_EQ(s.protocolStep, 8);
    rig.link.stepMap = {7};
    ASSERT_EQ(rig.link.getStatus(s, &step), 0);
    EXPECT_EQ(s.protocolStep, 0);  // beyond the map
    EXPECT_TRUE(CCycler::isInfiniteHold("TEMP 35.00, 0"));
    // A silent status query fails without asking for errors.
    rig.sim.clearReceivedLines();
    // With "BLOCKTEMP?" unanswered, getStatus returns -1 after sending only the status line, so
    // "Errors?" is never sent.
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.silent["BLOCKTEMP?"] = 1; });
    EXPECT_EQ(rig.link.getStatus(s, &step), -1);
    EXPECT_EQ(rig.log.count("2|CCycler::getStatus():  send failed!"), 1);
    EXPECT_EQ(rig.sim.receivedLines(), (std::vector<std::string>{kStatusQuery}));
}

// The first reply "3" only sets up code 3 and its log is cleared. After "3:0:22" the set is {3,
// 22}, with 0 not taken as a code, and only 22 is logged as newly asserted. When the reply is
// reset the simulator reports no errors, so both codes are logged as cleared in ascending order.
TEST_F(CCyclerTest, ErrorBookkeeping) {
    Rig rig;
    ASSERT_EQ(rig.open(), 0);
    std::set<int> errors;
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errorsReply = "3"; });
    ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
    rig.log.clear();
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errorsReply = "3:0:22"; });
    ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
    EXPECT_EQ(errors, (std::set<int>{3, 22}));
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"3|CYCLER ERROR 22 Asserted: FAILURE OF LID SENSOR"}));
    rig.log.clear();
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errorsReply.reset(); });
    ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"3|CYCLER ERROR 3 Cleared", "3|CYCLER ERROR 22 Cleared"}));
    // A code without a text for the model.
    rig.log.clear();
    // CheckErrors also takes a null set and still logs. Code 11 has no text in the 510 table, so
    // it is reported as "Unknown Error."
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errors = {11}; });
    rig.link.CheckErrors(nullptr);
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"3|CYCLER ERROR 11 Asserted: Unknown Error."}));
}

// forceError rejects 21, -1 and 29 and leaves the forced code at 0, while it accepts 28 and 0. A
// forced 28 appears in every CheckErrors result but is logged as asserted only once; forcing 0
// clears it.
TEST_F(CCyclerTest, ForcedErrors) {
    Rig rig;
    ASSERT_EQ(rig.open(), 0);
    EXPECT_FALSE(CCycler::forceError(21));
    EXPECT_FALSE(CCycler::forceError(-1));
    EXPECT_FALSE(CCycler::forceError(29));
    EXPECT_EQ(CCycler::forcedError(), 0);
    ASSERT_TRUE(CCycler::forceError(28));
    std::set<int> errors;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
        EXPECT_EQ(errors, (std::set<int>{28}));
    }
    EXPECT_EQ(rig.log.count("3|CYCLER ERROR 28 Asserted: LOSS OF COMMUNICATION TO CYCLER"), 1);
    ASSERT_TRUE(CCycler::forceError(0));
    ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(rig.log.count("3|CYCLER ERROR 28 Cleared"), 1);
}

// When "Errors?" gets no answer, CheckErrors returns -1, keeps the previous set and logs no
// clearing, and getStatus given an error set also returns -1.
TEST_F(CCyclerTest, AFailedErrorQueryClearsNothing) {
    Rig rig;
    ASSERT_EQ(rig.open(), 0);
    std::set<int> errors;
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errors = {22}; });
    ASSERT_EQ(rig.link.CheckErrors(&errors), 0);
    rig.log.clear();
    rig.sim.editFaults([](kvsim::SimCyclerFaults& f) { f.silent["ERRORS?"] = -1; });
    EXPECT_EQ(rig.link.CheckErrors(&errors), -1);
    EXPECT_EQ(errors, (std::set<int>{22}));
    EXPECT_EQ(rig.log.countContaining("Cleared"), 0);
    EXPECT_EQ(rig.log.count("2|CCycler::CheckErrors():  send(\"Errors?\") failed!"), 1);
    // The status stays answered; only its error query fails.
    HXCStat s;
    EXPECT_EQ(rig.link.getStatus(s, nullptr, &errors), -1);
    EXPECT_EQ(errors, (std::set<int>{22}));
    // A forced code is still asserted, once, and reported with the rest.
    ASSERT_TRUE(CCycler::forceError(28));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.link.CheckErrors(&errors), -1);
        EXPECT_EQ(errors, (std::set<int>{22, 28}));
    }
    EXPECT_EQ(rig.log.count("3|CYCLER ERROR 28 Asserted: LOSS OF COMMUNICATION TO CYCLER"), 1);
    EXPECT_EQ(rig.log.countContaining("Cleared"), 0);
}

// Every keypad change is confirmed with "KEYPAD?"; for 1460 the command and its check sit between
// "TESTMODE 4620" and "TESTMODE 4619". The simulator is left out of service mode, and the front
// panel line is logged once.
TEST_F(CCyclerTest, KeypadExchanges) {
    struct Case {
        const char* model;
        bool on;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"510", true, {"KEYPAD ON", "KEYPAD?"}},
        {"510", false, {"KEYPAD OFF", "KEYPAD?"}},
        {"1460", true, {"TESTMODE 4620", "KEYPAD ON", "KEYPAD?", "TESTMODE 4619"}},
        {"1460", false, {"TESTMODE 4620", "KEYPAD OFF", "KEYPAD?", "TESTMODE 4619"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.on ? " on" : " off"));
        Rig rig(CCyclerOptions(c.model));
        ASSERT_EQ(rig.open(), 0);
        rig.sim.handleLine(c.model == std::string("1460") ? "TESTMODE 4620;KEYPAD ON;TESTMODE 4619" : "KEYPAD ON");
        rig.sim.clearReceivedLines();
        rig.link.enKeyPad(c.on);
        EXPECT_EQ(rig.sim.receivedLines(), c.lines);
        EXPECT_EQ(rig.sim.status().keypadOn, c.on);
        EXPECT_FALSE(rig.sim.status().serviceMode);
        EXPECT_EQ(rig.log.count(c.on ? "4|Front Panel has been activated." : "4|Front Panel has been deactivated."), 1);
        EXPECT_EQ(rig.log.countContaining("Invalid reponse"), 0);
    }
    // A keypad that does not take the command.
    Rig rig;
    ASSERT_EQ(rig.open(), 0);
    // A wrong "KEYPAD?" answer is logged at levels 2 and 3 with the answer quoted; no answer at
    // all gives the failed-sending error.
    rig.sim.registerCommand("KEYPAD?", [](const std::string&) { return std::optional<std::string>("KEYPAD OFF"); });
    rig.link.enKeyPad(true);
    EXPECT_EQ(rig.log.count("2|Invalid reponse to KEYPAD?: KEYPAD OFF"), 1);
    EXPECT_EQ(rig.log.count("3|Cycler Error: Received invalid reponse to KEYPAD?: KEYPAD OFF"), 1);
    rig.sim.registerCommand("KEYPAD?", [](const std::string&) { return std::nullopt; });
    rig.link.enKeyPad(true);
    EXPECT_EQ(rig.log.count("3|Cycler Error: Failed in sending: KEYPAD? to cycler"), 1);
}

// The cases are worked examples for isnewhxcqen: for model 1460, "1.1A", "1.1B" and "1.2x" count
// as newer, while "1.1A5", "1.0Z", "2.0" and "" do not. Model 510 is not newer even with "2.0A".
TEST_F(CCyclerTest, NewerGenerationByModelAndVersion) {
    struct Case {
        const char* model;
        const char* version;
        bool newer;
    };
    const Case cases[] = {
        {"1460", "1.1A", true},  {"1460", "1.1Ar", true}, {"1460", "2.0A", true},  {"1460", "1.1A,x", true},
        {"1460", "1.2x", true},  {"1460", "1.1B", true},  {"1460", "1.1A5", false}, {"1460", "1.0Z", false},
        {"1460", "2.0", false},  {"1460", "", false},     {"510", "2.0A", false},
    };
    for (const Case& c : cases) {
        Rig rig(CCyclerOptions(c.model, c.version));
        ASSERT_EQ(rig.open(), 0);
        EXPECT_EQ(rig.link.softwareVersion(), c.version);
        EXPECT_EQ(rig.link.isnewhxcqen(), c.newer) << c.model << " " << c.version;
    }
}

// isInfiniteHold is true only for an upper-case TEMP or GRAD step whose last field, the hold time,
// is 0; HOLD 0, lower case, malformed text, the empty string and null are all false.
TEST_F(CCyclerTest, InfiniteHoldTestAndModelTables) {
    struct Case {
        const char* step;
        bool forever;
    };
    const Case cases[] = {
        {"TEMP 95.00, 0", true},  {"TEMP 95.00, 30", false},      {"GRAD 55.00, 65.00, 0", true},
        {"GRAD 55.00, 65.00, 5", false}, {"HOLD 0", false},       {"", false},
        {"TEMP x", false},        {"temp 95.00, 0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CCycler::isInfiniteHold(c.step), c.forever) << c.step;
    EXPECT_FALSE(CCycler::isInfiniteHold(nullptr));

    // The error text and critical code tables follow the model: the 1460 link uses the 146 table,
    // which has code 2 but no code 21, and the 510 table has code 21 but no code 11.
    Rig orbel(CCyclerOptions("1460"));
    ASSERT_EQ(orbel.open(), 0);
    EXPECT_STREQ(orbel.link.errorText(2), "ORBEL UNIT HAS OVERHEATED");
    EXPECT_EQ(orbel.link.errorText(21), nullptr);
    EXPECT_EQ(orbel.link.criticalCodes(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 18, 22}));
    Rig other;
    ASSERT_EQ(other.open(), 0);
    EXPECT_STREQ(other.link.errorText(21), "FAILURE OF RIGHT HS SENSOR");
    EXPECT_EQ(other.link.errorText(11), nullptr);
    EXPECT_EQ(other.link.criticalCodes(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 22}));
}
