// dspflash's registry values, "ruzuvira.cfg", its logs, the install record,
// the update log and the start-up decision.
#include "tools/dspflash/app/AppFiles.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace dspflash;

// 7 March 2005, 14:05:09 UTC (the fake clock keeps local time in UTC).
constexpr int64_t kMarch7 = 1110204309000LL;

// Points KV_APP_DIR at a fresh temporary folder, so the logs and files the code writes appear
// under dir(). The fake ui seams, whose clock stands at kMarch7, are installed for each test.
class AppFilesTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The third argument 1 overwrites any KV_APP_DIR value already set.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fake.clock->setWallMs(kMarch7);
        scoped = std::make_unique<kvui::ScopedSeams>(fake.set());
    }
    void TearDown() override {
        // The seams are removed before the environment variable, reversing SetUp's order.
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    // The trailing slash suits the functions that expect a folder ending in a separator.
    std::string folder() const { return dir() + "/"; }
    // Gives "" when the file cannot be read, so a missing file fails the comparison that follows.
    std::string read(const std::string& path) {
        std::string s;
        kvplat::readFileBounded(path, s);
        return s;
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
};


// The dspflash key that holds the settings, the version number and the install record.
const char* const kKey = "HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash";

// What a start finds under the key and what it leaves.
struct RegistryCase {
    const char* name;
    bool keyExists;
    int version;            // -1: no value; -2: a string value
    bool uiTrue;            // "UISettings" holds three true values before
    bool subkeysKept;       // "Communications" still there after
    bool expectTrue;        // the three values read true
};

// A key with a DWORD VersionNumber of 4 keeps its subkeys and its UI values. A different number,
// no number, or a string number wipes the subkeys, so the three values read false. Afterwards
// every existing key holds VersionNumber 4.
TEST_F(AppFilesTest, VersionNumberDecidesWhetherSubkeysAreWiped) {
    const RegistryCase cases[] = {
        {"no key", false, -1, false, false, false},
        {"version 4", true, 4, true, true, true},
        {"version 3", true, 3, true, false, false},
        {"no version", true, -1, true, false, false},
        {"version as text", true, -2, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no key, so nothing carries over from the case before.
        kvplat::regDeleteTree(kKey);
        if (c.keyExists) {
            kvplat::RegKey k;
            ASSERT_TRUE(k.create(kKey));
            k.writeString("APP_TYPE", "IU");
            if (c.version >= 0) k.writeDword("VersionNumber", static_cast<uint32_t>(c.version));
            // A string VersionNumber "4" must count as no version.
            if (c.version == -2) k.writeString("VersionNumber", "4");
            kvplat::RegKey com;
            ASSERT_TRUE(com.create(std::string(kKey) + "\\Communications"));
            com.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,3");
            if (c.uiTrue) {
                kvplat::RegKey ui;
                ASSERT_TRUE(ui.create(std::string(kKey) + "\\UISettings"));
                ui.writeBool("IgnoreVireo4Errors", true);
                ui.writeBool("WarningOnMissingDatabase", true);
                ui.writeBool("SaveAndRestoreDM", true);
            }
        }
        UiSettings s = loadRegistrySettings();
        EXPECT_EQ(s.ignoreVireo4Errors, c.expectTrue);
        EXPECT_EQ(s.warningOnMissingDatabase, c.expectTrue);
        EXPECT_EQ(s.saveAndRestoreDM, c.expectTrue);
        EXPECT_EQ(kvplat::regKeyExists(std::string(kKey) + "\\Communications"), c.subkeysKept);
        kvplat::RegKey k;
        ASSERT_TRUE(k.open(kKey));
        uint32_t v = 0;
        // A key first made by this start gets its version at the next one.
        EXPECT_EQ(k.readDword("VersionNumber", v), c.keyExists);
        if (c.keyExists) {
            EXPECT_EQ(v, 4u);
            std::string type;
            EXPECT_TRUE(k.readString("APP_TYPE", type));  // the key's own values stay
        }
        // UISettings exists after every start, even the "no key" one, with SaveAndRestoreDM stored
        // as a DWORD of 0 or 1. d starts at 7 so that an unread value would show.
        kvplat::RegKey ui;
        ASSERT_TRUE(ui.open(std::string(kKey) + "\\UISettings"));
        uint32_t d = 7;
        EXPECT_TRUE(ui.readDword("SaveAndRestoreDM", d));
        EXPECT_EQ(d, c.expectTrue ? 1u : 0u);
    }
}

// With the version at 4 nothing is wiped. A value that was never written reads false, and
// writeUiSetting's change is what the next load reads.
TEST_F(AppFilesTest, MissingUiValueReadsFalseAndTogglesWrite) {
    kvplat::RegKey ui;
    ASSERT_TRUE(ui.create(std::string(kKey) + "\\UISettings"));
    ui.writeBool("IgnoreVireo4Errors", true);
    // Opening the key succeeds because creating its UISettings subkey made the parent too.
    kvplat::RegKey k;
    ASSERT_TRUE(k.open(kKey));
    k.writeDword("VersionNumber", 4);
    UiSettings s = loadRegistrySettings();
    EXPECT_TRUE(s.ignoreVireo4Errors);
    EXPECT_FALSE(s.warningOnMissingDatabase);
    EXPECT_FALSE(s.saveAndRestoreDM);
    EXPECT_TRUE(writeUiSetting("SaveAndRestoreDM", true));
    EXPECT_TRUE(loadRegistrySettings().saveAndRestoreDM);
}

// Each case's bytes are saved and read back. readRuzuvira returns true for any file that exists,
// even a short or empty one, and the fields come out as the row lists.
TEST_F(AppFilesTest, RuzuviraIsTwelveLittleEndianBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t term, delay;
        bool verbose, clear;
    } cases[] = {
        {"whole", std::string("\x01\x00\x00\x00\x2c\x01\x00\x00\x01\x00\xAA\xBB", 12), 1, 300, true, false},
        {"negative index", std::string("\xff\xff\xff\xff\x0a\x00\x00\x00\x00\x05\x00\x00", 12), -1, 10, false, true},
        {"short: delay cut", std::string("\x00\x00\x00\x00\x10\x27", 6), 0, 10000, false, false},
        {"empty", std::string(), 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kvplat::saveFile(file("ruzuvira.cfg"), c.bytes));
        RuzuviraSettings s;
        ASSERT_TRUE(readRuzuvira(file("ruzuvira.cfg"), s));
        EXPECT_EQ(s.termCharIndex, c.term);
        EXPECT_EQ(s.packetDelay, c.delay);
        EXPECT_EQ(s.verbose, c.verbose);
        EXPECT_EQ(s.clearOutput, c.clear);
    }
    // A longer file: only the first 12 bytes count.
    ASSERT_TRUE(kvplat::saveFile(file("ruzuvira.cfg"), std::string("\x02\x00\x00\x00\x05\x00\x00\x00\x00\x01\x00\x00", 12) +
                                                           std::string(1000, '\x7f')));
    RuzuviraSettings s;
    ASSERT_TRUE(readRuzuvira(file("ruzuvira.cfg"), s));
    EXPECT_EQ(s.termCharIndex, 2);
    EXPECT_EQ(s.packetDelay, 5);
    // Once the file is removed, the reader reports false.
    std::filesystem::remove(file("ruzuvira.cfg"));
    EXPECT_FALSE(readRuzuvira(file("ruzuvira.cfg"), s));
}

// "Save Settings" writes the record the start reads: index, delay, the two
// check boxes as 0 or 1, two zero bytes.
TEST_F(AppFilesTest, RuzuviraIsSavedAsTwelveBytes) {
    RuzuviraSettings s;
    s.termCharIndex = 1;
    s.packetDelay = 300;
    s.verbose = true;
    s.clearOutput = false;
    ASSERT_TRUE(saveRuzuvira(file("ruzuvira.cfg"), s));
    std::string bytes;
    ASSERT_TRUE(kvplat::readFileBounded(file("ruzuvira.cfg"), bytes));
    EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00\x2c\x01\x00\x00\x01\x00\x00\x00", 12));
    // formatRuzuvira gives the bytes without writing a file. 0x01020304 has a different value in
    // each byte, so the expected string pins the byte order.
    s.termCharIndex = -1;
    s.packetDelay = 0x01020304;
    s.verbose = false;
    s.clearOutput = true;
    EXPECT_EQ(formatRuzuvira(s), std::string("\xff\xff\xff\xff\x04\x03\x02\x01\x00\x01\x00\x00", 12));
}

// Lines are written in text mode: each ends CR LF (0D 0A), and a line feed
// inside the text goes out as CR LF too.
TEST_F(AppFilesTest, AppendLogWritesTheTitledLineUntrimmed) {
    // The trailing space of the first text survives. Each kind gets its own file, and every line
    // starts with the fake clock's time as month/day/year with a 12-hour clock, then a tab and the
    // application title.
    AppendLog("Message", "Starting Update. ");
    AppendLog("Error", "Update file not selected.");
    AppendLog("Error", "two\nlines");
    EXPECT_EQ(read(file("Logs/Message.log")), "3/7/2005 2:05:09 PM\tReal-Time System DSP Updater --> Starting Update. \r\n");
    EXPECT_EQ(read(file("Logs/Error.log")),
              "3/7/2005 2:05:09 PM\tReal-Time System DSP Updater --> Update file not selected.\r\n"
              "3/7/2005 2:05:09 PM\tReal-Time System DSP Updater --> two\r\nlines\r\n");
}

// The header is written only by the call that creates the file. Each row starts with the two-digit
// date, keeps an empty field empty, and ends with a comma after the message.
TEST_F(AppFilesTest, UpdateLogHasItsHeaderOnceAndRowsWithTrailingComma) {
    UpdateRow row{"V4-0001", "OR-12", "", "DSP7", "12.01F", "13.00A"};
    ASSERT_TRUE(WriteUpdateLog(folder(), row, "Update Complete."));
    ASSERT_TRUE(WriteUpdateLog(folder(), row, "Update Attempted -- No reply"));
    EXPECT_EQ(read(file("Logs/UpdateLog.csv")),
              "Date, Vireo4  SN , Orbel  SN , DM  SN , DSP  SN , Old  Firmware , New  Firmware ,Message\r\n"
              "03/07/05,V4-0001,OR-12,,DSP7,12.01F,13.00A,Update Complete.,\r\n"
              "03/07/05,V4-0001,OR-12,,DSP7,12.01F,13.00A,Update Attempted -- No reply,\r\n");
}

// Under kvtest::CommaLocale the date keeps the fixed form: month/day/two-digit year, with slashes
// and zero padding.
TEST_F(AppFilesTest, UpdateLogDateIgnoresTheLocale) {
    kvtest::CommaLocale comma(dir());
    kvui::LocalTime t;
    t.year = 2005;
    t.month = 3;
    t.day = 7;
    EXPECT_EQ(updateLogDate(t), "03/07/05");
    t.year = 2010;
    t.month = 12;
    t.day = 31;
    EXPECT_EQ(updateLogDate(t), "12/31/10");
}

TEST_F(AppFilesTest, InstallRecordIsRewrittenAndKeepsOtherInstruments) {
    kvplat::RegKey sup;
    ASSERT_TRUE(sup.create(std::string(kKey) + "\\SUPPORTED INSTRUMENTS"));
    sup.writeBool("QPX-9000", true);
    kvplat::RegKey k;
    ASSERT_TRUE(k.open(kKey));
    k.writeString("VERSION", "0.1");
    ASSERT_TRUE(writeInstallRecord("/opt/kv/", "dspflash", "3.4"));
    ASSERT_TRUE(writeInstallRecord("/opt/kv/", "dspflash", "3.4"));
    std::vector<kvplat::RegValue> values;
    ASSERT_TRUE(k.values(values));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : values) got.emplace_back(v.name, v.data);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"VERSION", "3.4"},
        {"APP_TYPE", "IU"},
        {"APP_PATH", "/opt/kv/"},
        {"APP_NAME", "dspflash"},
        {"DESCRIPTION",
         "dspflash, Instrument Updater. This application provides the ablity to update a Real-Time System  over "
         "the USB line."}};
    EXPECT_EQ(got, want);
    bool b = false;
    EXPECT_TRUE(sup.readBool("QPX-7350", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(sup.readBool("QPX-9000", b));
}

// Two or more arguments start Auto whatever marker files exist; exactly one gives Normal with
// wrongArgumentCount set. With none, the debug marker gives Enhanced and the customer marker gives
// Customer, whose mode word stays "Normal". saveDM needs "TRUE" as the third argument; "yes" does
// not count.
TEST_F(AppFilesTest, StartDecisionTable) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool debugMarker, customerMarker;
        StartMode mode;
        const char* word;
        bool saveDM, warned;
    } cases[] = {
        {"none", {}, false, false, StartMode::Normal, "Normal", false, false},
        {"ShowDebug.txt", {}, true, false, StartMode::Enhanced, "Enhanced", false, false},
        {"customer", {}, false, true, StartMode::Customer, "Normal", false, false},
        {"one argument", {"KV,HARWICK_BM_USB,0"}, true, true, StartMode::Normal, "Normal", false, true},
        {"two", {"KV,HARWICK_BM_USB,0", "/x/C_13_00A.A00"}, false, true, StartMode::Auto, "Auto", false, false},
        {"TRUE", {"cs", "img", "TRUE", "extra"}, false, false, StartMode::Auto, "Auto", true, false},
        {"yes", {"cs", "img", "yes"}, false, false, StartMode::Auto, "Auto", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both markers are removed before each case, so only that case's files are present.
        std::filesystem::remove(file(kDebugMarker));
        std::filesystem::remove(file(kCustomerMarker));
        if (c.debugMarker) kvplat::saveFile(file(kDebugMarker), "");
        if (c.customerMarker) kvplat::saveFile(file(kCustomerMarker), "");
        StartDecision d = decideStart(c.args, folder());
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.modeWord, c.word);
        EXPECT_EQ(d.saveDM, c.saveDM);
        EXPECT_EQ(d.wrongArgumentCount, c.warned);
        // Only Auto takes the connection string and the image from the first two arguments; the
        // other modes leave the connection string empty.
        if (c.mode == StartMode::Auto) {
            EXPECT_EQ(d.connectionString, c.args[0]);
            EXPECT_EQ(d.imageFile, c.args[1]);
        } else {
            EXPECT_TRUE(d.connectionString.empty());
        }
    }
}

}  // namespace
