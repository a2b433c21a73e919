// The melting-curve window: loading a run, the recalculation and its
// change marks, the result tables, the records and the view cache, and the
// settings kept in the run's data file.
#include "analysis/MCDye.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/Scroll.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/tests/MCWindowFixture.h"
#include "gui/app/Views.h"
#include "ui/Seams.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>
#include <filesystem>

using namespace mctest;

namespace {

// The temperature of read k of the test step.
float readTemp(int k) { return kStart + float(k) * kIncrement; }

const MCWellRow* wellRow(const std::vector<MCWellRow>& rows, int well, const std::string& dye) {
    for (const MCWellRow& r : rows)
        if (r.index == well && r.dye == dye) return &r;
    return nullptr;
}

const MCSetRow* setRow(const std::vector<MCSetRow>& rows, const std::string& set, const std::string& dye) {
    for (const MCSetRow& r : rows)
        if (r.set == set && r.dye == dye) return &r;
    return nullptr;
}

}  // namespace

TEST_F(MCWindowTest, ReadsAndTemperaturesConvertAtTheStepsGrid) {
    CFrmMC w;
    w.m_startTemp = 60.0f;
    w.m_increment = 0.5f;
    struct Case {
        float temp;
        int read;
    };
    const Case cases[] = {
        {50.0f, 0},   // below the start
        {59.9f, 0},
        {60.0f, 0},   // exact reads
        {61.5f, 3},
        {60.24f, 0},  // nearest read
        {60.25f, 1},  // half way: the higher
        {60.26f, 1},
        {90.0f, 60},  // no upper limit
    };
    for (const Case& c : cases) EXPECT_EQ(w.TempToRead(c.temp), c.read) << c.temp;
    EXPECT_EQ(w.ReadToTemp(0), 60.0f);
    EXPECT_EQ(w.ReadToTemp(3), 61.5f);
    EXPECT_EQ(w.ReadToTemp(40), 80.0f);
    // Without an increment every temperature is read 0 (no division by 0).
    w.m_increment = 0.0f;
    EXPECT_EQ(w.TempToRead(70.0f), 0);
}

TEST_F(MCWindowTest, EachWellsTmLiesWithinOneIncrementOfItsPeak) {
    // FAM peaks by well, ROX at 75 in every well.
    const double tms[12] = {65.0, 66.3, 67.7, 68.1, 70.0, 71.25, 72.4, 73.9, 74.2, 76.6, 77.0, 62.8};
    makeRun(plan([&](int32_t w, size_t d) { return peakAt(d == 0 ? tms[w] : 75.0); }));
    open();
    ASSERT_TRUE(win->HasResults());
    EXPECT_EQ(win->m_meltStep, 4);
    EXPECT_EQ(win->m_readCount, kReads);
    EXPECT_EQ(win->m_dyeNames, (std::vector<std::string>{"FAM", "ROX"}));
    const std::vector<MCWellRow>& rows = win->m_view.wellRows();
    ASSERT_EQ(rows.size(), 24u);
    for (int w = 0; w < 12; ++w) {
        const MCWellRow* fam = wellRow(rows, w, "FAM");
        const MCWellRow* rox = wellRow(rows, w, "ROX");
        ASSERT_TRUE(fam && rox) << w;
        EXPECT_NEAR(fam->tm, tms[w], kIncrement) << "FAM well " << w;
        EXPECT_NEAR(rox->tm, 75.0, kIncrement) << "ROX well " << w;
        EXPECT_EQ(fam->content, "Sample");
        EXPECT_EQ(fam->row, w / 6);
        EXPECT_EQ(fam->column, w % 6);
        EXPECT_TRUE(fam->hasFwhm);
        EXPECT_GT(fam->peakHeight, 0.0);
    }
    // The grid shows the rows: well names, four digits.
    GridCtrl* g = win->m_wellGrid;
    ASSERT_EQ(g->GetRowCount(), 25);
    EXPECT_EQ(g->GetItemText(0, 6), "Tm");
    EXPECT_EQ(g->GetItemText(1, 0), "A1");
    EXPECT_EQ(g->GetItemText(1, 1), "FAM");
    EXPECT_EQ(g->GetItemText(2, 0), "A1");  // the same well in ROX (dye order)
    EXPECT_EQ(g->GetItemText(3, 0), "A2");
    EXPECT_EQ(g->GetItemText(1, 6), "65");
    EXPECT_EQ(g->GetItemText(2, 6), "75");
}

