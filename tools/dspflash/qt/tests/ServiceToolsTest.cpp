// The main window's service tools offscreen: the restore-items dialog that
// the restore-all shows, the single restores of the Tools menu, "Save
// Settings" and the Settings tab's way into the flash, and the automatic
// update window beside an unattended run.
#include "tools/dspflash/qt/AutoUpdateForms.h"
#include "tools/dspflash/qt/MainForm.h"
#include "tools/dspflash/qt/UpdateItemsForm.h"

#include "tools/dspflash/qt/tests/MainFormRig.h"

#include "platform/AtomicSave.h"
#include "ui/ScriptedSeams.h"
#include "ui/testing/Offscreen.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

using dspflash::TMainForm;
using dspflash_test::FakeDetector;
using dspflash_test::FakeFlasher;

class ServiceToolsTest : public dspflash_test::MainFormRig {
protected:
    // The check state and enabled state of the nine boxes, in the dialog's order.
    static std::string boxStates(QWidget* d) {
        std::string out;
        for (const auto& t : dspflash::RestoreItems::texts()) {
            auto* b = d->findChild<QCheckBox*>(t.name);
            out += b->isEnabled() ? (b->isChecked() ? 'X' : '-') : (b->isChecked() ? 'x' : '.');
        }
        return out;
    }
};

// Restore Vireo 4/Petilux 2 on a four-channel detector: the dialog starts
// with Stage checked and the Petilux boxes disabled; Module Records needs
// "Save and Restore DM Items"; the choice made decides what runs, and the
// next showing starts from it.
TEST_F(ServiceToolsTest, RestoreAllShowsTheItemsDialog) {
    auto f = make();
    f->action("DebugSaveandRestoreDM")->setChecked(false);
    std::string first;
    fake.ui->answerDialog(QDialog::Accepted, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        EXPECT_EQ(d->windowTitle().toStdString(), "Real-Time System Items to Restore");
        first = boxStates(d);
        d->findChild<QPushButton*>("btnVireo4SelectAll")->click();
        first += " " + boxStates(d);
        d->findChild<QPushButton*>("btnHarwickSelectAll")->click();  // disabled group: nothing
        first += " " + boxStates(d);
    });
    f->action("ToolsRestoreVireo4")->trigger();
    // Stage, Measurement, Temperature, Rehome, Module Records | Petilux four.
    EXPECT_EQ(first, "X---..... XXXX..... XXXX.....");
    EXPECT_EQ(det.calls, (std::vector<std::string>{"open stored", "restoreAll", "restoreSystem", "rehome", "in"}));
    EXPECT_FALSE(det.opened);

    // With DM items on, Module Records can be chosen; Deselect All clears all.
    det.calls.clear();
    f->action("DebugSaveandRestoreDM")->setChecked(true);
    std::string second;
    QImage picture;
    fake.ui->answerDialog(QDialog::Accepted, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        second = boxStates(d);
        d->findChild<QPushButton*>("btnVireo4DeselectAll")->click();
        d->findChild<QCheckBox*>("cbVireo4ModuleRecords")->click();
        second += " " + boxStates(d);
        d->resize(d->sizeHint());
        kvui::testing::grabPng(d, "dialog", &picture);
    });
    f->action("ToolsRestoreVireo4")->trigger();
    EXPECT_EQ(second, "XXXX-.... ----X....");
    EXPECT_EQ(det.calls, (std::vector<std::string>{"open stored", "restoreAll+DM", "restoreSystem", "restoreDM", "in"}));
    EXPECT_FALSE(picture.isNull());
}

