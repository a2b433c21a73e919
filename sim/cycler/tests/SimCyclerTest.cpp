/*
 * Tests the simulated cycler through its line handler, its sessions, its ports and its fault
 * switches. Most tests call handleLine through Answer, so a missing reply compares as text like
 * any other. A few open sessions to check line cutting, CRLF endings, late replies and extra
 * lines. Run and incubation tests use setManualClock and advance so ramps and holds land on exact
 * seconds, while the bench test runs on the real clock at speed 100 and polls the bench state.
 * Faults come either from editFaults or from applyControl text, and a later control text replaces
 * the switches set before it.
 */
#include "sim/cycler/SimCycler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "DAQDevices/instrument/DeviceConstants.h"
#include "sim/bench/BenchState.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "testkit/TempDir.h"

using kvsim::SimCycler;
using kvsim::SimCyclerOptions;
using kvsim::SimCyclerStatus;

namespace {

std::string Answer(SimCycler& c, const std::string& line) {
    std::optional<std::string> a = c.handleLine(line);
    return a ? *a : std::string("<none>");
}

// Stores a program from its lines (between PROGRAM and END) and burns it.
void Store(SimCycler& c, const std::string& name, const std::vector<std::string>& lines) {
    // The program and END lines get no answer checked, only the BURN. A failing ASSERT here
    // returns from Store alone, and the calling test goes on.
    c.handleLine("PROGRAM \"" + name + "\"");
    for (const auto& l : lines) c.handleLine(l);
    c.handleLine("END");
    ASSERT_EQ(Answer(c, "BURN \"" + name + "\",\"MAIN\""), "PGM WRITTEN");
}

// The run tests' arithmetic assumes this speed of 1: at 3 C/s, advance(10.0) moves the block from
// 25 to 55.
SimCyclerOptions Manual() {
    SimCyclerOptions o;
    o.speed = 1.0;
    return o;
}

// Reads one answer line (up to LF) from a file descriptor within a limit.
std::string ReadLine(int fd, int limitMs = 10000) {
    // Polls in 50 ms slices until an LF arrives or the limit passes. On a timeout it returns
    // whatever came, possibly nothing, so a silent port fails the EXPECT instead of hanging the
    // test.
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

class SimCyclerTest : public kvtest::TempDirTest {};

TEST_F(SimCyclerTest, LineRulesAndJoinedQueries) {
    SimCyclerOptions o;
    o.model = "510";
    o.serial = 4711;
    o.version = "1.2";
    SimCycler c(o);
    struct Case {
        const char* line;
        const char* answer;
    };
    // Joined queries give one line with their answers joined by ';', and commands add nothing.
    // Nine queries give eight fields because "step?" answers nothing while idle. Unknown queries
    // answer ERROR, but an unknown command ("BOGUS 12") gets no answer.
    const Case cases[] = {
        {"*idn?", "KV,HXC-510,4711,1.2"},
        {"   *IDN?  ", "KV,HXC-510,4711,1.2"},
        {"", "<none>"},
        {"   \t ", "<none>"},
        {"bogus?", "ERROR"},
        {"BOGUS 12", "<none>"},
        {"software?", "ERROR"},  // outside service mode
        {"testmode 4620;software?;testmode4619", "1.2"},
        {"software?", "ERROR"},  // "testmode4619" without a blank left service mode
        {"blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?",
         "25.0;25.0;25.0;0;0;0;0.0;0.0"},
        {"Errors?", ""},
        {"keypad?", "KEYPAD ON"},
        {"KEYPAD OFF;keypad?", "KEYPAD OFF"},
        {"pause?", "0"},
        {"asn?", "ORB00042"},
        {"orbelsn?", "ERROR"},  // only the Orbel model has it
        {"MINVOL?;MAXVOL?", "10;100"},
        {"PROGRAM? \"NONE\"", "PGM NOT FOUND"},
        {"ERASE \"NONE\"", "PGM NOT FOUND"},
    };
    // Streaming the line names the case that failed.
    for (const Case& k : cases) EXPECT_EQ(Answer(c, k.line), k.answer) << k.line;
}

TEST_F(SimCyclerTest, SessionCutsLinesAtLfOrCrLfAndAnswersWithCrLf) {
    SimCycler c;
    std::string out;
    auto s = c.openSession([&](const std::string& b) { out += b; });
    // "*id" has no LF yet, so it is held until the next feed completes the line.
    s->feed("*id");
    EXPECT_EQ(out, "");
    // The empty CRLF line and the blank line get no answer and are not recorded. "KEYPAD OFF" is
    // recorded but answers nothing, and the CR is gone from each recorded line.
    s->feed("n?\r\n\r\n  \nPAUSE?\nKEYPAD OFF\r\n");
    EXPECT_EQ(out, "KV,HXC-510,4711,1.2\r\n0\r\n");
    EXPECT_EQ(c.receivedLines(), (std::vector<std::string>{"*idn?", "PAUSE?", "KEYPAD OFF"}));
}

TEST_F(SimCyclerTest, StoresProgramsAndListsThemWithOptionsInCyclerOrder) {
    SimCycler c;
    c.handleLine("TESTMODE 4620");
    EXPECT_EQ(Answer(c, "ERASE \"LMRUN\""), "PGM NOT FOUND");
    c.handleLine("PROGRAM \"LMRUN\"");
    c.handleLine("METHOD CALC");
    c.handleLine("vessel \"Plate\"");
    c.handleLine("VOLUME 25");
    // The lid is stored as given but listed as "HOTLID 105,100": integers, without the mode word.
    EXPECT_EQ(Answer(c, "HOTLID \"TRACKING\", 105.0,100.0"), "LID PARAMETERS CHANGED");
    // Uploaded in the order RATE, INC, EXT, BEEP; listed INC, EXT, RATE, BEEP.
    for (const char* l : {"TEMP 95.00, 30", "RATE 2.50", "INC -0.50", "EXT 2", "BEEP", "GRAD 55.00, 65.00, 0",
                          "HOLD 0", "GOTO 1, 39"})
        EXPECT_EQ(Answer(c, l), "<none>") << l;
    c.handleLine("END");
    // BURN names the program it saves; a name other than the one just sent with PROGRAM is
    // refused.
    EXPECT_EQ(Answer(c, "BURN \"OTHER\",\"MAIN\""), "ERROR");
    EXPECT_EQ(Answer(c, "BURN \"LMRUN\",\"MAIN\""), "PGM WRITTEN");
    c.handleLine("TESTMODE 4619");
    // The name is matched regardless of case, and the vessel line sent above does not appear.
    EXPECT_EQ(Answer(c, "program? \"lmrun\""),
              "METHOD CALC;VOLUME 25;HOTLID 105,100;TEMP 95.00, 30;INC -0.50;EXT 2;RATE 2.50;BEEP;"
              "GRAD 55.00, 65.00, 0;HOLD 0;GOTO 1, 39;END");
    EXPECT_EQ(Answer(c, "ERASE \"LMRUN\""), "PGM DELETED");
    EXPECT_EQ(Answer(c, "PROGRAM? \"LMRUN\""), "PGM NOT FOUND");
}

TEST_F(SimCyclerTest, RunsRampsHoldsAndWaitsForProceed) {
    SimCycler c(Manual());
    c.setManualClock(true);
    // Line 1: 25 -> 95 at 3 C/s (23.33 s) then 10 s; line 2: 95 -> 60
    // (11.67 s) then forever; line 3: HOLD 0; line 4: 72 for 5 s.
    Store(c, "T", {"TEMP 95.00, 10", "TEMP 60.00, 0", "HOLD 0", "TEMP 72.00, 5"});
    c.handleLine("RUN \"T\"");
    // Line numbers from "snumber?" count from 1, while SimRun::index counts from 0.
    EXPECT_EQ(Answer(c, "snumber?;step?"), "1;TEMP 95.00, 10");
    c.advance(10.0);
    EXPECT_EQ(Answer(c, "blocktemp?"), "55.0");  // 25 + 3 x 10
    c.advance(20.0);                             // 30 s: holding, 6.67 s into the hold
    EXPECT_EQ(Answer(c, "blocktemp?;snumber?"), "95.0;1");
    c.advance(4.0);  // 34 s: line 2, ramping down for 0.67 s
    EXPECT_EQ(Answer(c, "snumber?;step?"), "2;TEMP 60.00, 0");
    // A line with time 0 holds until PROCEED, however long the advance.
    c.advance(600.0);  // held forever
    EXPECT_EQ(Answer(c, "blocktemp?;snumber?"), "60.0;2");
    c.handleLine("PROCEED");
    EXPECT_EQ(Answer(c, "snumber?;step?"), "3;HOLD 0");
    c.advance(600.0);
    EXPECT_EQ(Answer(c, "snumber?"), "3");
    // PAUSE freezes the timers.
    c.handleLine("PROCEED");
    c.advance(1.0);
    c.handleLine("PAUSE");
    EXPECT_EQ(Answer(c, "pause?;stime?"), "1;1.0");
    c.advance(100.0);
    EXPECT_EQ(Answer(c, "stime?;snumber?"), "1.0;4");
    c.handleLine("RESUME");
    c.advance(3.0 + 5.0 + 1.0);  // the rest of the ramp to 72 (4 s in all), 5 s, past the end
    // After the run ends, "step?" answers nothing, so the joined reply is only "0".
    EXPECT_EQ(Answer(c, "snumber?;step?"), "0");
    EXPECT_FALSE(c.status().running);
}

// An incubation outside a run counts its time as program time and its time
// at the temperature as step time, from each INCUBATE anew: 25 to 49 C at
// 3 C/s takes 8 s, so 10 s give ptime 10 and stime 2.
TEST_F(SimCyclerTest, IncubationReportsItsTimes) {
    SimCycler c(Manual());
    c.setManualClock(true);
    EXPECT_EQ(Answer(c, "ptime?;stime?"), "0.0;0.0");
    c.handleLine("INCUBATEHOT 49");
    c.advance(10.0);
    EXPECT_EQ(Answer(c, "ptime?;stime?"), "10.0;2.0");
    // The block is already at 49, so there is no ramp: program and step time both count the full 3
    // s from this INCUBATE.
    c.handleLine("INCUBATE 49");
    c.advance(3.0);
    EXPECT_EQ(Answer(c, "ptime?;stime?"), "3.0;3.0");
    c.handleLine("CANCEL");
    EXPECT_EQ(Answer(c, "ptime?;stime?"), "0.0;0.0");
}

TEST_F(SimCyclerTest, LoopsCountPassesAndApplyIncrementAndExtendPerPass) {
    SimCycler c(Manual());
    c.setManualClock(true);
    c.handleLine("INCUBATE 50");
    c.advance(20.0);  // the block sits at 50 before the run
    // Pass p: 50 + (p - 1) C for 10 + 2 (p - 1) s; three passes.
    Store(c, "L", {"TEMP 50.00, 10", "INC 1.00", "EXT 2", "HOLD 0", "GOTO 1, 2"});
    c.handleLine("RUN \"L\"");
    // "GOTO 1, 2" asks for two further passes, so "cycles?" reports three in all.
    EXPECT_EQ(Answer(c, "cycles?;cnumber?;snumber?"), "3;1;1");
    c.advance(9.9);
    EXPECT_EQ(Answer(c, "snumber?"), "1");
    // 9.9 + 0.2 = 10.1 s passes the 10 s hold, so the run sits at the HOLD 0 line.
    c.advance(0.2);
    EXPECT_EQ(Answer(c, "snumber?;cnumber?"), "2;1");
    c.handleLine("PROCEED");  // GOTO: pass 2, 51 C (1/3 s ramp) for 12 s
    EXPECT_EQ(Answer(c, "snumber?;cnumber?"), "1;2");
    c.advance(12.2);
    EXPECT_EQ(Answer(c, "snumber?;cnumber?;blocktemp?"), "1;2;51.0");
    c.advance(0.2);
    EXPECT_EQ(Answer(c, "snumber?"), "2");
    // cyclesDone counts each time the GOTO line is passed. It is 1 here, 2 after the next PROCEED
    // and 3 once the last pass falls through.
    EXPECT_EQ(c.status().cyclesDone, 1);
    c.handleLine("PROCEED");
    c.advance(14.0 + 1.0 / 3.0 + 0.1);
    EXPECT_EQ(Answer(c, "snumber?;cnumber?;blocktemp?"), "2;3;52.0");
    c.handleLine("PROCEED");  // the GOTO falls through: the program ends
    EXPECT_EQ(Answer(c, "snumber?"), "0");
    EXPECT_EQ(c.status().cyclesDone, 3);
    // CANCEL ends a run at once.
    c.handleLine("RUN \"L\"");
    c.handleLine("CANCEL");
    EXPECT_EQ(Answer(c, "snumber?"), "0");
}

TEST_F(SimCyclerTest, FaultSwitches) {
    SimCycler c;
    const std::string status = "blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?";
    c.editFaults([](kvsim::SimCyclerFaults& f) {
        f.errors = {3, 22};
        // The count 2 silences the first two lines that contain this query. The whole joined line
        // goes unanswered, not only the BLOCKTEMP? field.
        f.silent["BLOCKTEMP?"] = 2;
        f.nineFieldsIdle = true;
        f.lidTypeReply = "FAILURE";
    });
    EXPECT_EQ(Answer(c, "Errors?"), "3:22");
    EXPECT_EQ(Answer(c, status), "<none>");
    EXPECT_EQ(Answer(c, status), "<none>");
    // Only on the third try does the line answer, and nineFieldsIdle makes the idle "step?" give a
    // ninth field, "HOLD 0".
    EXPECT_EQ(Answer(c, status), "25.0;25.0;25.0;0;0;0;0.0;0.0;HOLD 0");
    EXPECT_EQ(Answer(c, "testmode 4620;lidtype 3"), "FAILURE");
    // The forced FAILURE reply also leaves the lid type unchanged.
    EXPECT_EQ(c.status().lidType, 0);

    std::string error;
    EXPECT_FALSE(c.applyControl("errors 5\nbogus 1\n", &error));
    EXPECT_EQ(error, "line 2: unknown switch \"bogus\"");
    EXPECT_EQ(Answer(c, "Errors?"), "3:22");  // nothing applied
    ASSERT_TRUE(c.applyControl("# comment\nerrors-reply 3:0:22\nsilent Errors?\nsilent STATUS 1\n"
                               "no-eeprom 1\nacs-reply 1,2\neeprom 64 7\n",
                               &error))
        << error;
    EXPECT_EQ(Answer(c, "Errors?"), "<none>");
    EXPECT_EQ(Answer(c, status), "<none>");
    // The control text replaced the switches set with editFaults, so nineFieldsIdle is gone and
    // "step?" is silent again.
    EXPECT_EQ(Answer(c, status), "25.0;25.0;25.0;0;0;0;0.0;0.0");  // the control reset nine-fields
    EXPECT_EQ(Answer(c, "asn?"), "ERROR: NO EEPROM");
    EXPECT_EQ(Answer(c, "ACS?"), "1,2");
    EXPECT_EQ(Answer(c, "lidtype 4"), "SUCCESS");
    c.applyControl("");
    // The "eeprom 64 7" value is still read back after an empty control text.
    EXPECT_EQ(Answer(c, "SERIALEE? 64,1"), "7");
}

// A wrong listing: a stored program is listed with the control's text, a
// missing one is still not found, and clearing the switch lists it truly.
TEST_F(SimCyclerTest, AListingSwitchAnswersAWrongListing) {
    SimCycler c;
    for (const char* l : {"PROGRAM \"LMRUN\"", "METHOD BLOCK", "TEMP 40.00, 10", "END"}) c.handleLine(l);
    EXPECT_EQ(Answer(c, "BURN \"LMRUN\",\"MAIN\""), "PGM WRITTEN");
    std::string error;
    // The listing switch changes only what stored programs report; the stored lines are untouched,
    // as the last check shows.
    ASSERT_TRUE(c.applyControl("listing-reply METHOD BLOCK;TEMP 41.00, 10;END\n", &error)) << error;
    EXPECT_EQ(Answer(c, "PROGRAM? \"LMRUN\""), "METHOD BLOCK;TEMP 41.00, 10;END");
    EXPECT_EQ(Answer(c, "PROGRAM? \"NONE\""), "PGM NOT FOUND");
    ASSERT_TRUE(c.applyControl(""));
    EXPECT_EQ(Answer(c, "PROGRAM? \"LMRUN\""), "METHOD BLOCK;TEMP 40.00, 10;END");
}

TEST_F(SimCyclerTest, LateRepliesComeAfterTheirTime) {
    SimCycler c;
    c.editFaults([](kvsim::SimCyclerFaults& f) {
        // Only the first answer is held back, by at least 300 ms. It arrives from another thread,
        // so out is read and written under the mutex.
        f.lateMs = 300;
        f.lateCount = 1;
    });
    std::mutex m;
    std::string out;
    auto s = c.openSession([&](const std::string& b) {
        std::lock_guard<std::mutex> lock(m);
        out += b;
    });
    auto sent = std::chrono::steady_clock::now();
    s->feed("PAUSE?\r\n");
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(out, "");
    }
    auto end = sent + std::chrono::seconds(20);
    // Waits up to 20 s for the late reply so a slow machine does not fail the test.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!out.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    s->feed("PAUSE?\r\n");  // only one was late
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(out, "0\r\n0\r\n");
}

TEST_F(SimCyclerTest, LidEepromAndCheckValue) {
    SimCycler c;
    EXPECT_EQ(Answer(c, "SERIALEE? 64,1"), "ERROR");  // service mode only
    c.handleLine("testmode 4620");
    // The check value is the sum of the lid bytes and the XOR of the last two. The stored 110 and
    // 105 give 45 + 45 + 12 + 12 + 110 + 105 = 329 and 110 ^ 105 = 7.
    EXPECT_EQ(Answer(c, "ACS?"), kvdev::kLidCheckValue);
    EXPECT_EQ(Answer(c, "SERIALEE? 68,2"), "110,105");
    c.handleLine("SERIALEE 68,100,1");
    EXPECT_EQ(Answer(c, "SERIALEE? 68,1"), "100");
    EXPECT_EQ(Answer(c, "ACS?"), "329,7");  // not in force before the reload
    // Only LOADORBEL with the lid parameter reloads the lid bytes that ACS? uses.
    c.handleLine("LOADORBEL 1");            // another block: nothing reloaded
    EXPECT_EQ(Answer(c, "ACS?"), "329,7");
    c.handleLine("LOADORBEL " + std::to_string(kvdev::kLoadOrbelLidParam));
    // 45 + 45 + 12 + 12 + 100 + 105 = 319; 100 ^ 105 = 13.
    EXPECT_EQ(Answer(c, "ACS?"), "319,13");
    // A read of two values starting at 255 is refused.
    EXPECT_EQ(Answer(c, "SERIALEE? 255,2"), "ERROR");
}

TEST_F(SimCyclerTest, FlashLoaderTakesPagesAfterEraseAndMask) {
    SimCycler c;
    const std::string erase = "nuke " + std::to_string(kvdev::kFlashEraseFirst) + "," +
                              std::to_string(kvdev::kFlashEraseSecond);
    const std::string mask = "   flashmask " + std::to_string(kvdev::kFlashMaskGuard);
    // "flash?" answers ERROR until "flash 0" has entered the loader.
    EXPECT_EQ(Answer(c, "flash?"), "ERROR");
    c.handleLine("flash 0");
    EXPECT_EQ(Answer(c, "flash?"), "LOCKED");
    // An erase with other numbers leaves the flash locked. The real erase is needed before the
    // mask, and a wrong mask leaves it ERASED.
    c.handleLine("nuke 1,2");
    EXPECT_EQ(Answer(c, "flash?"), "LOCKED");
    c.handleLine(erase);
    c.handleLine("   flashmask 1");
    EXPECT_EQ(Answer(c, "flash?"), "ERASED");
    EXPECT_EQ(Answer(c, "flash page 1"), "ERROR");
    c.handleLine(mask);
    EXPECT_EQ(Answer(c, "flash?"), "READY");
    EXPECT_EQ(Answer(c, "flash page 1"), "OK");
    // An Intel hex page finishes with its end-of-file record (COMPLETE). The S-record page after
    // it finishes with its S9 record, so both forms are taken.
    EXPECT_EQ(Answer(c, ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00"), "OK");
    EXPECT_EQ(Answer(c, ":00000001FF"), "COMPLETE");
    // The page command is matched with or without blanks between its words.
    EXPECT_EQ(Answer(c, "flashpage2"), "OK");
    EXPECT_EQ(Answer(c, "S00600004844521B"), "OK");
    EXPECT_EQ(Answer(c, "S9030000FC"), "COMPLETE");
    // The second record of each later page answers ERROR. That ends the open page, but the loader
    // stays READY for the next one.
    c.editFaults([](kvsim::SimCyclerFaults& f) { f.flashErrorRecord = 2; });
    EXPECT_EQ(Answer(c, "flash page 3"), "OK");
    EXPECT_EQ(Answer(c, ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00"), "OK");
    EXPECT_EQ(Answer(c, ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0"), "ERROR");
    EXPECT_EQ(Answer(c, "flash?"), "READY");  // the page ended with the error
    EXPECT_EQ(Answer(c, "testmode 4620;reset 1"), "ERROR");
    // Only this reset number leaves the loader, after which "flash?" is an ERROR again.
    EXPECT_EQ(Answer(c, "testmode 4620;reset 4711"), "RESETTING");
    EXPECT_EQ(Answer(c, "flash?"), "ERROR");
    // Neither command on this line answers, so the whole reply is nullopt rather than an empty
    // string.
    EXPECT_EQ(c.handleLine("testmode 4619;block A"), std::nullopt);
}

TEST_F(SimCyclerTest, WritesTheBenchStateWhileRunning) {
    SimCyclerOptions o;
    o.speed = 100.0;
    o.bench = "bench1";
    // On the real clock at speed 100, the test polls the bench file, since the run moves on by
    // itself.
    SimCycler c(o);
    Store(c, "B", {"TEMP 30.00, 1", "HOLD 0", "GOTO 1, 4"});
    // The refused lidtype must not change the type; the bench state should later show 3.
    c.handleLine("lidtype 2");  // outside service mode: refused
    c.handleLine("testmode 4620;lidtype 3;testmode 4619");
    c.handleLine("RUN \"B\"");
    kvsim::BenchState b;
    auto until = [&](auto pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (kvsim::loadBenchState("bench1", b) && pred(b)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(until([](const kvsim::BenchState& s) { return s.running && s.line == 2; }));
    // On the first pass no GOTO has been passed yet, so cycles is 0. After PROCEED, pass 2 shows
    // cycles 1.
    EXPECT_EQ(b.pass, 1);
    EXPECT_EQ(b.cycles, 0);
    EXPECT_EQ(b.lidType, 3);
    EXPECT_NEAR(b.block, 30.0, 0.01);
    c.handleLine("PROCEED");
    ASSERT_TRUE(until([](const kvsim::BenchState& s) { return s.line == 2 && s.pass == 2; }));
    EXPECT_EQ(b.cycles, 1);
    c.handleLine("CANCEL");
    ASSERT_TRUE(until([](const kvsim::BenchState& s) { return !s.running && s.line == 0; }));
}

TEST_F(SimCyclerTest, AnswersOnThePseudoTerminalAndOverTcp) {
    SimCycler c;
    {
        kvsim::SimCyclerPty pty(c);
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.mapTo(7));
        // The pty object is scoped so that its terminal closes before the TCP part starts.
        int fd = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        ASSERT_EQ(::write(fd, "*idn?\r\n", 7), 7);
        EXPECT_EQ(ReadLine(fd), "KV,HXC-510,4711,1.2\r\n");
        ::close(fd);
    }
    kvsim::SimCyclerTcp tcp(c);
    // Port 0 lets the system choose a free port, which port() reports for the connect below.
    ASSERT_TRUE(tcp.start(0));
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(tcp.port()));
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::send(s, "pause?\n", 7, 0), 7);
    EXPECT_EQ(ReadLine(s), "0\r\n");
    ::close(s);
}

TEST_F(SimCyclerTest, EnumeratorQueriesOfUnitsBaysAndTheOrbelBlock) {
    SimCyclerOptions o = Manual();
    o.vendor = "KV Research";
    o.units = 2;
    o.bays = 3;
    o.orbelFitted = true;
    o.baseSerial = "B-4711";
    o.softwareAlways = true;
    SimCycler c(o);
    // With units set, the serial gets the current unit's suffix, U1 until UNIT switches it.
    EXPECT_EQ(Answer(c, "*IDN?"), "KV Research,HXC-510,4711-U1,1.2");
    EXPECT_EQ(Answer(c, "UNIT2"), "OK");
    EXPECT_EQ(Answer(c, "*IDN?"), "KV Research,HXC-510,4711-U2,1.2");
    EXPECT_EQ(Answer(c, "UNIT3"), "ERROR");  // beyond the units: nothing changes
    EXPECT_EQ(Answer(c, "*IDN?"), "KV Research,HXC-510,4711-U2,1.2");
    EXPECT_EQ(Answer(c, "BLOCK 3,A;BLOCK?"), "3,A");
    // Bay 4 lies beyond the three bays, so the block set before stays.
    EXPECT_EQ(Answer(c, "BLOCK 4,A;BLOCK?"), "3,A");
    EXPECT_EQ(Answer(c, "BASESN?"), "B-4711");
    EXPECT_EQ(Answer(c, "ORBELID?"), "Rev2 Orbel Type");
    EXPECT_EQ(Answer(c, "ASN?"), "ORB00042");
    // softwareAlways answers "software?" outside service mode.
    EXPECT_EQ(Answer(c, "software?"), "1.2");

    SimCyclerOptions bare = Manual();
    bare.orbelFitted = false;
    SimCycler n(bare);
    EXPECT_EQ(Answer(n, "ASN?"), "*ERROR: NO EEPROM");
    EXPECT_EQ(Answer(n, "ORBELSN?"), "*ERROR: NO EEPROM");
    EXPECT_EQ(Answer(n, "ORBELID?"), "N/A");
    EXPECT_EQ(Answer(n, "BASESN?"), "*ERROR");
    // Without units the UNIT command is unknown, so it gets no answer instead of ERROR.
    EXPECT_EQ(Answer(n, "UNIT2"), "<none>");      // no units: not known
    EXPECT_EQ(Answer(n, "BLOCK?"), "ERROR");
    EXPECT_EQ(Answer(n, "software?"), "ERROR");   // outside the service mode
}

// What the detector field test asks of its cycler.
TEST(SimCycler, FieldTestDialogue) {
    SimCyclerOptions o = Manual();
    o.blockLetter = "A";
    SimCycler c(o);
    EXPECT_EQ(Answer(c, "Block?"), "A");
    EXPECT_EQ(Answer(c, "testmode?"), "0");
    EXPECT_EQ(Answer(c, "lidtype 3"), "ERROR");  // only in test mode
    EXPECT_EQ(Answer(c, "testmode 4620"), "<none>");
    EXPECT_EQ(Answer(c, "testmode?"), "1");
    EXPECT_EQ(Answer(c, "lidtype 3"), "SUCCESS");
    EXPECT_EQ(c.status().lidType, 3);
    EXPECT_EQ(Answer(c, "STATUS?").substr(0, 2), "A;");
    // Only "BSR?" on this line answers; the cancels and END add nothing.
    EXPECT_EQ(Answer(c, "CANCEL;END;CANCEL;BSR?"), "0");
    EXPECT_EQ(Answer(c, "lidtype 0"), "SUCCESS");
    EXPECT_EQ(Answer(c, "testmode 4619;testmode?"), "0");
    EXPECT_EQ(Answer(c, ""), "<none>");

    ASSERT_TRUE(c.applyControl("block-reply B\nanswer-empty 1\n"));
    EXPECT_EQ(Answer(c, "Block?"), "B");
    // "answer-empty" makes an empty line get an empty reply instead of none.
    EXPECT_EQ(Answer(c, ""), "");
    ASSERT_TRUE(c.applyControl(""));
    EXPECT_EQ(Answer(c, "Block?"), "A");
}

TEST(SimCycler, ExtraLineGoesOutInTheSameWrite) {
    SimCyclerOptions o = Manual();
    o.blockLetter = "A";
    SimCycler c(o);
    ASSERT_TRUE(c.applyControl("extra-line IDLE"));
    std::vector<std::string> writes;
    auto s = c.openSession([&](const std::string& bytes) { writes.push_back(bytes); });
    s->feed("Block?\n");
    ASSERT_EQ(writes.size(), 1u);
    // The extra line goes before the real answer, in the same write.
    EXPECT_EQ(writes[0], "IDLE\r\nA\r\n");
}