TEST_F(MCWindowTest, SetRowsCarryTheTmStatisticsOfTheirWells) {
    // Set "rep" of wells 0 and 1 peaking exactly at reads 10 and 11; set
    // "cal" of wells 2, 3 and 4 at reads 20, 20 and 23.
    const int reads[5] = {10, 11, 20, 20, 23};
    auto p = plan([&](int32_t w, size_t) { return peakAt(w < 5 ? readTemp(reads[w]) : 70.0); });
    p.replicates("rep", {0, 1}).calibrator("cal", {2, 3, 4});
    makeRun(p);
    open();
    ASSERT_TRUE(win->HasResults());
    const std::vector<MCSetRow>& rows = win->m_view.setRows();
    ASSERT_EQ(rows.size(), 4u);  // two sets in two dyes
    // Set order is by name: "cal" before "rep".
    EXPECT_EQ(rows[0].set, "cal");
    EXPECT_EQ(rows[0].dye, "FAM");
    EXPECT_EQ(rows[0].type, "Calibrator");
    EXPECT_EQ(win->WellName(12), "Set 0");
    EXPECT_EQ(win->WellName(13), "Set 1");
    const MCSetRow* rep = setRow(rows, "rep", "FAM");
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->type, "Replicate");
    EXPECT_EQ(rep->content, "Sample");
    // Mean read 10.5 cut to 10; minimum 10, maximum 11; population SD 0.5
    // reads = 0.25 degrees.
    EXPECT_DOUBLE_EQ(rep->avgTm, 65.0);
    EXPECT_DOUBLE_EQ(rep->minTm, 65.0);
    EXPECT_DOUBLE_EQ(rep->maxTm, 65.5);
    EXPECT_DOUBLE_EQ(rep->sdTm, 0.25);
    const MCSetRow* cal = setRow(rows, "cal", "FAM");
    ASSERT_NE(cal, nullptr);
    // Reads 20, 20, 23: mean 21 (70.5), min 20 (70), max 23 (71.5),
    // SD sqrt(((1)^2 + (1)^2 + (2)^2) / 3) = sqrt(2) reads.
    EXPECT_DOUBLE_EQ(cal->avgTm, 70.5);
    EXPECT_DOUBLE_EQ(cal->minTm, 70.0);
    EXPECT_DOUBLE_EQ(cal->maxTm, 71.5);
    EXPECT_NEAR(cal->sdTm, 0.5 * std::sqrt(2.0), 1e-6);
    // The set grid: statistics beyond the eighth column, right-aligned numbers.
    GridCtrl* g = win->m_setGrid;
    ASSERT_EQ(g->GetRowCount(), 5);
    EXPECT_EQ(g->GetItemText(0, 8), "Avg Tm");
    EXPECT_EQ(g->GetItemText(1, 8), "70.5");
    EXPECT_EQ(g->GetItemText(1, 2), "Calibrator");
    EXPECT_TRUE(g->GetItemFormat(1, 8) & Qt::AlignRight);
}

TEST_F(MCWindowTest, OnlyBlanksSamplesAndStandardsGetRowsAndSelectedOnlyFilters) {
    auto p = plan([](int32_t, size_t) { return peakAt(70.0); });
    p.blank("FAM", {1}).passiveReference("ROX", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    p.replicates("rep", {2, 3}).replicates("two", {4, 5});
    makeRun(p);
    // Well 11 empty in FAM.
    open();
    ASSERT_TRUE(win->HasResults());
    // ROX is a passive reference everywhere: no ROX rows at all.
    for (const MCWellRow& r : win->m_view.wellRows()) EXPECT_EQ(r.dye, "FAM");
    for (const MCSetRow& r : win->m_view.setRows()) EXPECT_EQ(r.dye, "FAM");
    ASSERT_NE(wellRow(win->m_view.wellRows(), 1, "FAM"), nullptr);
    EXPECT_EQ(wellRow(win->m_view.wellRows(), 1, "FAM")->content, "Blank");
    EXPECT_EQ(win->m_view.wellRows().size(), 12u);
    EXPECT_EQ(win->m_view.setRows().size(), 2u);

    // Selected only: well 3 on the plate, set "two" in the set list.
    ResultPlateMark on;
    on.on = true;
    win->m_view.SetWellSelection(3, on);
    std::vector<ResultSetListEntry> list = win->m_view.setList();
    ASSERT_EQ(list.size(), 2u);
    list[1].selected = true;
    win->m_view.SetSetList(list);
    win->m_outputPane->m_showSelected->setChecked(true);
    win->UpdateResultTables();
    ASSERT_EQ(win->m_view.wellRows().size(), 1u);
    EXPECT_EQ(win->m_view.wellRows()[0].index, 3);
    ASSERT_EQ(win->m_view.setRows().size(), 1u);
    EXPECT_EQ(win->m_view.setRows()[0].set, "two");
}

TEST_F(MCWindowTest, TheFirstCallAfterAHandOverRunsEveryBlockInOrder) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    const std::vector<std::string> expected = {
        "LoadRun", "Init", "EnableControls:on", "ClearGraphedItems", "reload", "newReads", "dye", "baseline",
        "analyze", "LoadAlgorithms", "smoothing", "cursor", "ColorPlateByCursor", "relative:on", "graphMode:ID",
        "bounds", "analyze", "write", "tables", "UpdateResultTables"};
    std::vector<std::string> blocks;
    for (const std::string& s : trace)
        if (s.rfind("SyncWellCurve", 0) != 0 && s.rfind("ReloadCurve", 0) != 0) blocks.push_back(s);
    EXPECT_EQ(blocks, expected);

    // A second call with nothing changed does nothing but write the settings.
    recordTrace();
    win->Recalculate();
    EXPECT_EQ(trace, (std::vector<std::string>{"write"}));

    // The shell's hand-over through the view: its flag reaches the window.
    trace.clear();
    win->m_runChanged = true;
    win->Recalculate();
    EXPECT_EQ(count("LoadRun"), 1);
    EXPECT_EQ(count("reload"), 1);
    EXPECT_FALSE(win->m_runChanged);
}