// On a small detector the Vireo4 group is disabled and the restore-all
// unchecks "Save and Restore DM Items" for the rest of the run.
TEST_F(ServiceToolsTest, RestoreAllOnAPetilux) {
    auto f = make();
    det.replies["ec"] = "***:4200";
    f->action("DebugSaveandRestoreDM")->setChecked(true);
    std::string seen;
    fake.ui->answerDialog(QDialog::Accepted, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        seen = boxStates(d);
        d->findChild<QPushButton*>("btnHarwickSelectAll")->click();
        d->findChild<QPushButton*>("btnVireo4DeselectAll")->click();  // disabled group: nothing
        seen += " " + boxStates(d);
    });
    f->action("ToolsRestoreVireo4")->trigger();
    EXPECT_EQ(seen, "x....---- x....XXXX");
    EXPECT_FALSE(f->action("DebugSaveandRestoreDM")->isChecked());
    const auto& items = det.restoreItems();
    EXPECT_TRUE(items.harwickChannel1.checked);
    EXPECT_TRUE(items.vireo4Stage.checked);
}

// The single restores and the detection-module save, each with its own
// store command, and "Unable to open ..." when no instrument opens.
TEST_F(ServiceToolsTest, SingleRestoresOfTheToolsMenu) {
    auto f = make();
    f->action("ToolsRestoreSystemInfo")->trigger();
    f->action("RestoreDetectionModuleInfo1")->trigger();
    f->action("ToolsRestoreSerialNumbers")->trigger();
    EXPECT_EQ(det.calls, (std::vector<std::string>{"open stored", "restoreSystem+sc", "open stored", "restoreDM+mc",
                                                   "open stored", "restoreSN"}));
    EXPECT_FALSE(det.opened);
    EXPECT_TRUE(fake.ui->questions().empty());
    det.opens = false;
    f->action("ToolsRestoreSystemInfo")->trigger();
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Unable to open Communications  to the requested device");
    EXPECT_EQ(det.count("restoreSystem+sc"), 1);
}

// The saves of the Tools menu; "Save Vireo 4/Petilux 2 Info" saves the
// module information only with both "Save and Restore DM Items" and
// "Update Vireo4"; a failed save is reported.
TEST_F(ServiceToolsTest, SavesOfTheToolsMenu) {
    auto f = make();
    f->action("ToolsSaveSerialNumbers")->trigger();
    f->action("ToolsSaveSystemInfo")->trigger();
    f->action("ToolsSaveDetectionModuleInfo")->trigger();
    EXPECT_EQ(det.calls, (std::vector<std::string>{"open stored", "saveSN", "open stored", "saveSystem", "open stored",
                                                   "saveDM"}));
    EXPECT_FALSE(det.opened);
    const struct {
        bool dm, vireo4, module;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dm) + std::to_string(c.vireo4));
        det.calls.clear();
        f->action("DebugSaveandRestoreDM")->setChecked(c.dm);
        f->action("SettingsUpdateVireo4")->setChecked(c.vireo4);
        f->action("ToolsSaveVireo4HarwickInfo")->trigger();
        std::vector<std::string> want = {"open stored", "saveSN", "saveSystem"};
        if (c.module) want.push_back("saveDM");
        EXPECT_EQ(det.calls, want);
        EXPECT_FALSE(det.opened);
    }
    EXPECT_TRUE(fake.ui->questions().empty());
    det.systemSaveFails = true;
    f->action("ToolsSaveSystemInfo")->trigger();
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Saving the instrument's identity failed.");
}

