// The findings file and the settings files, pinned by fixtures written by
// hand.
#include "tools/unitscout/core/tests/ScoutFixture.h"

#include "platform/Registry.h"

using namespace unitscout_test;
using unitscout::TMainScanner;

namespace {

// SaveFindingsFile writes these thirteen tab-separated column names, ended by CR LF, as the first
// line even when no device was found. Any change here must match both the byte-exact save test and
// the empty-scan test.
const std::string kHeader =
    "Device ID\tIdentification Reply\tType of Device\tType of Instrument\tDevice Serial Number\tSoftware "
    "Version\tOrbel Serial Number\tAssociated Device\tConnection String\tOrbel Type\tUNIT\tBAY\tTime Discovered\r\n";

// A cycler found in unit 2, bay 3: the "UNIT" column carries the bay, "BAY"
// the unit.
const std::string kUnit2Bay3Row =
    "HXC-510 [KV, TESSEL_USB, 0, UNIT#2,3] , Serial Number -> 4711-U2, Orbel -> N/A\t"
    "KV Research,HXC-510,4711-U2,1.2\tKV INSTRUMENTS\tHXC-510\t4711-U2\t1.2\tN/A\tUNKNOWN\t"
    "KV, TESSEL_USB, 0, UNIT#2,3\tN/A\t3\t2\t11/14/2023 10:13:20 PM\r\n";

// FormClose writes this 25-hyphen line between the sections of the enumerator settings file, the
// same line as in the default file.
const std::string kHyphens(25, '-');

// Adds nothing to ScoutTest; each test gets the fixture's fresh application folder through file().
class Files : public ScoutTest {};

}  // namespace

// One finding is saved, compared byte for byte, then loaded into a second scanner, so both the
// writer and the reader are pinned.
TEST_F(Files, FindingsWrittenByteExactAndReadBack) {
    TMainScanner s;
    // The connection string is passed without a unit suffix, yet the saved row and the restored
    // record carry ", UNIT#2,3", built from the unit 2 and bay 3 arguments.
    s.AddFindingToTree("KV INSTRUMENTS", "KV Research,HXC-510,4711-U2,1.2", "HXC-510", "N/A", "N/A", "4711-U2", "1.2",
                       "KV, TESSEL_USB, 0", 2, 3);
    // Device records are indexed from 1, so Devices[1] is the first entry and DeviceCount is also
    // the highest index used.
    ASSERT_EQ(s.DeviceCount, 1);
    // The save command stays disabled until a findings file has been written successfully.
    EXPECT_FALSE(s.SaveResultsFile.Enabled);
    ASSERT_TRUE(s.SaveFindingsFile(file("Findings.xls")));
    EXPECT_EQ(kvtest::readFile(file("Findings.xls")), kHeader + kUnit2Bay3Row);
    EXPECT_TRUE(s.SaveResultsFile.Enabled);

    TMainScanner r;
    // Loading reverses the column swap: the file holds UNIT=3 and BAY=2, and the record comes back
    // as Unit 2, Bay 3. The reader and the writer must change together.
    ASSERT_TRUE(r.LoadFindingsFile(file("Findings.xls")));
    ASSERT_EQ(r.DeviceCount, 1);
    EXPECT_EQ(r.Devices[1].Unit, 2);
    EXPECT_EQ(r.Devices[1].Bay, 3);
    EXPECT_EQ(r.Devices[1].ConnectionString, "KV, TESSEL_USB, 0, UNIT#2,3");
    EXPECT_EQ(r.Devices[1].BranchLabel, "HXC-510 [KV, TESSEL_USB, 0, UNIT#2,3] , Serial Number -> 4711-U2, Orbel -> N/A");
    // A single top-level node per type of device, with the device's branch label below it.
    ASSERT_EQ(r.Tree.size(), 1u);
    EXPECT_EQ(r.Tree[0].Text, "KV INSTRUMENTS");
    // A second restore adds nothing; with duplicates shown it does.
    ASSERT_TRUE(r.LoadFindingsFile(file("Findings.xls")));
    // With duplicates hidden, every row of the same file matches an existing entry, so the count
    // stays at 1.
    EXPECT_EQ(r.DeviceCount, 1);
    r.ShowDups.Checked = true;
    ASSERT_TRUE(r.LoadFindingsFile(file("Findings.xls")));
    EXPECT_EQ(r.DeviceCount, 2);
}