TEST_F(MCWindowTest, GraphModesRelativeIntensitiesAndTheCursorClamp) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    const std::pair<int, const char*> modes[] = {{1, "graphMode:I"}, {2, "graphMode:D"}, {3, "graphMode:ID"}};
    for (auto [mode, seen] : modes) {
        recordTrace();
        win->m_view.SetGraphMode(mode);
        EXPECT_EQ(win->m_prefs[0].graphMode, mode);
        win->Recalculate();
        EXPECT_EQ(count(seen), 1) << mode;
        EXPECT_EQ(count("tables"), 0) << "a display change leaves the tables";
        EXPECT_EQ(count("analyze"), 0);
    }
    recordTrace();
    win->m_view.SetRelativeIntensities(false);
    win->Recalculate();
    EXPECT_EQ(count("relative:off"), 1);

    // Cursor below the start and beyond the last read: clamped, and the
    // readouts (the cache's read index) follow.
    struct Case {
        float set;
        float temp;
        int index;
    };
    const Case cases[] = {{50.0f, 60.0f, 0}, {95.0f, 80.0f, 40}, {70.0f, 70.0f, 20}, {59.99f, 60.0f, 0}};
    for (const Case& c : cases) {
        recordTrace();
        win->m_prefs[0].SetCursorTemp(c.set, false);
        win->Recalculate();
        EXPECT_EQ(count("cursor"), 1);
        EXPECT_EQ(win->m_prefs[0].cursorTemp, c.temp) << c.set;
        if (c.set != c.temp) {
            EXPECT_EQ(win->m_view.cursorIndex(), c.index) << c.set;
        }
    }
}

TEST_F(MCWindowTest, ABaselineRangeChangeUnderGlobalMinimumRunsNoAnalysis) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    win->m_view.SetSubtractBaseline(true);
    win->m_view.SetBaselineMethod(3);
    win->Recalculate();
    struct Case {
        int method;  // the window's code
        int first;
        bool rerun;  // the baseline block runs (and with it the analysis)
    };
    const Case cases[] = {{3, 5, false}, {3, 6, false}, {1, 7, true}, {1, 8, true}, {2, 9, true}};
    for (const Case& c : cases) {
        win->m_view.SetBaselineMethod(c.method);
        win->Recalculate();
        recordTrace();
        win->m_view.SetBaselineFirst(c.first);
        EXPECT_EQ(win->m_opts[0].baselineFirst, c.first);
        EXPECT_EQ(win->m_opts[1].baselineFirst, c.first) << "every dye's options";
        win->Recalculate();
        EXPECT_EQ(count("baseline"), c.rerun ? 1 : 0) << "method " << c.method << " first " << c.first;
        if (!c.rerun) {
            EXPECT_EQ(count("analyze"), 0) << "method " << c.method << " first " << c.first;
        } else {
            EXPECT_GE(count("analyze"), 1) << "method " << c.method << " first " << c.first;
        }
    }
    // The run's prefs hold the range and the stored code of the method
    // (window 2, minimum over the range, is stored as 1).
    EXPECT_EQ(melt()->getPrefs().getAvgTempFirst(), 9);
    EXPECT_EQ(melt()->getPrefs().getBaselineMethod(), 1);
    // A range beyond the reads is clamped, last not below first.
    win->m_view.SetBaselineFirst(50);
    win->m_view.SetBaselineLast(3);
    win->Recalculate();
    EXPECT_EQ(melt()->getPrefs().getAvgTempFirst(), kReads - 1);
    EXPECT_EQ(melt()->getPrefs().getAvgTempLast(), kReads - 1);
}