// "Save Settings" (enabled in enhanced mode) keeps the Settings tab for the
// next start; the tab's values go into every flash.
TEST_F(ServiceToolsTest, SaveSettingsAndTheFlashOptions) {
    ASSERT_TRUE(kvplat::saveFile(file("ShowDebug.txt"), ""));
    auto f = make();
    auto* save = child<QPushButton>(f.get(), "btnSaveSettings");
    ASSERT_TRUE(save->isEnabled());
    child<QComboBox>(f.get(), "TermCharCombo")->setCurrentIndex(1);
    child<QLineEdit>(f.get(), "PacketDelayEdit")->setText("25");
    child<QCheckBox>(f.get(), "VerboseCheck")->setChecked(true);
    child<QCheckBox>(f.get(), "ClearOutputCheck")->setChecked(false);
    save->click();
    std::string bytes;
    ASSERT_TRUE(kvplat::readFileBounded(file("ruzuvira.cfg"), bytes));
    EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00\x19\x00\x00\x00\x01\x00\x00\x00", 12));

    auto g = make();
    EXPECT_EQ(child<QComboBox>(g.get(), "TermCharCombo")->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>(g.get(), "PacketDelayEdit")->text().toStdString(), "25");
    g->AutoUpdateTimerTimer({}, [](int) {});
    child<QLineEdit>(g.get(), "ImageFileNameEdit")->setText(QString::fromStdString(dir() + "/C_13_00A.A00"));
    child<QPushButton>(g.get(), "StartUpdateBtn")->click();
    ASSERT_EQ(flasher.runs, 1);
    EXPECT_EQ(flasher.options.packetDelay, "25");
    EXPECT_FALSE(flasher.options.crLf);
    EXPECT_TRUE(flasher.options.verbose);
    EXPECT_FALSE(flasher.options.clearOutput);
    EXPECT_EQ(flasher.options.startConnectionString, "");

    // A delay that is not a whole number is not saved.
    std::filesystem::remove(file("ruzuvira.cfg"));
    child<QLineEdit>(g.get(), "PacketDelayEdit")->setText("2.5");
    child<QPushButton>(g.get(), "btnSaveSettings")->click();
    EXPECT_FALSE(std::filesystem::exists(file("ruzuvira.cfg")));
    EXPECT_EQ(fake.ui->questions().back().text, "The packet delay must be a whole number of milliseconds.");
}

// The unattended run shows TAutoUpdate (on top) with the run's status and
// progress while the main window stays hidden; the flash gets the start's
// connection string. The window refuses to close while an update runs.
TEST_F(ServiceToolsTest, UnattendedRunShowsTheAutomaticUpdateWindow) {
    auto f = make();
    dspflash::TAutoUpdate& w = f->autoUpdateForm();
    EXPECT_FALSE(w.isVisible());
    int code = -1;
    f->AutoUpdateTimerTimer({"KV,HARWICK_BM_USB,0", dir() + "/C_13_00A.A00"}, [&](int c) { code = c; });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.windowTitle().toStdString(), "Real-Time System DSP Updater");
    EXPECT_EQ(w.size(), QSize(400, 169));
    EXPECT_EQ(w.statusText(), "Update Complete.");
    QProgressBar* bar = w.progressBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 11);
    EXPECT_EQ(bar->value(), 11);
    EXPECT_EQ(flasher.options.startConnectionString, "KV,HARWICK_BM_USB,0");
    // The full bar is drawn in the highlight colour (a greyed bar would hide
    // the progress), and the status text is black, not greyed.
    QImage shot;
    EXPECT_FALSE(kvui::testing::grabPng(&w, "after-update", &shot).empty());
    const QRect barArea(bar->mapTo(&w, QPoint(0, 0)), bar->size());
    EXPECT_GT(kvui::testing::countColour(shot, bar->palette().color(QPalette::Active, QPalette::Highlight), 40, barArea),
              barArea.width() * barArea.height() / 3);
    EXPECT_GT(kvui::testing::countColour(shot, Qt::black, 60, QRect(0, 149, 275, 20)), 10);

    f->updater().busy = true;
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    f->updater().busy = false;
    EXPECT_TRUE(w.close());
    // Showing it again starts with an empty status and the bar at 0.
    w.show();
    EXPECT_EQ(w.statusText(), "");
    EXPECT_EQ(bar->value(), 0);
}

