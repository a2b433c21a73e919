// Loading runs into the quantitation window: dyes, read steps, well sets,
// the plate's geometry, C(t) of the loaded curves, plates without dyes and
// runs that arrive read by read.
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/DyeCalibration.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/tests/KitLog.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/tests/QuantWindowFixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include <cmath>
#include <filesystem>

using namespace quanttest;

namespace {

kvrunkit::Curve sigmoid(double midpoint) {
    kvrunkit::Curve c;
    c.baseline = 0.1;
    c.amplitude = 2.0;
    c.midpoint = midpoint;
    c.width = 1.6;
    return c;
}

// Prefs of every read step: no smoothing; manual thresholds.
void manualThresholds(AnalSet* set, std::initializer_list<std::pair<const char*, float>> thresholds) {
    // Only read steps 2 and 4 are touched, and only when the set has a quantitation for them.
    // Smoothing is turned off so each loaded curve keeps the exact sigmoid shape that the
    // closed-form crossing below assumes.
    for (int step : {2, 4})
        if (Quantitation* q = set->getQuantitation(step)) {
            q->getPrefs().setSmoothing(0.0f);
            for (auto [dye, t] : thresholds) {
                q->getDye(dye)->setThresholdMode(QuantDye::kThresholdManual);
                q->getDye(dye)->setThreshold(t);
            }
        }
}

}  // namespace

TEST_F(QuantWindowTest, CtOfEveryWellAndSetLiesWithinATenthOfTheHandCrossing) {
    // Twelve FAM midpoints, one per well. Wells 6 and 7 are both 22, so the replicate set built
    // from them has one expected C(t). Every ROX curve sits at 26.
    const double mids[12] = {18.0, 20.5, 23.0, 25.5, 28.0, 30.5, 22.0, 22.0, 19.0, 24.0, 27.0, 33.0};
    // The spec callback gets the well and the dye index: dye 0 (FAM) takes its well's midpoint and
    // every other dye takes 26. The set "rep" is added with type 3 over wells 6 and 7.
    makeRun(quanttest::smallSpec([&](int32_t w, size_t d) { return sigmoid(d == 0 ? mids[w] : 26.0); }),
            [](CRun& r) { addWellSet(r.getConfig().plate(), "rep", 3, {6, 7}); });
    // The thresholds are written into the analysis set before open() so that the first load
    // already uses them.
    manualThresholds(analysisSet(), {{"FAM", 0.8f}, {"ROX", 0.5f}});
    open();
    ASSERT_TRUE(win->HasResults());
    ASSERT_EQ(win->m_readSteps, std::vector<int>{2});

    // By hand: the curve less its first read (its global minimum) reaches T
    // at cycle y with b + A / (1 + exp(-(y - m) / w)) - c(1) = T, so
    // y = m - w ln(A / (T + c(1) - b) - 1); C(t) counts cycles from 0.
    auto crossing = [](double m, double t) {
        const kvrunkit::Curve c = sigmoid(m);
        // c.at(1) lies a hair above the baseline, since the curve is still flat at cycle 1. For T
        // = 0.8 the bracket is therefore about 2 / 0.8 - 1 = 1.5.
        const double y = m - c.width * std::log(c.amplitude / (t + c.at(1) - c.baseline) - 1.0);
        // One cycle is taken off because the curve's cycles start at 1 while C(t) counts from 0.
        return y - 1.0;
    };
    EXPECT_NEAR(crossing(18.0, 0.8), 16.351, 0.001);  // 18 - 1.6 ln(1.49998) - 1
    for (int w = 0; w < 12; ++w) {
        // The arguments are read-step index, dye index and entry. Entries 0 to 11 are the wells.
        EXPECT_NEAR(win->GetStepCt(0, 0, w), crossing(mids[w], 0.8), 0.1) << "FAM well " << w;
        EXPECT_NEAR(win->GetStepCt(0, 1, w), crossing(26.0, 0.5), 0.1) << "ROX well " << w;
    }
    // The replicate set of wells 6 and 7 (both at 22): entry 12.
    EXPECT_NEAR(win->GetStepCt(0, 0, 12), crossing(22.0, 0.8), 0.1);
    // Outside the window's indexes: -1 and nothing read.
    EXPECT_EQ(win->GetStepCt(1, 0, 0), -1.0f);
    // Dye index 2 lies past FAM and ROX.
    EXPECT_EQ(win->GetStepCt(0, 2, 0), -1.0f);
    // Entry 13 lies past the twelve wells plus the one set.
    EXPECT_EQ(win->GetStepCt(0, 0, 13), -1.0f);
}