TEST_F(MCWindowTest, BoundsMoveWithTheNewestReadsOnlyWhileTheRunIsWatched) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    struct Case {
        bool watching;
        float right;
        float rightAfter;
        float left;
        float leftAfter;
    };
    // The newest read lies at 80; 2.5 steps are 1.25 degrees.
    const Case cases[] = {
        {true, 80.0f, 79.5f, 60.0f, 60.5f},   // both move: right to the second-newest read, left to read 1
        {true, 79.0f, 79.5f, 60.2f, 60.5f},   // 1.0 below the newest; 60.2 is read 0
        {true, 78.75f, 78.75f, 60.25f, 60.25f},  // exactly 1.25 below stays; 60.25 is read 1
        {true, 78.5f, 78.5f, 61.0f, 61.0f},
        {false, 80.0f, 80.0f, 60.0f, 60.0f},  // not watched: nothing moves
    };
    for (const Case& c : cases) {
        win->SetWatchingSource([w = c.watching]() { return w; });
        win->m_prefs[1].SetRightBoundTemp(c.right, false);
        win->m_prefs[1].SetLeftBoundTemp(c.left, false);
        win->m_newReads = true;
        win->Recalculate();
        EXPECT_EQ(win->m_prefs[1].rightBoundTemp, c.rightAfter) << c.right;
        EXPECT_EQ(win->m_prefs[1].leftBoundTemp, c.leftAfter) << c.left;
    }
}

TEST_F(MCWindowTest, BoundsFollowAWatchedRunHoweverManyReadsATickBrings) {
    // The run grows as a watched run grows: the cycling's reads, then the
    // melting step's 41 reads (60 to 80 by 0.5) handed to the window in
    // batches, as the status view's tick hands over whatever came since
    // the last tick. FAM melts at 70, ROX at 73, in the six wells of set
    // "rep"; the bounds start at the step's ends, 60 and 80.
    auto p = plan([](int32_t, size_t d) { return peakAt(d == 0 ? 70.0 : 73.0); });
    p.replicates("rep", {0, 1, 2, 3, 4, 5});
    CRun full;
    ASSERT_EQ(p.build(full), 0);
    ASSERT_EQ(full.getRunData().getPlateReadCount(), 10 + kReads);

    struct Case {
        const char* what;
        std::vector<int> batches;  // melting reads a call, in order
        int userAfter;             // the user moves both bounds after this many reads (-1: never)
        float right[2], left[2];   // each dye's bounds after the last read
    };
    // 2.5 steps are 1.25 C. A bound that keeps up ends at the second-newest
    // read, 79.5, and the left one at read 1, 60.5. The user's bounds (77
    // and 62, put when the newest read lies at 78.5, 1.5 C above 77) stay.
    const Case cases[] = {
        {"one a call", std::vector<int>(41, 1), -1, {79.5f, 79.5f}, {60.5f, 60.5f}},
        {"two a call", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}, -1, {79.5f, 79.5f}, {60.5f, 60.5f}},
        {"three a call", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2}, -1, {79.5f, 79.5f}, {60.5f, 60.5f}},
        {"ten a call", {10, 10, 10, 10, 1}, -1, {79.5f, 79.5f}, {60.5f, 60.5f}},
        {"one, then ten", {1, 1, 1, 1, 1, 10, 10, 10, 6}, -1, {79.5f, 79.5f}, {60.5f, 60.5f}},
        {"the user's", {5, 1, 2, 30, 3}, 38, {77.0f, 79.5f}, {62.0f, 60.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(replayWatched(full, c.batches, [&](int given) {
            if (given == c.userAfter) {
                win->m_prefs[0].SetRightBoundTemp(77.0f, true);
                win->m_prefs[0].SetLeftBoundTemp(62.0f, true);
                win->Recalculate();
            }
        }));
        for (int d = 0; d < 2; ++d) {
            const std::string dye = d == 0 ? "FAM" : "ROX";
            EXPECT_EQ(win->m_prefs[size_t(d)].rightBoundTemp, c.right[d]) << dye;
            EXPECT_EQ(win->m_prefs[size_t(d)].leftBoundTemp, c.left[d]) << dye;
            // The bounds the run keeps (and the data file stores).
            const MCDye* rec = melt()->getDye(dye);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->getRightPeakThreshold(), c.right[d]) << dye;
            EXPECT_EQ(rec->getLeftPeakThreshold(), c.left[d]) << dye;
            // The set's Tm is the model's.
            const MCSetRow* row = setRow(win->m_view.setRows(), "rep", dye);
            ASSERT_NE(row, nullptr) << dye;
            EXPECT_NEAR(row->tm, d == 0 ? 70.0 : 73.0, kIncrement) << dye;
        }
    }
}

