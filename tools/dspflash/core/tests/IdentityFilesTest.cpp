// The identity files as the detector's replies make them, pinned byte by
// byte, and the restores sending what the files hold.
#include "tools/dspflash/core/AutoUpdate.h"
#include "tools/dspflash/core/CommandExchange.h"
#include "tools/dspflash/core/tests/ScriptedLink.h"

#include "platform/AtomicSave.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dspflash;

namespace {

std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Every test gets a fresh temp directory, a scripted link, an exchange on that link and an
// AutoUpdate that writes its identity files under dir(). The link is declared before the exchange,
// so it is destroyed after it, and the receive and send lambdas from calls() keep pointing at a
// live object.
class IdentityFilesTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // Appends CR LF after every line, the last included, so an empty list gives an empty
        // string; the identity files are compared against text built this way.
        link_.defaultReply = "***:4400";
        ex_ = std::make_unique<CommandExchange>(ui_, link_.calls());
        // The scripted receive hands out nothing on handle 0, so any nonzero handle is enough to
        // make the exchange read the scripted lines.
        ex_->setHandle(7);
        au_ = std::make_unique<AutoUpdate>(*ex_, ui_, dir());
    }
    std::string read(const std::string& path) {
        std::string text;
        // The "<missing>" marker lets an expectation tell an absent file from an empty one; reads
        // are capped at 1 MiB.
        if (!kvplat::readFileBounded(path, text, 1 << 20)) return "<missing>";
        return text;
    }
    // The ASSERT inside this void helper leaves only the helper on failure, and the calling test
    // goes on.
    void put(const std::string& path, const std::string& text) { ASSERT_TRUE(kvplat::saveFile(path, text)); }
    // The dump reply: the lines, then the status line.
    void dump(const std::string& command, std::vector<std::string> lines, const char* ec = "***:4400") {
        // Lines arrive by value, so adding the status line leaves the caller's vector untouched.
        // The range() lists in the fall-back test depend on that.
        lines.push_back("***:4400");
        link_.replies[command] = lines;
        // The "ec" reply is an empty line followed by the status line. The small-detector test
        // passes "***:4200" here and gets the channel-current layout, while the default "***:4400"
        // gives the stage layout.
        link_.replies["ec"] = {"", ec};
    }
    LogUi ui_;
    ScriptedLink link_;
    std::unique_ptr<CommandExchange> ex_;
    std::unique_ptr<AutoUpdate> au_;
};

}  // namespace

TEST_F(IdentityFilesTest, SerialNumberFile) {
    // Each reply carries a three-character prefix such as "s#:", plus surrounding spaces, that the
    // save must remove. For example, "s#: SYS0042 " is stored as "SYS0042". The "ve?" reply has no
    // prefix.
    link_.replies = {{"a#?", {"a#:00012345", "***:4400"}},     {"s#?", {"s#: SYS0042 ", "***:4400"}},
                     {"m#?", {"m#:PX004711", "***:4400"}},     {"d#?", {"d#:DSP77", "***:4400"}},
                     {"ve?", {" 13.00A ", "***:4400"}},        {"si?", {"si:Vireo4 System 2", "***:4400"}}};
    ASSERT_TRUE(au_->SaveSerialNumbers());
    EXPECT_EQ(read(au_->serialNumberFile()), "00012345\r\nSYS0042\r\nPX004711\r\nDSP77\r\nVireo4 System 2\r\n");
    // "dn" and "df" wrap the version query, and both are answered by the default status line.
    EXPECT_EQ(link_.sent, (std::vector<std::string>{"a#?", "s#?", "m#?", "d#?", "dn", "ve?", "df", "si?"}));
    EXPECT_EQ(au_->labels.firmwareRevOld, "13.00A");  // the whole reply, not cut by three
    EXPECT_EQ(ui_.logs.front(), "Message|Starting SN save");
    EXPECT_EQ(ui_.logs.back(), "Message|Saved SN ok");

    // The small detector: no "m#?", line 3 is what the label holds; a reply
    // of three characters stores nothing.
    link_.sent.clear();
    link_.replies["a#?"] = {"a#:", "***:4400"};
    au_->settingsUpdateVireo4 = false;
    au_->labels.detectionModuleSN = "LABEL";
    ASSERT_TRUE(au_->SaveSerialNumbers());
    EXPECT_EQ(read(au_->serialNumberFile()), "\r\nSYS0042\r\nLABEL\r\nDSP77\r\nVireo4 System 2\r\n");
    EXPECT_EQ(link_.sent, (std::vector<std::string>{"a#?", "s#?", "d#?", "dn", "ve?", "df", "si?"}));

    // The restore then sends "m#:LABEL", and with saveConstants refuses "sc"
    // for the missing Orbel number.
    link_.sent.clear();
    // firmwareRevNew comes from this file name, and VersionFromFileName turns "C_13_00A.A00" into
    // "13_00A".
    au_->imageFileName = "/images/C_13_00A.A00";
    // All five lines are still sent, "a#:" with an empty value. The empty Orbel number only stops
    // the trailing "sc", raises the error box and makes the call return false, and the log still
    // ends with "Restored SN".
    EXPECT_FALSE(au_->RestoreSerialNumbers(true));
    EXPECT_EQ(link_.sent,
              (std::vector<std::string>{"a#:", "s#:SYS0042", "m#:LABEL", "d#:DSP77", "si:Vireo4 System 2"}));
    EXPECT_EQ(ui_.boxes, std::vector<std::string>{"Error|Missing Serial Information to save to the Instrument"});
    EXPECT_EQ(ui_.logs.back(), "Message|Restored SN");
    EXPECT_EQ(au_->labels.firmwareRevNew, "13_00A");
}