TEST_F(QuantWindowTest, WellSetsTakeEachDyesOwnContentsAndAWellInTwoSetsTheLater) {
    auto spec = quanttest::smallSpec();
    // HEX is on the plate but in no well, before the used dyes.
    spec.dyes.insert(spec.dyes.begin(), kvrunkit::DyeSpec{"HEX", {0.7, 0.7}});
    // The callback makes dye index 0, now HEX, unused in every well. FAM and ROX move to spec
    // indexes 1 and 2.
    spec.uses = [](int32_t, size_t d) { return d != 0; };
    makeRun(spec, [](CRun& r) {
        PlateSet& p = r.getConfig().plate();
        // Well 3 is made a FAM standard of 1000 and a ROX blank, so each dye's contents differ in
        // the same well.
        setKind(p, "FAM", 3, DyeWell::Standard, 1000.0f);
        setKind(p, "ROX", 3, DyeWell::Blank);
        // The two sets overlap at well 4: "a-std" (type 3) covers wells 3 and 4, and "b-cal" (type
        // 2) covers wells 4 and 5.
        addWellSet(p, "a-std", 3, {3, 4}, "standards");
        addWellSet(p, "b-cal", 2, {4, 5});
    });
    open();
    EXPECT_EQ(win->GetDyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    ASSERT_EQ(win->m_wellSets.size(), 2u);
    const ResultWellSet& std3 = win->m_wellSets[0];
    EXPECT_EQ(std3.name, "a-std");
    EXPECT_EQ(std3.description, "standards");
    EXPECT_EQ(std3.type, 3);
    EXPECT_EQ(std3.firstWell, 3);
    // These match well 3's per-dye kinds set above, and well 3 is the set's firstWell.
    EXPECT_EQ(std3.contentsByDye, (std::vector<int>{DyeWell::Standard, DyeWell::Blank}));
    // The second set starts at well 4, whose kinds were left as Sample for both dyes.
    EXPECT_EQ(win->m_wellSets[1].contentsByDye, (std::vector<int>{DyeWell::Sample, DyeWell::Sample}));
    // Well 4 lies in both sets: the later one.
    EXPECT_EQ(win->m_wellSetOf[4], 1);
    EXPECT_EQ(win->m_wellSetOf[3], 0);
    // Well 0 is in no set and gets -1.
    EXPECT_EQ(win->m_wellSetOf[0], -1);
    EXPECT_EQ(win->m_wellGroupOf[4], 1);
    // The set list: colours in palette order, the type words.
    const std::vector<ResultSetListEntry>& list = win->m_view.setList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].colour, 0x0000FF);
    EXPECT_EQ(list[1].colour, 0x00FF00);
    EXPECT_EQ(list[0].type, "Replicate");
    EXPECT_EQ(list[1].type, "Calibrator");
    // The arguments are dye index then well. A dye index past the two dyes, or a well past the
    // twelve, gives 0.
    EXPECT_EQ(win->GetWellContents(0, 3), DyeWell::Standard);
    EXPECT_EQ(win->GetWellContents(1, 3), DyeWell::Blank);
    EXPECT_EQ(win->GetWellContents(2, 3), 0);
    EXPECT_EQ(win->GetWellContents(0, 12), 0);
}

