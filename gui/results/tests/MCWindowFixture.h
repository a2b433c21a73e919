// The melting-curve window's tests: a window made offscreen with the real
// Wellmap and Curvex controls, and runs built from kvrunkit's plans with a
// melting-curve step whose peaks each test gives by well and dye.
#pragma once

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/RunBuilders.h"
#include "core/OptionMap.h"
#include "core/RunData.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/results/CFrmMC.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mctest {

// The melting step every test uses: 60 to 80 degrees by 0.5, 41 reads.
constexpr float kStart = 60.0f;
constexpr float kEnd = 80.0f;
constexpr float kIncrement = 0.5f;
constexpr int kReads = 41;

// The plate of 2 x 6 wells with FAM and ROX apart in two channels.
inline kvrunkit::SyntheticRunSpec smallSpec() {
    kvrunkit::SyntheticRunSpec s;
    s.rows = 2;
    s.columns = 6;
    s.colours = 2;
    s.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}};
    s.cycles = 10;
    return s;
}

// A peak at `tm` of the usual shape.
inline kvrunkit::MeltPeak peakAt(double tm) {
    kvrunkit::MeltPeak p;
    p.tm = tm;
    p.width = 1.0;
    p.low = 0.2;
    p.high = 2.0;
    return p;
}

class MCWindowTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        MCViewCache::ResetReentrancy();
        MCSetRow::SortKey() = 0;
        MCWellRow::SortKey() = 0;
        core.newRun();
    }
    void TearDown() override {
        win.reset();
        core.release();
        MCSetRow::SortKey() = 0;
        MCWellRow::SortKey() = 0;
        OffscreenTest::TearDown();
    }

    CRun& run() { return *core.getRun(); }
    AnalSet* analysisSet(const std::string& name = "All") { return run().findAnalSet(name); }
    MeltingCurve* melt() { return analysisSet()->getMeltingCurve(4); }

    // Builds the planned run; `edit` changes it before it is processed.
    void makeRun(kvrunkit::RunPlan plan) { ASSERT_EQ(plan.build(run()), 0); }
    static kvrunkit::RunPlan plan(std::function<kvrunkit::MeltPeak(int32_t, size_t)> peak,
                                  kvrunkit::SyntheticRunSpec setup = smallSpec()) {
        kvrunkit::RunPlan p(std::move(setup));
        p.melt(std::move(peak), kStart, kEnd, kIncrement);
        return p;
    }

    // A window on the run, recalculated once as the shell does after
    // handing a run over; its trace from then on in `trace`.
    void open(const std::string& set = "All") {
        win = std::make_unique<CFrmMC>();
        win->InitDialog();
        win->SetRun(core);
        win->SetAnalysisSetSource([this, set]() { return run().findAnalSet(set); });
        win->onTrace = [this](const std::string& s) { trace.push_back(s); };
        win->Recalculate();
    }
    // A watched run as the status view's ticks hand it over: a fresh run
    // holding `full`'s configuration, calibrations and whole status
    // history, its cycling's reads, then a window opened on it that is
    // told the run is watched, and the melting step's reads in `batches`
    // (reads a tick), each batch followed by a new-reads pass and by
    // `afterTick` with the melting reads given so far.
    void replayWatched(const CRun& full, const std::vector<int>& batches,
                       const std::function<void(int given)>& afterTick = {}) {
        const RunData& reads = full.getRunData();
        const int cycling = reads.getPlateReadCount() - kReads;
        ASSERT_GT(cycling, 0);
        win.reset();
        core.release();
        core.newRun();
        CRun& live = run();
        live.getConfig() = full.getConfig();
        OptionMap machine;
        reads.getMachInfo(machine);
        live.getRunData().setMachInfo(machine);
        for (const DyeCalibration& calibration : reads.calibrations()) live.getRunData().addDyeCalibration(calibration);
        // The status history whole (the reads' temperatures come from it).
        for (int32_t i = 0; i < reads.getStatusCount(); ++i) {
            HXCStat record;
            reads.getStatus(i, record);
            live.getRunData().addStatus(record);
        }
        live.rebuild();
        int given = 0;
        auto give = [&](int n) {
            for (int i = 0; i < n; ++i, ++given) live.getRunData().addPlateRead(reads.getPlateRead(given));
            ASSERT_EQ(live.reanalyze(), 0);
        };
        ASSERT_NO_FATAL_FAILURE(give(cycling));
        open();
        win->SetWatchingSource([] { return true; });
        for (int n : batches) {
            ASSERT_NO_FATAL_FAILURE(give(n));
            win->m_newReads = true;
            win->Recalculate();
            if (afterTick) {
                ASSERT_NO_FATAL_FAILURE(afterTick(given - cycling));
            }
        }
        ASSERT_EQ(given, reads.getPlateReadCount());
        ASSERT_EQ(win->m_readCount, kReads);
    }

    // The trace from now on.
    std::vector<std::string>& recordTrace() {
        trace.clear();
        return trace;
    }
    int count(const std::string& what) const { return int(std::count(trace.begin(), trace.end(), what)); }

    CoreInterface core;
    std::unique_ptr<CFrmMC> win;
    std::vector<std::string> trace;
};

}  // namespace mctest
