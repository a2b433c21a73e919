// Instrument detection with the real unitscout against two simulated scan
// boards (SIM-2) on the simulated USB bus: a Vireo4 board as device 0 and a
// Petilux board as device 1. unitscout runs as its own process on
// dspflash's settings lists; the user's three settings files come back
// byte for byte; only the supported instrument is listed; Id Instruments
// talks to the chosen board; OK opens it and stores its connection string
// and serial number.
#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/app/Detection.h"
#include "tools/dspflash/app/Enumerator.h"
#include "tools/dspflash/core/tests/ScriptedLink.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/ScriptedSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using namespace dspflash;

const char* const kUserFiles[3][2] = {
    {"RS232 Scan Settings.ini", "KV, SERIALM_9600_8N1\r\nuser's own\r\n"},
    {"USB Scan Settings.ini", "KV, TESSEL_USB\r\n"},
    {"Enumerator Settings.ini", "Enumerator Settings File\r\nUSB\r\nOTHER\r\n"},
};

class DetectionBoardTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        // unitscout is a window program: offscreen, and its questions answered.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // LeakSanitizer's exit scan of a program holding Qt and linkcore now
        // and then fails at exit (see the unitscout tests); the child's exit
        // must be its own.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) oldAsan = asan;
        hadAsan = std::getenv("ASAN_OPTIONS") != nullptr;
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
        ASSERT_TRUE(kvplat::saveFile(file("answers.txt"), ""));
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        kvui::SeamSet set = fake.set();
        set.programs = kvui::systemPrograms();
        set.clock = kvui::systemClock();
        scoped = std::make_unique<kvui::ScopedSeams>(set);
        ASSERT_EQ(::symlink(KV_UNITSCOUT_PATH, file("unitscout").c_str()), 0);
        ASSERT_EQ(::symlink(KV_LINKCORE_PATH, file("liblinkcore.so").c_str()), 0);
        for (int i = 0; i < 2; ++i) {
            boards[i] = std::make_unique<kvsim::ScanBoard>(i == 0 ? 0x4400 : 0x4200);
            targets[i].install(*boards[i]);
            auto id = targets[i].identity();
            id.serials[1] = i == 0 ? "V4-0001" : "P2-0002";
            targets[i].setIdentity(id);
            boards[i]->setIdentity(i == 0 ? "KVX VIREO4" : "PETILUX TWO");
            servers[i] = std::make_unique<kvsim::ScanBoardServer>(*boards[i]);
            ASSERT_EQ(servers[i]->startUsb(file("board" + std::to_string(i))), 0u);
        }
        for (const auto& f : kUserFiles) ASSERT_TRUE(kvplat::saveFile(file(f[0]), f[1]));
    }
    void TearDown() override {
        for (auto& s : servers) s.reset();
        for (auto& b : boards) b.reset();
        scoped.reset();
        unsetenv("KV_UI_SCRIPT");
        unsetenv("KV_APP_DIR");
        if (hadAsan) setenv("ASAN_OPTIONS", oldAsan.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
        TempDirTest::TearDown();
    }
    std::string read(const std::string& name) {
        std::string s;
        kvplat::readFileBounded(file(name), s);
        return s;
    }
    std::string oldAsan;
    bool hadAsan = false;
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
    std::unique_ptr<kvsim::ScanBoard> boards[2];
    kvsim::FlashTarget targets[2];
    std::unique_ptr<kvsim::ScanBoardServer> servers[2];
};

TEST_F(DetectionBoardTest, RealUnitscoutFindsTheSupportedBoard) {
    ASSERT_TRUE(kvplat::saveFile(file("SupportedInstruments.txt"), "KVX VIREO4=Vireo4\r\n"));
    LogUi ui;
    CoreDetectorSession session(ui, dir());
    Enumerator enumerator;
    InstrumentDetection dialog(session, enumerator);
    dialog.FormShow();
    dialog.Detect();
    EXPECT_EQ(enumerator.lastError(), "");
    for (const auto& f : kUserFiles) EXPECT_EQ(read(f[0]), f[1]) << f[0];
    // Both boards were found; only the supported one is listed.
    ASSERT_EQ(enumerator.DetectedCount, 2);
    ASSERT_EQ(dialog.items.size(), 1u);
    EXPECT_EQ(dialog.items[0].text.rfind("KVX VIREO4,", 0), 0u) << dialog.items[0].text;
    EXPECT_EQ(dialog.grid[0][0], "KV, HARWICK_BM_USB, 0");
    EXPECT_EQ(dialog.grid[0][1], "Vireo4");

    // Id Instruments lights the chosen board's lamp and puts it out again.
    dialog.items[0].checked = true;
    dialog.IdInstrument();
    dialog.IdInstrument();
    std::vector<std::string> lamp;
    for (const auto& c : boards[0]->commands())
        if (c == "fl50" || c == "fn" || c == "fb") lamp.push_back(c);
    EXPECT_EQ(lamp, (std::vector<std::string>{"fl50", "fn", "fb"}));
    for (const auto& c : boards[1]->commands()) EXPECT_TRUE(c != "fl50" && c != "fn" && c != "fb") << c;

    // OK opens the board and stores its connection string and serial number.
    ASSERT_TRUE(dialog.Ok());
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(dialog.SelectedInstrumentType, "Vireo4");
    EXPECT_EQ(dialog.systemSerialNumber, "V4-0001");
    kvplat::RegKey k;
    ASSERT_TRUE(k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\Communications"));
    std::string cs, sn;
    EXPECT_TRUE(k.readString("Vireo4ConnectionString", cs));
    EXPECT_TRUE(k.readString("Vireo4SerialNumber", sn));
    EXPECT_EQ(cs, "KV, HARWICK_BM_USB, 0");
    EXPECT_EQ(sn, "V4-0001");
    session.close();
}

}  // namespace