// The supported-instruments editor: the file's rows, a name entered twice is
// refused, "Exit Disgarding Changes" keeps the edits for the detection until
// the next showing reloads the file.
TEST_F(ServiceToolsTest, UpdateItemsEditor) {
    ASSERT_TRUE(kvplat::saveFile(file("SupportedInstruments.txt"), "KVX VIREO4=Vireo4\r\nPetilux Two=Petilux2\r\n"));
    auto f = make();
    dspflash::TUpdateItemsForm& editor = f->updateItemsForm();
    f->DebugShowUpdateItemsClick();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.windowTitle().toStdString(), "Update Items Form");
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(editor.rows(), (Rows{{"KVX VIREO4", "Vireo4"}, {"Petilux Two", "Petilux2"}}));
    EXPECT_EQ(editor.list()->item(0, 0)->text().toStdString(), "Instrument Name");
    auto* pick = static_cast<QComboBox*>(editor.list()->cellWidget(1, 1));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->count(), 2);
    EXPECT_EQ(pick->itemText(0).toStdString(), "Vireo4");
    EXPECT_EQ(pick->itemText(1).toStdString(), "Petilux2");

    editor.insertRow();
    editor.list()->item(3, 0)->setText("kvx vireo4");  // already there
    EXPECT_EQ(fake.ui->questions().back().text, "Duplicate key: kvx vireo4");
    EXPECT_EQ(editor.list()->item(3, 0)->text().toStdString(), "");
    editor.list()->item(3, 0)->setText("QPX 9");
    editor.list()->setCurrentCell(1, 0);
    editor.deleteCurrentRow();
    EXPECT_EQ(editor.rows(), (Rows{{"Petilux Two", "Petilux2"}, {"QPX 9", "Vireo4"}}));
    editor.findChild<QPushButton*>("btnExit")->click();
    EXPECT_FALSE(editor.isVisible());
    // The file is untouched; the detection already filters by the edits.
    std::string text;
    kvplat::readFileBounded(file("SupportedInstruments.txt"), text);
    EXPECT_EQ(text, "KVX VIREO4=Vireo4\r\nPetilux Two=Petilux2\r\n");
    f->enumerator().DetectedCount = 2;
    f->enumerator().DetectedDevices[0].TypeOfInstrument = "KVX VIREO4";
    f->enumerator().DetectedDevices[1].TypeOfInstrument = " qpx 9 ";
    f->detection().FillInstrumentList();
    ASSERT_EQ(f->detection().items.size(), 1u);
    EXPECT_EQ(f->detection().items[0].text.rfind(" qpx 9 ,", 0), 0u) << f->detection().items[0].text;
    // The next showing reloads the file.
    f->DebugShowUpdateItemsClick();
    EXPECT_EQ(editor.rows(), (Rows{{"KVX VIREO4", "Vireo4"}, {"Petilux Two", "Petilux2"}}));
    editor.resize(645, 513);
    EXPECT_FALSE(kvui::testing::grabPng(&editor, "editor").empty());
}

// Help, About: the build's version, the system and its free memory, and the
// two links opened with the system's opener.
TEST_F(ServiceToolsTest, AboutBox) {
    auto f = make();
    std::string version, physical, virt, system;
    fake.ui->answerDialog(QDialog::Accepted, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        EXPECT_EQ(d->windowTitle().toStdString(), "Vireo4 DSP Updater");
        version = d->findChild<QLabel*>("Version")->text().toStdString();
        physical = d->findChild<QLabel*>("FreePhysical")->text().toStdString();
        virt = d->findChild<QLabel*>("FreeVirtual")->text().toStdString();
        system = d->findChild<QLabel*>("WindowsVersion")->text().toStdString();
        d->findChild<QPushButton*>("WebSite")->click();
        d->findChild<QPushButton*>("Email")->click();
    });
    f->action("HelpAbout")->trigger();
    EXPECT_EQ(version, std::string("Version ") + dspflash::kProgramVersion);
    // Digits in groups of three after the first, separated by commas.
    auto grouped = [](std::string n) {
        if (n.size() < 4 || n.substr(n.size() - 3) != " Kb") return false;
        n.resize(n.size() - 3);
        for (std::size_t i = 0; i < n.size(); ++i) {
            const bool comma = i + 4 <= n.size() && (n.size() - i) % 4 == 0;
            if (comma ? n[i] != ',' : !std::isdigit(static_cast<unsigned char>(n[i]))) return false;
        }
        return !n.empty() && n[0] != ',';
    };
    EXPECT_TRUE(grouped(physical.substr(std::string("Free physical memory: ").size()))) << physical;
    EXPECT_TRUE(grouped(virt.substr(std::string("Free Virtual memory: ").size()))) << virt;
    EXPECT_EQ(physical.rfind("Free physical memory: ", 0), 0u);
    EXPECT_EQ(virt.rfind("Free Virtual memory: ", 0), 0u);
    EXPECT_FALSE(system.empty());
    std::vector<std::string> starts;
    for (const auto& q : fake.ui->questions())
        if (q.kind == kvui::QuestionKind::Start) starts.push_back(q.text);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "xdg-open https://www.kvresearch.example");
    EXPECT_EQ(starts[1], "xdg-open mailto:support@kvresearch.example");
}

