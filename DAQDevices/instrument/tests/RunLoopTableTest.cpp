// The run loop against the simulated cycler, on a clock of the test's own:
// one row per behaviour, each with the cycler's fault switches, the link's
// failures, the marks the GUI would set and what the loop must do. The
// command log below ("events") holds every command the loop sends, the link's
// failures, the waits and the plate reads in order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/RunLoop.h"
#include "DAQDevices/instrument/tests/SimLink.h"
#include "core/CProtocol.h"
#include "core/CPR.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "sim/cycler/SimCycler.h"
#include "testkit/TempDir.h"

using namespace LumMonConfig;

namespace {

constexpr double kSpeed = 20.0;  // simulated seconds per second of the loop's clock

enum class Outcome { Ok, Fail, Lost };  // Lost: taken by the link, never delivered

// The link into the simulated cycler, with failures of its own by command.
class LoopLink : public cyclertest::SimLinkCycler {
public:
    LoopLink(kvsim::SimCycler& sim, std::vector<std::string>& events) : SimLinkCycler(sim), events_(events) {}
    static std::string nameOf(const char* command) {
        const std::string c = command ? command : "";
        return c.rfind("blocktemp?", 0) == 0 ? "STATUS" : c;
    }
    int send(const char* command, bool expectReply, double timeout) override {
        if (!recording) return SimLinkCycler::send(command, expectReply, timeout);
        const std::string name = nameOf(command);
        Outcome o = Outcome::Ok;
        auto it = faults.find(name);
        if (it != faults.end() && !it->second.empty()) {
            o = it->second.front();
            it->second.pop_front();
        }
        events_.push_back(name + (o == Outcome::Fail ? " failed" : o == Outcome::Lost ? " lost" : ""));
        if (onSend) onSend(name);
        if (o == Outcome::Fail) return 255;
        if (o == Outcome::Lost) {
            reply_[0] = '\0';
            return expectReply ? 255 : 0;
        }
        return SimLinkCycler::send(command, expectReply, timeout);
    }
    bool recording = false;
    std::map<std::string, std::deque<Outcome>> faults;
    std::function<void(const std::string&)> onSend;

private:
    std::vector<std::string>& events_;
};

// A detector without hardware: the door stays closed, a read takes
// `readMs` of the loop's clock, injected DSP errors are accepted.
class LoopDetector : public Instrument {
public:
    std::string typeName() override { return type; }
    int channelCount() override { return 1; }
    int wellCount() override { return 4; }
    int plateReadTime() override { return 0; }
    int open(OptionMap&) override { return 1; }
    int close() override { return 0; }
    int PlateRead(CCycler*, CPR&) override {
        ++reads;
        events->push_back("read");
        advance(readMs);
        return 0;
    }
    int DoorLED(bool) override { return 0; }
    int DoorOpen(bool& open) override {
        open = false;
        return 1;
    }
    bool forceDSPError(int code, int kind) override {
        dsp.push_back({code, kind});
        return true;
    }
    std::string type = "Nullmetra";
    long readMs = 0;
    int reads = 0;
    std::vector<std::pair<int, int>> dsp;
    std::vector<std::string>* events = nullptr;
    std::function<void(long)> advance;
};

enum class Program {
    Hold,         // 1 TEMP 40 for 600 s
    ReadThenHold, // 1 TEMP 40 for 1 s with a plate read, 2 TEMP 45 for 600 s
    ThreeSteps,   // 1 TEMP 40, 2 TEMP 45, 3 TEMP 50, 600 s each
    Melt,         // 1 TEMP 60 for 1 s, 2 a melting curve 60 to 62 C by 0.5 C (five reads)
};

struct RunLoopTableRig;
using Steer = std::function<void(RunLoopTableRig&, const std::string& sent)>;

struct RunLoopTableRig {
    explicit RunLoopTableRig(const std::string& dir) : rip(dir) {
        kvsim::SimCyclerOptions o;
        sim = std::make_unique<kvsim::SimCycler>(o);
        sim->setManualClock(true);
        link = std::make_unique<LoopLink>(*sim, events);
        link->setSleeper([](double) {});
        detector.events = &events;
        detector.advance = [this](long ms) { advance(ms); };
        context.rip = &rip;
        context.sleep = [this](long ms) {
            events.push_back("sleep " + std::to_string(ms));
            advance(ms);
            if (++sleeps > 5000) rip.mark("stop");  // a row that never ends fails, it does not hang
        };
        context.tickCount = [this] { return now; };
        link->onSend = [this](const std::string& sent) {
            if (steer) steer(*this, sent);
        };
    }
    void advance(long ms) {
        now += ms;
        sim->advance(double(ms) * kSpeed / 1000.0);
    }
    bool load(Program program) {
        int dummy = 0;
        if (link->open(&dummy, false) != 0) return false;
        CProtocol p;
        p.setLidMode(0);
        p.setVolume(20);
        auto temp = [&p](float t, int seconds) {
            auto* s = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
            s->temperature = t;
            s->time.set(seconds);
        };
        switch (program) {
        case Program::Hold: temp(40, 600); break;
        case Program::ReadThenHold:
            temp(40, 1);
            p.addStep(CStep::kPlateRead, -1);
            temp(45, 600);
            break;
        case Program::ThreeSteps:
            temp(40, 600);
            temp(45, 600);
            temp(50, 600);
            break;
        case Program::Melt: {
            temp(60, 1);
            auto* melt = static_cast<CStepMC*>(p.addStep(CStep::kMeltCurve, -1));
            melt->start = 60.0f;
            melt->end = 62.0f;
            melt->increment = 0.5f;
            melt->hold = 1;
            break;
        }
        }
        p.addStep(CStep::kEnd, -1);
        if (!link->uploadProtocl(p)) return false;
        link->recording = true;
        return true;
    }
    int count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }
    // The wait before the first status after the first read: the event that
    // follows the PROCEED sent after it ("sleep N" gives N; a status at once 0).
    int waitAfterRead() const {
        auto read = std::find(events.begin(), events.end(), "read");
        auto proceed = std::find(read, events.end(), "PROCEED");
        if (proceed == events.end() || proceed + 1 == events.end()) return -1;
        const std::string& next = *(proceed + 1);
        if (next == "STATUS") return 0;
        return next.rfind("sleep ", 0) == 0 ? std::stoi(next.substr(6)) : -1;
    }
    std::vector<std::string> tail(size_t n) const {
        return std::vector<std::string>(events.end() - long(std::min(n, events.size())), events.end());
    }