TEST_F(QuantWindowTest, TheDyeSelectedBeforeIsKeptWhenTheNextRunHasIt) {
    makeRun(quanttest::smallSpec());
    open();
    // ROX is chosen on the first run, so the first case's window has ROX to carry over.
    win->OnDyeSelected(1);
    ASSERT_EQ(win->m_dyeCombo->currentText(), "ROX");

    struct Case {
        std::vector<kvrunkit::DyeSpec> dyes;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {{{"CY5", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}}, 1, "ROX"},
        {{{"HEX", {1.0, 0.0}}, {"CY5", {0.0, 1.0}}}, 0, "HEX"},
        {{{"hex", {1.0, 0.0}}, {"CY5", {0.0, 1.0}}}, 0, "hex"},  // compared exactly
    };
    // The cases run in order on the same window, so each one starts from the dye the previous case
    // left selected. After the HEX case that is HEX, and the "hex" run falls to index 0 either
    // way.
    for (const Case& c : cases) {
        core.newRun();
        auto spec = quanttest::smallSpec();
        spec.dyes = c.dyes;
        makeRun(spec);
        // SetRun and LoadRun are used instead of open() so that the existing window, with its
        // remembered dye, takes the new run.
        win->SetRun(core);
        win->LoadRun();
        EXPECT_EQ(win->m_dyeCombo->currentIndex(), c.expected) << c.text;
        EXPECT_EQ(win->m_dyeCombo->currentText().toStdString(), c.text);
        // Both the edited and the applied options follow the combo's index.
        EXPECT_EQ(win->m_opts.dye, c.expected);
        EXPECT_EQ(win->m_appliedOpts.dye, c.expected);
    }
}

TEST_F(QuantWindowTest, ThePlateTakesThePlaceholderFor96WellsAndSquareCellsOtherwise) {
    struct Case {
        int rows, columns;
    };
    // The control starts at 8 x 12: a run of that size leaves it where it is,
    // so the 96-well run comes after another size.
    for (const Case& c : {Case{2, 6}, Case{8, 12}, Case{16, 24}}) {
        core.newRun();
        auto spec = quanttest::smallSpec();
        spec.rows = c.rows;
        spec.columns = c.columns;
        makeRun(spec);
        // The window is created on the first pass only and reused after that.
        if (!win) {
            win = std::make_unique<CFrmQuant>();
            win->InitDialog();
            // The source looks up the "All" analysis set of whichever run is current at call time.
            win->SetAnalysisSetSource([this]() { return run().findAnalSet("All"); });
        }
        win->SetRun(core);
        win->LoadRun();
        ASSERT_NE(win->m_plate, nullptr);
        const QRect placeholder = win->m_graphsPane->m_platePlaceholder->geometry();
        const QRect r = win->m_plate->widget()->geometry();
        EXPECT_EQ(win->m_plate->Getrows(), c.rows);
        EXPECT_EQ(win->m_plate->Getcolumns(), c.columns);
        if (c.rows == 8 && c.columns == 12) {
            EXPECT_EQ(r, placeholder);
        } else {
            EXPECT_EQ(r, FitGridRect(placeholder, c.rows, c.columns, true, true)) << c.rows << "x" << c.columns;
            // Square cells with a header row and column, centred.
            EXPECT_NEAR(double(r.width()) / (c.columns + 1), double(r.height()) / (c.rows + 1), 1.0);
            EXPECT_LE(std::abs((r.center() - placeholder.center()).x()), 1);
            EXPECT_LE(std::abs((r.center() - placeholder.center()).y()), 1);
        }
    }
}

TEST_F(QuantWindowTest, APlateWhoseWellsUseNoDyeShowsNothingToChoose) {
    auto spec = quanttest::smallSpec();
    // No dye is used in any well, so the window lists no dyes at all.
    spec.uses = [](int32_t, size_t) { return false; };
    makeRun(spec);
    open();
    EXPECT_EQ(win->GetDyeCount(), 0);
    EXPECT_EQ(win->m_dyeCombo->count(), 0);
    EXPECT_EQ(win->m_dyeCombo->currentIndex(), -1);
    EXPECT_EQ(win->m_opts.dye, -1);
    EXPECT_EQ(win->m_appliedOpts.dye, -1);
    EXPECT_FALSE(win->HasResults());
    // The protocol's read step is still found without dyes; only the results are missing.
    ASSERT_FALSE(win->m_readSteps.empty());
    // With no dye to colour by, all twelve wells show white.
    for (int w = 0; w < 12; ++w) EXPECT_EQ(win->m_view.plateColour(w), 0xFFFFFFu) << w;
    DialogQuantOpts1* p = win->m_graphsPane->m_opts1;
    EXPECT_FALSE(win->m_graphsPane->m_dyeCombo->isEnabled());
    EXPECT_FALSE(win->m_graphsPane->m_stepEdit->isEnabled());
    EXPECT_FALSE(p->m_manual->isEnabled());
    EXPECT_FALSE(p->m_sigmaMode->isEnabled());
    EXPECT_FALSE(p->m_threshold->isEnabled());
    EXPECT_FALSE(p->m_sigma->isEnabled());
    EXPECT_EQ(p->m_threshold->text(), "");
    EXPECT_EQ(p->m_sigma->text(), "");
    // The handlers that need results do nothing.
    p->m_threshold->setText("0.5");
    // Typing a threshold reaches the pane's handler, but with no dyes no per-dye options are
    // created.
    EXPECT_TRUE(win->m_dyeOpts.empty());
}

