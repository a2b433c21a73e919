// The main window offscreen: settings from "ruzuvira.cfg" and the registry,
// the Debug menu and the password, the Remote Command box, the start-up
// decision and the manual update driven through the controls.
#include "tools/dspflash/qt/MainForm.h"
#include "tools/dspflash/qt/AutoUpdateForms.h"
#include "tools/dspflash/qt/UpdateItemsForm.h"

#include "tools/dspflash/qt/tests/MainFormRig.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "ui/ScriptedSeams.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using dspflash::TMainForm;
using dspflash_test::FakeDetector;
using dspflash_test::FakeFlasher;

// Sends both events synchronously to the widget, so its Return handling has finished when this
// returns.
void pressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class MainFormTest : public dspflash_test::MainFormRig {
protected:
    // Looks up the advanced page's index in the page control and asks whether that tab is shown;
    // either control missing fails the test through child.
    static bool advancedVisible(TMainForm& f) {
        auto* pages = child<QTabWidget>(&f, "RUZUviraPageCtl");
        return pages->isTabVisible(pages->indexOf(child<QWidget>(&f, "tsAdvanced")));
    }
};

TEST_F(MainFormTest, StoredSettingsAndDebugMenu) {
    // The explicit length of 10 keeps the embedded zero bytes, which the string's const char*
    // constructor alone would stop at.
    ASSERT_TRUE(kvplat::saveFile(file("ruzuvira.cfg"), std::string("\x01\x00\x00\x00\x19\x00\x00\x00\x01\x00", 10)));
    kvplat::RegKey ui;
    ASSERT_TRUE(ui.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\UISettings"));
    // This flag is what the DebugSaveandRestoreDM action must show checked below.
    ui.writeBool("SaveAndRestoreDM", true);
    kvplat::RegKey k;
    ASSERT_TRUE(k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash"));
    k.writeDword("VersionNumber", 4);
    auto f = make();
    EXPECT_EQ(child<QComboBox>(f.get(), "TermCharCombo")->currentText().toStdString(), "CR \"\\r\"");
    EXPECT_EQ(child<QLineEdit>(f.get(), "PacketDelayEdit")->text().toStdString(), "25");
    EXPECT_TRUE(child<QCheckBox>(f.get(), "VerboseCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(f.get(), "ClearOutputCheck")->isChecked());
    EXPECT_TRUE(f->action("DebugSaveandRestoreDM")->isChecked());
    EXPECT_FALSE(f->debugMenu()->menuAction()->isVisible());
    EXPECT_FALSE(advancedVisible(*f));
    // Without the password the settings cannot be saved.
    EXPECT_FALSE(child<QPushButton>(f.get(), "btnSaveSettings")->isEnabled());

    // The right password in lower case unlocks, a wrong one locks again.
    fake.ui->answerDialog(QDialog::Accepted, [](void* d) {
        static_cast<QWidget*>(d)->findChild<QLineEdit*>("ebPassword")->setText("wqz");
    });
    f->SettingsEnhancedModeClick();
    EXPECT_TRUE(f->debugMenu()->menuAction()->isVisible());
    EXPECT_TRUE(advancedVisible(*f));
    fake.ui->answerDialog(QDialog::Accepted, [](void* d) {
        static_cast<QWidget*>(d)->findChild<QLineEdit*>("ebPassword")->setText("ABC");
    });
    f->SettingsEnhancedModeClick();
    EXPECT_FALSE(f->debugMenu()->menuAction()->isVisible());
    EXPECT_FALSE(advancedVisible(*f));
    // A wrong password also clears the check mark of the Enhanced Mode action.
    EXPECT_FALSE(f->action("SettingsEnhancedMode")->isChecked());

    // A Debug toggle writes its value.
    f->action("DebugSaveandRestoreDM")->trigger();
    // v starts true, so the false expected below can only come from readBool.
    bool v = true;
    EXPECT_TRUE(ui.readBool("SaveAndRestoreDM", v));
    EXPECT_FALSE(v);

    // The empty file's presence alone is enough: the new window g shows the Debug menu and
    // advanced tab with no password.
    kvplat::saveFile(file("ShowDebug.txt"), "");
    auto g = make();
    EXPECT_TRUE(g->debugMenu()->menuAction()->isVisible());
    EXPECT_TRUE(advancedVisible(*g));
}

TEST_F(MainFormTest, RemoteCommandSendsOnEnterAndSurvivesATimeOut) {
    kvplat::saveFile(file("ShowDebug.txt"), "");
    auto f = make();
    f->show();
    // Both reply lines appear, joined by a newline, in the reply box and in the status memo.
    det.ruReply = {"***:0000", "SN V4-0001"};
    auto* cmd = child<QLineEdit>(f.get(), "ebCommand");
    cmd->setText("ru");
    pressEnter(cmd);
    ASSERT_EQ(det.count("ru"), 1);
    EXPECT_EQ(child<QPlainTextEdit>(f.get(), "mRemoteCommandReply")->toPlainText().toStdString(),
              "***:0000\nSN V4-0001");
    EXPECT_EQ(child<QPlainTextEdit>(f.get(), "PrgStatMemo")->toPlainText().toStdString(), "***:0000\nSN V4-0001");
    // After a send the command box is cleared and the connection is not left open.
    EXPECT_TRUE(cmd->text().isEmpty());
    EXPECT_FALSE(det.opened);

    // The fake fails on "xx"; the form reports that in a message and stays usable instead of
    // passing the failure on.
    det.raiseOn = "xx";
    cmd->setText("xx");
    pressEnter(cmd);
    auto q = fake.ui->questions();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().text, "No reply from the instrument to xx");
    // Still usable.
    det.raiseOn.clear();
    cmd->setText("ve?");
    // The SendSerial button sends the command the same way Enter does.
    child<QPushButton>(f.get(), "SendSerial")->click();
    EXPECT_EQ(child<QPlainTextEdit>(f.get(), "mRemoteCommandReply")->toPlainText().toStdString(), "***:0000\nSN V4-0001");
}

TEST_F(MainFormTest, StartDecisionCustomerAndOneArgument) {
    // With this file present, a start without arguments shows the customer wizard; rejecting it
    // ends the program with code 0 and the main window never shows.
    kvplat::saveFile(file("StartInCustomerMode.txt"), "");
    auto f = make();
    int code = -1;
    fake.ui->answerDialog(QDialog::Rejected, {}, "*");
    f->AutoUpdateTimerTimer({}, [&](int c) { code = c; });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(f->isVisible());

    auto g = make();
    code = -1;
    // One argument is not an accepted count: quit is not called (code stays -1), the manual window
    // shows, and both a message and an error log line explain it.
    g->AutoUpdateTimerTimer({"KV,HARWICK_BM_USB,0"}, [&](int c) { code = c; });
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(g->isVisible());
    auto q = fake.ui->questions();
    EXPECT_EQ(q.back().text, "Invalid number of parameters supplied. Starting Real-Time System Updater in Manual mode.");
    std::string err;
    kvplat::readFileBounded(file("Logs/Error.log"), err);
    EXPECT_NE(err.find("Real-Time System DSP Updater --> Invalid Number/Type of Paramaters. Starting in Normal mode\r\n"),
              std::string::npos);
    // The install record is written when the window shows.
    kvplat::RegKey k;
    ASSERT_TRUE(k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash"));
    std::string type;
    EXPECT_TRUE(k.readString("APP_TYPE", type));
    EXPECT_EQ(type, "IU");
}

TEST_F(MainFormTest, UnattendedRunEndsWithCodeZero) {
    auto f = make();
    int code = -1;
    // A connection string, an image path and a third argument make an unattended run: one flash,
    // one save, a completion line in the update log, and quit with 0.
    f->AutoUpdateTimerTimer({"KV,HARWICK_BM_USB,0", dir() + "/C_13_00A.A00", "true"}, [&](int c) { code = c; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(flasher.runs, 1);
    EXPECT_EQ(det.count("saveDM"), 1);
    std::string log;
    kvplat::readFileBounded(file("Logs/UpdateLog.csv"), log);
    EXPECT_NE(log.find(",Update Complete.,\r\n"), std::string::npos);
}

TEST_F(MainFormTest, ManualUpdateThroughTheControls) {
    auto f = make();
    // No arguments and no customer-mode file leave the manual window in place.
    f->AutoUpdateTimerTimer({}, [](int) {});
    child<QLineEdit>(f.get(), "ImageFileNameEdit")->setText(QString::fromStdString(dir() + "/C_13_00A.A00"));
    child<QPushButton>(f.get(), "StartUpdateBtn")->click();
    EXPECT_EQ(flasher.runs, 1);
    EXPECT_EQ(fake.ui->questions().back().text, "Update Completed.");
    EXPECT_TRUE(child<QPushButton>(f.get(), "StartUpdateBtn")->isEnabled());
    EXPECT_EQ(child<QPlainTextEdit>(f.get(), "PrgStatMemo")->toPlainText().toStdString(), "Sent ru Reply --> \n***:0000");
    // A fixed size, so the picture and the layout check run on known geometry.
    f->resize(760, 480);
    EXPECT_FALSE(kvui::testing::grabPng(f.get(), "after-update").empty());
    kvui::testing::checkLayout(f.get(), "after-update");
}

}  // namespace

namespace {

TEST_F(MainFormTest, FindRunsTheDetectionDialog) {
    ASSERT_TRUE(kvplat::saveFile(file("SupportedInstruments.txt"), "KVX VIREO4=Vireo4\r\n"));
    // A stand-in unitscout beside dspflash writes two devices, one supported.
    ASSERT_TRUE(kvplat::saveFile(
        file("unitscout"),
        "#!/bin/sh\nprintf 'Device ID\\tType of Instrument\\tDevice Serial Number\\tSoftware Version\\tConnection "
        "String\\r\\nb0\\tKVX VIREO4\\tV4-1\\t12.01F\\tKV,HARWICK_BM_USB,0\\r\\nb1\\tOther\\tX\\t1\\tKV,X,1\\r\\n' > "
        "Findings.xls\n"));
    ::chmod(file("unitscout").c_str(), 0755);
    kvui::SeamSet set = fake.set();
    // Real programs, so the script written above actually runs and writes its findings file.
    set.programs = kvui::systemPrograms();
    // The stand-in's run is awaited on a real clock (a fake one would run
    // the bound out before the script has ended on a loaded machine).
    set.clock = kvui::systemClock();
    kvui::ScopedSeams real(set);
    auto f = make();
    // The serial number reply that ends up in the SystemSNL label.
    det.replies["s#?"] = "SN=V4-0001";
    fake.ui->answerDialog(QDialog::Accepted, [](void* p) {
        auto* d = static_cast<QWidget*>(p);
        d->findChild<QPushButton*>("btnDetectInstruments")->click();
        auto* list = d->findChild<QListWidget*>("Vireo4ListBox");
        ASSERT_EQ(list->count(), 2);
        // Columns the file lacks read its first cell (here the device ID).
        EXPECT_EQ(list->item(1)->text().toStdString(), "KVX VIREO4,V4-1,12.01F OrbelSN --> b0");
        list->item(1)->setCheckState(Qt::Checked);
        d->findChild<QPushButton*>("btnOk")->click();
    });
    // The scripted answer above runs inside the modal detection dialog opened by this click.
    child<QPushButton>(f.get(), "btnEnumerate")->click();
    EXPECT_EQ(child<QLabel>(f.get(), "SystemSNL")->text().toStdString(), "V4-0001");
    EXPECT_EQ(det.count("saveSN"), 1);
    EXPECT_FALSE(det.opened);
    kvplat::RegKey k;
    // Accepting stores the checked device's connection string in the Communications key.
    ASSERT_TRUE(k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\Communications"));
    std::string cs;
    EXPECT_TRUE(k.readString("Vireo4ConnectionString", cs));
    EXPECT_EQ(cs, "KV,HARWICK_BM_USB,0");
}

}  // namespace

namespace {

TEST_F(MainFormTest, DebugEntries) {
    auto f = make();
    f->DebugShowUpdateItemsClick();
    QWidget* items = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "UpdateItemsForm") items = w;
    ASSERT_NE(items, nullptr);
    dspflash::TUpdateItemsForm& editor = f->updateItemsForm();
    // Setting the text fires cellChanged, so keyEdited checks each name; the two names differ and
    // both are kept.
    editor.insertRow();
    editor.list()->item(1, 0)->setText("KVX VIREO4");
    editor.insertRow();
    editor.list()->item(2, 0)->setText("Petilux Two");
    // Only the second row changes its type; the first keeps the first choice insertRow gave it.
    static_cast<QComboBox*>(editor.list()->cellWidget(2, 1))->setCurrentText("Petilux2");
    items->findChild<QPushButton*>("btnExitandSave")->click();
    std::string text;
    kvplat::readFileBounded(file("SupportedInstruments.txt"), text);
    // One name=type line per named row, in table order, each ending in CR LF.
    EXPECT_EQ(text, "KVX VIREO4=Vireo4\r\nPetilux Two=Petilux2\r\n");

    det.replies["ve?"] = "012.01F";
    f->DebugTestVersionCheckingClick();
    EXPECT_EQ(det.count("ve?"), 1);

    int code = -1;
    // Runs an unattended update: it opens the connection string, flashes once, saves once and
    // quits with 0.
    f->DebugTestAutoModeClick([&](int c) { code = c; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(flasher.runs, 1);
    EXPECT_GE(det.count("open KV, HARWICK_BM_USB, 0"), 1);
    EXPECT_EQ(det.count("saveDM"), 1);
}

}  // namespace

namespace {

// The wizard's buttons step by step: {Find, Browse, Start} enabled.
TEST_F(MainFormTest, CustomerWizardButtonStates) {
    auto f = make();
    // With a connection open, Find needs no dialog.
    det.opened = true;  // a connection is open: Find needs no dialog
    std::vector<std::array<bool, 3>> seen;
    kvplat::saveFile(file("T_02_00B.A00"), "x");
    kvplat::saveFile(file("C_13_00A.A00"), "x");
    // The two queued file answers are used in order by the two Browse clicks; the first file does
    // not fit the instrument.
    fake.ui->answerFile(dir() + "/T_02_00B.A00");  // does not fit a Vireo4
    fake.ui->answerFile(dir() + "/C_13_00A.A00");
    fake.ui->answerDialog(QDialog::Rejected, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        auto* find = d->findChild<QPushButton*>("btnEnumerate");
        auto* browse = d->findChild<QPushButton*>("BrowseImageFileBtn");
        auto* start = d->findChild<QPushButton*>("StartUpdateBtn");
        auto state = [&] { seen.push_back({find->isEnabled(), browse->isEnabled(), start->isEnabled()}); };
        state();
        find->click();
        state();
        det.opened = true;
        browse->click();
        state();
        det.opened = true;
        browse->click();
        state();
        start->click();
        state();
    });
    // The automatic update window shows the run in the wizard's place.
    bool progressShown = false;
    // Records, while the flash runs, whether the automatic update window is showing.
    flasher.during = [&] { progressShown = f->autoUpdateForm().isVisible(); };
    int code = -1;
    f->ShowCustomerWizard([&](int c) { code = c; });
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(f->autoUpdateForm().isVisible());
    // At the start only Find is enabled; after Find only Browse; after the file that does not fit,
    // Find and Browse; after the fitting file only Start; after the run, Find alone again.
    const std::vector<std::array<bool, 3>> want = {
        {true, false, false}, {false, true, false}, {true, true, false}, {false, false, true}, {true, false, false}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(flasher.runs, 1);
    // The wizard was closed without "Done", so quit was never called.
    EXPECT_EQ(code, -1);
    auto q = fake.ui->questions();
    bool warned = false;
    for (const auto& x : q)
        warned |= x.text.find("Update file selected --> ") == 0 &&
                  x.text.find(" is not for the instrument selected.") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace
