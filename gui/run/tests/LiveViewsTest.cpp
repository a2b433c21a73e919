// What the run watch shows at its last tick against what the same run shows
// when its finished data file is opened: the status view's fluorescence
// curves, dye ranges, temperature curves and read marks, the quantitation
// window's curves, C(t) and result rows, and the melting-curve window's
// curves and result rows. The watch takes the run in read by read (one or
// two reads a tick) and builds its views as it goes; the file's views are
// built once.
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/ServerRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/run/StatusAlgorithms.h"
#include "gui/run/StatusPanes.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/Process.h"
#include "ui/testing/Offscreen.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// What a user sees of the three views.
struct Seen {
    std::map<std::string, std::vector<float>> statusCurves, ampCurves, meltCurves;
    std::vector<double> ranges;  // each dye's minimum and maximum per plate-read step
    std::vector<float> block, calc, lid;
    std::vector<double> marks;
    std::vector<float> cts;
    std::vector<QuantWellRow> quantRows;
    std::vector<MCWellRow> meltWells;
    std::vector<MCSetRow> meltSets;
};

class LiveViewsTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        theSlotTable().reset();
        appPaths() = AppPaths{};
        // Work folders resolve under the test's own directory rather than a shared location;
        // TearDown puts an empty AppPaths back.
        appPaths().appFolder = dir();
        registerQuantView();
        registerMeltView();
        registerAnalysisView();
    }
    // The status view is released before DestroyView so that no live CFrmStatus outlives the
    // slot's views; the three view factories are then cleared so a later test starts with none
    // registered.
    void TearDown() override {
        view.reset();
        DestroyView(curSlot());
        for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis}) setViewFactory(kind, {});
        // server stays -1 unless the test spawned a process, so only a spawned pid is killed and
        // then waited on.
        if (server > 0) {
            ::kill(server, SIGKILL);
            kvplat::waitProcess(server, 10000, nullptr);
        }
        // The slot's RIP path goes back to "./RIP", undoing the test's redirect to its own folder.
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }

    // The slot's run shaped as the synthetic run (its set-up, machine and
    // dye calibrations), without its reads.
    static void shapeSlotRun(CRun& source, const kvrunkit::SyntheticRun& synthetic, size_t dyes) {
        // The slot gets a fresh run that copies only the source's config, machine info and the
        // first `dyes` calibrations of the synthetic run; rebuild() then derives the run's
        // analysis sets from that shape.
        curSlot().run.newRun();
        CRun* run = curSlot().run.getRun();
        run->getConfig() = source.getConfig();
        OptionMap machine;
        source.getRunData().getMachInfo(machine);
        run->getRunData().setMachInfo(machine);
        for (size_t d = 0; d < dyes; ++d) run->getRunData().addDyeCalibration(synthetic.calibration(d));
        run->rebuild();
        // The loop breaks after the first name, so the first analysis set becomes current; with no
        // sets, currentAnalysisSet keeps its previous value.
        for (const std::string& name : run->getAnalSetNames()) {
            curSlot().currentAnalysisSet = run->findAnalSet(name);
            break;
        }
    }

    // Selects the wells on the plates of the result windows made since the
    // last call (each once).
    void selectInResultWindows(const std::vector<bool>& wells) {
        // A result view can exist before its window does, so the flag is set only once a window is
        // found; later calls retry until then, and each window is selected exactly once.
        InstrumentSlot& slot = curSlot();
        if (slot.quantView && !quantSelected)
            if (CFrmQuant* q = static_cast<CFrmQuantView*>(slot.quantView)->window()) {
                for (size_t w = 0; w < wells.size(); ++w)
                    if (wells[w]) q->m_plate->Setselection(int(w), true);
                // Only the quantitation window is told the selection is done; the melting-curve
                // window gets the Setselection calls alone.
                q->OnPlateSelectionDone();
                quantSelected = true;
            }
        if (slot.meltView && !meltSelected)
            if (CFrmMC* m = static_cast<CFrmMCView*>(slot.meltView)->window()) {
                for (size_t w = 0; w < wells.size(); ++w)
                    if (wells[w]) m->m_plate->Setselection(int(w), true);
                meltSelected = true;
            }
    }

    // Gathers each view's values into a Seen, reading result windows only if their views and
    // windows exist, so the two Seen values compare like for like.
    Seen seen(CFrmStatus& status, int wells, int dyes) {
        Seen s;
        CCurvexgraphctrl1& fluorescence = status.dataPane()->graph;
        // Every well and dye key is probed, but only curves with values are kept, so the maps hold
        // just the curves drawn.
        for (int j = 0; j < dyes; ++j)
            for (int i = 0; i < wells; ++i) {
                const std::string key = kvstatus::curveKey(i, j);
                std::vector<float> v = fluorescence.GraphValues(key);
                if (!v.empty()) s.statusCurves[key] = v;
            }
        // Values go dye by dye, then step by step, minimum before maximum: with 2 dyes and 2
        // plate-read steps that is 8 values.
        for (int j = 0; j < dyes; ++j)
            for (int k = 0; k < int(status.plateReadSteps().size()); ++k) {
                s.ranges.push_back(status.minimumOf(j, k));
                s.ranges.push_back(status.maximumOf(j, k));
            }
        CCurvexgraphctrl1& temperatures = status.lidPane()->graph;
        s.block = temperatures.GraphValues("block");
        s.calc = temperatures.GraphValues("calc");
        s.lid = temperatures.GraphValues("lid");
        s.marks = status.readMarkTimes();
        InstrumentSlot& slot = curSlot();
        if (slot.quantView)
            if (CFrmQuant* q = static_cast<CFrmQuantView*>(slot.quantView)->window()) {
                // Entries run over the wells first and then the window's well sets; every key uses
                // step 0.
                const int entries = wells + int(q->m_wellSets.size());
                for (int d = 0; d < dyes; ++d)
                    for (int e = 0; e < entries; ++e) {
                        const std::string key = QuantGraphKey(0, e, d);
                        std::vector<float> v = q->m_ampGraph->GraphValues(key);
                        if (!v.empty()) s.ampCurves[key] = v;
                        // A C(t) is pushed for every entry, even one without a curve, so cts
                        // always has dyes × entries values in order.
                        s.cts.push_back(q->GetStepCt(0, d, e));
                    }
                s.quantRows = q->m_view.wellRows();
            }
        if (slot.meltView)
            if (CFrmMC* m = static_cast<CFrmMCView*>(slot.meltView)->window()) {
                // The melt graph is probed for wells + 8 keys, keeping only curves with values.
                for (int e = 0; e < wells + 8; ++e) {
                    std::vector<float> v = m->m_meltGraph->GraphValues(MCGraphKey(e));
                    if (!v.empty()) s.meltCurves[MCGraphKey(e)] = v;
                }
                s.meltWells = m->m_view.wellRows();
                s.meltSets = m->m_view.setRows();
            }
        return s;
    }

    std::unique_ptr<CFrmStatus> view;
    pid_t server = -1;
    // These are reset after the file's windows are made so the same selection is applied to them.
    bool quantSelected = false, meltSelected = false;
};