TEST_F(IdentityFilesTest, SerialNumberRestoreEdges) {
    // No file: nothing sent; without saveConstants still true.
    EXPECT_TRUE(au_->RestoreSerialNumbers(false));
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(ui_.logs.back(), "Message|Restored SN");
    // Four lines: a list index error ends it before anything is sent.
    put(au_->serialNumberFile(), crlf({"1", "2", "3", "4"}));
    EXPECT_FALSE(au_->RestoreSerialNumbers(true));
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(ui_.logs.back(), "Error|List index out of bounds (4)");
    // A whole file with saveConstants ends with "sc".
    put(au_->serialNumberFile(), crlf({"1", "2", "3", "4", "five"}));
    EXPECT_TRUE(au_->RestoreSerialNumbers(true));
    EXPECT_EQ(link_.sent, (std::vector<std::string>{"a#:1", "s#:2", "m#:3", "d#:4", "si:five", "sc"}));
}

TEST_F(IdentityFilesTest, SystemInfoFourChannelWithMarkers) {
    // The sections are placed around markers in the dump. Measurement ends before "//X axis
    // params". Stage ends before the first "tc:" line. Temperature correction ends after "//End".
    // "zz:9" falls outside every section.
    dump("du", {"sr:100", "dl:5", "//X axis params", "xs:200", "xa:50", "//Y", "ys:100", "tc:1", "tc:2",
                "// Set Temperature Correction Params:", "ti:5", "//End", "zz:9"});
    ASSERT_TRUE(au_->SaveSystemInfo());
    EXPECT_EQ(read(au_->systemInfoFile()), crlf({"//Start Measurement Parameters",
                                                 "sr:100",
                                                 "dl:5",
                                                 "//End Measurement Parameters",
                                                 "//Start Stage Parameters",
                                                 "//X axis params",
                                                 "xs:200",
                                                 "xa:50",
                                                 "//Y",
                                                 "ys:100",
                                                 "//End Stage Parameters",
                                                 "//Start Temperature Correction Parameters",
                                                 "tc:1",
                                                 "tc:2",
                                                 "// Set Temperature Correction Params:",
                                                 "ti:5",
                                                 "//End",
                                                 "//End Temperature Correction Parameters",
                                                 "zz:9"}));
    // A successful save ends its log with this message.
    EXPECT_EQ(ui_.logs.back(), "Message|Ending System Save");
}