namespace {

// The plate reads of a synthetic run, taken out of the run data and kept
// for writing as the instrument server's "read<n>" files.
std::vector<LumMonConfig::CPR> takeReads(CRun& run, const kvrunkit::SyntheticRun& synthetic) {
    // Every plate read is copied out before the run data is cleared. The dye calibrations are then
    // put back one per spec dye, so the run keeps its calibration but has no reads.
    std::vector<LumMonConfig::CPR> reads;
    RunData& data = run.getRunData();
    for (int32_t i = 0; i < data.getPlateReadCount(); ++i) reads.push_back(data.getPlateRead(i));
    data.clear();
    for (size_t d = 0; d < synthetic.spec().dyes.size(); ++d) data.addDyeCalibration(synthetic.calibration(d));
    return reads;
}

}  // namespace

TEST_F(QuantWindowTest, ARunFedReadByReadStaysDisabledUntilItsFirstRead) {
    const kvrunkit::SyntheticRun synthetic(quanttest::smallSpec());
    synthetic.fill(run());
    const std::vector<LumMonConfig::CPR> reads = takeReads(run(), synthetic);
    // Rebuilding and reanalysing with no reads leaves nothing to show, so the window opens
    // disabled.
    run().rebuild();
    run().reanalyze();
    open();
    EXPECT_FALSE(win->isEnabled());
    EXPECT_TRUE(win->m_readSteps.empty());
    EXPECT_FALSE(win->HasResults());

    const std::string folder = dir() + "/run";
    std::filesystem::create_directories(folder);
    int32_t count = 0;
    // An empty folder yields no reads and a false result.
    EXPECT_FALSE(core.loadPlateReads(folder.c_str(), count));
    win->UpdateDuringRun();
    EXPECT_FALSE(win->isEnabled());

    // The status view's timer: new reads, then the refresh.
    const size_t batches[] = {1, 5};
    size_t written = 0;
    for (size_t upTo : batches) {
        for (; written < upTo; ++written) {
            const std::string entry = "read" + std::to_string(written);
            // Each file is named read<n> and carries the same entry name.
            ASSERT_EQ(reads[written].writeFile((folder + "/" + entry).c_str(), entry.c_str()), 0);
        }
        ASSERT_TRUE(core.loadPlateReads(folder.c_str(), count));
        // The count reports every read loaded so far, not just the new batch.
        ASSERT_EQ(count, int32_t(upTo));
        win->UpdateDuringRun();
        EXPECT_TRUE(win->isEnabled()) << upTo;
        EXPECT_EQ(win->m_readSteps, std::vector<int>{2});
        // The cycle count grows with the reads: 1, then 5.
        EXPECT_EQ(win->m_appliedOpts.cycleCount, int(upTo));
        EXPECT_EQ(win->GetReadStepCycles(0), int(upTo));
    }
}

