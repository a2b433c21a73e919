// A tour of LM's windows on a 1024 x 768 screen: an installation tree, the
// main frame with each view shown (before and after a data file with
// amplification and melting reads is loaded) and every dialog its menus and
// panes open, each walked by the layout walker (every control inside its
// parent and the window, every caption fitting its control) and grabbed to
// a PNG beside the test's log.
#include "analysis/CRun.h"
#include "analysis/tests/support/RunBuilders.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/DocumentMsgDlg.h"
#include "gui/kit/WizardSheet.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/run/DyeCalWizard.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunControl.h"
#include "gui/run/tests/DyeCalFixture.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/setup/DlgManagePRDyes.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/shell/HandOvers.h"
#include "gui/shell/LmWindows.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/runtests/LmProcessFixture.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"
#include "gui/shell/WorkFolders.h"
#include "ui/FakeSeams.h"
#include "ui/qt/CommandTable.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

using namespace mainid;
using kvui::testing::Allowance;

class MenuTour : public LmProcessFixture {};

// Runs the whole tour in one process: fake seams give a 1024 x 768 screen, the frame is made and
// shown, each stop is reached and walked in order, the grabbed picture names are compared with the
// tour's, and the shared factories and hooks are cleared at the end.
TEST_F(MenuTour, EveryViewAndDialogIsWholeAt1024x768) {
    kvui::testing::offscreenApp();
    kvui::FakeSeams fake;
    ASSERT_EQ(fake.screen->info.geometry.width, 1024);
    ASSERT_EQ(fake.screen->info.geometry.height, 768);
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    // The seam set stays installed until the test returns, so every window made below draws on the
    // fake screen and answers through the fake dialog seam.
    kvui::ScopedSeams use(set);
    // The shared tables and hooks are reset before the frame is made, so nothing left by an
    // earlier test in this process reaches the tour; the same ones are reset again at the end.
    theSlotTable().reset();
    appPaths() = AppPaths{};
    shellHandOvers() = ShellHandOvers{};
    InstallLmWindows();
    std::vector<std::string> pictures;
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.show();
    ASSERT_EQ(frame.width(), 1023);

    // A data file of a short run with amplification and melting reads.
    const std::string data = file("tour.tad");
    {
        // A 12-cycle synthetic run is built, saved as a data file and loaded later at the "status"
        // stop.
        kvrunkit::SyntheticRunSpec shape;
        shape.cycles = 12;
        kvrunkit::RunPlan plan(shape);
        plan.melt([](int32_t well, size_t dye) {
            kvrunkit::MeltPeak p;
            // Each well and dye gets its own melting peak, e.g. well 7, dye 1: 78 + 2 - 2 = 78.0;
            // well 4, dye 0: 82.0.
            p.tm = 78.0 + (well % 5) - 2.0 * double(dye);
            return p;
        }, 60.0f, 90.0f, 1.0f);
        CRun run;
        // Both calls report success with 0; a failure stops the test before any window is walked.
        ASSERT_EQ(plan.build(run), 0);
        ASSERT_EQ(kvrunkit::saveRun(run, data), 0);
    }
    // An instrument's folders for the dye calibration wizard.
    const std::string calibrationRoot = file("dyecal");
    // The folder must be new, so the calibration installation starts empty.
    ASSERT_EQ(::mkdir(calibrationRoot.c_str(), 0700), 0);
    dyecaltest::Installation calibration(calibrationRoot);

    // What the templates themselves draw cut, by the picture of the window:
    // controls too small for their own captions at the templates' units,
    // and controls placed past the part of their parent that shows.
    const std::map<std::string, std::vector<Allowance>> allowed = {
        {"quantitation",
         {{199, "", "the options pane (267 units wide) is placed in the graphs pane without resizing: the "
                    "left column shows, the right one lies past the pane's edge and is used only through code"}}},
        {"analysis-genotyping",
         {{1362, "Delete Selected Groups",
           "a push button of 64 x 30 units (96 px): its one-line caption is wider, in the templates' font too"}}},
    };

    // Walks and grabs a window.
    auto look = [&](QWidget* w, const std::string& name) {
        QApplication::processEvents();
        // Names with no entry get an empty list, so every control of those windows must fit.
        const auto a = allowed.find(name);
        kvui::testing::checkLayout(w, name, a == allowed.end() ? std::vector<Allowance>() : a->second);
        EXPECT_FALSE(kvui::testing::grabPng(w, name).empty()) << name;
        // Every walked window's name is kept and checked against the tour at the end.
        pictures.push_back(name);
    };
    // The next dialog of that title is shown, walked, grabbed and cancelled.
    auto dialog = [&](const std::string& name, const std::string& title, std::function<void(QDialog*)> more = {}) {
        // The answer is registered before the command that opens the dialog, because the dialog
        // runs modally inside that command. The callback runs after dialog() has returned, so it
        // captures name and more by copy; look outlives the tour and is captured by reference.
        fake.ui->answerDialog(
            kvui::IDCANCEL,
            [&look, name, more](void* p) {
                auto* d = static_cast<QDialog*>(p);
                d->show();
                look(d, name);
                if (more) more(d);
                d->hide();
            },
            title);
    };
    auto click = [&frame](int id) {
        auto* button = kvui::findControl<QAbstractButton>(&frame, id);
        // A missing or hidden button stops this stop instead of clicking something the user could
        // not reach.
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isVisible()) << id;
        button->click();
    };
    // A disabled command fails the check but lets the tour go on.
    auto command = [&frame](int id) { EXPECT_TRUE(frame.commands().run(id)) << id; };
    auto view = [&frame](int id, int32_t kind) {
        // Later stops rely on the view being current, so a disabled command or wrong kind stops
        // the stop.
        ASSERT_TRUE(frame.commands().run(id)) << "View command " << id << " is disabled";
        ASSERT_EQ(theSlotTable().currentViewKind, kind);
        EXPECT_TRUE(frame.menuBar()->isVisible());
    };
    // The tab of a view's tab control that shows this caption.
    auto tab = [&frame](const QString& caption) {
        // Only visible tab controls are searched, and the first tab with that caption is chosen.
        for (QTabWidget* t : frame.findChildren<QTabWidget*>())
            if (t->isVisible())
                for (int i = 0; i < t->count(); ++i)
                    if (t->tabText(i) == caption) {
                        t->setCurrentIndex(i);
                        return;
                    }
        ADD_FAILURE() << "no tab " << caption.toStdString();
    };
    auto analysisType = [&frame](int index) {
        auto* type = kvui::findControl<QComboBox>(&frame, 1560);
        ASSERT_NE(type, nullptr);
        // Changing the index alone does not emit activated, so the signal is emitted by hand to
        // run the view's handler for the new type.
        type->setCurrentIndex(index);
        type->activated(index);
    };
    // Returns the first visible push button with that caption, or null when none shows.
    auto visibleButton = [&frame](const QString& text) {
        for (QPushButton* b : frame.findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text) return b;
        return static_cast<QPushButton*>(nullptr);
    };

    // The tour, in order: each window's picture name and what brings it up;
    // the frame is walked after each step that opens no dialog.
    const struct Stop {
        const char* name;
        std::function<void()> reach;
        // True when the stop's own callback walks its window; for the others the loop walks the
        // frame after reach().
        bool dialog;
    } tour[] = {
        {"master", [] {}, false},
        {"manage-users", [&] { dialog("manage-users", "Manage Users"); click(1072); }, true},
        {"import-instrument", [&] {
             // The import command gets a fixed machine type and a scan that does nothing.
             mainCommandHooks().machineType = [] { return std::string("Lumetra2"); };
             mainCommandHooks().scanForInstruments = [] {};
             dialog("import-instrument", "Import Instrument Settings");
             command(kImportInstrument);
         }, true},
        {"protocol", [&] { view(kViewProtocol, ViewProtocol); }, false},
        {"protocol-options", [&] {
             dialog("protocol-options", "Lumetra Monitor - Protocol Options");
             QPushButton* modes = visibleButton("Edit...");
             ASSERT_NE(modes, nullptr);
             modes->click();
         }, true},
        {"plate", [&] { SwitchView(ViewMaster); view(kViewPlate, ViewPlate); }, false},
        {"manage-dyes", [&] { dialog("manage-dyes", "Manage Global Dyes"); command(kManageDyes); }, true},
        {"manage-plates", [&] { dialog("manage-plates", "Manage Global Plates"); command(kManagePlates); }, true},
        {"paste-from-excel", [&] {
             // The text holds a header row and one well row, tab-separated.
             fake.ui->setText("Well\tFAM\r\nA1\tSample\r\n");
             dialog("paste-from-excel", "*");
             command(kPasteFromExcel);
         }, true},
        {"quant-standards", [&] {
             dialog("quant-standards", "Specify Quantitation Standards", [&](QDialog* d) {
                 // Its "Manage..." opens the standards' units.
                 dialog("manage-standards", "Manage Standards");
                 // Registered inside the quant-standards callback and clicked there, so the
                 // manage-standards picture is taken while the standards dialog is still open.
                 for (QPushButton* b : d->findChildren<QPushButton*>())
                     if (b->text() == "Manage...") b->click();
             });
             click(1346);
         }, true},
        {"manage-standards", [] {}, true},
        {"manage-datafile-dyes", [&] {
             // The dialog is made directly and run modally, with its answer registered first.
             DlgManagePRDyes prDyes(&frame);
             dialog("manage-datafile-dyes", "Manage Datafile Dyes");
             prDyes.DoModal();
         }, true},
        {"status", [&] {
             SwitchView(ViewMaster);
             // From here on the views show the loaded run.
             ASSERT_TRUE(FTloadFileData(data, 0));
             view(kViewStatus, ViewStatus);
         }, false},
        {"status-fluorescence", [&] {
             // The cast checks that the status slot holds the status frame before its tab is
             // chosen.
             auto* status = dynamic_cast<CFrmStatus*>(curSlot().statusView);
             ASSERT_NE(status, nullptr);
             status->SelectTab(1);
         }, false},
        {"quantitation", [&] { view(kViewQuant, ViewQuant); }, false},
        {"well-groups", [&] {
             // The button is found before the dialog's answer is registered; null stops the stop.
             QPushButton* manage = visibleButton("Manage...");
             ASSERT_NE(manage, nullptr);
             dialog("well-groups", "Well Groups Manager");
             manage->click();
         }, true},
        {"quantitation-calculations", [&] { tab("Calculations"); }, false},
        {"print-html-report", [&] {
             dialog("print-html-report", "Print HTML Report");
             command(kPrintReport);
         }, true},
        {"export-csv", [&] { dialog("export-csv", "Export Data to CSV"); command(kExportCsv); }, true},
        {"melting-curve", [&] { view(kViewMelt, ViewMelt); }, false},
        {"melting-curve-calculations", [&] { tab("Calculations"); }, false},
        {"analysis-genotyping", [&] { view(kViewAnalysis, ViewAnalysis); analysisType(0); }, false},
        {"analysis-expression", [&] { analysisType(1); }, false},
        {"analysis-calculations", [&] { tab("Calculations"); }, false},
        {"master-with-data", [&] { view(kViewMaster, ViewMaster); }, false},
        {"about", [&] { dialog("about", "About Lumetra Monitor"); command(kAbout); }, true},
        {"filename-template", [&] {
             dialog("filename-template", "Choose File Name Format");
             command(kFilenamePreference);
         }, true},
        {"import-user", [&] { dialog("import-user", "Import User Settings"); command(kImportUser); }, true},
        {"error-log", [&] {
             // The error log viewer is not answered through the dialog seam, so it is fetched
             // after the command and walked directly.
             command(kErrorLog);
             CDocumentMsgDlg* viewer = logViewer(ErrorLogViewer);
             ASSERT_NE(viewer, nullptr);
             look(viewer, "error-log");
         }, true},
        {"dye-calibration", [&] {
             // Each page of the wizard as the sheet shows it, walked forward
             // over two acquisitions already read.
             const dyecaltest::Read read(2, std::vector<float>(96, 10.0f));
             // Data for the four acquisitions is written first, so the data pages have reads to
             // show.
             dyecaltest::writeCalData(calibration.calData(), {{"empty0:60:PR", read}, {"empty180:60:PR", read},
                                                              {"dye0:60:PR", read}, {"dye180:60:PR", read}});
             // No title is given, so this answers the next dialog, which the cast then checks is
             // the wizard.
             fake.ui->answerDialog(kvui::IDCANCEL, [&look](void* p) {
                 auto* sheet = dynamic_cast<CDyeCalWizard*>(static_cast<QDialog*>(p));
                 ASSERT_NE(sheet, nullptr);
                 sheet->show();
                 sheet->intro()->plateBox()->setEditText("KV Clear");
                 sheet->intro()->layoutBox()->setCurrentText("FULL");
                 sheet->intro()->dyeBox()->setEditText("FAM");
                 // Acquisitions on pages 1 and 3 are marked done, so Next can pass the acquisition
                 // pages.
                 sheet->Acquired(1, 1);
                 sheet->Acquired(3, 1);
                 const WizardPage* pages[] = {sheet->intro(), sheet->daq(1), sheet->data(2),
                                              sheet->daq(3),  sheet->data(4), sheet->done()};
                 const char* const names[] = {"intro", "empty-plate", "empty-plate-data", "dye-plate", "dye-plate-data",
                                              "done"};
                 // Next is pressed before every page but the first; each time the active page must
                 // be the expected one before it is walked.
                 for (int i = 0; i < 6; ++i) {
                     if (i > 0) sheet->PressNext();
                     ASSERT_EQ(sheet->GetActivePage(), pages[i]) << names[i];
                     look(sheet, std::string("dye-calibration-") + names[i]);
                 }
                 sheet->hide();
             });
             RunDyeCalibrationWizard(&frame, calibration.context());
         }, true},
    };

    for (const Stop& s : tour) {
        SCOPED_TRACE(s.name);
        s.reach();
        // Stops that open no dialog change the frame, so the frame itself is walked and grabbed
        // under the stop's name.
        if (!s.dialog) look(&frame, s.name);
    }
    frame.close();

    std::vector<std::string> expected;
    // "dye-calibration" grabs one picture per wizard page in place of its own name, so its six
    // page names are expected instead.
    for (const Stop& s : tour)
        if (std::string(s.name) != "dye-calibration") expected.push_back(s.name);
    for (const char* page : {"intro", "empty-plate", "empty-plate-data", "dye-plate", "dye-plate-data", "done"})
        expected.push_back(std::string("dye-calibration-") + page);
    // Both lists are sorted, so only which pictures were taken counts, not their order; a window
    // grabbed twice still shows as a mismatch.
    std::sort(pictures.begin(), pictures.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pictures, expected);

    // The factories, hooks and tables used by the frame and the tour are emptied, so later tests
    // in this process start without them.
    setPanelFactory({});
    for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis, ViewPlate, ViewProtocol, ViewStatus, ViewMaster})
        setViewFactory(kind, {});
    setEmptyViewFactory({});
    masterViewHooks() = MasterViewHooks{};
    shellHandOvers() = ShellHandOvers{};
    mainCommandHooks() = MainCommandHooks{};
    theSlotTable().reset();
    appPaths() = AppPaths{};
}