    RIP rip;
    std::unique_ptr<kvsim::SimCycler> sim;
    std::unique_ptr<LoopLink> link;
    LoopDetector detector;
    RunLoopContext context;
    std::vector<std::string> events;
    int64_t now = 1000000;
    int sleeps = 0;
    Steer steer;
};

// Marks "stop" once `sent` has gone out `times` times.
Steer stopAfter(const std::string& sent, int times) {
    return [sent, times](RunLoopTableRig& r, const std::string& s) {
        if (s == sent && r.count(sent) == times) r.rip.mark("stop");
    };
}

// The step and cycle of each plate read the loop filed ("read0", ...).
std::vector<std::pair<int, int>> filedReads(RunLoopTableRig& r) {
    std::vector<std::pair<int, int>> reads;
    for (int n = 0;; ++n) {
        const std::string entry = "read" + std::to_string(n);
        if (!r.rip.isSet(entry)) break;
        CPR read;
        if (read.readFile(r.rip.keyPath(entry).c_str(), entry.c_str()) != 0) break;
        reads.push_back({read.step(), read.cycle()});
    }
    return reads;
}

// The melting curve's five reads, each in the melt (protocol step 2) at its
// own pass.
const std::vector<std::pair<int, int>> kMeltReads{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}};

// Marks "stop" at the first status after the first plate read.
void stopAfterARead(RunLoopTableRig& r, const std::string& sent) {
    if (sent == "STATUS" && r.detector.reads > 0) r.rip.mark("stop");
}

