// LM end to end on the simulated bench, in this process, as a user drives
// it through the main frame's menus: the first start on a new Vireo4 (four
// channels, 8 x 12 wells; its calibrations imported from an earlier
// installation on LM's offer), the protocol and the plate changed in their
// windows (each with a refusal first), Run on the simulated cycler and the
// Vireo4, the quantitation and melting-curve views filling as the reads
// arrive, then the data file analysed in the three result views (C(t),
// the standard line, Tm, delta-delta C(t) against a calibrator with VIC as
// internal control, two clusters of the two-dye scatter in two groups),
// exported, printed and copied. The plate is sim/scanboard/plates/
// endtoend.plate; every expected value below is worked out from it by hand.
#include "analysis/AnalysisGroup.h"
#include "analysis/AnalysisGroupSet.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogExportData.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/results/tests/ReportTestKit.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/ImportSettingsDlg.h"
#include "gui/run/RunControl.h"
#include "gui/run/runtests/SimulatedBench.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/PlateControls.h"
#include "gui/results/AnalysisRecords.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/shell/LmWindows.h"
#include "gui/setup/DialogProtMC.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/shell/HandOvers.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"
#include "gui/shell/WorkFolders.h"
#include "platform/AppFiles.h"
#include "ui/ScriptedSeams.h"
#include "ui/qt/CommandTable.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace mainid;

namespace {

// The rows of endtoend.plate: set, mid cycle, Tm, standard quantity (0: a sample).
struct ModelRow {
    const char* set;
    double mid;
    double tm;
    double quantity;
};
const ModelRow kRows[] = {
    {"Row A", 6.0, 84.0, 4000.0},
    {"Row B", 7.0, 84.0, 2000.0},
    {"Row C", 8.0, 84.0, 1000.0},
    {"Row D", 7.5, 87.0, 0.0},
};
// Its wells on the Vireo4's 8 x 12 plate (a row is 12 wells): columns 1-3
// of rows A-D.
const std::vector<int> kUsedWells = {0, 1, 2, 12, 13, 14, 24, 25, 26, 36, 37, 38};
// Rows E and F, with FAM and VIC.
const std::vector<int> kVicWells = {48, 49, 50, 60, 61, 62};
constexpr double kAmplitudeVolts = 3.0;

class EndToEndRun : public kvruntest::SimulatedBench {
protected:
    std::string plateModel() const override {
        return kvtest::readFile(std::string(KV_SOURCE_DIR) + "/sim/scanboard/plates/endtoend.plate");
    }
    void configure(kvsim::RigConfig& c) const override {
        c.detector = "Vireo4";
        for (int row = 0; row < int(std::size(kRows)); ++row)
            if (kRows[row].quantity > 0) c.standards.push_back({row, kRows[row].quantity});
        // The melt of the rig's protocol ends below row D's Tm: the
        // protocol window carries it to 90 C.
        c.meltStart = 80.0;
        c.meltEnd = 84.0;
        c.meltStep = 1.0;
    }
    void registerWindows() {
        theSlotTable().reset();
        appPaths() = AppPaths{};
        shellHandOvers() = ShellHandOvers{};
        InstallLmWindows();
    }
    void unregisterWindows() {
        setPanelFactory({});
        for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis, ViewPlate, ViewProtocol, ViewStatus, ViewMaster})
            setViewFactory(kind, {});
        setEmptyViewFactory({});
        masterViewHooks() = MasterViewHooks{};
        runWatch() = nullptr;
        shellHandOvers() = ShellHandOvers{};
        mainCommandHooks() = MainCommandHooks{};
        theSlotTable().reset();
        appPaths() = AppPaths{};
    }
};

// The user picks the item `text` of a combo box.
void pick(QComboBox* combo, const std::string& text) {
    const int index = combo->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    combo->setCurrentIndex(index);
    combo->activated(index);
}

// The user types `text` into a cell of the plate window's well-set grid,
// in the row of the set `set`.
void editSetGrid(CFrmPlate* plate, const std::string& set, int column, const std::string& text) {
    const std::vector<SetRow>& rows = plate->m_plateModel.setRows;
    int row = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == set) row = int(i) + 1;
    ASSERT_GT(row, 0) << set;
    plate->controls()->grid(plateid::kSetGrid)->SetItemText(row, column, text);
    plate->OnWellSetEdited(row, column);
}

