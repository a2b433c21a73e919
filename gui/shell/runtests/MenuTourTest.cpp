// A picture tour of LM's windows through the main frame's menus: an
// installation tree with a loaded data file, each view reached through its
// View command and the windows of the menus through theirs, each grabbed to
// a PNG beside the test's log.
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/DocumentMsgDlg.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunControl.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/CFrmProtWindow.h"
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
#include "ui/testing/Offscreen.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

using namespace mainid;

class MenuTour : public LmProcessFixture {};

TEST_F(MenuTour, ViewsAndMenuWindows) {
    kvui::testing::offscreenApp();
    kvui::FakeSeams fake;
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    kvui::ScopedSeams use(set);
    theSlotTable().reset();
    appPaths() = AppPaths{};
    shellHandOvers() = ShellHandOvers{};
    InstallLmWindows();
    std::vector<std::string> pictures;
    {
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.show();
        // A data file of a three-cycle run.
        const std::string data = file("tour.tad");
        {
            kvrunkit::SyntheticRunSpec shape;
            shape.cycles = 3;
            CRun run;
            kvrunkit::SyntheticRun(shape).fill(run);
            run.rebuild();
            ASSERT_EQ(run.saveFile(data.c_str()), 0);
        }
        auto grab = [&](QWidget* w, const std::string& name) {
            const std::string png = kvui::testing::grabPng(w, name);
            EXPECT_FALSE(png.empty()) << name;
            pictures.push_back(name);
        };
        // The dialog of that title is grabbed and cancelled.
        auto dialogGrab = [&](const std::string& name, const std::string& title) {
            fake.ui->answerDialog(
                kvui::IDCANCEL, [&grab, name](void* dialog) { grab(static_cast<QDialog*>(dialog), name); }, title);
        };
        auto clickButton = [&frame](int id) {
            auto* button = kvui::findControl<QAbstractButton>(&frame, id);
            ASSERT_NE(button, nullptr) << id;
            button->click();
        };
        // The master view: the user manager (button 1072) and the instrument
        // settings import (a Lumetra2 named by the test: no instrument here).
        dialogGrab("manage-users", "Manage Users");
        clickButton(1072);
        mainCommandHooks().machineType = [] { return std::string("Lumetra2"); };
        mainCommandHooks().scanForInstruments = [] {};
        dialogGrab("import-instrument", "Import Instrument Settings");
        EXPECT_TRUE(frame.commands().run(kImportInstrument));
        // Before any data file: the protocol and plate windows of the master
        // view's set-up, and the Plate menu's windows.
        if (frame.commands().run(kViewProtocol)) {
            EXPECT_EQ(theSlotTable().currentViewKind, ViewProtocol);
            grab(&frame, "protocol");
            SwitchView(ViewMaster);  // the window's Cancel, without its question
        } else {
            ADD_FAILURE() << "Protocol is disabled";
        }
        if (frame.commands().run(kViewPlate)) {
            EXPECT_EQ(theSlotTable().currentViewKind, ViewPlate);
            grab(&frame, "plate");
            dialogGrab("manage-dyes", "Manage Global Dyes");
            EXPECT_TRUE(frame.commands().run(kManageDyes));
            dialogGrab("manage-plates", "Manage Global Plates");
            frame.commands().run(kManagePlates);
            fake.ui->setText("Well\tFAM\r\nA1\tSample\r\n");
            dialogGrab("paste-from-excel", "*");
            EXPECT_TRUE(frame.commands().run(kPasteFromExcel));
            dialogGrab("quant-standards", "Specify Quantitation Standards");
            clickButton(1346);
            SwitchView(ViewMaster);
        } else {
            ADD_FAILURE() << "Plate is disabled";
        }
        ASSERT_TRUE(FTloadFileData(data, 0));
        const struct {
            int id;
            int32_t view;
            const char* name;
        } views[] = {{kViewStatus, ViewStatus, "status"},
                     {kViewQuant, ViewQuant, "quantitation"},
                     {kViewAnalysis, ViewAnalysis, "analysis"},
                     {kViewMaster, ViewMaster, "master"}};
        // The synthetic run has no melting-curve reads: Melting Curve stays
        // disabled, as its toolbar button.
        EXPECT_FALSE(frame.commands().run(kViewMelt));
        for (const auto& v : views) {
            if (!frame.commands().run(v.id)) {
                ADD_FAILURE() << v.name << ": its View command is disabled";
                continue;
            }
            EXPECT_EQ(theSlotTable().currentViewKind, v.view) << v.name;
            grab(&frame, v.name);
            EXPECT_TRUE(frame.menuBar()->isVisible()) << v.name;
            if (auto* status = dynamic_cast<CFrmStatus*>(curSlot().statusView); status && v.view == ViewStatus) {
                status->SelectTab(1);  // the fluorescence pane
                EXPECT_EQ(status->currentTab(), 1);
                grab(&frame, "status-fluorescence");
                status->SelectTab(0);
            }
        }
        // The windows of the menus, modal ones grabbed where they open.
        const struct {
            int id;
            const char* name;
            const char* title;
        } dialogs[] = {{kAbout, "about", "About Lumetra Monitor"},
                       {kFilenamePreference, "filename-template", "Choose File Name Format"},
                       {kImportUser, "import-user", "Import User Settings"}};
        for (const auto& d : dialogs) {
            dialogGrab(d.name, d.title);
            EXPECT_TRUE(frame.commands().run(d.id)) << d.name;
        }
        ASSERT_TRUE(frame.commands().run(kViewQuant));
        // The quantitation view's "Manage..." reaches the well groups manager.
        for (QPushButton* b : frame.findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == "Manage...") {
                dialogGrab("well-groups", "Well Groups Manager");
                b->click();
                break;
            }
        dialogGrab("export-csv", "Export Data to CSV");
        EXPECT_TRUE(frame.commands().run(kExportCsv));
        EXPECT_TRUE(frame.commands().run(kErrorLog));
        if (CDocumentMsgDlg* viewer = logViewer(ErrorLogViewer)) grab(viewer, "error-log");
        frame.close();
    }
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, (std::vector<std::string>{"about", "analysis", "error-log", "export-csv", "filename-template",
                                                  "import-instrument", "import-user", "manage-dyes", "manage-plates",
                                                  "manage-users", "master", "paste-from-excel", "plate", "protocol",
                                                  "quant-standards", "quantitation", "status", "status-fluorescence",
                                                  "well-groups"}));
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
