// The unattended update through the program's own detector session and
// flasher against SIM-2: the identity saved over linkcore, the image
// programmed, the reboot that wipes the board, and the serial numbers sent
// back exactly as they were saved.
#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/app/CoreFlasher.h"
#include "tools/dspflash/app/tests/SimBoardRig.h"

#include "platform/AtomicSave.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace dspflash;

using dspflash_test::ScaledClock;

// Splits the file on CRLF and keeps only the lines that end in one, so "a\r\nb" gives {"a"}; at
// most 1 << 20 bytes are read, and a failed read counts as a test failure.
std::vector<std::string> fileLines(const std::string& path) {
    std::string text;
    EXPECT_TRUE(kvplat::readFileBounded(path, text, 1 << 20));
    std::vector<std::string> out;
    std::size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Each test gets its own temporary folder as the program's folder, fake seams on a scaled clock,
// and a simulated board served under "board0"; the board's target and command log come from
// SimBoardParts.
class CoreSessionBoardTest : public kvtest::TempDirTest, protected dspflash_test::SimBoardParts {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The session saves SN.txt, SystemInfo.txt and ModuleInfo.txt in this folder, which is
        // where the test later reads them.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fake.clock = std::make_shared<ScaledClock>();
        scoped = std::make_unique<kvui::ScopedSeams>(fake.set());
        // serveBoard answers 0 on success; any other value stops the test before it uses a board
        // that is not running.
        ASSERT_EQ(serveBoard(file("board0")), 0u);
    }
    // Undoes SetUp in reverse order, so the board stops while the seams it was served under are
    // still in place.
    void TearDown() override {
        stopBoard();
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
};

TEST_F(CoreSessionBoardTest, UnattendedUpdateFlashesAndPutsTheSerialNumbersBack) {
    kvsim::FlashTarget::Identity original = target.identity();
    // The four serial slots are restored with the prefixes a#, s#, m# and d#, in that order, as
    // checked below.
    const std::vector<std::string> serials = {"OR-1234", "V4-5678", "DM-9012", "DSP-3456"};
    for (std::size_t i = 0; i < 4; ++i) original.serials[i] = serials[i];
    original.systemInfo = "KV 4400 unit 17";
    target.setIdentity(original);
    // The version the target reports after it has been programmed; it is checked once the update
    // has run.
    target.setNextVersion("13.01B");
    const std::string image = file("C_13_01B.A00");
    // One section at 100 holding 00 01 02 03.
    ASSERT_TRUE(kvplat::saveFile(image, "\x02\n$A100,\n00 01 02 03\n\x03\n"));

    CoreFlasher flasher;
    flasher.settings.packetDelay = "0";
    flasher.settings.replyTimeout = std::chrono::seconds(20);
    flasher.settings.registryKey = "SOFTWARE\\Test\\dspflash";
    CoreDetectorSession session(flasher, dir());
    UpdateView view;
    Updater updater(session, flasher, view);
    updater.imageFile = image;
    updater.options.updateVireo4 = true;
    updater.options.saveAndRestoreDM = true;
    // The session reads the option and the image path through these lambdas, so it sees the
    // updater's values at the moment it asks.
    session.updateVireo4 = [&] { return updater.options.updateVireo4; };
    session.imageFile = [&] { return updater.imageFile; };

    // An empty answer means the unattended update ended without an error.
    EXPECT_EQ(updater.RunAutomaticUpdate("KV,HARWICK_BM_USB,0"), "");

    // The image's one section starts at 100 hex and holds four bytes, so they land at 0x100 to
    // 0x103.
    const std::map<uint32_t, uint8_t> flash = {{0x100, 0x00}, {0x101, 0x01}, {0x102, 0x02}, {0x103, 0x03}};
    EXPECT_EQ(target.flash(), flash);
    EXPECT_EQ(target.version(), "13.01B");
    // The reboot wipes the board's identity, so matching serials afterwards show that the saved
    // copy was sent back.
    EXPECT_GE(target.reboots(), 1);
    const kvsim::FlashTarget::Identity after = target.identity();
    EXPECT_EQ(std::vector<std::string>(after.serials, after.serials + 4), serials);
    EXPECT_EQ(after.systemInfo, original.systemInfo);
    EXPECT_FALSE(session.isOpen());

    // The board received the saved lines, in the order of the file.
    const std::vector<std::string> sn = fileLines(file("SN.txt"));
    // Four serial numbers followed by the system information line.
    ASSERT_EQ(sn.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sn.begin(), sn.begin() + 4), serials);
    EXPECT_EQ(sn[4], original.systemInfo);
    const std::vector<std::string> expected = {"a#:" + sn[0], "s#:" + sn[1], "m#:" + sn[2], "d#:" + sn[3],
                                               "si:" + sn[4]};
    const std::vector<std::string> all = board->commands();
    // std::search needs the five restore commands to be back to back and in the file's order.
    auto at = std::search(all.begin(), all.end(), expected.begin(), expected.end());
    EXPECT_NE(at, all.end());
    // Then the detection module was re-homed and the board started again.
    auto rehome = std::find(at, all.end(), "fw0d07");
    EXPECT_NE(rehome, all.end());
    // "in" must follow the re-home command.
    EXPECT_NE(std::find(rehome, all.end(), "in"), all.end());
    // The system and module files were written before the flash.
    EXPECT_FALSE(fileLines(file("SystemInfo.txt")).empty());
    EXPECT_FALSE(fileLines(file("ModuleInfo.txt")).empty());
}

}  // namespace
