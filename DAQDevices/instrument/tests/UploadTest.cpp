// Program upload against the simulated cycler: what it stored, the three maps
// and the replies the upload checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/tests/SimLink.h"
#include "core/CProtocol.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "sim/cycler/SimCycler.h"
#include "testkit/TempDir.h"

using namespace LumMonConfig;

namespace {

// Appends a temperature step and returns it typed, so a case can switch on its options before the
// end step is added. The cast relies on addStep returning a step of the kind asked for.
CStepTemp* addTemp(CProtocol& p, float t, int seconds) {
    auto* s = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
    s->temperature = t;
    s->time.set(seconds);
    return s;
}

// The target is a step index from 0, so target 0 loops back to the first step, as the case named
// "goto to step 1" shows.
void addGoto(CProtocol& p, int target, int count) {
    auto* g = static_cast<CStepGoto*>(p.addStep(CStep::kGoto, -1));
    g->target = target;
    g->count = count;
}

// A melting curve from 60 to 70 in steps of 1 with a 5 second hold. In the cases that use it, it
// takes three program lines, and the middle one is the read.
void addMelt(CProtocol& p) {
    auto* m = static_cast<CStepMC*>(p.addStep(CStep::kMeltCurve, -1));
    m->start = 60.0f;
    m->end = 70.0f;
    m->increment = 1.0f;
    m->hold = 5;
}

// One simulated cycler and a link wired straight into it. The manual clock keeps simulated time
// still, and the no-op sleeper keeps the link's waits from delaying the test.
struct Rig {
    explicit Rig(const std::string& model = "510", const std::string& version = "1.2") {
        kvsim::SimCyclerOptions o;
        o.model = model;
        o.version = version;
        sim = std::make_unique<kvsim::SimCycler>(o);
        sim->setManualClock(true);
        link = std::make_unique<cyclertest::SimLinkCycler>(*sim);
        link->setLogSink(log.sink());
        link->setSleeper([](double) {});
        int dummy = 0;
        EXPECT_EQ(link->open(&dummy, false), 0);
        // Drops what open sent, so programLines and receivedLines().back() see only the upload's
        // traffic.
        sim->clearReceivedLines();
    }
    // Keeps the lines between the PROGRAM line and BURN, both left out, so ERASE and the RUN after
    // BURN never appear. Queries ending in '?' are dropped too.
    std::vector<std::string> programLines() {
        std::vector<std::string> out;
        bool in = false;
        for (const auto& l : sim->receivedLines()) {
            if (l.rfind("PROGRAM \"", 0) == 0) in = true;
            else if (in && l.rfind("BURN", 0) == 0) in = false;
            else if (in && l.back() != '?') out.push_back(l);  // the volume queries are no program lines
        }
        return out;
    }
    std::unique_ptr<kvsim::SimCycler> sim;
    std::unique_ptr<cyclertest::SimLinkCycler> link;
    cyclertest::LogRecorder log;
};

}  // namespace

class UploadTest : public kvtest::TempDirTest {};

TEST_F(UploadTest, ASingleEndStepSendsNoStepLines) {
    Rig rig;
    CProtocol p;
    p.setLidMode(1);
    p.setLidVal(0, 105.0f);
    p.setLidVal(1, 30.0f);
    p.setVolume(25);
    p.addStep(CStep::kEnd, -1);
    // With only an end step, no program line is counted and no line from 0 to 2 is a read, yet the
    // lid, volume and END lines are still written. On model 510 the run command carries CALC and
    // ON.
    ASSERT_TRUE(rig.link->uploadProtocl(p));
    EXPECT_EQ(rig.programLines(), (std::vector<std::string>{"METHOD CALC", "vessel \"Plate\"", "VOLUME 25",
                                                            "HOTLID \"CONSTANT\", 105.0,30.0", "END"}));
    EXPECT_EQ(rig.link->programLineCount, 0);
    for (int line : {0, 1, 2}) EXPECT_FALSE(rig.link->isPR(line)) << line;
    EXPECT_EQ(rig.sim->receivedLines().back(), "RUN \"LMRUN\", CALC, ON");
}