// With no devices, exactly the header is written: no blank row and no trailer.
TEST_F(Files, EmptyScanWritesTheHeaderAlone) {
    TMainScanner s;
    ASSERT_TRUE(s.SaveFindingsFile(file("Findings.xls")));
    EXPECT_EQ(kvtest::readFile(file("Findings.xls")), kHeader);
}

// Columns are looked up by their header names rather than their positions, so order and unknown
// columns do not matter.
TEST_F(Files, ShuffledColumnsAndAMissingTypeColumn) {
    // Columns in another order, no "Device ID", an extra column.
    kvtest::writeFile(file("shuffled.xls"),
                      "BAY\tConnection String\tExtra\tType of Instrument\tType of Device\tUNIT\tOrbel Serial Number\t"
                      "Device Serial Number\tOrbel Type\tSoftware Version\tIdentification Reply\r\n"
                      "1\tKV, SERIALM_9600_8N1, 3, UNIT#1,4\tx\tHXC-510\tKV INSTRUMENTS\t4\tORB00042\tK77\tRev2 Orbel "
                      "Type\t1.3\tKV Research,HXC-510,K77,1.3\r\n"
                      "0\tNI, GPIB, 2\tx\tX\t\t0\t\t\t\t\t\r\n");
    TMainScanner s;
    ASSERT_TRUE(s.LoadFindingsFile(file("shuffled.xls")));
    // The second data row has an empty "Type of Device" cell, so only the first row becomes a
    // device.
    ASSERT_EQ(s.DeviceCount, 1);  // the row without a type is skipped
    const unitscout::DeviceRecord& d = s.Devices[1];
    EXPECT_EQ(d.TypeOfDevice, "KV INSTRUMENTS");
    EXPECT_EQ(d.TypeOfInstrument, "HXC-510");
    EXPECT_EQ(d.DeviceSerialNumber, "K77");
    EXPECT_EQ(d.OrbelSerialNumber, "ORB00042");
    EXPECT_EQ(d.OrbelType, "Rev2 Orbel Type");
    EXPECT_EQ(d.SoftwareVersion, "1.3");
    // UNIT holds 4 and BAY holds 1 here, so the same swap gives Unit 1 and Bay 4.
    EXPECT_EQ(d.Unit, 1);
    EXPECT_EQ(d.Bay, 4);
    EXPECT_EQ(d.ConnectionString, "KV, SERIALM_9600_8N1, 3, UNIT#1,4");
    // With no "Associated Device" column, the field reads "UNKNOWN" rather than empty.
    EXPECT_EQ(d.AssociatedDevice, "UNKNOWN");

    // Without a "Type of Device" column every name reads column 1.
    kvtest::writeFile(file("notype.xls"), "A\tB\r\nvalue\tother\r\n");
    // The header line itself is not taken as a device; the single data row gives the single entry.
    TMainScanner t;
    ASSERT_TRUE(t.LoadFindingsFile(file("notype.xls")));
    EXPECT_EQ(t.DeviceCount, 1);
    EXPECT_EQ(t.Devices[1].TypeOfDevice, "value");
}

// No settings files exist yet, so LoadSettingsFiles writes all three defaults and then sets the
// options from what it wrote.
TEST_F(Files, FirstStartWritesTheDefaults) {
    TMainScanner s;
    s.LoadSettingsFiles();
    // The default enumerator file ends with an extra empty CR LF line, unlike the file FormClose
    // writes.
    EXPECT_EQ(kvtest::readFile(file("Enumerator Settings.ini")),
              "Enumerator Settings File\r\nKV Research\r\n-------------------------\r\nMEDIA SEARCH TYPES:\r\n"
              "RS232\r\nUSB\r\n-------------------------\r\nINSTRUMENT TYPE SEARCHES:\r\nKV INSTRUMENTS\r\n"
              "KV OPTICS\r\n\r\n");
    EXPECT_EQ(kvtest::readFile(file("RS232 Scan Settings.ini")),
              "NI, RS232, 1200, N, 8, 1\r\nNI, RS232, 2400, N, 8, 1\r\nKV, SERIALM_9600_8N1\r\n"
              "KV, SERIALM_57600_8N1\r\nKV, SERIALM_115200_8N1\r\n");
    EXPECT_EQ(kvtest::readFile(file("USB Scan Settings.ini")), "KV, TESSEL_USB\r\nKV, HARWICK_BM_USB\r\n");
    EXPECT_TRUE(s.RS232Media.Checked);
    EXPECT_TRUE(s.USBMedia.Checked);
    EXPECT_FALSE(s.GPIBMedia.Checked);
    EXPECT_TRUE(s.KVInstrument.Checked);
    EXPECT_TRUE(s.KVOpticalInstrument.Checked);
    EXPECT_FALSE(s.TesselSearch.Checked || s.MultibaySearch.Checked || s.OtherSearch.Checked ||
                 s.UnknownSearch.Checked || s.ShowDups.Checked || s.EnableLogger.Checked || s.FullSNQuery.Checked);
    // The default file has no "ENABLE LOGGING" line, so the global logging switch stays off.
    EXPECT_FALSE(unitscout::LoggingEnabled);
    // 2 x 33 USB and 5 x 10 serial lines.
    s.BuildScanList();
    // 116 = 2 × 33 + 5 × 10. Each USB line is expanded to instances 0 to 32 and each serial line
    // to 1 to 10, so index 65 is the last HARWICK line (33 + 32) and index 66 is the first serial
    // line, with instance 1.
    ASSERT_EQ(s.Settings.ScanList.size(), 116u);
    EXPECT_EQ(s.Settings.ScanList[0], "KV, TESSEL_USB, 0");
    EXPECT_EQ(s.Settings.ScanList[65], "KV, HARWICK_BM_USB, 32");
    EXPECT_EQ(s.Settings.ScanList[66], "NI, RS232, 1200, N, 8, 1, 1");
    EXPECT_EQ(s.Settings.ScanList.back(), "KV, SERIALM_115200_8N1, 10");
}