TEST_F(MCWindowTest, TheUsersRightBoundFollowsAWatchedRunOnlyWithinTwoAndAHalfStepsOfTheNewestRead) {
    // The watched run of the test above: FAM melts at 70, ROX at 73. Once
    // 30 melting reads are in (the newest at 60 + 29 x 0.5 = 74.5), both
    // right bounds follow the run at the second-newest read, 74.0, and the
    // user moves FAM's with its spin button: one read down (73.5), two
    // reads down (73.0), or up onto the newest read (74.5). 2.5 steps are
    // 1.25 C. At the next tick the newest read lies at 75.0 (one read a
    // tick), 75.5 (two), 76.0 (three) or 79.5 (ten): 73.5 and 73.0 lie
    // 1.5 C or more below it and stay for the rest of the run, whatever
    // the tick brings; 74.5 lies 0.5 or 1.0 C below and follows, to the
    // run's second-newest read, 79.5. ROX's bound, placed by the window
    // alone, follows to 79.5 in every row.
    auto p = plan([](int32_t, size_t d) { return peakAt(d == 0 ? 70.0 : 73.0); });
    p.replicates("rep", {0, 1, 2, 3, 4, 5});
    CRun full;
    ASSERT_EQ(p.build(full), 0);

    const std::vector<int> one(41, 1), two = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},
                           three = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2}, ten = {10, 10, 10, 10, 1};
    struct Case {
        const char* what;
        std::vector<int> batches;  // melting reads a tick
        int nudges;                // spin clicks on FAM's right bound after 30 reads: < 0 down, > 0 up
        float right;               // FAM's right bound at the end
    };
    const Case cases[] = {
        {"one read down, one read a tick", one, -1, 73.5f},
        {"one read down, three reads a tick", three, -1, 73.5f},
        {"two reads down, one read a tick", one, -2, 73.0f},
        {"two reads down, ten reads a tick", ten, -2, 73.0f},
        {"onto the newest read, one read a tick", one, 1, 79.5f},
        {"onto the newest read, two reads a tick", two, 1, 79.5f},
        {"the window's own, three reads a tick", three, 0, 79.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(replayWatched(full, c.batches, [&](int given) {
            if (given != 30) return;
            ASSERT_EQ(win->m_selDye.index, 0);
            ASSERT_EQ(win->m_prefs[0].rightBoundTemp, 74.0f) << "following the run";
            for (int i = 0; i < std::abs(c.nudges); ++i)
                ASSERT_TRUE(win->m_optsPane->OnSpin(1090, c.nudges < 0 ? SB_LINEDOWN : SB_LINEUP));
            ASSERT_EQ(win->m_prefs[0].rightBoundTemp, 74.0f + 0.5f * float(c.nudges)) << "the user's bound";
        }));
        EXPECT_EQ(win->m_prefs[0].rightBoundTemp, c.right);
        EXPECT_EQ(win->m_prefs[1].rightBoundTemp, 79.5f);
        // The bounds the run keeps (and the data file stores), and what the
        // pane shows.
        EXPECT_EQ(melt()->getDye("FAM")->getRightPeakThreshold(), c.right);
        EXPECT_EQ(melt()->getDye("ROX")->getRightPeakThreshold(), 79.5f);
        EXPECT_EQ(win->m_view.rightBoundIndex(), win->TempToRead(c.right));
        // Either bound keeps the set's Tm the model's.
        for (const char* dye : {"FAM", "ROX"}) {
            const MCSetRow* row = setRow(win->m_view.setRows(), "rep", dye);
            ASSERT_NE(row, nullptr) << dye;
            EXPECT_NEAR(row->tm, std::string(dye) == "FAM" ? 70.0 : 73.0, kIncrement) << dye;
        }
    }
}

TEST_F(MCWindowTest, SmoothingSetWithDye2SelectedReachesEveryDye) {
    auto setup = smallSpec();
    setup.colours = 3;
    setup.dyes = {{"FAM", {1.0, 0.0, 0.0}}, {"ROX", {0.0, 1.0, 0.0}}, {"HEX", {0.0, 0.0, 1.0}}};
    makeRun(plan([](int32_t, size_t d) { return peakAt(66.0 + 3.0 * double(d)); }, setup));
    open();
    ASSERT_EQ(win->m_dyeCount, 3);
    win->m_dyeCombo->setCurrentIndex(2);
    win->OnDyeChanged();
    ASSERT_EQ(win->m_selDye.index, 2);
    recordTrace();
    win->m_view.SetSmoothing(7.5f);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(win->m_prefs[size_t(d)].smoothing, 7.5f) << d;
    win->Recalculate();
    EXPECT_EQ(count("smoothing"), 1);
    EXPECT_EQ(melt()->getPrefs().getSmoothing(), 7.5f);
}

TEST_F(MCWindowTest, AReloadKeepsDye2WithItsOwnBounds) {
    auto setup = smallSpec();
    setup.colours = 3;
    setup.dyes = {{"FAM", {1.0, 0.0, 0.0}}, {"ROX", {0.0, 1.0, 0.0}}, {"HEX", {0.0, 0.0, 1.0}}};
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }, setup));
    const float bounds[3][2] = {{61.0f, 79.0f}, {62.0f, 78.0f}, {63.5f, 71.0f}};
    for (int d = 0; d < 3; ++d) {
        MCDye* rec = melt()->getDye(setup.dyes[size_t(d)].name);
        rec->setLeftPeakThreshold(bounds[d][0]);
        rec->setRightPeakThreshold(bounds[d][1]);
    }
    open();
    EXPECT_EQ(win->m_view.leftBoundIndex(), 2);  // dye 0 at first: 61 is read 2
    win->m_dyeCombo->setCurrentIndex(2);
    win->OnDyeChanged();
    win->m_runChanged = true;
    win->Recalculate();
    EXPECT_EQ(win->m_selDye.index, 2);
    EXPECT_EQ(win->m_dyeCombo->currentIndex(), 2);
    EXPECT_EQ(win->m_view.selectedDye(), 2);
    EXPECT_EQ(win->m_view.leftBoundIndex(), 7);    // 63.5
    EXPECT_EQ(win->m_view.rightBoundIndex(), 22);  // 71
    EXPECT_EQ(win->m_prefs[2].leftBoundTemp, 63.5f);
    EXPECT_EQ(win->m_prefs[0].leftBoundTemp, 61.0f);
}

