// The detection dialog's work: only supported types are listed, the last
// checked item is the choice, OK stores both registry values, the identify
// button sends fl50 and fn, then fb.
#include "tools/dspflash/app/Detection.h"

#include "tools/dspflash/app/tests/FakeDetector.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace dspflash;

// The findings file's tab-separated column names; the enumerator reads its columns by these names.
const char* const kHeader =
    "Device ID\tIdentification Reply\tType of Device\tType of Instrument\tDevice Serial Number\t"
    "Software Version\tOrbel Serial Number\tAssociated Device\tConnection String\tOrbel Type\tUNIT\tBAY\t"
    "Time Discovered";

// One findings row: the type in column four and the serial in column five, an Orbel serial of
// "OR-" plus the serial, the connection string ending in `instance`, and UNIT and BAY both 0.
std::string row(const std::string& type, const std::string& sn, int instance) {
    return "id\tr\tQPX-7350\t" + type + "\t" + sn + "\t12.01F\tOR-" + sn + "\t\tKV,HARWICK_BM_USB," +
           std::to_string(instance) + "\t\t0\t0\tt\r\n";
}

class DetectionTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        scoped = std::make_unique<kvui::ScopedSeams>(fake.set());
        // The spaces around the first name and the lower-case "kvx vireo4" row that is still
        // listed show that names are matched without the spaces and without regard to case.
        ASSERT_TRUE(kvplat::saveFile(file("SupportedInstruments.txt"), " KVX VIREO4 =Vireo4\r\nPetilux Two=Petilux2\r\n"));
    }
    void TearDown() override {
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    void findings(const std::string& rows) {
        ASSERT_TRUE(kvplat::saveFile(file("Findings.xls"), std::string(kHeader) + "\r\n" + rows));
        enumerator.ReadFindingsFile(file("Findings.xls"));
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
    dspflash_test::FakeDetector det;
    Enumerator enumerator;
    // Members are built in the order they are declared, so det and enumerator exist before the
    // dialog takes them.
    InstrumentDetection dlg{det, enumerator};
};

TEST_F(DetectionTest, OnlySupportedTypesAndOkStoresTheChoice) {
    // "Orbel Cycler" is not in the supported list, so only two of the three rows become items.
    findings(row("kvx vireo4", "V4-1", 0) + row("Orbel Cycler", "C-9", 1) + row("Petilux Two", "P2-5", 2));
    dlg.FillInstrumentList();
    ASSERT_EQ(dlg.items.size(), 2u);
    EXPECT_EQ(dlg.items[0].text, "kvx vireo4,V4-1,12.01F OrbelSN --> OR-V4-1");
    // Grid row 1 belongs to the second listed item, with its connection string and the supported
    // type's short name.
    EXPECT_EQ(dlg.grid[1][0], "KV,HARWICK_BM_USB,2");
    EXPECT_EQ(dlg.grid[1][1], "Petilux2");

    // With nothing checked, OK only asks the user to choose and never calls the detector.
    EXPECT_FALSE(dlg.Ok());
    EXPECT_EQ(fake.ui->questions().back().text, "Please Select a Instrument to use.");
    EXPECT_TRUE(det.calls.empty());

    dlg.items[0].checked = dlg.items[1].checked = true;  // the lower one wins
    dlg.IdInstrument();
    EXPECT_EQ(dlg.idCaption, "Stop Id");
    dlg.IdInstrument();
    EXPECT_EQ(dlg.idCaption, "Id Instruments");
    // The first press sends fl50 and fn, the second sends fb, and all three go to the checked
    // item's connection.
    EXPECT_EQ(det.side, (std::vector<std::string>{"KV,HARWICK_BM_USB,2: fl50", "KV,HARWICK_BM_USB,2: fn",
                                                  "KV,HARWICK_BM_USB,2: fb"}));

    // The serial number is the part of the s#? reply after "SN=".
    det.replies["s#?"] = "SN=P2-0005";
    EXPECT_TRUE(dlg.Ok());
    EXPECT_EQ(dlg.SelectedInstrumentType, "Petilux2");
    EXPECT_EQ(dlg.SelectedConnectionString, "KV,HARWICK_BM_USB,2");
    EXPECT_EQ(dlg.systemSerialNumber, "P2-0005");
    EXPECT_TRUE(det.opened);
    kvplat::RegKey k;
    ASSERT_TRUE(k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\Communications"));
    std::string cs, sn;
    EXPECT_TRUE(k.readString("Vireo4ConnectionString", cs));
    EXPECT_TRUE(k.readString("Vireo4SerialNumber", sn));
    EXPECT_EQ(cs, "KV,HARWICK_BM_USB,2");
    EXPECT_EQ(sn, "P2-0005");
    // A successful OK empties the item list.
    EXPECT_TRUE(dlg.items.empty());

    // Cancel later keeps what OK stored.
    dlg.Cancel();
    // Cancel leaves the registry values that OK wrote.
    EXPECT_TRUE(k.readString("Vireo4ConnectionString", cs));
    EXPECT_EQ(cs, "KV,HARWICK_BM_USB,2");
}

TEST_F(DetectionTest, SixthDeviceHasNoGridRowAndIdWithoutChoiceFlipsOnly) {
    std::string rows;
    for (int i = 0; i < 6; ++i) rows += row("KVX VIREO4", "V4-" + std::to_string(i), i);
    findings(rows);
    dlg.FillInstrumentList();
    ASSERT_EQ(dlg.items.size(), 6u);
    // The grid's last row is index 4, so the sixth device has no row.
    EXPECT_EQ(dlg.grid[4][0], "KV,HARWICK_BM_USB,4");
    // With nothing checked, the caption changes but nothing is sent.
    dlg.IdInstrument();
    EXPECT_EQ(dlg.idCaption, "Stop Id");
    EXPECT_TRUE(det.side.empty());
    dlg.items[5].checked = true;
    EXPECT_TRUE(dlg.Ok());
    // The sixth item has no grid row, so the open gets an empty connection string and the type
    // stays empty.
    EXPECT_EQ(det.calls.front(), "open ");
    EXPECT_EQ(dlg.SelectedInstrumentType, "");
}

TEST_F(DetectionTest, NoSupportedListListsNothing) {
    // Without the supported list no type matches, so no item is listed.
    std::remove(file("SupportedInstruments.txt").c_str());
    findings(row("KVX VIREO4", "V4-1", 0));
    dlg.FillInstrumentList();
    EXPECT_TRUE(dlg.items.empty());
    const std::vector<std::pair<std::string, std::string>> rows = {{"KVX VIREO4", "Vireo4"}};
    ASSERT_TRUE(saveSupportedInstruments(file("SupportedInstruments.txt"), rows));
    std::string text;
    kvplat::readFileBounded(file("SupportedInstruments.txt"), text);
    // Each pair is saved as "name=type" followed by CRLF, and reading the file back gives the same
    // pairs.
    EXPECT_EQ(text, "KVX VIREO4=Vireo4\r\n");
    EXPECT_EQ(readSupportedInstruments(file("SupportedInstruments.txt")), rows);
}

}  // namespace