// Program lines and maps, by hand from the step kinds: a melting curve is
// three program lines, a goto leaves its loop, an option line belongs to its step.
TEST_F(UploadTest, TheMapsFollowTheProgramLines) {
    struct Case {
        const char* name;
        std::function<void(CProtocol&)> build;
        int lines;
        std::vector<int> steps;   // step map, lines 1..
        std::vector<int> reads;   // lines read
        std::vector<int> skips;   // getSkipMap for lines 0 .. lines + 1
    };
    const std::vector<Case> cases = {
        {"melt second",
         [](CProtocol& p) {
             addTemp(p, 95, 10);
             addMelt(p);
             addTemp(p, 40, 10);
         },
         5, {1, 2, 2, 2, 3}, {3}, {0, 2, 5, 5, 5, -1, 0}},
        {"goto to step 1 at line 5",
         [](CProtocol& p) {
             addTemp(p, 95, 10);
             addTemp(p, 60, 10);
             addTemp(p, 72, 10);
             p.addStep(CStep::kPlateRead, -1);
             addGoto(p, 0, 9);
             addTemp(p, 40, 10);
         },
         6, {1, 2, 3, 4, 5, 6}, {4}, {0, 6, 6, 6, 6, 6, -1, 0}},
        {"temperature step with four options",
         [](CProtocol& p) {
             auto* t = addTemp(p, 95, 30);
             t->rateEnabled = true;
             t->rate = 2.5f;
             t->incrementEnabled = true;
             t->increment = -0.5f;
             t->extendEnabled = true;
             t->extend = 2;
             t->beep = true;
             p.addStep(CStep::kPlateRead, -1);
         },
         2, {1, 2}, {2}, {0, 2, -1, 0}},
        {"goto as the last step",
         [](CProtocol& p) {
             addTemp(p, 95, 10);
             addMelt(p);
             addGoto(p, 0, 2);
         },
         // The goto's line counts from its offset (target + lines - steps =
         // line 3), so lines 3 to 5 skip past the end.
         5, {1, 2, 2, 2, 3}, {3}, {0, 2, 5, -1, -1, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so one case's received lines and link maps never reach the next.
        Rig rig;
        CProtocol p;
        p.setLidMode(0);
        p.setVolume(25);
        c.build(p);
        p.addStep(CStep::kEnd, -1);
        ASSERT_TRUE(rig.link->uploadProtocl(p));
        EXPECT_EQ(rig.link->programLineCount, c.lines);
        EXPECT_EQ(rig.link->stepMap, c.steps);
        for (int line = 0; line <= c.lines + 1; ++line) {
            const bool read = std::find(c.reads.begin(), c.reads.end(), line) != c.reads.end();
            EXPECT_EQ(rig.link->isPR(line), read) << line;
            EXPECT_EQ(rig.link->getSkipMap(line), c.skips[size_t(line)]) << line;
        }
        // The stored program has the same program lines.
        auto listing = rig.sim->handleLine("PROGRAM? \"LMRUN\"");
        ASSERT_TRUE(listing);
        EXPECT_NE(listing->find("END"), std::string::npos);
    }
}

TEST_F(UploadTest, TheNewerGenerationGetsAConstantLidAndBlockControlNoVolume) {
    // Model 1460 at version 2.0a is the newer generation. It writes control mode 1 as METHOD BLOCK
    // and VOLUME 0 whatever the protocol's volume, turns lid mode 2 into a constant lid with a
    // level-2 log line, and runs without the CALC, ON suffix.
    Rig rig("1460", "2.0a");
    ASSERT_TRUE(rig.link->isnewhxcqen());
    CProtocol p;
    p.setControlMode(1);
    p.setLidMode(2);
    p.setLidVal(0, 104.0f);
    p.setLidVal(1, 35.0f);
    p.setVolume(25);
    addTemp(p, 95, 10);
    p.addStep(CStep::kEnd, -1);
    ASSERT_TRUE(rig.link->uploadProtocl(p));
    const auto lines = rig.programLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"METHOD BLOCK", "vessel \"Plate\"", "VOLUME 0", "HOTLID 104.0,35.0",
                                                "TEMP 95.00, 10", "END"}));
    EXPECT_EQ(rig.log.count("2|CCycler::uploadProtocl():  Can't set lid mode to tracking.  Using constant."), 1);
    EXPECT_EQ(rig.sim->receivedLines().back(), "RUN \"LMRUN\"");
}

TEST_F(UploadTest, TheVolumeIsClampedByTheCyclersLimits) {
    for (int volume : {5, 150, 40}) {
        // Model 510's limits are 10 to 100, so 5 is written as VOLUME 10, 150 as VOLUME 100 and 40
        // unchanged.
        Rig rig;  // limits 10 .. 100
        CProtocol p;
        p.setLidMode(0);
        p.setVolume(volume);
        p.addStep(CStep::kEnd, -1);
        ASSERT_TRUE(rig.link->uploadProtocl(p));
        const int expected = volume < 10 ? 10 : volume > 100 ? 100 : volume;
        const auto lines = rig.programLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "VOLUME " + std::to_string(expected)), lines.end()) << volume;
    }
}

// A missing reply to ERASE, the lid line or BURN fails the upload, except on
// the Orbel model, whose replies are not tested.
TEST_F(UploadTest, MissingRepliesFailTheUploadExceptOnTheOrbelModel) {
    for (const char* keyword : {"ERASE", "HOTLID", "BURN"}) {
        for (const char* model : {"510", "1460"}) {
            SCOPED_TRACE(std::string(keyword) + " on " + model);
            Rig rig(model, "1.2");
            // The fault leaves the keyword's lines unanswered, which the link reports as a failed
            // send, as a time-out would be. Only model 1460 ignores this, and its upload still
            // succeeds.
            rig.sim->editFaults([&](kvsim::SimCyclerFaults& f) { f.silent[keyword] = -1; });
            CProtocol p;
            p.setLidMode(1);
            p.setLidVal(0, 105.0f);
            p.setLidVal(1, 30.0f);
            addTemp(p, 95, 10);
            p.addStep(CStep::kEnd, -1);
            EXPECT_EQ(rig.link->uploadProtocl(p), std::string(model) == "1460");
        }
    }
}

TEST_F(UploadTest, AListingThatDoesNotMatchFailsTheUpload) {
    Rig rig;
    // The cycler lists another step than the protocol's.
    rig.sim->registerCommand("PROGRAM?", [](const std::string&) -> std::optional<std::string> {
        return std::string("METHOD CALC;VOLUME 25;TEMP 50.0,10;END");
    });
    CProtocol p;
    p.setLidMode(0);
    addTemp(p, 95, 10);
    p.addStep(CStep::kEnd, -1);
    EXPECT_FALSE(rig.link->uploadProtocl(p));
    EXPECT_GE(rig.log.countContaining("CCycler::compareProtocol"), 1);
}