struct Row {
    const char* name;
    Program program;
    const char* simFaults;                                      // the cycler's switches
    std::vector<std::pair<std::string, std::vector<Outcome>>> linkFaults;
    std::function<void(RunLoopTableRig&)> setup;                            // marks before the loop starts
    Steer steer;
    int result;                                                 // work()'s answer
    int code;                                                   // the error code that ended it
    std::function<void(RunLoopTableRig&)> check;
    int64_t clockPeriod = 156250;
    long readMs = 0;
    const char* detectorType = "Nullmetra";
};

class RunLoopTable : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        CCycler::forceError(0);
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(RunLoopTable, Rows) {
    const std::vector<std::string> cancelTwice{"CANCEL", "CANCEL"};
    const std::vector<Row> rows = {
        // The wait after a read: 490 - elapsed x period / 10^6 ms.
        {"a read of 1000 ms, period 156250: 490 - 156 = 334 ms", Program::ReadThenHold, "", {}, nullptr,
         stopAfterARead, 0, 0, [](RunLoopTableRig& r) { EXPECT_EQ(r.waitAfterRead(), 334); }, 156250, 1000},
        {"a read of 1000 ms, period 312500: 490 - 312 = 178 ms", Program::ReadThenHold, "", {}, nullptr,
         stopAfterARead, 0, 0, [](RunLoopTableRig& r) { EXPECT_EQ(r.waitAfterRead(), 178); }, 312500, 1000},
        {"a read of 3135 ms: 490 - 489 (489.84 cut) = 1 ms", Program::ReadThenHold, "", {}, nullptr,
         stopAfterARead, 0, 0, [](RunLoopTableRig& r) { EXPECT_EQ(r.waitAfterRead(), 1); }, 156250, 3135},
        {"a read of 3136 ms: 490 - 490, no wait", Program::ReadThenHold, "", {}, nullptr, stopAfterARead, 0, 0,
         [](RunLoopTableRig& r) { EXPECT_EQ(r.waitAfterRead(), 0); }, 156250, 3136},
        {"a read of 1568 ms, period 312500: no wait", Program::ReadThenHold, "", {}, nullptr, stopAfterARead, 0, 0,
         [](RunLoopTableRig& r) { EXPECT_EQ(r.waitAfterRead(), 0); }, 312500, 1568},

        // "PAUSE?" unanswered: five failures end the loop with 50, four do not.
        {"PAUSE? unanswered five times: 50", Program::Hold, "silent PAUSE? 5", {}, nullptr, nullptr, -1, 50,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("PAUSE?"), 6);
             EXPECT_EQ(r.tail(2), cancelTwice);
         }},
        {"PAUSE? unanswered four times: the run goes on", Program::Hold, "silent PAUSE? 4", {}, nullptr,
         stopAfter("STATUS", 2), 0, 0, [](RunLoopTableRig& r) { EXPECT_EQ(r.count("PAUSE?"), 6); }},

        // The failure codes of the exchanges.
        {"PAUSE fails: 52", Program::Hold, "", {{"PAUSE", {Outcome::Fail}}}, [](RunLoopTableRig& r) { r.rip.mark("pause"); },
         nullptr, -1, 52, [&](RunLoopTableRig& r) { EXPECT_EQ(r.tail(3), (std::vector<std::string>{"PAUSE failed", "CANCEL", "CANCEL"})); }},
        {"PAUSE? after PAUSE fails: 53", Program::Hold, "", {{"PAUSE?", {Outcome::Ok, Outcome::Fail}}},
         [](RunLoopTableRig& r) { r.rip.mark("pause"); }, nullptr, -1, 53,
         [&](RunLoopTableRig& r) { EXPECT_EQ(r.tail(4), (std::vector<std::string>{"PAUSE", "PAUSE? failed", "CANCEL", "CANCEL"})); }},
        {"PAUSE lost, the repeated PAUSE fails: 54", Program::Hold, "", {{"PAUSE", {Outcome::Lost, Outcome::Fail}}},
         [](RunLoopTableRig& r) { r.rip.mark("pause"); }, nullptr, -1, 54,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(r.tail(5), (std::vector<std::string>{"PAUSE lost", "PAUSE?", "PAUSE failed", "CANCEL", "CANCEL"}));
         }},
        {"RESUME fails: 62", Program::Hold, "", {{"RESUME", {Outcome::Fail}}}, nullptr,
         [](RunLoopTableRig& r, const std::string& sent) {
             if (sent == "STATUS" && r.count("STATUS") == 1) r.rip.mark("pause");
             if (sent == "PAUSE") r.rip.clear("pause");
         },
         -1, 62, [&](RunLoopTableRig& r) { EXPECT_EQ(r.tail(3), (std::vector<std::string>{"RESUME failed", "CANCEL", "CANCEL"})); }},
        {"PROCEED fails during a skip: 59", Program::ThreeSteps, "", {{"PROCEED", {Outcome::Fail}}},
         [](RunLoopTableRig& r) { r.rip.mark("proceed"); }, nullptr, -1, 59,
         [&](RunLoopTableRig& r) { EXPECT_EQ(r.tail(3), (std::vector<std::string>{"PROCEED failed", "CANCEL", "CANCEL"})); }},
        {"\"proceed\" cannot be cleared: 60", Program::ThreeSteps, "", {},
         [](RunLoopTableRig& r) { ASSERT_EQ(::mkdir(r.rip.keyPath("proceed").c_str(), 0700), 0); }, nullptr, -1, 60,
         [](RunLoopTableRig& r) { EXPECT_FALSE(r.rip.isSet("endproceed")); }},
        {"\"endproceed\" cannot be moved into place: 61", Program::ThreeSteps, "", {},
         [](RunLoopTableRig& r) {
             r.rip.mark("proceed");
             ASSERT_EQ(::mkdir(r.rip.keyPath("endproceed").c_str(), 0700), 0);
         },
         nullptr, -1, 61, [](RunLoopTableRig& r) { EXPECT_FALSE(r.rip.isSet("proceed")); }},
        {"PROCEED after a read fails: 1000", Program::ReadThenHold, "", {{"PROCEED", {Outcome::Fail}}}, nullptr,
         nullptr, -1, 1000, [&](RunLoopTableRig& r) { EXPECT_EQ(r.tail(3), (std::vector<std::string>{"PROCEED failed", "CANCEL", "CANCEL"})); }},
        {"the first CANCEL on stop fails: 1001", Program::Hold, "", {{"CANCEL", {Outcome::Fail}}},
         [](RunLoopTableRig& r) { r.rip.mark("stop"); }, nullptr, -1, 1001,
         [](RunLoopTableRig& r) { EXPECT_EQ(r.events, (std::vector<std::string>{"CANCEL failed", "CANCEL", "CANCEL"})); }},
        {"the second CANCEL on stop fails: 1002", Program::Hold, "", {{"CANCEL", {Outcome::Ok, Outcome::Fail}}},
         [](RunLoopTableRig& r) { r.rip.mark("stop"); }, nullptr, -1, 1002,
         [](RunLoopTableRig& r) { EXPECT_EQ(r.events, (std::vector<std::string>{"CANCEL", "CANCEL failed", "CANCEL", "CANCEL"})); }},

        // A lost link: exactly five failed status queries in a pass force 28.
        {"the status fails five times, then answers: 28 and timeout_stop", Program::Hold, "silent STATUS 5", {},
         nullptr, nullptr, 0, 0,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(kvtest::readFile(r.rip.keyPath("cyclererrors")), "28\n");
             EXPECT_TRUE(r.rip.isSet("timeout_stop"));
             EXPECT_TRUE(r.rip.isSet("stop"));
             EXPECT_EQ(r.tail(2), cancelTwice);
             EXPECT_EQ(r.count("PAUSE?"), 0);  // that pass ends before the door and pause handling
         }},
        {"the status fails four times, then answers: no loss", Program::Hold, "silent STATUS 4", {}, nullptr,
         stopAfter("STATUS", 6), 0, 0,  // five queries in the first pass, one in the second
         [](RunLoopTableRig& r) {
             EXPECT_FALSE(r.rip.isSet("cyclererrors"));
             EXPECT_FALSE(r.rip.isSet("timeout_stop"));
             EXPECT_EQ(r.count("PAUSE?"), 2);
         }},

        // A cycler held on the read line (the PROCEED after the read was
        // lost) gets PROCEED from the twelfth poll: eleven 10 ms waits first.
        {"a held plate-read line: PROCEED from the 12th poll", Program::ReadThenHold, "",
         {{"PROCEED", {Outcome::Lost}}}, nullptr, stopAfter("PROCEED", 2), 0, 0,
         [](RunLoopTableRig& r) {
             auto lost = std::find(r.events.begin(), r.events.end(), "PROCEED lost");
             auto freed = std::find(lost, r.events.end(), "PROCEED");
             ASSERT_NE(freed, r.events.end());
             EXPECT_EQ(std::count(lost, freed, std::string("sleep 10")), 11);
             EXPECT_EQ(r.detector.reads, 1);  // the same line is not read again
         }},

        // A skip from line 1 to line 3: PROCEED until the cycler reports
        // line 2, the step "endproceed" names.
        {"a skip from line 1 to line 3 stops at line 2", Program::ThreeSteps, "", {},
         [](RunLoopTableRig& r) {
             r.link->skipMap[0] = 3;
             r.rip.mark("proceed");
         },
         [](RunLoopTableRig& r, const std::string& sent) {
             if (sent == "STATUS" && r.rip.isSet("endproceed")) r.rip.mark("stop");
         },
         0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("PROCEED"), 1);
             OptionMap end;
             ASSERT_EQ(end.loadFile(r.rip.keyPath("endproceed").c_str(), true), 0);
             int32_t step = 0, cycle = 0;
             EXPECT_TRUE(end.getInt("step", step));
             EXPECT_TRUE(end.getInt("cycle", cycle));
             EXPECT_EQ(step, 2);
             EXPECT_EQ(cycle, 1);
             EXPECT_FALSE(r.rip.isSet("proceed"));
         }},

        // A cycler slow to answer during a skip: its status goes unanswered
        // after the first PROCEED, which it took at once. The old loop sent
        // PROCEED again after every unanswered poll: four in the first row,
        // so the cycler went from line 1 past lines 2 and 3 to the end of
        // the program; six in the second. The loop now sends it once, and
        // gives the skip up after five unanswered polls in a row.
        {"three unanswered polls during a skip send no PROCEED", Program::ThreeSteps, "", {},
         [](RunLoopTableRig& r) {
             r.link->skipMap[0] = 3;
             r.rip.mark("proceed");
         },
         [line = std::make_shared<int>(-1)](RunLoopTableRig& r, const std::string& sent) {
             if (sent == "PROCEED" && r.count("PROCEED") == 1) r.link->faults["STATUS"].assign(3, Outcome::Fail);
             if (sent == "STATUS" && r.rip.isSet("endproceed") && !r.rip.isSet("stop")) {
                 *line = r.sim->status().line;
                 EXPECT_EQ(*line, 2) << "the cycler on the step after the skipped one";
                 r.rip.mark("stop");
             }
         },
         0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("STATUS failed"), 3);
             EXPECT_EQ(r.count("PROCEED"), 1);
             OptionMap end;
             ASSERT_EQ(end.loadFile(r.rip.keyPath("endproceed").c_str(), true), 0);
             int32_t step = 0;
             EXPECT_TRUE(end.getInt("step", step));
             EXPECT_EQ(step, 2);
             EXPECT_FALSE(r.rip.isSet("proceed"));
         }},
        {"five unanswered polls end a skip with one PROCEED", Program::ThreeSteps, "", {},
         [](RunLoopTableRig& r) {
             r.link->skipMap[0] = 3;
             r.rip.mark("proceed");
         },
         [](RunLoopTableRig& r, const std::string& sent) {
             if (sent == "PROCEED" && r.count("PROCEED") == 1) r.link->faults["STATUS"].assign(5, Outcome::Fail);
             // The next pass's status: the cycler is on line 2, the skip
             // is not made again.
             if (sent == "STATUS" && r.count("STATUS failed") == 5 && r.events.back() == "STATUS" &&
                 !r.rip.isSet("stop")) {
                 EXPECT_EQ(r.sim->status().line, 2);
                 EXPECT_FALSE(r.rip.isSet("proceed"));
                 r.rip.mark("stop");
             }
         },
         0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("STATUS failed"), 5);
             EXPECT_EQ(r.count("PROCEED"), 1);
             EXPECT_TRUE(r.rip.isSet("endproceed"));
             EXPECT_TRUE(r.rip.isSet("stop"));
         }},

        // A status query that fails during a melting curve leaves every
        // read in its step and cycle: the plate read's own query (asked
        // again), and a poll while the cycler is held on a read line (the
        // status last seen kept, not the empty record of program line 0).
        {"the third melt read's status query fails once", Program::Melt, "", {}, nullptr,
         [](RunLoopTableRig& r, const std::string& sent) {
             // The query the read makes follows the pass's PAUSE? at once.
             const kvsim::SimCyclerStatus st = r.sim->status();
             if (sent == "PAUSE?" && r.detector.reads == 2 && r.link->isPR(st.line) && st.pass == 3 &&
                 r.count("STATUS failed") == 0)
                 r.link->faults["STATUS"].push_back(Outcome::Fail);
         },
         0, 0,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("STATUS failed"), 1);
             EXPECT_EQ(filedReads(r), kMeltReads);
         }},
        {"both of the third read's status queries fail: the loop's status files it", Program::Melt, "", {}, nullptr,
         [](RunLoopTableRig& r, const std::string& sent) {
             const kvsim::SimCyclerStatus st = r.sim->status();
             if (sent == "PAUSE?" && r.detector.reads == 2 && r.link->isPR(st.line) && st.pass == 3 &&
                 r.count("STATUS failed") == 0)
                 r.link->faults["STATUS"].assign(2, Outcome::Fail);
         },
         0, 0,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("STATUS failed"), 2);
             EXPECT_EQ(filedReads(r), kMeltReads);
         }},
        {"a status poll fails while held on a melt read line", Program::Melt, "",
         {{"PROCEED", {Outcome::Ok, Outcome::Lost}}}, nullptr,
         [](RunLoopTableRig& r, const std::string& sent) {
             // Held after the second read: the third poll fails.
             if (sent == "STATUS" && r.events.size() >= 2 && r.events[r.events.size() - 2] == "sleep 10" &&
                 r.count("sleep 10") == 2)
                 r.link->faults["STATUS"].push_back(Outcome::Fail);
         },
         0, 0,
         [&](RunLoopTableRig& r) {
             EXPECT_EQ(r.count("STATUS failed"), 1);
             EXPECT_EQ(filedReads(r), kMeltReads);
         }},

        // A cycler slow to answer: the PROCEED after the second read lands
        // late, while the polls that wait for the read line to be left go
        // unanswered for 300 ms of the loop's clock. Meanwhile the cycler
        // moves on to the next read line of the melt; a PROCEED sent on
        // the old status from the twelfth unanswered poll on would skip
        // that read (and more). The loop gives the pass up after five
        // unanswered polls and reads the next line as its own.
        {"unanswered polls while the cycler leaves the read line send no PROCEED", Program::Melt, "",
         {{"PROCEED", {Outcome::Ok, Outcome::Lost}}}, nullptr,
         [slowUntil = std::make_shared<int64_t>(0)](RunLoopTableRig& r, const std::string& sent) {
             if (sent == "PROCEED" && r.count("PROCEED lost") == 1 && *slowUntil == 0) {
                 // The pass's own status finds the cycler held on the read
                 // line; its first poll goes unanswered.
                 r.link->faults["STATUS"].assign({Outcome::Ok, Outcome::Fail});
                 *slowUntil = -1;
             }
             if (sent == "STATUS" && r.events.back() == "STATUS failed") {
                 if (*slowUntil == -1) {
                     *slowUntil = r.now + 300;
                     r.sim->handleLine("PROCEED");  // the late PROCEED lands
                 }
                 if (r.now < *slowUntil) r.link->faults["STATUS"].push_back(Outcome::Fail);
             }
         },
         0, 0,
         [&](RunLoopTableRig& r) {
             EXPECT_GE(r.count("STATUS failed"), 5);
             EXPECT_EQ(r.count("PROCEED"), 4) << "one after each read but the second, whose PROCEED came late";
             EXPECT_EQ(filedReads(r), kMeltReads);
         }},

        // Injected detector errors (Petilux and Vireo4 only) and cycler errors.
        {"DSP errors through the error file mark DSP_<code>", Program::Hold, "", {},
         [](RunLoopTableRig& r) { kvtest::writeFile(r.rip.keyPath("error"), "DSP:7\r\nType:2\r\n"); },
         [](RunLoopTableRig& r, const std::string& sent) {
             if (sent != "STATUS") return;
             const int n = r.count("STATUS");
             if (n == 2) {
                 EXPECT_TRUE(r.rip.isSet("DSP_7"));
                 kvtest::writeFile(r.rip.keyPath("error"), "DSP:9\r\n");
             }
             if (n == 3) {
                 EXPECT_FALSE(r.rip.isSet("DSP_7"));
                 EXPECT_TRUE(r.rip.isSet("DSP_9"));
                 r.rip.clear("error");
             }
             if (n == 4) r.rip.mark("stop");
         },
         0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_FALSE(r.rip.isSet("DSP_9"));  // removed with the error file
             // Every pass applies the file: twice 7 (type 2), once 9 (type
             // missing: 0), then the removal (-1, 0).
             EXPECT_EQ(r.detector.dsp, (std::vector<std::pair<int, int>>{{7, 2}, {7, 2}, {9, 0}, {-1, 0}}));
         },
         156250, 0, "Petilux"},
        {"a detector other than Petilux and Vireo4 takes no DSP error", Program::Hold, "", {},
         [](RunLoopTableRig& r) { kvtest::writeFile(r.rip.keyPath("error"), "DSP:7\r\n"); }, stopAfter("STATUS", 2), 0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_FALSE(r.rip.isSet("DSP_7"));
             EXPECT_TRUE(r.detector.dsp.empty());
         }},
        {"cycler errors through the error file: ERR_<code> marked, then cleared", Program::Hold, "", {},
         [](RunLoopTableRig& r) { kvtest::writeFile(r.rip.keyPath("error"), "Cycler:12\r\n"); },
         [](RunLoopTableRig& r, const std::string& sent) {
             if (sent != "STATUS") return;
             const int n = r.count("STATUS");
             if (n == 2) {
                 EXPECT_TRUE(r.rip.isSet("ERR_12"));
                 kvtest::writeFile(r.rip.keyPath("error"), "Cycler:13\r\n");
             }
             if (n == 3) {
                 EXPECT_FALSE(r.rip.isSet("ERR_12"));
                 EXPECT_TRUE(r.rip.isSet("ERR_13"));
                 kvtest::writeFile(r.rip.keyPath("error"), "DSP:4\r\n");  // no "Cycler" key: removed
             }
             if (n == 4) r.rip.mark("stop");
         },
         0, 0,
         [](RunLoopTableRig& r) {
             EXPECT_FALSE(r.rip.isSet("ERR_13"));
             EXPECT_EQ(CCycler::forcedError(), 0);
         }},
    };

    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = file("rip" + std::to_string(++n));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        RunLoopTableRig rig(dir);
        rig.detector.type = row.detectorType;
        rig.detector.readMs = row.readMs;
        rig.context.clockPeriod = row.clockPeriod;
        ASSERT_TRUE(rig.load(row.program));
        std::string error;
        ASSERT_TRUE(rig.sim->applyControl(row.simFaults, &error)) << error;
        for (const auto& [command, outcomes] : row.linkFaults)
            rig.link->faults[command] = std::deque<Outcome>(outcomes.begin(), outcomes.end());
        if (row.setup) row.setup(rig);
        rig.steer = row.steer;
        EXPECT_EQ(work(rig.link.get(), &rig.detector, rig.context), row.result);
        EXPECT_EQ(rig.context.errorCode, row.code);
        EXPECT_LT(rig.sleeps, 5000) << "the loop did not end";
        if (row.check) row.check(rig);
        CCycler::forceError(0);
    }
}

}  // namespace