// The user's drag over `wells` on a result view's plate map.
void selectOnPlate(CFrmQuant* q, const std::vector<int>& wells, bool on) {
    for (int w : wells) {
        q->m_plate->Setselection(w, on);
        q->OnPlateWellSelectionChanged(w);
    }
    q->OnPlateSelectionDone();
}

// File > Print HTML Report... of the current result view, printed through
// the print form into `pdf`; `picture` is the report's picture beside its
// page. The PDF's bytes.
std::string printReport(CMainFrame& frame, kvui::FakeUi& ui, const std::string& app, const std::string& picture,
                        const std::string& pdf) {
    std::string written;
    bool printed = false;
    const std::string report = app + "/data/LM_HTML_REPORT/";
    reporttest::answerExport(ui, "", written);
    reporttest::answerPrintForm(ui, report + "index.html", report + picture, pdf, printed);
    EXPECT_TRUE(frame.commands().run(kPrintReport));
    EXPECT_TRUE(printed) << picture;
    EXPECT_NE(written.find("<html"), std::string::npos) << written.substr(0, 200);
    return std::filesystem::exists(pdf) ? kvtest::readFile(pdf) : std::string();
}

std::vector<std::string> messageTexts(kvui::FakeUi& ui) {
    std::vector<std::string> out;
    for (const kvui::Question& q : ui.questions()) out.push_back(q.text);
    return out;
}