TEST_F(MCWindowTest, RunsWithoutAUsableMeltingStepLeaveTheWindowEmpty) {
    struct Case {
        const char* what;
        std::function<void(CRun&)> edit;
    };
    const Case cases[] = {
        {"no melting step", {}},
        {"an increment of 0", [](CRun& r) {
             static_cast<LumMonConfig::CStepMC*>(r.getConfig().protocol().stepAt(4))->increment = 0.0f;
         }},
        {"an increment below 0.001", [](CRun& r) {
             static_cast<LumMonConfig::CStepMC*>(r.getConfig().protocol().stepAt(4))->increment = 0.0005f;
         }},
    };
    for (const Case& c : cases) {
        core.newRun();
        if (c.edit) {
            makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
            c.edit(run());
        } else {
            makeRun(kvrunkit::RunPlan(smallSpec()));
        }
        open();
        EXPECT_FALSE(win->HasResults()) << c.what;
        EXPECT_EQ(win->m_meltStep, -1) << c.what;
        EXPECT_EQ(count("tables"), 0) << c.what;
        win->OnTabSelChange();
        win->UpdateResultTables();
        win->CopyCalculations();
        EXPECT_TRUE(win->m_view.wellRows().empty()) << c.what;
    }
}

TEST_F(MCWindowTest, APlateWithoutDyesShowsNone) {
    auto setup = smallSpec();
    setup.uses = [](int32_t, size_t) { return false; };
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }, setup));
    open();
    EXPECT_FALSE(win->HasResults());
    ASSERT_EQ(win->m_dyeCombo->count(), 1);
    EXPECT_EQ(win->m_dyeCombo->itemText(0), "none");
    EXPECT_EQ(win->m_selDye.index, 0);
    EXPECT_FALSE(win->m_dyeCombo->isEnabled());
    for (int w = 0; w < 12; ++w) {
        EXPECT_FALSE(win->m_view.selectable(w)) << w;
        EXPECT_EQ(win->m_view.wellColor(w), 0xFFFFFFu) << w;
    }
}

TEST_F(MCWindowTest, SaturationIsAboveNinePointNine) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    // Values put straight into the analysis's curves of FAM, read 0.
    const double values[4] = {9.9, 9.9000001, 12.0, 9.89};
    MultiArray<double>& block = melt()->getDataBlock();
    const uint32_t fam = uint32_t(melt()->findDyeIndex("FAM"));
    for (uint32_t w = 0; w < 4; ++w) block.at(fam, w, 0) = values[w];
    std::vector<std::pair<int, int>> saturated;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& args) {
        if (id == 39 && args.size() == 3 && args[2].i != 0) saturated.push_back({args[0].i, args[1].i});
    };
    win->m_algs.SetActiveWellSet(ResultSetKey(0, 4));
    win->LoadAlgorithms();
    win->m_algs.observer = nullptr;
    std::vector<int> wells;
    for (auto [w, r] : saturated)
        if (r == 0 && w < 4) wells.push_back(w);
    EXPECT_EQ(wells, (std::vector<int>{1, 2}));
}

TEST_F(MCWindowTest, HeadingClicksSortTheShownRowsAndBoldTheirHeading) {
    const double tms[12] = {70, 66, 74, 68, 72, 64, 70, 70, 70, 70, 70, 70};
    makeRun(plan([&](int32_t w, size_t d) { return peakAt(d == 0 ? tms[w] : 70.0); }));
    open();
    win->OnWellGridHeaderClick(0, 6);  // Tm ascending
    EXPECT_EQ(MCWellRow::SortKey(), 14);
    const std::vector<MCWellRow>& up = win->m_view.wellRows();
    for (size_t i = 1; i < up.size(); ++i) EXPECT_LE(up[i - 1].tm, up[i].tm) << i;
    EXPECT_NEAR(up.front().tm, 64.0, kIncrement);
    EXPECT_EQ(win->m_wellGrid->GetItemText(1, 0), "A6");
    EXPECT_GT(static_cast<QTableWidget*>(win->m_wellGrid)->item(0, 6)->font().weight(), QFont::Normal);
    EXPECT_EQ(static_cast<QTableWidget*>(win->m_wellGrid)->item(0, 0)->font().weight(), QFont::Normal);
    win->OnWellGridHeaderClick(0, 6);
    EXPECT_EQ(MCWellRow::SortKey(), 15);
    EXPECT_NEAR(win->m_view.wellRows().front().tm, 74.0, kIncrement);
    // Clicks below the headings do nothing; the set grid is not touched.
    win->OnWellGridHeaderClick(3, 1);
    EXPECT_EQ(MCWellRow::SortKey(), 15);
    EXPECT_EQ(MCSetRow::SortKey(), 0);
    // "Well" from another key gives the first order; four clicks more come
    // back to it.
    win->OnWellGridHeaderClick(0, 0);
    EXPECT_EQ(MCWellRow::SortKey(), 0);
    for (int i = 0; i < 4; ++i) win->OnWellGridHeaderClick(0, 0);
    EXPECT_EQ(MCWellRow::SortKey(), 0);
    EXPECT_EQ(win->m_view.wellRows().front().index, 0);
}