// Reads the whole file as bytes; a missing file yields an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LiveViewsTest, TheLastTickShowsWhatTheFinishedFileShows) {
    // 4 x 6 wells, two dyes in two channels, 12 cycles and a melt of 13
    // reads (75 to 81 C): every dye melting at its own Tm in each well.
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 4;
    spec.columns = 6;
    spec.cycles = 12;
    spec.meltStep = true;
    spec.noise = 0.01;
    const kvrunkit::SyntheticRun synthetic(spec);
    const int wells = 24, dyes = 2;
    // Start 75, end 81, increment 0.5 gives (81 - 75) / 0.5 + 1 = 13 melt reads.
    auto shapeMelt = [&](CRun& run) {
        auto* melt =
            static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(synthetic.meltStepIndex()));
        melt->start = 75.0f;
        melt->end = 81.0f;
        melt->increment = 0.5f;
    };
    CRun played;
    synthetic.fill(played);
    shapeMelt(played);
    // Each curve falls from 2.2 to 0.2 around Tm = 76.5 + well % 4 + dye; for well 5 and dye 1, Tm
    // = 78.5 and the value at 78.5 is 0.2 + 2 / 2 = 1.2. The highest Tm, 80.5, stays inside the 81
    // end.
    kvtest::addMeltReads(played, synthetic, synthetic.meltStepIndex(), [](size_t dye, int32_t well, double t) {
        return 0.2 + 2.0 / (1.0 + std::exp(2.0 * (t - (76.5 + double(well % 4) + double(dye)))));
    });
    const std::string play = file("play"), rip = file("RIP");
    std::filesystem::create_directories(play);
    std::filesystem::create_directories(rip);
    ASSERT_TRUE(kvrunkit::writeServerRun(played, play));
    const int reads = played.getRunData().getPlateReadCount();
    // 12 cycle reads plus 13 melt reads.
    ASSERT_EQ(reads, 25);
    const std::string stats = readAll(play + "/stats");
    // Byte sizes of the stats file's header and of one record, used below to cut the file to the
    // reads given so far.
    constexpr size_t kHeader = 19, kRecord = 36;

    // The watch, its timer stopped: the test ticks it.
    CRun source;
    // A second run, filled and shaped the same way, supplies the slot run's set-up; the watch
    // itself gets the reads only through the RIP folder.
    synthetic.fill(source);
    shapeMelt(source);
    shapeSlotRun(source, synthetic, size_t(dyes));
    curSlot().rip.path() = rip;
    view = std::make_unique<CFrmStatus>();
    ASSERT_TRUE(view->Create(nullptr, CFrmStatus::kDialogId));
    // The sleeping process supplies a live pid to write under RIP::kServerPidKey; TearDown kills
    // it.
    server = kvplat::spawnProcess("/bin/sleep", {"sleep", "120"}, kvplat::SpawnOptions{});
    ASSERT_GT(server, 0);
    RIP marks(rip);
    marks.mark("begun");
    marks.putAtomic(RIP::kServerPidKey, std::to_string(server));
    view->WatchRun(rip);
    ASSERT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
    ASSERT_NE(view->watchTimer(), nullptr);
    // With the timer stopped, the view advances only on the explicit OnTimer calls below.
    view->watchTimer()->stop();
    view->SelectTab(1);
    std::vector<bool> selection(size_t(wells), false);
    // Every third well, 0, 3, ..., 21, is selected: 8 of the 24.
    for (int w = 0; w < wells; w += 3) selection[size_t(w)] = true;
    view->SetSelectedWells(selection);
    // One read a tick, two on every third tick; a tick without a read now
    // and then.
    int given = 0;
    for (int tick = 0; given < reads; ++tick) {
        // A multiple-of-five tick (tick % 5 == 4) takes priority and gives no read, even when tick
        // % 3 == 2 (tick 14). Ticks 0 to 5 give 1, 1, 2, 1, 0, 2 reads.
        const int now = tick % 5 == 4 ? 0 : tick % 3 == 2 ? 2 : 1;
        for (int r = 0; r < now && given < reads; ++r, ++given) {
            // Before read file number `given` is copied, stats is rewritten to the header plus
            // given + 1 records, so stats grows first and the read file follows.
            std::ofstream(rip + "/stats", std::ios::binary | std::ios::trunc)
                .write(stats.data(), std::streamsize(kHeader + kRecord * size_t(given + 1)));
            std::filesystem::copy_file(play + "/read" + std::to_string(given), rip + "/read" + std::to_string(given));
        }
        view->OnTimer(CFrmStatus::kWatchTimerId);
        // Result windows may first appear on any tick, so the selection is offered after each one.
        selectInResultWindows(selection);
    }
    // The watch must have taken in all 25 reads and opened both result views before the last tick
    // is snapshotted.
    ASSERT_EQ(curSlot().run.getPlateReadCount(), reads);
    ASSERT_NE(curSlot().quantView, nullptr);
    ASSERT_NE(curSlot().meltView, nullptr);
    const Seen watched = seen(*view, wells, dyes);
    ASSERT_FALSE(watched.statusCurves.empty());
    ASSERT_FALSE(watched.ampCurves.empty());
    ASSERT_FALSE(watched.meltCurves.empty());

    // The finished file, opened: its views built once.
    const std::string data = file("run.dat");
    // The finished file is the watched run saved as is; 0 means success for saveFile and loadFile.
    ASSERT_EQ(curSlot().run.getRun()->saveFile(data.c_str()), 0);
    // The watch and all slot views are torn down and the slot gets a fresh run, so nothing built
    // during the watch carries over into the opened views.
    view->StopWatchTimer();
    view.reset();
    DestroyView(curSlot());
    curSlot().run.newRun();
    ASSERT_EQ(curSlot().run.getRun()->loadFile(data.c_str()), 0);
    // The same first analysis set is made current, matching shapeSlotRun.
    for (const std::string& name : curSlot().run.getRun()->getAnalSetNames()) {
        curSlot().currentAnalysisSet = curSlot().run.getRun()->findAnalSet(name);
        break;
    }
    view = std::make_unique<CFrmStatus>();
    ASSERT_TRUE(view->Create(nullptr, CFrmStatus::kDialogId));
    view->PrepareRun(curSlot().run);
    view->SelectTab(1);
    view->SetSelectedWells(selection);
    InstrumentSlot& slot = curSlot();
    CreateChildWindow(ViewQuant);
    // The analysis view is created too, but only the quantitation and melt views are required; it
    // is wired to the quantitation view only if it exists.
    CreateChildWindow(ViewAnalysis);
    CreateChildWindow(ViewMelt);
    ASSERT_NE(slot.quantView, nullptr);
    ASSERT_NE(slot.meltView, nullptr);
    slot.quantView->SetRun(slot.run);
    slot.quantView->LoadRun();
    if (slot.analysisView) {
        slot.analysisView->SetQuantView(slot.quantView);
        slot.analysisView->LoadRun();
        slot.analysisView->UpdateAnalysis();
    }
    slot.meltView->SetRun(slot.run);
    // The run-changed flag is set so Recalculate builds the melt results from the loaded run.
    slot.meltView->m_runChanged = true;
    slot.meltView->Recalculate();
    quantSelected = meltSelected = false;
    selectInResultWindows(selection);
    const Seen opened = seen(*view, wells, dyes);

    // All comparisons are exact, float vectors included, so the views built read by read must
    // match those built once, value for value.
    EXPECT_EQ(watched.statusCurves, opened.statusCurves);
    EXPECT_EQ(watched.ranges, opened.ranges);
    EXPECT_EQ(watched.block, opened.block);
    EXPECT_EQ(watched.calc, opened.calc);
    EXPECT_EQ(watched.lid, opened.lid);
    EXPECT_EQ(watched.marks, opened.marks);
    EXPECT_EQ(watched.ampCurves, opened.ampCurves);
    EXPECT_EQ(watched.cts, opened.cts);
    EXPECT_EQ(watched.quantRows, opened.quantRows);
    EXPECT_EQ(watched.meltCurves, opened.meltCurves);
    EXPECT_EQ(watched.meltWells, opened.meltWells);
    EXPECT_EQ(watched.meltSets, opened.meltSets);
}

}  // namespace