TEST_F(EndToEndRun, FromTheSetUpWindowsThroughTheLiveViewsToTheAnalysedFile) {
    kvui::testing::offscreenApp();
    ASSERT_NO_FATAL_FAILURE(placeMostRecentMaster());
    // The Vireo4's four-channel calibrations of FAM and VIC are those of an
    // earlier installation: this one has none its new unit could load, so
    // the first start offers to look for previous settings.
    const std::string previous = file("previous LM");
    const std::string previousDyes = previous + "/instrument/vireo4/dyes";
    std::filesystem::create_directories(previousDyes);
    kvruntest::writeFamCalibration(*rig_, previousDyes, "runrig");
    kvruntest::writeDyeCalibration(*rig_, previousDyes, "runrig", "VIC");
    kvui::FakeSeams fake;
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    set.programs = kvui::systemPrograms();
    kvui::ScopedSeams use(set);
    registerWindows();
    // The user takes the offer and imports the calibrations found there.
    fake.ui->answerMessage(kvui::IDYES, "*scan for previous settings*");
    std::vector<std::string> found;
    fake.ui->answerDialog(
        kvui::IDOK,
        [&](void* d) {
            auto* dialog = dynamic_cast<DLGImportSetting*>(static_cast<QDialog*>(d));
            ASSERT_NE(dialog, nullptr);
            dialog->lookIn()->setText(QString::fromStdString(previous));
            auto* search = kvui::findControl<QPushButton>(dialog, importdlg::kSearch);
            auto* import = kvui::findControl<QPushButton>(dialog, importdlg::kImport);
            search->click();
            ASSERT_TRUE(kvui::testing::waitFor(
                [&] { return !dialog->searching() && search->text() == "Search" && import->isEnabled(); }, 60000));
            for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i)
                found.push_back(dialog->list()->topLevelItem(i)->text(0).toStdString());
            ASSERT_EQ(found.size(), 1u);
            dialog->list()->setCurrentItem(dialog->list()->topLevelItem(0));
            import->click();
        },
        "Import Instrument Settings");
    const std::string dataFile = app + "/Users/Shared/Data/end to end.tad";
    // The separated FAM signal of a well is its volts times the length of
    // FAM's channel vector (the calibration is normalised to unit length):
    // A' = 3.0 x sqrt(1 + 0.35^2) = 3.178; sigma is the logistic curve.
    const double aPrime = kAmplitudeVolts * std::sqrt(1.0 + 0.35 * 0.35);
    const auto logistic = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
    {
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.show();
        auto* panel = dynamic_cast<CDlgSwitch*>(frame.panel());
        ASSERT_NE(panel, nullptr);
        auto* status = kvui::findControl<QLabel>(panel, kIdStatusValue);
        // The first start on the Vireo4: its unit folder is named after the
        // shuttle's serial ("PX004711"); the calibrations imported into it
        // went to the board in the second exchange (its list of them kept
        // in "savedhashes"), and the first start is over.
        const std::string firstStart = app + "/data/" + kvplat::kFirstStartMarker;
        ASSERT_TRUE(kvui::testing::waitFor(
            [&] { return status->text() == QStringLiteral("Ready") && std::filesystem::exists(firstStart); }, 120000))
            << status->text().toStdString();
        const std::vector<std::string> firstStartAsked = messageTexts(*fake.ui);
        ASSERT_EQ(firstStartAsked.size(), 2u);  // the offer and the import dialog
        EXPECT_EQ(firstStartAsked[0].rfind("Lumetra Monitor has determined that the attached instrument\nrequires dye", 0), 0u);
        EXPECT_EQ(found, std::vector<std::string>{"vireo4: " + previous + "/instrument/vireo4/"});
        EXPECT_EQ(units(), std::vector<std::string>{"PX004711"});
        const std::string unitDyes = family() + "/PX004711/dyes/";
        EXPECT_TRUE(std::filesystem::exists(unitDyes + "FAM_runrig"));
        EXPECT_TRUE(std::filesystem::exists(unitDyes + "VIC_runrig"));
        const std::string onBoard = kvtest::readFile(unitDyes + "savedhashes");
        EXPECT_NE(onBoard.find("FAM_runrig:"), std::string::npos) << onBoard;
        EXPECT_NE(onBoard.find("VIC_runrig:"), std::string::npos) << onBoard;

        // The protocol: the melting curve carried from 80-84 C to 80-90 C.
        // An end below the start is refused first; OK during an edit too.
        ASSERT_TRUE(frame.commands().run(kViewProtocol));
        auto* protocol = dynamic_cast<CFrmProtWindow*>(curSlot().protocolView);
        ASSERT_NE(protocol, nullptr);
        const int meltStep = 5;  // hot start, denature, anneal, read, goto, melt
        protocol->SelectStep(meltStep);
        protocol->EditSelectedStep();
        ASSERT_EQ(protocol->currentPane(), static_cast<QWidget*>(protocol->mcPane()));
        size_t asked = fake.ui->questions().size();
        protocol->mcPane()->SetStartTemp(90.0);
        protocol->mcPane()->SetEndTemp(80.0);
        protocol->ApplyMCStep();
        ASSERT_EQ(fake.ui->questions().size(), asked + 1);
        EXPECT_EQ(fake.ui->questions().back().text, "The start temp must be less than the end temp.");
        protocol->mcPane()->SetStartTemp(80.0);
        protocol->mcPane()->SetEndTemp(90.0);
        protocol->ApplyMCStep();
        EXPECT_EQ(fake.ui->questions().size(), asked + 1) << messageTexts(*fake.ui).back();
        protocol->InsertTempStep();
        protocol->AcceptProtocol();
        ASSERT_EQ(fake.ui->questions().size(), asked + 2);
        EXPECT_EQ(theSlotTable().currentViewKind, ViewProtocol) << "OK in the middle of an edit is refused";
        kvui::testing::grabPng(protocol->window(), "protocol");
        protocol->CancelStepEdit();
        protocol->AcceptProtocol();
        EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
        const std::string protocolText = curSlot().run.getProtocol()->toText();
        EXPECT_NE(protocolText.find("M0 80.0 90.0 1.0"), std::string::npos) << protocolText;

        // The plate: A1 made a blank breaks its set of replicates and OK is
        // refused; made a standard of 4000 copies again, OK stores the plate.
        ASSERT_TRUE(frame.commands().run(kViewPlate));
        auto* plate = dynamic_cast<CFrmPlate*>(curSlot().plateView);
        ASSERT_NE(plate, nullptr);
        kvui::testing::grabPng(&frame, "plate");
        asked = fake.ui->questions().size();
        plate->SetWellDyeContents(0, "FAM", DyeWell::Blank);
        EXPECT_FALSE(plate->AcceptPlate());
        ASSERT_EQ(fake.ui->questions().size(), asked + 1);
        EXPECT_EQ(fake.ui->questions().back().text.substr(0, 51), "The contents of one or more well sets is not consis");
        plate->SetWellDyeContents(0, "FAM", DyeWell::Standard);
        plate->SetWellDyeStandardAmount(0, "FAM", 4000.0);
        // VIC, the internal control, in rows E and F; row E the calibrator
        // with VIC its internal control, typed into the set grid.
        for (int w : kVicWells) plate->SetWellDyeContents(w, "VIC", DyeWell::Sample);
        editSetGrid(plate, "Row E", 2, "Calibrator");
        editSetGrid(plate, "Row E", 3, "VIC");
        EXPECT_TRUE(plate->AcceptPlate()) << messageTexts(*fake.ui).back();
        EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);

        // Run, into the chosen data file.
        fake.ui->answerFile(dataFile);
        panel->StartRun();
        ASSERT_EQ(curSlot().state, SlotWatching);
        auto reads = [] { return curSlot().run.getPlateReadCount(); };
        // The amplification graph of A1 grows between two read counts.
        ASSERT_TRUE(kvui::testing::waitFor([&] { return reads() >= 4; }, 120000));
        // The reads are the Vireo4's: 96 wells in four channels.
        const LumMonConfig::CPR* firstRead = curSlot().run.getRead(0);
        ASSERT_NE(firstRead, nullptr);
        EXPECT_EQ(firstRead->wells(), 96);
        EXPECT_EQ(firstRead->colours(), 4);
        ASSERT_TRUE(frame.commands().run(kViewQuant)) << "Quantitation is disabled after 4 reads";
        auto* quant = dynamic_cast<CFrmQuantView*>(curSlot().quantView);
        ASSERT_NE(quant, nullptr);
        CFrmQuant* q = quant->window();
        const std::string a1 = "0-0-0";  // the first read step, well A1, FAM
        // The user drags over the wells of rows A-D on the plate map.
        selectOnPlate(q, kUsedWells, true);
        ASSERT_TRUE(kvui::testing::waitFor([&] { return q->m_ampGraph->GetGraphSize(a1) >= 4; }, 60000));
        const int early = q->m_ampGraph->GetGraphSize(a1);
        kvui::testing::grabPng(&frame, "quantitation-reads-" + std::to_string(early));
        ASSERT_TRUE(kvui::testing::waitFor([&] { return q->m_ampGraph->GetGraphSize(a1) >= 10; }, 120000));
        const int later = q->m_ampGraph->GetGraphSize(a1);
        kvui::testing::grabPng(&frame, "quantitation-reads-" + std::to_string(later));
        // The curves carry the separated signal as it arrives: A1 at its
        // last read (cycle `later`, later - 1 cycles completed) has gained
        // A' (sigma(later - 1 - 6) - sigma(-6)) over its first read, 3.02 at
        // 10 reads; the view's default smoothing (4 reads) lowers the last
        // read of a rising curve a little.
        const double gained = aPrime * (logistic(later - 1 - 6.0) - logistic(-6.0));
        EXPECT_NEAR(q->m_algs.GetActiveSetWellRead(0, float(later - 1)), gained, 0.5);
        EXPECT_GT(later, early);
        // The melting-curve view fills during the melt.
        ASSERT_TRUE(kvui::testing::waitFor([&] { return HasMeltData(); }, 120000));
        ASSERT_TRUE(frame.commands().run(kViewMelt));
        auto* melt = dynamic_cast<CFrmMCView*>(curSlot().meltView);
        ASSERT_NE(melt, nullptr);
        CFrmMC* m = melt->window();
        ASSERT_TRUE(kvui::testing::waitFor([&] { return m->m_readCount >= 2; }, 120000));
        const int meltEarly = m->m_readCount;
        kvui::testing::grabPng(&frame, "melting-curve-reads-" + std::to_string(meltEarly));
        auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(kvui::testing::waitFor([&] { return !view->IsWatching(); }, 240000));
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        EXPECT_EQ(m->m_readCount, 11) << "80 to 90 C by 1 C";
        kvui::testing::grabPng(&frame, "melting-curve-live");

        ASSERT_TRUE(std::filesystem::exists(dataFile));

        // The data file opened through File > Open.
        fake.ui->answerFile(dataFile);
        ASSERT_TRUE(frame.commands().run(kOpenData));
        ASSERT_TRUE(frame.commands().run(kViewQuant));
        q = dynamic_cast<CFrmQuantView*>(curSlot().quantView)->window();
        // The user turns smoothing off (Smooth slider to its start), types a
        // threshold of 0.5 and picks Manual for VIC, then for FAM, and drags
        // over rows A-D (a change of dye clears the plate's selection).
        q->m_graphsPane->m_smoothSlider->triggerAction(QAbstractSlider::SliderToMinimum);
        for (const char* dye : {"VIC", "FAM"}) {
            pick(q->m_graphsPane->m_dyeCombo, dye);
            q->m_graphsPane->m_opts1->m_threshold->setText("0.5");
            q->m_graphsPane->m_opts1->m_manual->click();
        }
        selectOnPlate(q, kUsedWells, true);
        selectOnPlate(q, kVicWells, true);
        q->m_outputPane->m_showAll->click();
        ASSERT_EQ(q->m_appliedDyeOpts[0].thresholdMode, 1);
        EXPECT_FLOAT_EQ(q->m_appliedDyeOpts[0].threshold, 0.5f);
        // Edit > Copy > Quantity Calculations brings the tables up to date.
        ASSERT_TRUE(frame.commands().run(kCopyCalculations));
        const std::string calculations = kvui::clipboardText();
        EXPECT_EQ(calculations.substr(0, 15), "Well / Set\tDye\t");
        EXPECT_NE(calculations.find("\r\nA1\tFAM\t"), std::string::npos) << calculations.substr(0, 400);

        // C(t) by hand. Baseline-subtracted, A' / (1 + exp(-(c - mid))) crosses T at
        // c = mid - ln(A'/T - 1); c counts the cycles completed, and the
        // first read (cycle 1) comes before any: C(t) = c + 1. With T = 0.5:
        // C(t) = mid + 1 - ln(5.356) = mid - 0.678.
        const double threshold = 0.5;
        auto modelCt = [&](double mid) { return mid + 1.0 - std::log(aPrime / threshold - 1.0); };
        std::map<std::string, const QuantSetRow*> sets;
        for (const QuantSetRow& r : q->m_view.setRows()) sets[r.setName] = &r;
        for (const ModelRow& row : kRows) {
            SCOPED_TRACE(row.set);
            ASSERT_TRUE(sets.count(row.set));
            EXPECT_TRUE(sets[row.set]->ctValid);
            EXPECT_NEAR(sets[row.set]->ctAvg, modelCt(row.mid), 0.5);
        }
        // The standard line, log10 quantity over C(t): halving the copies
        // delays C(t) by one cycle, so the slope is -log10(2) = -0.30103
        // and the intercept log10(4000) + 0.30103 x C(t) of row A
        // = 3.60206 + 0.30103 x 5.322 = 5.204.
        const std::string equation = q->m_graphsPane->m_equation->text().toStdString();
        double slope = 0, intercept = 0;
        ASSERT_EQ(std::sscanf(equation.c_str(), " y = %lfx + %lf", &slope, &intercept), 2) << equation;
        EXPECT_NEAR(slope, -std::log10(2.0), 0.1) << equation;
        EXPECT_NEAR(intercept, std::log10(4000.0) + std::log10(2.0) * modelCt(6.0), 0.1) << equation;
        // Row D, half a cycle after row B: 2000 / 2^0.5 = 1414 copies.
        ASSERT_TRUE(sets.count("Row D"));
        EXPECT_NEAR(sets["Row D"]->quantityAvg, 2000.0 / std::sqrt(2.0), 150.0);
        kvui::testing::grabPng(&frame, "quantitation");

        EXPECT_EQ(printReport(frame, *fake.ui, app, "index_ctrlgraph.bmp", file("quantitation.pdf")).substr(0, 4),
                  "%PDF");
        // The copies of the quantitation view.
        ASSERT_TRUE(frame.commands().run(kCopyDataGraph));
        EXPECT_GT(fake.ui->image().width, 0);
        ASSERT_TRUE(frame.commands().run(kCopyStandardGraph));
        EXPECT_GT(fake.ui->image().height, 0);
        ASSERT_TRUE(frame.commands().run(kCopyPlate));
        EXPECT_GT(fake.ui->image().width, 0);

        // Row D taken off the plate selection; the melting-curve view takes
        // the selection over on the switch.
        selectOnPlate(q, {36, 37, 38}, false);
        ASSERT_TRUE(frame.commands().run(kViewMelt));
        m = dynamic_cast<CFrmMCView*>(curSlot().meltView)->window();
        PostRunWellSetInfo carried;
        curSlot().meltView->GetWellSetInfo(carried);
        std::vector<int> selected;
        for (size_t w = 0; w < carried.selectedWells.size(); ++w)
            if (carried.selectedWells[w]) selected.push_back(int(w));
        EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 12, 13, 14, 24, 25, 26, 48, 49, 50, 60, 61, 62}));
        // Tm: the plate model's melting temperatures.
        std::map<std::string, const MCSetRow*> melts;
        for (const MCSetRow& r : m->m_view.setRows()) melts[r.set] = &r;
        for (const ModelRow& row : kRows) {
            SCOPED_TRACE(row.set);
            ASSERT_TRUE(melts.count(row.set));
            EXPECT_NEAR(melts[row.set]->avgTm, row.tm, 0.5);
        }
        kvui::testing::grabPng(&frame, "melting-curve");
        ASSERT_TRUE(frame.commands().run(kCopyCalculations));
        EXPECT_NE(kvui::clipboardText(), calculations);
        ASSERT_TRUE(frame.commands().run(kCopyDataGraph));
        EXPECT_GT(fake.ui->image().width, 0);
        EXPECT_EQ(printReport(frame, *fake.ui, app, "index_graph.bmp", file("melting-curve.pdf")).substr(0, 4), "%PDF");
        ASSERT_TRUE(frame.commands().run(kViewAnalysis));
        // The analysis view takes it over in the wells it can select (the
        // two-dye scatter: those with FAM and VIC).
        PostRunWellSetInfo analysed;
        curSlot().analysisView->GetWellSetInfo(analysed);
        CFrmAnalysis* a = dynamic_cast<CFrmAnalysisView*>(curSlot().analysisView)->window();
        std::vector<int> analysedWells;
        for (size_t w = 0; w < analysed.selectedWells.size(); ++w)
            if (analysed.selectedWells[w]) analysedWells.push_back(int(w));
        EXPECT_EQ(analysedWells, kVicWells);
        kvui::testing::grabPng(&frame, "analysis");
        // Expression by delta-delta C(t) against the calibrator row E (VIC
        // its internal control), row F selected. At the threshold in force
        // (0.5 for both dyes) each dye's C(t) is its mid cycle plus a
        // constant of that dye (FAM: 1 - ln(A'/0.5 - 1), VIC the same with
        // its own A'), the constants cancel: ddC(t) = (6 - 6) - (7 - 6) = -1,
        // shown as log2 ratio +1.
        pick(a->m_pMain->m_analysisType, "Expression");
        pick(a->m_pMain->m_calibrator, "Row E");
        pick(a->m_pMain->m_exprMethod, "Delta Delta C(t)");
        for (size_t s = 0; s < a->m_display.sets.size(); ++s)
            if (a->m_display.sets[s].name == "Row F") a->OnSetRowClick(int(s) + 1, 1);
        a->UpdateAnalysis();
        const ExprSetBarRow* rowF = nullptr;
        for (const ExprSetBarRow& r : a->m_display.exprSets)
            if (r.setName == "Row F" && r.dyeName == "FAM") rowF = &r;
        ASSERT_NE(rowF, nullptr) << a->m_display.exprSets.size();
        EXPECT_NEAR(-rowF->log2Ratio, (6.0 - 6.0) - (7.0 - 6.0), 0.5);
        kvui::testing::grabPng(&frame, "analysis-expression");
        // Genotyping: the scatter of FAM's C(t) (x) against VIC's (y) holds
        // two clusters, row E at (7 - 0.678, 6 - 0.661) = (6.322, 5.339) and
        // row F at (5.322, 5.339) (VIC's A' = 3.0 x sqrt(0.3^2 + 1) = 3.1321,
        // 1 - ln(3.1321 / 0.5 - 1) = -0.661); a circle of radius 0.4 drawn
        // round each groups exactly its row.
        pick(a->m_pMain->m_analysisType, "Genotyping");
        ASSERT_NE(a->m_pGroupSet, nullptr);
        const double vicPrime = kAmplitudeVolts * std::sqrt(0.3 * 0.3 + 1.0);
        auto vicCt = [&](double mid) { return mid + 1.0 - std::log(vicPrime / threshold - 1.0); };
        const struct {
            const char* key;
            const char* name;
            double x, y;
            std::vector<int> wells;
        } clusters[] = {{"E", "Row E", modelCt(7.0), vicCt(6.0), {48, 49, 50}},
                        {"F", "Row F", modelCt(6.0), vicCt(6.0), {60, 61, 62}}};
        for (int c = 0; c < 2; ++c) {
            AnalysisGroup g;
            g.setKey(clusters[c].key);
            g.setName(clusters[c].name);
            g.setColorIndex(c);
            g.setFocus1X(float(clusters[c].x));
            g.setFocus1Y(float(clusters[c].y));
            g.setFocus2X(float(clusters[c].x));
            g.setFocus2Y(float(clusters[c].y));
            g.setSumDist(0.8f);
            a->m_pGroupSet->addGroup(0, g);
            a->m_pGroupSet->getPalette(0).addKey(clusters[c].key, c);
        }
        a->DrawGroupEllipses();
        ASSERT_EQ(a->m_pGroupSet->getGroupCount(0), 2);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(clusters[c].name);
            const std::string key = a->m_pGroupSet->getGroup(0, c).getKey();
            std::vector<int> enclosed;
            for (int w = 0; w < 96; ++w)
                for (int j = 0; j < a->m_pScatter->GetPlotPointNumEnclosures(std::to_string(w)); ++j)
                    if (a->m_pScatter->GetPlotPointEnclosure(std::to_string(w), j) == key) enclosed.push_back(w);
            EXPECT_EQ(enclosed, clusters[c].wells);
        }
        kvui::testing::grabPng(&frame, "analysis-genotyping");
        ASSERT_TRUE(frame.commands().run(kCopyAnalysisList));
        EXPECT_FALSE(kvui::clipboardText().empty());
        EXPECT_EQ(printReport(frame, *fake.ui, app, "index_files/graph.bmp", file("analysis.pdf")).substr(0, 4), "%PDF");

        // File > Export... of FAM in every well the view shows.
        const std::string csv = file("export.csv");
        fake.ui->answerFile(csv);
        fake.ui->answerDialog(
            kvui::DialogAccepted,
            [](void* d) {
                auto* dialog = static_cast<DialogExportData*>(static_cast<QDialog*>(d));
                dialog->show();  // the fake seams run the dialog unshown
                kvui::testing::grabPng(dialog, "export-csv");
                for (size_t r = 0; r < dialog->DyeRows().size(); ++r)
                    if (dialog->DyeRows()[r].name == "FAM" && !dialog->DyeRows()[r].selected) dialog->OnGridClick(int(r));
                for (int w : kUsedWells) dialog->m_exportPlate.Setselection(w, true);
                dialog->OnOK();
                dialog->hide();
            },
            "Export Data to CSV");
        ASSERT_TRUE(frame.commands().run(kExportCsv));
        ASSERT_TRUE(std::filesystem::exists(csv)) << [&] {
            std::string all;
            for (const kvui::Question& q : fake.ui->questions()) all += q.title + ": " + q.text + "\n";
            return all;
        }();
        const std::string exported = kvtest::readFile(csv);
        EXPECT_EQ(exported.substr(0, 10), "Filename: ") << exported.substr(0, 200);
        EXPECT_NE(exported.find("\nStep,Cycle,Dye,Temp.,A1,A2,A3,B1,B2,B3,C1,C2,C3,D1,D2,D3,"), std::string::npos);
        // A1 at cycle 6 (5 cycles completed), baseline (cycle 1) subtracted:
        // A' x (1 / (1 + e^1) - 1 / (1 + e^6)) = 3.178 x (0.26894 - 0.00247)
        // = 0.8469.
        const size_t at = exported.find("\n4, 6, FAM, ");
        ASSERT_NE(at, std::string::npos) << exported.substr(0, 400);
        double temp = 0, a1Value = 0;
        ASSERT_EQ(std::sscanf(exported.c_str() + at, "\n4, 6, FAM, %lf, %lf", &temp, &a1Value), 2);
        EXPECT_NEAR(a1Value, aPrime * (logistic(5.0 - 6.0) - logistic(0.0 - 6.0)), 0.002);
        frame.close();
    }
    unregisterWindows();
}

}  // namespace