// Debug, "Test Cust Update Mode": the customer wizard; when it closes, the
// program ends.
TEST_F(ServiceToolsTest, DebugEntryShowsTheCustomerWizard) {
    auto f = make();
    f->show();
    std::string shown;
    fake.ui->answerDialog(QDialog::Rejected, [&](void* p) { shown = static_cast<QWidget*>(p)->objectName().toStdString(); });
    f->action("DebugTestCustUpdateMode")->trigger();
    EXPECT_EQ(shown, "CustomerUpdateForm");
    EXPECT_FALSE(f->isVisible());
}

// The detection dialog's menu: "Show Advanced Settings" opens the
// enumerator's window without waiting, and the lists edited there are what
// the next detection hands to unitscout; "Show Connection String" swaps the
// list for the grid of connection strings and types.
TEST_F(ServiceToolsTest, DetectionDialogMenuAndTheEnumeratorWindow) {
    ASSERT_TRUE(kvplat::saveFile(file("SupportedInstruments.txt"), "KVX VIREO4=Vireo4\r\n"));
    // A stand-in unitscout beside dspflash: keeps the USB list it was given
    // and finds one board.
    ASSERT_TRUE(kvplat::saveFile(
        file("unitscout"),
        "#!/bin/sh\ncp \"USB Scan Settings.ini\" seen.usb\nprintf 'Device ID\\tType of Instrument\\tDevice Serial "
        "Number\\tSoftware Version\\tConnection String\\r\\nb0\\tKVX VIREO4\\tV4-1\\t12.01F\\tKV,HARWICK_BM_USB,0\\r\\n' > "
        "Findings.xls\n"));
    ::chmod(file("unitscout").c_str(), 0755);
    kvui::SeamSet set = fake.set();
    set.programs = kvui::systemPrograms();
    set.clock = kvui::systemClock();
    kvui::ScopedSeams real(set);
    auto f = make();
    std::string usbSeen;
    bool gridShown = false, listHidden = false;
    std::string gridCell;
    fake.ui->answerDialog(QDialog::Rejected, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        d->findChild<QAction*>("ActionsShowAdvancedSettings")->trigger();
        QWidget* w = f->findChild<QWidget*>("Enumerator");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle().toStdString(), "Enumerator Calling Unit");
        auto* usb = w->findChild<QPlainTextEdit*>("USBScanSettings");
        EXPECT_EQ(usb->toPlainText().toStdString(), "KV, HARWICK_BM_USB\n");
        usb->setPlainText("KV, HARWICK_BM_USB\nKV, TESSEL_USB\n");
        d->findChild<QAction*>("ActionsDetectInstruments")->trigger();
        kvplat::readFileBounded(file("seen.usb"), usbSeen);
        d->findChild<QAction*>("ActionsShowConnectionString")->trigger();
        gridShown = !d->findChild<QTableWidget*>("sgVireo4CS")->isHidden();
        listHidden = d->findChild<QListWidget*>("Vireo4ListBox")->isHidden();
        gridCell = d->findChild<QTableWidget*>("sgVireo4CS")->item(0, 0)->text().toStdString();
    });
    f->findChild<QPushButton*>("btnEnumerate")->click();
    EXPECT_EQ(usbSeen, "KV, HARWICK_BM_USB\r\nKV, TESSEL_USB\r\n");
    EXPECT_EQ(f->enumerator().USBScanSettings, (std::vector<std::string>{"KV, HARWICK_BM_USB", "KV, TESSEL_USB"}));
    EXPECT_TRUE(gridShown);
    EXPECT_TRUE(listHidden);
    EXPECT_EQ(gridCell, "KV,HARWICK_BM_USB,0");
}

}  // namespace