TEST_F(IdentityFilesTest, SystemInfoFourChannelFallBacks) {
    // Sixty lines p00..p59 and no marker of the detector: the boundaries
    // fall at 18, 34 - 2 and 55 + 1 of the list as it is at each step.
    std::vector<std::string> lines;
    // The names are p00 to p59, and none of them matches a marker, so only the fixed fall-back
    // positions apply.
    for (int i = 0; i < 60; ++i) lines.push_back((i < 10 ? "p0" : "p") + std::to_string(i));
    dump("du", lines);
    ASSERT_TRUE(au_->SaveSystemInfo());
    // range(a, b) includes both ends. For example, range(0, 16) is p00 to p16.
    auto range = [&](int a, int b) { return std::vector<std::string>(lines.begin() + a, lines.begin() + b + 1); };
    std::vector<std::string> expected = {"//Start Measurement Parameters"};
    // Worked trace with p_i starting at index i+1. "//End Measurement" goes in at 18, in front of
    // p17, and the start marker follows, so p_i moves to i+3. Index 32 (34-2) then holds p29, so
    // stage ends after p28, and p_i moves to i+5. Index 56 (55+1) holds p51, so temperature
    // correction covers p29 to p50.
    for (auto part : {range(0, 16), std::vector<std::string>{"//End Measurement Parameters", "//Start Stage Parameters"},
                      range(17, 28),
                      std::vector<std::string>{"//End Stage Parameters", "//Start Temperature Correction Parameters"},
                      range(29, 50), std::vector<std::string>{"//End Temperature Correction Parameters"}, range(51, 59)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(read(au_->systemInfoFile()), crlf(expected));

    // Sixteen lines (seventeen with the first marker): the first fall-back
    // is beyond the list; no file.
    put(au_->systemInfoFile(), "old\r\n");
    dump("du", range(0, 15));
    // With the start marker, the list has 17 entries, so inserting at 18 is out of range. The save
    // fails with only a log entry and no message box.
    EXPECT_FALSE(au_->SaveSystemInfo());
    EXPECT_EQ(read(au_->systemInfoFile()), "old\r\n");
    EXPECT_EQ(ui_.logs.back(), "Error|EStringListError -- List index out of bounds (18) durning info save ");
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(IdentityFilesTest, SystemInfoSmallDetector) {
    // The "***:4200" status selects four sections: measurement, temperature correction and one per
    // channel, with no stage section. Each channel section wraps its "//Currents for Ch.#"
    // heading.
    dump("du",
         {"sr:100", "ms:1", "tc:1", "tc:2", "// Set Temperature Correction Params:", "ti:5", "//Currents for Ch.#0",
          "c0:10", "//Currents for Ch.#1", "c1:20"},
         "***:4200");
    ASSERT_TRUE(au_->SaveSystemInfo());
    EXPECT_EQ(read(au_->systemInfoFile()), crlf({"//Start Measurement Parameters",
                                                 "sr:100",
                                                 "ms:1",
                                                 "//End Measurement Parameters",
                                                 "//Start Temperature Correction Parameters",
                                                 "tc:1",
                                                 "tc:2",
                                                 "// Set Temperature Correction Params:",
                                                 "ti:5",
                                                 "//End Temperature Correction Parameters",
                                                 "//Start Channel 0 Currents",
                                                 "//Currents for Ch.#0",
                                                 "c0:10",
                                                 "//End Channel 0 Currents",
                                                 "//Start Channel 1 Currents",
                                                 "//Currents for Ch.#1",
                                                 "c1:20",
                                                 "//End Channel 1 Currents"}));

    // Without the channel headings: channel 0's pair goes to the end (34 is
    // beyond the list), channel 1's pair to positions 5 and 6.
    dump("du", {"sr:100", "tc:1", "tc:2", "// Set Temperature Correction Params:", "ti:5", "c0:10", "c1:20", "x:1"},
         "***:4200");
    // Without headings, an out-of-range fall-back here is appended instead of failing. Channel 0's
    // pair (End Temperature, Start Channel 0) lands after "x:1". Channel 1's pair lands at indexes
    // 5 and 6 of the grown list, right after "tc:1".
    ASSERT_TRUE(au_->SaveSystemInfo());
    EXPECT_EQ(read(au_->systemInfoFile()), crlf({"//Start Measurement Parameters",
                                                 "sr:100",
                                                 "//End Measurement Parameters",
                                                 "//Start Temperature Correction Parameters",
                                                 "tc:1",
                                                 "//End Channel 0 Currents",
                                                 "//Start Channel 1 Currents",
                                                 "tc:2",
                                                 "// Set Temperature Correction Params:",
                                                 "ti:5",
                                                 "c0:10",
                                                 "c1:20",
                                                 "x:1",
                                                 "//End Temperature Correction Parameters",
                                                 "//Start Channel 0 Currents",
                                                 "//End Channel 1 Currents"}));
}

TEST_F(IdentityFilesTest, ModuleInfoFile) {
    // Module records are stored exactly as dumped, without the status line and without section
    // markers.
    dump("mu", {"mr0000:abc 1", "mr0001:def 2"});
    ASSERT_TRUE(au_->SaveModuleInfo());
    EXPECT_EQ(read(au_->moduleInfoFile()), "mr0000:abc 1\r\nmr0001:def 2\r\n");
    // The replay sends every line as it stands; a line the board does not
    // answer is logged and the next follows; then "mc".
    link_.sent.clear();
    // An empty script stops the default reply for this line, so its receive gets nothing and times
    // out.
    link_.replies["mr0000:abc 1"] = {};
    EXPECT_TRUE(au_->RestoreModuleInfo(true));
    // The restore goes on after the timeout, and the true argument adds the closing "mc".
    EXPECT_EQ(link_.sent, (std::vector<std::string>{"mr0000:abc 1", "mr0001:def 2", "mc"}));
    EXPECT_NE(std::find(ui_.logs.begin(), ui_.logs.end(),
                        "Error|Command mr0000:abc 1 generated error Listen Timed out -- before a reply durning module "
                        "restore."),
              ui_.logs.end());
}

TEST_F(IdentityFilesTest, SystemRestoreSendsTheChosenSections) {
    // The file holds measurement and stage sections and a temperature section with no end marker.
    put(au_->systemInfoFile(), crlf({"//Start Measurement Parameters", "sr:100", "//End Measurement Parameters",
                                     "//Start Stage Parameters", "xs:200", "//End Stage Parameters",
                                     "//Start Temperature Correction Parameters", "tc:1"}));
    // Stage is chosen at start; temperature correction has no end marker.
    au_->restoreItems.vireo4TempCorr.checked = true;
    // Stage is checked by default and measurement is not. The checked temperature section has no
    // end marker and sends nothing, yet the call still returns true and ends with "sc".
    EXPECT_TRUE(au_->RestoreSystemInfo(true));
    EXPECT_EQ(link_.sent,
              (std::vector<std::string>{"//Start Stage Parameters", "xs:200", "//End Stage Parameters", "sc"}));
    // Nothing chosen: nothing but "sc".
    link_.sent.clear();
    au_->restoreItems.btnVireo4DeselectAllClick();
    // With no section chosen, only the trailing "sc" is sent.
    EXPECT_TRUE(au_->RestoreSystemInfo(true));
    EXPECT_EQ(link_.sent, std::vector<std::string>{"sc"});
    // A chosen section without its start marker: a list index error.
    put(au_->systemInfoFile(), crlf({"sr:100", "//End Measurement Parameters"}));
    link_.sent.clear();
    au_->restoreItems.vireo4Measurement.checked = true;
    // A chosen section whose start marker is missing makes the call return false, and even "sc" is
    // not sent.
    EXPECT_FALSE(au_->RestoreSystemInfo(true));
    EXPECT_TRUE(link_.sent.empty());
}

TEST_F(IdentityFilesTest, MissingFilesAskForFactoryDefaults) {
    // With no system file, the user is asked about factory defaults. With "no", the call still
    // sends "sc" and returns false.
    ui_.answer = false;
    EXPECT_FALSE(au_->RestoreSystemInfo(true));
    EXPECT_EQ(link_.sent, std::vector<std::string>{"sc"});
    EXPECT_EQ(ui_.questions,
              std::vector<std::string>{"Error|No System Information saved before the update. Restore to factory defaults?"});
    EXPECT_NE(std::find(ui_.logs.begin(), ui_.logs.end(),
                        "Error|No SystemInfo to Restore, factory defaults restore canceled by the user."),
              ui_.logs.end());
    link_.sent.clear();
    ui_.answer = true;
    // With no module file and a "yes" answer, only "gd" is sent, and the call still returns false.
    EXPECT_FALSE(au_->RestoreModuleInfo(false));
    EXPECT_EQ(link_.sent, std::vector<std::string>{"gd"});
    EXPECT_NE(std::find(ui_.logs.begin(), ui_.logs.end(), "Error|No Module Number Info to Restore, using gd command"),
              ui_.logs.end());
}

TEST_F(IdentityFilesTest, RehomeWaitsForTheLid) {
    link_.replies["li"] = {"Open", "***:4400"};
    int shown = 0;
    // A local class cannot capture, so the link and the counter are reached through pointers. The
    // second message box flips the lid reply to "Closed".
    struct Ui : LogUi {
        ScriptedLink* link;
        int* shown;
        void messageBox(const std::string& c, const std::string& t) override {
            LogUi::messageBox(c, t);
            if (++*shown == 2) link->replies["li"] = {"Closed", "***:4400"};
        }
    } ui;
    ui.link = &link_;
    ui.shown = &shown;
    // A new exchange and AutoUpdate are built because the fixture's ones report to ui_, not to
    // this window.
    CommandExchange ex(ui, link_.calls());
    ex.setHandle(7);
    AutoUpdate au(ex, ui, dir());
    EXPECT_TRUE(au.Rehome(false));
    EXPECT_EQ(shown, 2);
    // Only two "li" queries are sent, so polling stops at the first "Closed". Homing ("xm", "ym")
    // comes before the lid wait, and "fw0d07", "ec" and "in" come after it.
    EXPECT_EQ(link_.sent, (std::vector<std::string>{"ec", "xm", "ym", "li", "li", "fw0d07", "ec", "in"}));
}

TEST(RestoreItemsTest, Choices) {
    RestoreItems items;
    // Stage is the only item this test shows checked on a fresh object.
    EXPECT_TRUE(items.vireo4Stage.checked);
    items.EnableHarwickItems();
    items.btnVireo4SelectAllClick(true);  // disabled group: nothing changes
    EXPECT_FALSE(items.vireo4Measurement.checked);
    items.btnHarwickSelectAllClick();
    EXPECT_TRUE(items.harwickChannel0.checked && items.harwickChannel1.checked && items.harwickMeasurment.checked &&
                items.harwickTempCorr.checked);
    items.EnableVireo4Items();
    EXPECT_TRUE(items.harwickChannel0.checked);  // enabling keeps the checks
    // With false, select-all checks every Vireo4 item except module records. With true, module
    // records are checked too. FormShow(false) then unchecks module records and disables them.
    items.btnVireo4SelectAllClick(false);
    EXPECT_TRUE(items.vireo4Measurement.checked && items.vireo4Rehome.checked && items.vireo4TempCorr.checked);
    EXPECT_FALSE(items.vireo4ModuleRecords.checked);
    items.btnVireo4SelectAllClick(true);
    EXPECT_TRUE(items.vireo4ModuleRecords.checked);
    items.FormShow(false);
    EXPECT_FALSE(items.vireo4ModuleRecords.checked);
    EXPECT_FALSE(items.vireo4ModuleRecords.enabled);
    EXPECT_EQ(RestoreItems::texts().size(), 9u);
    EXPECT_EQ(RestoreItems::infoLines().size(), 9u);
}

TEST(VersionFromFileNameTest, Table) {
    // Both names lose their first two characters and their extension. Names without a dot give an
    // empty string.
    EXPECT_EQ(AutoUpdate::VersionFromFileName("c2x304.A00"), "x304");
    EXPECT_EQ(AutoUpdate::VersionFromFileName("C_13_00A.A00"), "13_00A");
    EXPECT_EQ(AutoUpdate::VersionFromFileName("abcde"), "");
    EXPECT_EQ(AutoUpdate::VersionFromFileName("ab"), "");
}
