// The simulated cycler stores the program lines the protocol steps write,
// lists them in the form the steps' listing matchers read back, and runs
// them with the loops the steps mean.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

#include "DAQDevices/instrument/CCycler.h"
#include "core/CStepEnd.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepPR.h"
#include "core/CStepTemp.h"
#include "sim/cycler/SimCycler.h"
#include "testkit/TempDir.h"

using namespace LumMonConfig;

namespace {

// Temperature step with every option, plate read, a goto back to the first
// step for 9 more passes, a melting curve 60 -> 95 every 0.5 (70 more
// passes), an endless gradient with beep, end.
std::vector<std::unique_ptr<CStep>> Protocol() {
    std::vector<std::unique_ptr<CStep>> steps;
    auto t = std::make_unique<CStepTemp>();
    t->temperature = 95.0f;
    t->time.set(30);
    t->rateEnabled = true;
    t->rate = 2.5f;
    t->incrementEnabled = true;
    t->increment = -0.5f;
    t->extendEnabled = true;
    t->extend = 2;
    t->beep = true;
    steps.push_back(std::move(t));
    steps.push_back(std::make_unique<CStepPR>());
    auto g = std::make_unique<CStepGoto>();
    g->target = 0;
    g->count = 9;
    steps.push_back(std::move(g));
    auto mc = std::make_unique<CStepMC>();
    mc->start = 60.0f;
    mc->end = 95.0f;
    mc->increment = 0.5f;
    mc->hold = 10;
    steps.push_back(std::move(mc));
    auto gr = std::make_unique<CStepGrad>();
    gr->low = 55.0f;
    gr->high = 65.0f;
    gr->forever = true;
    gr->beep = true;
    steps.push_back(std::move(gr));
    steps.push_back(std::make_unique<CStepEnd>());
    return steps;
}

// Stores the protocol as the upload writes it.
void Upload(kvsim::SimCycler& sim, const std::vector<std::unique_ptr<CStep>>& steps) {
    for (const char* l : {"TESTMODE 4620", "PROGRAM \"LMRUN\"", "METHOD BLOCK", "vessel \"Plate\"", "VOLUME 25"})
        sim.handleLine(l);
    ASSERT_EQ(sim.handleLine("HOTLID 105.0,100.0"), std::optional<std::string>("LID PARAMETERS CHANGED"));
    int lines = 0, done = 0;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        CStep::CyclerLine buf[CStep::kMaxCyclerLines];
        int n = steps[i]->toCyclerLines(buf, lines, lines - done);
        for (int k = 0; k < n; ++k) sim.handleLine(buf[k]);
        lines += steps[i]->type == CStep::kMeltCurve ? 3 : 1;
        ++done;
    }
    sim.handleLine("END");
    ASSERT_EQ(sim.handleLine("BURN \"LMRUN\",\"MAIN\""), std::optional<std::string>("PGM WRITTEN"));
    sim.handleLine("TESTMODE 4619");
}

}  // namespace

class SimProgramListingTest : public kvtest::TempDirTest {};

TEST_F(SimProgramListingTest, TheStepsMatchTheListing) {
    kvsim::SimCycler sim;
    auto steps = Protocol();
    Upload(sim, steps);
    std::optional<std::string> listing = sim.handleLine("PROGRAM? \"LMRUN\"");
    ASSERT_TRUE(listing);
    const char* cursor = listing->c_str();
    for (const char* head : {"METHOD BLOCK;", "VOLUME 25;", "HOTLID 105,100;"}) {
        ASSERT_EQ(strncasecmp(cursor, head, std::strlen(head)), 0) << cursor;
        cursor += std::strlen(head);
    }
    int extra = 0;
    for (size_t i = 0; i < steps.size(); ++i) ASSERT_TRUE(steps[i]->matchesCyclerListing(cursor, extra)) << i << ": " << cursor;
    EXPECT_STREQ(cursor, "");
    EXPECT_EQ(extra, 2);
}

TEST_F(SimProgramListingTest, TheProgramRunsItsLoops) {
    kvsim::SimCycler sim;
    sim.setManualClock(true);
    Upload(sim, Protocol());
    sim.handleLine("RUN \"LMRUN\"");
    // Program lines: 1 TEMP, 2 HOLD 0 (read), 3 GOTO 1, 9, 4 TEMP 60 (melt),
    // 5 HOLD 0 (read), 6 GOTO 4, 70, 7 GRAD forever.
    std::map<int, std::vector<int>> reads;  // line -> cycle numbers read
    std::vector<double> meltTemps;
    for (int guard = 0; guard < 100000; ++guard) {
        kvsim::SimCyclerStatus s = sim.status();
        if (!s.running || s.line == 7) break;
        if (s.line == 2 || s.line == 5) {
            reads[s.line].push_back(s.pass);
            if (s.line == 5) meltTemps.push_back(s.block);
            sim.handleLine("PROCEED");
            continue;
        }
        sim.advance(1.0);
    }
    ASSERT_EQ(reads[2].size(), 10u);
    ASSERT_EQ(reads[5].size(), 71u);
    EXPECT_EQ(reads[2].front(), 1);
    EXPECT_EQ(reads[2].back(), 10);
    EXPECT_EQ(reads[5].back(), 71);
    EXPECT_DOUBLE_EQ(meltTemps.front(), 60.0);
    EXPECT_DOUBLE_EQ(meltTemps.back(), 95.0);  // 60 + 70 x 0.5
    kvsim::SimCyclerStatus s = sim.status();
    EXPECT_EQ(s.line, 7);
    EXPECT_EQ(s.cyclesDone, 10);
    EXPECT_TRUE(CCycler::isInfiniteHold(s.stepText.c_str())) << s.stepText;
    sim.advance(3600.0);
    EXPECT_EQ(sim.status().line, 7);
    sim.handleLine("PROCEED");
    EXPECT_FALSE(sim.status().running);
}