// The enumerator options match only exact, case-sensitive whole lines. Settings are read by
// LoadSettingsFiles and written back only by FormClose.
TEST_F(Files, OptionsReadAsWholeLinesAndWrittenInOrderOnClose) {
    kvtest::writeFile(file("Enumerator Settings.ini"),
                      "GPIB\r\ntessel search\r\nMULTIBAY SEARCH\r\n KV INSTRUMENTS\r\nFULL SERIAL NUMBER\r\n"
                      "ENABLE LOGGING\r\nOTHER SEARCH\r\n");
    kvtest::writeFile(file("RS232 Scan Settings.ini"), "KV, SERIALM_9600_8N1\r\n");
    kvtest::writeFile(file("USB Scan Settings.ini"), "KV, TESSEL_USB, 5\r\n");
    TMainScanner s;
    s.LoadSettingsFiles();
    // "GPIB" is present but "RS232" is not, so only the GPIB media box is checked. "USB" is absent
    // too, which is why the test checks it by hand below.
    EXPECT_TRUE(s.GPIBMedia.Checked);
    EXPECT_FALSE(s.RS232Media.Checked);
    EXPECT_FALSE(s.TesselSearch.Checked);    // lower case selects nothing
    EXPECT_FALSE(s.KVInstrument.Checked);    // a leading blank counts
    EXPECT_FALSE(s.MultibaySearch.Checked);  // unselected with the KV instrument search
    EXPECT_FALSE(s.OtherSearch.Checked);     // not in enhanced mode
    // "FULL SERIAL NUMBER" and "ENABLE LOGGING" are matched. The latter also turns on the global
    // LoggingEnabled, not only the box.
    EXPECT_TRUE(s.FullSNQuery.Checked);
    EXPECT_TRUE(s.EnableLogger.Checked);
    EXPECT_TRUE(unitscout::LoggingEnabled);
    // An instance already in the line stays in all 33 scan lines.
    s.USBMedia.Checked = true;
    s.GPIBMedia.Checked = false;
    s.BuildScanList();
    ASSERT_EQ(s.Settings.ScanList.size(), 33u);
    // The instance number is appended after the "5" already in the line, giving ", 5, 32" for the
    // last of 0 to 32.
    EXPECT_EQ(s.Settings.ScanList[32], "KV, TESSEL_USB, 5, 32");

    // Chained assignment checks three boxes at once before the settings are written.
    s.KVInstrument.Checked = s.TesselSearch.Checked = s.ShowDups.Checked = true;
    // FormClose rebuilds the enumerator file from the boxes in a fixed order: the media, then the
    // instrument searches, then the search options. The file has no trailing empty line.
    s.FormClose();
    EXPECT_EQ(kvtest::readFile(file("Enumerator Settings.ini")),
              "Enumerator Settings File\r\nKV Research\r\n" + kHyphens + "\r\nMEDIA SEARCH TYPES:\r\nUSB\r\n" + kHyphens +
                  "\r\nINSTRUMENT TYPE SEARCHES:\r\nKV INSTRUMENTS\r\nKV OPTICS\r\nTESSEL SEARCH\r\nSHOW "
                  "DUPLICATES\r\nENABLE LOGGING\r\nFULL SERIAL NUMBER\r\n");
    // The scan settings files are not written on close.
    EXPECT_EQ(kvtest::readFile(file("USB Scan Settings.ini")), "KV, TESSEL_USB, 5\r\n");
}

