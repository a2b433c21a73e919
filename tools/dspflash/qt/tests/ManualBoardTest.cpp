// The manual update through the main window, with the program's own detector
// session and flasher, against the simulated Vireo4 board (SIM-2): "Start
// Update" saves the identity, flashes, reboots the board (which comes back
// wiped), and the restore-all puts back what the user ticks in the
// restore-items dialog: serial numbers, system string, the parameter
// sections and the module records.
#include "tools/dspflash/qt/MainForm.h"

#include "tools/dspflash/app/tests/SimBoardRig.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "ui/testing/Offscreen.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace dspflash;

using dspflash_test::ScaledClock;

class ManualBoardTest : public kvui::testing::OffscreenTest, protected dspflash_test::SimBoardParts {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvui::SeamSet set = fake.set();
        set.clock = std::make_shared<ScaledClock>();
        scoped = std::make_unique<kvui::ScopedSeams>(set);
        ASSERT_EQ(serveBoard(file("board0")), 0u);
    }
    void TearDown() override {
        stopBoard();
        scoped.reset();
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
    std::unique_ptr<kvui::ScopedSeams> scoped;
};

TEST_F(ManualBoardTest, StartUpdateRestoresWhatTheDialogChooses) {
    kvsim::FlashTarget::Identity original = target.identity();
    const char* serials[4] = {"OR-1234", "V4-5678", "DM-9012", "DSP-3456"};
    for (int i = 0; i < 4; ++i) original.serials[i] = serials[i];
    original.systemInfo = "KV 4400 unit 17";
    for (std::size_t i = 0; i < original.parameters.size(); ++i) original.parameters[i] = 7 + static_cast<int>(i) * 3;
    original.moduleRecords = {{1, "00111 00222 25.00"}, {42, "00999 00888 24.50"}};
    target.setIdentity(original);
    target.setVersion("12.01F");
    target.setNextVersion("13.00A");
    const std::string image = file("C_13_00A.A00");
    ASSERT_TRUE(kvplat::saveFile(image, "\x02\n$A100,\n00 01 02 03\n\x03\n"));
    // The stored instrument: the board whose serial number the window shows.
    kvplat::RegKey k;
    ASSERT_TRUE(k.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\Communications"));
    k.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,0");
    k.writeString("Vireo4SerialNumber", "V4-5678");
    kvplat::RegKey top;
    ASSERT_TRUE(top.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash"));
    top.writeDword("VersionNumber", 4);  // else the start wipes the subkeys

    CoreFlasher flasher;
    flasher.settings.replyTimeout = std::chrono::seconds(20);
    CoreDetectorSession session(flasher, dir());
    TMainForm form(session, flasher);
    connectSession(session, flasher, form);
    form.AutoUpdateTimerTimer({}, [](int) {});
    form.action("DebugSaveandRestoreDM")->setChecked(true);
    ASSERT_TRUE(session.open("KV,HARWICK_BM_USB,0"));
    // Browse: the chosen image is checked and its statistics shown.
    fake.ui->answerFile(image);
    form.findChild<QPushButton*>("BrowseImageFileBtn")->click();
    EXPECT_EQ(form.findChild<QLineEdit*>("ImageFileNameEdit")->text().toStdString(), image);
    const std::string browsed = form.findChild<QPlainTextEdit*>("PrgStatMemo")->toPlainText().toStdString();
    EXPECT_NE(browsed.find("Programming Statistics for [" + image + "]"), std::string::npos) << browsed;
    EXPECT_NE(browsed.find("Data Byte Count:\t4 bytes (0K)"), std::string::npos) << browsed;
    EXPECT_NE(browsed.find("\tSection Found: 0x100"), std::string::npos) << browsed;

    // The user ticks everything in the restore-items dialog.
    std::string seen;
    fake.ui->answerDialog(QDialog::Accepted, [&](void* p) {
        auto* d = static_cast<QWidget*>(p);
        seen = d->objectName().toStdString();
        if (auto* all = d->findChild<QPushButton*>("btnVireo4SelectAll")) all->click();
    });
    form.findChild<QPushButton*>("StartUpdateBtn")->click();

    EXPECT_EQ(seen, "RestoreItems");
    // "Clear Output on new program": the flash began with a fresh memo.
    const std::string memo = form.findChild<QPlainTextEdit*>("PrgStatMemo")->toPlainText().toStdString();
    EXPECT_EQ(memo.rfind("Programming Statistics for [" + image + "]", 0), 0u) << memo;
    EXPECT_EQ(target.flash(), (std::map<uint32_t, uint8_t>{{0x100, 0}, {0x101, 1}, {0x102, 2}, {0x103, 3}}));
    EXPECT_EQ(target.version(), "13.00A");
    EXPECT_EQ(target.reboots(), 1);
    // The wiped board holds its identity again, parameters and module
    // records included.
    EXPECT_EQ(target.identity(), original);
    EXPECT_FALSE(session.isOpen());
    auto q = fake.ui->questions();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().text, "Update Completed.");
    // The window shows the identity the routines read and put back.
    EXPECT_EQ(form.findChild<QLabel*>("SystemSNL")->text().toStdString(), "V4-5678");
    EXPECT_EQ(form.findChild<QLabel*>("OrbelSerialNumberL")->text().toStdString(), "OR-1234");
    EXPECT_EQ(form.findChild<QLabel*>("Vireo4FirmwareRevOldL")->text().toStdString(), "12.01F");
    EXPECT_EQ(form.findChild<QLabel*>("FirmwareRevNewL")->text().toStdString(), "13_00A");
    std::string log;
    kvplat::readFileBounded(file("Logs/UpdateLog.csv"), log);
    EXPECT_NE(log.find(",V4-5678,OR-1234,DM-9012,DSP-3456,12.01F,13_00A,Update Complete.,\r\n"), std::string::npos)
        << log;
    form.resize(760, 480);
    EXPECT_FALSE(kvui::testing::grabPng(&form, "after-update").empty());
}

// Tools, "Restore System Info" without the dialog: the choices as they stand
// (at start only the stage parameters) decide which saved section goes back.
// The board's dump puts zp03..zp07 in the stage section: the save ends the
// measurement section at "//X axis params" and the stage section two lines
// before the temperature heading.
TEST_F(ManualBoardTest, RestoreSystemInfoReplaysTheChosenSection) {
    kvsim::FlashTarget::Identity original = target.identity();
    for (std::size_t i = 0; i < original.parameters.size(); ++i) original.parameters[i] = 7 + static_cast<int>(i) * 3;
    target.setIdentity(original);
    CoreFlasher flasher;
    CoreDetectorSession session(flasher, dir());
    TMainForm form(session, flasher);
    connectSession(session, flasher, form);
    ASSERT_TRUE(session.open("KV,HARWICK_BM_USB,0"));
    form.action("ToolsSaveSystemInfo")->trigger();
    EXPECT_FALSE(session.isOpen());
    // Factory defaults on the board.
    kvsim::FlashTarget::Identity wiped = original;
    wiped.parameters = target.factoryIdentity().parameters;
    target.setIdentity(wiped);

    ASSERT_TRUE(session.open("KV,HARWICK_BM_USB,0"));
    form.action("ToolsRestoreSystemInfo")->trigger();
    EXPECT_FALSE(session.isOpen());
    std::vector<int> want = wiped.parameters;
    for (std::size_t i = 3; i <= 7; ++i) want[i] = original.parameters[i];
    EXPECT_EQ(target.identity().parameters, want);
    // The single restore ends with its own store command.
    const std::vector<std::string> sent = board->commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "sc");
    EXPECT_TRUE(fake.ui->questions().empty());
}

}  // namespace