TEST_F(MCWindowTest, SettingsChangedInTheWindowSurviveSaveAndReopen) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    win->m_view.SetSubtractBlanks(true);
    win->m_view.SetSubtractBaseline(true);
    win->m_view.SetBaselineMethod(1);
    win->m_view.SetBaselineFirst(3);
    win->m_view.SetBaselineLast(9);
    win->m_view.SetSmoothing(6.0f);
    win->m_view.SetLeftBoundIndex(4);    // 62
    win->m_view.SetRightBoundIndex(30);  // 75
    win->Recalculate();
    const std::filesystem::path dir = file("mc-settings");
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.tad").string();
    ASSERT_EQ(kvrunkit::saveRun(run(), path), 0);
    win.reset();

    core.newRun();
    ASSERT_EQ(core.loadFile(path.c_str()), 0);
    open();
    ASSERT_TRUE(win->HasResults());
    EXPECT_TRUE(win->m_view.subtractBlanks());
    EXPECT_TRUE(win->m_view.subtractBaseline());
    EXPECT_EQ(win->m_view.baselineMethod(), 1);
    EXPECT_EQ(win->m_view.baselineFirst(), 3);
    EXPECT_EQ(win->m_view.baselineLast(), 9);
    EXPECT_EQ(win->m_view.smoothing(), 6.0f);
    EXPECT_EQ(win->m_view.leftBoundIndex(), 4);
    EXPECT_EQ(win->m_view.rightBoundIndex(), 30);
    std::filesystem::remove_all(dir);
}

TEST_F(MCWindowTest, KeptWellsFollowTheSelectionAcrossGroups) {
    auto p = plan([](int32_t, size_t) { return peakAt(70.0); });
    p.analysisSet("Left", {0, 1, 2, 6, 7, 8});
    makeRun(p);
    open();
    ResultPlateMark on;
    on.on = true;
    win->m_view.SetWellSelection(1, on);
    win->m_view.SetWellSelection(4, on);  // outside "Left"
    win->SelectGroup("Left");
    ASSERT_EQ(win->m_analSet, analysisSet("Left"));
    ASSERT_EQ(win->m_keptWells.size(), 12u);
    EXPECT_TRUE(win->m_keptWells[4]);
    EXPECT_FALSE(win->m_keptWells[1]);
    EXPECT_TRUE(win->m_view.wellSelected(1));
    EXPECT_TRUE(win->m_view.wellSelected(4));
    win->SelectGroup("All");
    EXPECT_TRUE(win->m_view.wellSelected(4));
    EXPECT_TRUE(win->m_view.wellSelected(1));
    EXPECT_EQ(win->m_keptWells, std::vector<bool>(12, false));

    // The selection handed to the other views.
    PostRunWellSetInfo info;
    win->GetWellSetInfo(info);
    EXPECT_FALSE(info.setsMode);
    ASSERT_EQ(info.selectedWells.size(), 12u);
    EXPECT_TRUE(info.selectedWells[4]);
    EXPECT_FALSE(info.selectedWells[5]);
    info.selectedWells.assign(12, false);
    info.selectedWells[7] = true;
    win->SetWellSetInfo(info);
    EXPECT_TRUE(win->m_view.wellSelected(7));
    EXPECT_FALSE(win->m_view.wellSelected(4));
}

TEST_F(MCWindowTest, ASmoothingChangeReachesTheTablesAtOnce) {
    // Narrow peaks that smoothing widens and lowers.
    makeRun(plan([](int32_t w, size_t) {
        kvrunkit::MeltPeak p = peakAt(65.0 + double(w));
        p.width = 0.3;
        return p;
    }));
    open();
    const std::vector<MCWellRow> before = win->m_view.wellRows();
    win->m_view.SetSmoothing(10.0f);
    win->Recalculate();
    const std::vector<MCWellRow> smoothed = win->m_view.wellRows();
    EXPECT_NE(smoothed, before);
    // The rows are those of the run's analysis with the new width: a fresh
    // analysis changes none of them.
    EXPECT_EQ(melt()->getPrefs().getSmoothing(), 10.0f);
    melt()->analyze(std::string());
    win->UpdateResultTables();
    EXPECT_EQ(win->m_view.wellRows(), smoothed);
}