TEST_F(QuantWindowTest, UpdateDuringRunAfterASecondReadStepKeepsTheStepAndReloadsItsOptions) {
    const auto spec = quanttest::smallSpec();
    makeRun(spec, [](CRun& r) {
        // A second plate-read step before the end (protocol index 4, reads of step 5).
        ASSERT_NE(r.getConfig().protocol().addStep(LumMonConfig::CStep::kPlateRead, 4), nullptr);
    });
    open();
    ASSERT_EQ(win->m_readSteps, std::vector<int>{2});
    // Protocol step 4 has no reads yet, so it is not among the window's read steps.
    EXPECT_EQ(win->FindReadStep(4), -1);

    const kvrunkit::SyntheticRun synthetic(spec);
    // The helper copies the first step's read for that cycle and retags it as step 5 at that
    // cycle. Reanalysis must succeed for the new read to count.
    auto addSecondStepRead = [&](int cycle) {
        LumMonConfig::CPR read = run().getRunData().getPlateRead(cycle - 1);
        read.setStep(5);
        read.setCycle(cycle);
        run().getRunData().addPlateRead(read);
        ASSERT_EQ(run().reanalyze(), 0);
    };
    addSecondStepRead(1);
    win->m_opts.subtractBlanks = true;  // an edit not yet applied
    win->UpdateDuringRun();
    EXPECT_EQ(win->m_readSteps, (std::vector<int>{2, 4}));
    EXPECT_EQ(win->m_opts.step, 0);
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 40);
    // The unapplied edit is dropped because the options are reloaded from step 0's prefs.
    EXPECT_FALSE(win->m_opts.subtractBlanks);  // reloaded from the step's prefs
    EXPECT_EQ(win->FindReadStep(4), 1);
    EXPECT_EQ(win->GetReadStep(1), 4);
    // Read-step index 2 lies past the two steps and gives 0.
    EXPECT_EQ(win->GetReadStep(2), 0);
    EXPECT_EQ(win->GetReadStepCycles(1), 1);

    // The second step chosen; its stored options.
    quant(4)->getPrefs().setAvgCycleFirst(0);
    quant(4)->getPrefs().setAvgCycleLast(0);
    quant(4)->getPrefs().setSubtractBlanks(true);
    win->m_opts.step = 1;
    win->Recalculate();
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 1);
    EXPECT_TRUE(win->m_appliedOpts.subtractBlanks);
    win->m_opts.cycle = 0;
    // A second read arrives while step 1 is selected. The selection must survive the reload, and
    // the cycle count must rise to 2.
    addSecondStepRead(2);
    win->UpdateDuringRun();
    EXPECT_EQ(win->m_opts.step, 1);
    EXPECT_EQ(win->m_appliedOpts.step, 1);
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 2);
    EXPECT_TRUE(win->m_appliedOpts.subtractBlanks);
    // The edit shows 5, the step number the reads carry, while the window's list holds 4.
    EXPECT_EQ(win->m_graphsPane->m_stepEdit->text(), "5");
}

TEST_F(QuantWindowTest, IndexesOutsideTheRunEndWithoutEffectAndALogLine) {
    makeRun(quanttest::smallSpec());
    open();
    // The first lines() call empties whatever was logged before, so only the four calls below are
    // compared.
    kvguitest::KitLog log(dir());
    log.lines();
    const QuantViewOpts before = win->m_appliedOpts;
    EXPECT_EQ(win->GetStepCt(3, 0, 0), -1.0f);
    EXPECT_EQ(win->GetWellDescription(0, 12), "");
    QuantViewOpts o;
    win->LoadOptsFromPrefs(o, 1);
    // With no read step 1, o keeps its default values.
    EXPECT_EQ(o, QuantViewOpts{});
    win->m_opts.step = 5;  // the analysis window's step, out of range
    win->Recalculate();
    // An out-of-range step falls back to 0, and the other applied options stay as they were.
    EXPECT_EQ(win->m_appliedOpts.step, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "CFrmQuant::GetStepCt: step 3, dye 0, entry 0 outside the run",
                               "CFrmQuant::GetWellDescription: dye 0, well 12 outside the plate",
                               "CFrmQuant::LoadOptsFromPrefs: no read step 1",
                               "CFrmQuant::Recalculate: read step 5 outside 0..0"}));
    EXPECT_EQ(win->m_appliedOpts.avgCycleFirst, before.avgCycleFirst);
    // Inside: the well's label and place.
    EXPECT_EQ(win->GetWellDescription(1, 7), "s7");
    int row = -1, column = -1;
    // Well 7 lies at row 1, column 1, both counted from 0.
    win->GetWellRowCol(7, row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
}