// Only the absent RS232 file is written with its defaults; files that exist are left byte for
// byte.
TEST_F(Files, RecoveryWritesOnlyTheMissingFiles) {
    const std::string usb = "KV, HARWICK_BM_USB\r\n";
    kvtest::writeFile(file("Enumerator Settings.ini"), "USB\r\n");
    kvtest::writeFile(file("USB Scan Settings.ini"), usb);
    TMainScanner s;
    s.LoadSettingsFiles();
    EXPECT_EQ(kvtest::readFile(file("USB Scan Settings.ini")), usb);
    // An enumerator file holding only "USB" is read as it is, not completed to the full default
    // layout.
    EXPECT_EQ(kvtest::readFile(file("Enumerator Settings.ini")), "USB\r\n");
    EXPECT_EQ(kvtest::readFile(file("RS232 Scan Settings.ini")),
              "NI, RS232, 1200, N, 8, 1\r\nNI, RS232, 2400, N, 8, 1\r\nKV, SERIALM_9600_8N1\r\n"
              "KV, SERIALM_57600_8N1\r\nKV, SERIALM_115200_8N1\r\n");
    // Lines are stored without their CR LF endings.
    EXPECT_EQ(s.Settings.USBSettings, std::vector<std::string>{"KV, HARWICK_BM_USB"});
    EXPECT_TRUE(s.USBMedia.Checked);
    // RS232 stays unchecked because the enumerator file has no RS232 line, even though the RS232
    // settings file was just created.
    EXPECT_FALSE(s.RS232Media.Checked);
}

// Enhanced mode is toggled by EnableEnhancedMode1Click. Each answerInput call supplies the reply
// to the password prompt that follows, and the mode is kept as an ENHANCEDMODE file in the
// application folder.
TEST_F(Files, EnhancedModeThroughThePasswordSetting) {
    TMainScanner s;
    s.LoadSettingsFiles();
    // A wrong password changes nothing.
    fake.ui->answerInput(true, "qx - tl");
    s.EnableEnhancedMode1Click();
    EXPECT_FALSE(unitscout::FileExists(file("ENHANCEDMODE")));
    EXPECT_EQ(s.EnableEnhancedMode1.Caption, "Enable &Enhanced Mode");
    EXPECT_FALSE(s.OtherSearch.Visible);
    // The default.
    fake.ui->answerInput(true, "QX - TL");
    s.EnableEnhancedMode1Click();
    EXPECT_TRUE(unitscout::FileExists(file("ENHANCEDMODE")));
    EXPECT_EQ(s.EnableEnhancedMode1.Caption, "Disable &Enhanced Mode");
    // Enhanced mode changes the media captions to name the settings file behind each option.
    EXPECT_EQ(s.RS232Media.Caption, "Connection Strings in &RS232 Scan Settings.ini");
    EXPECT_TRUE(s.OtherSearch.Visible && s.OtherSearch.Enabled && s.UnknownSearch.Visible && s.ShowDups.Visible &&
                s.ShowConn.Visible);
    // The connection-debug panel enlarges the form to 725; leaving enhanced mode below puts it
    // back to 565 and hides the extra options.
    s.ShowConnClick();
    EXPECT_EQ(s.Height, 725);
    EXPECT_EQ(s.ShowConn.Caption, "&Connection Debug Disable");
    // Off again.
    s.EnableEnhancedMode1Click();
    EXPECT_FALSE(unitscout::FileExists(file("ENHANCEDMODE")));
    EXPECT_EQ(s.Height, 565);
    EXPECT_FALSE(s.OtherSearch.Visible);
    // A password of the installation's own.
    kvplat::RegKey key;
    ASSERT_TRUE(key.create(kvplat::RegRoot::LocalMachine, unitscout::kInstallKey));
    ASSERT_TRUE(key.writeString(unitscout::kPasswordValue, "other"));
    fake.ui->answerInput(true, "QX - TL");
    s.EnableEnhancedMode1Click();
    EXPECT_FALSE(unitscout::FileExists(file("ENHANCEDMODE")));
    fake.ui->answerInput(true, "other");
    s.EnableEnhancedMode1Click();
    EXPECT_TRUE(unitscout::FileExists(file("ENHANCEDMODE")));
}
