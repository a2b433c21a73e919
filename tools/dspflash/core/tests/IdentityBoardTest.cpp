// A whole update cycle against SIM-2 started by the test: the identity
// saved through linkcore, the image programmed over the board's own USB
// device, the reboot that wipes the board, and the restore that sends
// exactly the saved lines and brings the board back.
#include "tools/dspflash/core/AutoUpdate.h"
#include "tools/dspflash/core/CommandExchange.h"
#include "tools/dspflash/core/FlashProgrammer.h"
#include "tools/dspflash/core/UsbLink.h"
#include "tools/dspflash/core/tests/ScriptedLink.h"

#include "platform/AtomicSave.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dspflash;

namespace {

std::vector<std::string> fileLines(const std::string& path) {
    std::string text;
    EXPECT_TRUE(kvplat::readFileBounded(path, text, 1 << 20));
    std::vector<std::string> out;
    size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class IdentityBoardTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        board_ = std::make_unique<kvsim::ScanBoard>(GetParam());
        board_->setTimeScale(0.02);  // the reboot takes 120 ms
        target_.install(*board_);
        server_ = std::make_unique<kvsim::ScanBoardServer>(*board_);
        ASSERT_EQ(server_->startUsb(file("board0")), 0u);
    }
    void TearDown() override {
        server_.reset();
        board_.reset();
        kvtest::TempDirTest::TearDown();
    }
    // Opens linkcore to the board, trying for a generous time while it reboots.
    bool open(CommandExchange& ex) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ex.handle() == 0 && std::chrono::steady_clock::now() < limit) {
            ex.setHandle(ex.OpenConnectionString("KV,HARWICK_BM_USB,0"));
            if (ex.handle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ex.handle() != 0;
    }
    std::unique_ptr<kvsim::ScanBoard> board_;
    kvsim::FlashTarget target_;
    std::unique_ptr<kvsim::ScanBoardServer> server_;
};

}  // namespace

TEST_P(IdentityBoardTest, SaveFlashRebootRestore) {
    const bool vireo4 = GetParam() == 0x4400;
    kvsim::FlashTarget::Identity original = target_.identity();
    for (size_t i = 0; i < original.parameters.size(); ++i) original.parameters[i] = 700 + 3 * static_cast<int>(i);
    original.moduleRecords[9] = "00900 00901 00902 00903 24.50";
    if (!vireo4) original.serials[2].clear();  // the small detector is not asked for a module number
    target_.setIdentity(original);
    target_.setNextVersion("13.01B");

    LogUi ui;
    CommandExchange ex(ui);
    AutoUpdate au(ex, ui, dir());
    au.settingsUpdateVireo4 = vireo4;
    au.debugSaveandRestoreDM = true;
    au.imageFileName = file("C_13_01B.A00");
    ASSERT_TRUE(open(ex));
    ASSERT_TRUE(au.SaveSerialNumbers());
    ASSERT_TRUE(au.SaveSystemInfo());
    ASSERT_TRUE(au.SaveModuleInfo());
    ex.setHandle(ex.CloseEDIHandle(ex.handle()));

    // The image over the board's own device.
    ASSERT_TRUE(kvplat::saveFile(au.imageFileName, "\x02\n$A100,\n00 01 02 03\n\x03\n"));
    UsbLink link(ui);
    FlashProgrammer programmer(link, ui);
    FlashSettings settings;
    settings.imageFile = au.imageFileName;
    settings.packetDelay = "0";
    settings.registryKey = "SOFTWARE\\Test\\dspflash";
    settings.replyTimeout = std::chrono::seconds(20);
    ASSERT_EQ(programmer.ProgramFlash(settings), "");

    // Reboot: the board answers, goes away and comes back wiped.
    ASSERT_TRUE(open(ex));
    std::vector<std::string> reply;
    EXPECT_FALSE(ex.QueryEDIList("ru", reply, 2).failed);
    ex.setHandle(ex.CloseEDIHandle(ex.handle()));
    ASSERT_TRUE(open(ex));
    EXPECT_NE(target_.identity(), original);
    EXPECT_EQ(ex.QueryEDI("ve?", 2, false, "").reply, "13.01B");

    // The restore sends exactly what was saved.
    const size_t before = board_->commands().size();
    au.restoreItems.EnableVireo4Items();
    if (vireo4) {
        au.restoreItems.btnVireo4SelectAllClick(true);
    } else {
        au.restoreItems.EnableHarwickItems();
        au.restoreItems.btnHarwickSelectAllClick();
    }
    ASSERT_TRUE(au.RestoreSerialNumbers(false));
    ASSERT_TRUE(au.RestoreSystemInfo(false));
    ASSERT_TRUE(au.RestoreModuleInfo(false));
    const std::vector<std::string> all = board_->commands();
    const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
    const std::vector<std::string> sn = fileLines(au.serialNumberFile());
    ASSERT_EQ(sn.size(), 5u);
    std::vector<std::string> expected = {"a#:" + sn[0], "s#:" + sn[1], "m#:" + sn[2], "d#:" + sn[3], "si:" + sn[4]};
    for (const auto& l : fileLines(au.systemInfoFile())) expected.push_back(l);
    for (const auto& l : fileLines(au.moduleInfoFile())) expected.push_back(l);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(target_.identity(), original);
    EXPECT_EQ(au.labels.firmwareRevNew, "13_01B");
    ex.setHandle(ex.CloseEDIHandle(ex.handle()));
}

INSTANTIATE_TEST_SUITE_P(BothDetectors, IdentityBoardTest, ::testing::Values(0x4400u, 0x4200u));
