// The hand-off to unitscout with a stand-in program: the user's three
// settings files are the same after every run (a good scan, a failed start,
// a scan that dies, a scan that never ends), the scan sees dspflash's lists,
// and the findings are read by column name, at most 255 rows.
#include "tools/dspflash/app/Enumerator.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/ScriptedSeams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

using dspflash::Enumerator;

const char* const kFiles[3] = {"RS232 Scan Settings.ini", "USB Scan Settings.ini", "Enumerator Settings.ini"};

const char* const kEnumeratorHeader =
    "Device ID\tIdentification Reply\tType of Device\tType of Instrument\tDevice Serial Number\t"
    "Software Version\tOrbel Serial Number\tAssociated Device\tConnection String\tOrbel Type\tUNIT\tBAY\t"
    "Time Discovered";

// The scan's bound is taken on this clock: fake time, of which a twentieth
// really passes, so a stand-in that ends at once has real time to do so on
// a loaded machine while a hanging one still runs the bound out quickly.
class SlowFakeClock : public kvui::FakeClock {
public:
    void sleepMs(int64_t ms) override {
        kvui::FakeClock::sleepMs(ms);
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 50));
    }
};

class EnumeratorTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fake.clock = std::make_shared<SlowFakeClock>();
        kvui::SeamSet set = fake.set();
        set.programs = kvui::systemPrograms();
        scoped = std::make_unique<kvui::ScopedSeams>(set);
        // The user's own choices, byte for byte.
        user[0] = "KV, SERIALM_9600_8N1\r\n";
        user[1] = "KV, TESSEL_USB\r\nKV, HARWICK_BM_USB\r\n";
        user[2] = std::string("Enumerator Settings File\r\nMEDIA SEARCH TYPES:\r\nRS232\r\n\xE9\x00\r\n", 57);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(kvplat::saveFile(file(kFiles[i]), user[i]));
        e.ownFolder = dir() + "/";
        e.message = [this](const std::string& m) { messages.push_back(m); };
    }
    void TearDown() override {
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    // A stand-in unitscout: copies the settings files it finds to "seen.*",
    // then runs `body`.
    void stub(const std::string& body, const std::string& name = "unitscout") {
        std::string script = "#!/bin/sh\n[ \"$1\" = Scan ] || exit 3\n"
                             "cp \"RS232 Scan Settings.ini\" seen.rs232; cp \"USB Scan Settings.ini\" seen.usb;"
                             " cp \"Enumerator Settings.ini\" seen.enum\n" +
                             body + "\n";
        ASSERT_TRUE(kvplat::saveFile(file(name), script));
        ::chmod(file(name).c_str(), 0755);
    }
    void expectUserFiles() {
        for (int i = 0; i < 3; ++i) {
            std::string now;
            EXPECT_TRUE(kvplat::readFileBounded(file(kFiles[i]), now)) << kFiles[i];
            EXPECT_EQ(now, user[i]) << kFiles[i];
        }
    }
    std::string read(const std::string& name) {
        std::string s;
        kvplat::readFileBounded(file(name), s);
        return s;
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
    std::string user[3];
    Enumerator e;
    std::vector<std::string> messages;
};

TEST_F(EnumeratorTest, ScanSeesDspflashListsAndUserFilesComeBack) {
    ASSERT_TRUE(kvplat::saveFile(file("rows.txt"),
                                 std::string(kEnumeratorHeader) + "\r\n" +
                                     "SIM-2 Board\tKVX SCAN 2\tQPX-7350 \tVireo4\tV4-0001\t12.01F\tOR-12\t\t"
                                     "KV,HARWICK_BM_USB,0\tOrbel-B\t2\t3\t11:02:03\r\n"
                                     "skip\t\t\t\t\t\t\t\t\t\t0\t0\t\r\n"
                                     "b1\tr\tPetilux2\tPetilux\tP2-9\t1.0\t\t\tKV,HARWICK_BM_USB,1\t\t0\t0\tt\r\n"));
    stub("cp rows.txt Findings.xls");
    e.Enumerate();
    EXPECT_TRUE(e.lastError().empty()) << e.lastError();
    expectUserFiles();
    EXPECT_EQ(read("seen.rs232"), "");
    EXPECT_EQ(read("seen.usb"), "KV, HARWICK_BM_USB\r\n");
    EXPECT_EQ(read("seen.enum"),
              "Enumerator Settings File\r\nKV Research\r\n-------------------------\r\nMEDIA SEARCH TYPES:\r\n"
              "USB\r\n\r\n-------------------------\r\nINSTRUMENT TYPE SEARCHES:\r\nKV INSTRUMENTS\r\n");
    ASSERT_EQ(e.DetectedCount, 2);
    const auto& d = e.DetectedDevices[0];
    EXPECT_EQ(d.TypeOfDevice, "QPX-7350");
    EXPECT_EQ(d.TypeOfInstrument, "Vireo4");
    EXPECT_EQ(d.IdentificationReply, "KVX SCAN 2");
    EXPECT_EQ(d.DeviceSerialNumber, "V4-0001");
    EXPECT_EQ(d.SoftwareVersion, "12.01F");
    EXPECT_EQ(d.OrbelSerialNumber, "OR-12");
    EXPECT_EQ(d.ConnectionString, "KV,HARWICK_BM_USB,0");
    EXPECT_EQ(d.BranchLabel, "SIM-2 Board");
    EXPECT_EQ(d.OrbelType, "Orbel-B");
    EXPECT_EQ(d.TimeDiscovered, "11:02:03");
    // The file carries the unit under "BAY" and the bay under "UNIT".
    EXPECT_EQ(d.Unit, 3);
    EXPECT_EQ(d.Bay, 2);
    EXPECT_EQ(e.DetectedDevices[1].TypeOfDevice, "Petilux2");
    // The edited lists are what the next run uses.
    e.USBScanSettings = {"KV, TESSEL_USB"};
    e.Enumerate();
    EXPECT_EQ(read("seen.usb"), "KV, TESSEL_USB\r\n");
    expectUserFiles();
}

TEST_F(EnumeratorTest, FailedStartPutsFilesBackAndSaysSo) {
    stub("exit 0");
    kvui::SeamSet set = fake.set();  // the fake refuses the start
    fake.ui->failStart();
    kvui::ScopedSeams failing(set);
    e.Enumerate();
    expectUserFiles();
    EXPECT_EQ(e.DetectedCount, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "unitscout - Instrument Enumerator(local copy) Could not be launched.");
}

TEST_F(EnumeratorTest, ScanThatDiesOrHangsIsBoundedAndFilesComeBack) {
    stub("kill -9 $$");
    e.Enumerate();
    expectUserFiles();
    EXPECT_EQ(e.DetectedCount, 0);
    EXPECT_FALSE(e.lastError().empty());

    // The bound runs out quickly on the fake clock; the stand-in is ended.
    stub("touch started; exec sleep 600");
    e.scanTimeoutMs = 30000;
    e.Enumerate();
    expectUserFiles();
    EXPECT_EQ(e.DetectedCount, 0);
    EXPECT_EQ(e.lastError(), "unitscout did not finish its scan in time.");
    EXPECT_GE(fake.clock->monotonicMs(), 1000 + 30000);
}

TEST_F(EnumeratorTest, RegistryRecordFindsUnitscoutElsewhere) {
    const std::string other = dir() + "/elsewhere/";
    std::filesystem::create_directories(other);
    e.ownFolder = dir() + "/own/";
    std::filesystem::create_directories(e.ownFolder);
    EXPECT_FALSE(e.LaunchIEFromRegistery());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "unitscout not installed.  Scanning cannot be performed.");

    kvplat::RegKey k;
    ASSERT_TRUE(k.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\UNITSCOUT"));
    k.writeString("APP_TYPE", "IE");
    k.writeString("APP_PATH", other);
    // A name that is not a plain file name is not started.
    k.writeString("APP_NAME", "../unitscout");
    stub("cp rows.txt Findings.xls");
    EXPECT_FALSE(e.LaunchIEFromRegistery());
    EXPECT_EQ(messages.back(),
              "unitscout - Instrument Enumerator Listed in Registry Could not be launched!\n\rError Opening File: (" +
                  other + "../unitscout Scan)");

    k.writeString("APP_NAME", "unitscout");
    ASSERT_TRUE(kvplat::saveFile(other + "rows.txt", std::string(kEnumeratorHeader) + "\r\n"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kvplat::saveFile(other + kFiles[i], user[i]));
    std::filesystem::rename(file("unitscout"), other + "unitscout");
    e.Enumerate();  // no local copy: the registry's
    EXPECT_TRUE(e.lastError().empty()) << e.lastError();
    EXPECT_EQ(e.DetectedCount, 0);  // header only: nothing found
    for (int i = 0; i < 3; ++i) {
        std::string now;
        kvplat::readFileBounded(other + kFiles[i], now);
        EXPECT_EQ(now, user[i]);
    }
}

TEST_F(EnumeratorTest, FindingsStopAt255Rows) {
    std::string text = std::string(kEnumeratorHeader) + "\r\n";
    for (int i = 0; i < 300; ++i)
        text += "id\tr\tQPX-7350\tVireo4\tSN" + std::to_string(i) + "\t1\t\t\tKV,HARWICK_BM_USB," +
                std::to_string(i) + "\t\t0\t0\tt\r\n";
    ASSERT_TRUE(kvplat::saveFile(file("Findings.xls"), text));
    e.ReadFindingsFile(file("Findings.xls"));
    EXPECT_EQ(e.DetectedCount, 255);
    EXPECT_EQ(e.DetectedDevices[254].DeviceSerialNumber, "SN254");
    // A header-less file or a missing one reads nothing.
    e.ReadFindingsFile(file("none.xls"));
    EXPECT_EQ(e.DetectedCount, 0);
}

}  // namespace

namespace {

// Columns are taken by name; a name that no header cell contains reads the
// first cell, as in the enumerator's own reader.
TEST_F(EnumeratorTest, FindingsWithMissingColumnNamesReadTheFirstCell) {
    ASSERT_TRUE(kvplat::saveFile(file("Findings.xls"),
                                 "Type of Device\tConnection String\tBAY\r\n"
                                 "QPX-7350\tKV,HARWICK_BM_USB,0\t2\r\n"
                                 "\tKV,HARWICK_BM_USB,1\t3\r\n"));  // no type: skipped
    e.ReadFindingsFile(file("Findings.xls"));
    ASSERT_EQ(e.DetectedCount, 1);
    const auto& d = e.DetectedDevices[0];
    EXPECT_EQ(d.TypeOfDevice, "QPX-7350");
    EXPECT_EQ(d.ConnectionString, "KV,HARWICK_BM_USB,0");
    EXPECT_EQ(d.Unit, 2);  // "BAY" carries the unit
    EXPECT_EQ(d.BranchLabel, "QPX-7350");
    EXPECT_EQ(d.TypeOfInstrument, "QPX-7350");
    EXPECT_EQ(d.TimeDiscovered, "QPX-7350");
    EXPECT_EQ(d.Bay, 0);  // "UNIT" missing: the first cell, no number

    // Without a "Type of Device" column the first cell is the type.
    ASSERT_TRUE(kvplat::saveFile(file("notype.xls"), "A\tB\r\nvalue\tother\r\n"));
    e.ReadFindingsFile(file("notype.xls"));
    ASSERT_EQ(e.DetectedCount, 1);
    EXPECT_EQ(e.DetectedDevices[0].TypeOfDevice, "value");
}

}  // namespace