TEST_F(MCWindowTest, ClipboardCopiesOfGraphPlateAndTables) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    // The graph at 600 x 500; the plate of 2 x 6 (with its heading row and
    // column, 3 x 7 square cells) inside 375 x 250: cells of
    // min(250 / 3, 375 / 7) = 53 pixels, so 375 wide and 3 x 53 = 159 high.
    ASSERT_TRUE(win->CopyDataGraph());
    EXPECT_EQ(fake.ui->image().width, 600);
    EXPECT_EQ(fake.ui->image().height, 500);
    ASSERT_TRUE(win->CopyPlate());
    EXPECT_EQ(fake.ui->image().width, 375);
    EXPECT_EQ(fake.ui->image().height, 159);

    win->CopyCalculations();
    const std::string text = kvui::clipboardText();
    const std::string heading =
        "Well / Set\tDye\tContent\tDescription\tFWHM\t(-dI/dT max)\tTm (-dI/dT max)\tAvg Tm (-dI/dT max)\t"
        "Max Tm (-dI/dT max)\tMin Tm (-dI/dT max)\tSD Tm (-dI/dT max)\tWellset Type\t\r\n\r\n";
    ASSERT_EQ(text.substr(0, heading.size()), heading);
    // No sets: an empty line, then one line per well and dye.
    EXPECT_EQ(text.substr(heading.size(), 5), "\r\nA1\t");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 24);
}

TEST_F(MCWindowTest, TheViewCachePushesOnlyChangesAndStopsItsOwnRecursion) {
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }));
    open();
    std::vector<std::string> pushes;
    int inner = -1;
    win->m_view.onPush = [&](const std::string& element, int well) {
        pushes.push_back(well < 0 ? element : element + ":" + std::to_string(well));
        // The same setter again while it runs: returns at once.
        if (element == "cursorIndex") {
            win->m_view.SetCursorIndex(33);
            inner = win->m_view.cursorIndex();
        }
    };
    win->m_view.SetCursorIndex(12);
    EXPECT_EQ(inner, 12);
    EXPECT_EQ(win->m_view.cursorIndex(), 12);
    EXPECT_EQ(win->m_prefs[0].cursorTemp, 66.0f);  // copied into the selected dye's record
    EXPECT_TRUE(win->m_prefs[0].changedCursor);
    EXPECT_EQ(pushes, std::vector<std::string>{"cursorIndex"});
    // Equal values push nothing; a record's setter reaches the cache once.
    pushes.clear();
    win->m_view.SetCursorIndex(12);
    win->m_prefs[0].SetCursorTemp(66.0f);
    EXPECT_TRUE(pushes.empty());
    win->m_prefs[0].SetLeftBoundTemp(64.0f);
    win->m_prefs[1].SetLeftBoundTemp(65.0f, false);
    EXPECT_EQ(pushes, std::vector<std::string>{"leftBoundIndex"});
    EXPECT_EQ(win->m_view.leftBoundIndex(), 8);
    // A group name the combo does not hold is refused and not kept.
    pushes.clear();
    EXPECT_FALSE(win->m_view.SetGroupName("no such group"));
    EXPECT_NE(win->m_view.groupName(), "no such group");
    // Without an owner nothing is pushed or copied.
    MCViewCache alone;
    alone.onPush = [&](const std::string& element, int) { pushes.push_back(element); };
    alone.SetGraphMode(2);
    alone.SetSmoothing(3.0f);
    EXPECT_EQ(alone.graphMode(), 2);
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(win->m_prefs[0].smoothing, 0.0f);
}

TEST_F(MCWindowTest, ARunWithFewerDyesThanTheDyeShownBeforeShowsItsFirstDye) {
    auto three = smallSpec();
    three.colours = 3;
    three.dyes = {{"FAM", {1.0, 0.0, 0.0}}, {"ROX", {0.0, 1.0, 0.0}}, {"HEX", {0.0, 0.0, 1.0}}};
    makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }, three));
    open();
    win->m_dyeCombo->setCurrentIndex(2);
    win->OnDyeChanged();
    ASSERT_EQ(win->m_selDye.index, 2);

    // The next run has two dyes: dye 2 would name no record.
    CoreInterface other;
    other.newRun();
    ASSERT_EQ(plan([](int32_t, size_t) { return peakAt(68.0); }).build(*other.getRun()), 0);
    win->SetAnalysisSetSource([&other]() { return other.getRun()->findAnalSet("All"); });
    win->SetRun(other);
    win->m_runChanged = true;
    win->Recalculate();
    EXPECT_TRUE(win->HasResults());
    EXPECT_EQ(win->m_selDye.index, 0);
    EXPECT_EQ(win->m_dyeCombo->currentIndex(), 0);
    EXPECT_EQ(win->m_view.wellRows().size(), 24u);
    win.reset();
    other.release();
}
