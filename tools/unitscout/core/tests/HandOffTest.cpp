// Handing a found device to the terminal, and the connection-debug panel.
#include "tools/unitscout/core/tests/ScoutFixture.h"

#include "platform/Registry.h"
#include "sim/serialpeer/PtyPeer.h"

using namespace unitscout_test;
using unitscout::TMainScanner;

namespace {

// Places the helper program under the name "wiretalk" and adds a cycler in unit 2, bay 1. Also
// writes install records under "Software\KV Research\" with the APP_TYPE, APP_PATH and APP_NAME
// values the scanner reads to find the terminal.
class HandOff : public ScoutTest {
protected:
    // A stand-in terminal: the helper program under the terminal's name.
    void placeTerminal(const std::string& folder) {
        std::filesystem::create_directories(folder);
        // The copy has no extension; the scanner finds it under this name beside the program.
        std::filesystem::copy_file(KV_HELPER_PATH, folder + "/wiretalk");
    }
    void addCyclerUnit2Bay1(TMainScanner& s) {
        s.AddFindingToTree("KV INSTRUMENTS", "KV Research,HXC-510,4711-U2,1.2", "HXC-510", "N/A", "N/A", "4711-U2",
                           "1.2", "KV, TESSEL_USB, 0", 2, 1);
    }
    void writeRecord(const std::string& key, const std::string& type, const std::string& path,
                     const std::string& name) {
        kvplat::RegKey k;
        ASSERT_TRUE(k.create(kvplat::RegRoot::LocalMachine, "Software\\KV Research\\" + key));
        k.writeString("APP_TYPE", type);
        k.writeString("APP_PATH", path);
        k.writeString("APP_NAME", name);
    }
};

}  // namespace

// Double-clicking a device branch writes its connection string to the terminal settings file, then
// starts the terminal with "Auto".
TEST_F(HandOff, DoubleClickWritesTheSettingsLineAndStartsTheTerminal) {
    placeTerminal(dir());
    TMainScanner s;
    addCyclerUnit2Bay1(s);
    // A top-level node (no comma): nothing happens.
    s.SelectedNode = "KV INSTRUMENTS";
    s.FindingsTreeViewDblClick();
    EXPECT_TRUE(fake.ui->starts().empty());
    EXPECT_FALSE(unitscout::FileExists(file("KV Terminal Settings.ini")));

    s.SelectedNode = s.Devices[1].BranchLabel;
    s.FindingsTreeViewDblClick();
    // The file holds the device's full connection string with the ", UNIT#2,1" suffix, ended by CR
    // LF.
    EXPECT_EQ(kvtest::readFile(file("KV Terminal Settings.ini")), "KV, TESSEL_USB, 0, UNIT#2,1\r\n");
    const auto starts = fake.ui->starts();
    ASSERT_EQ(starts.size(), 1u);
    // argv[0] is "wiretalk.exe" even though the file started is named "wiretalk".
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{"wiretalk.exe", "Auto"}));
    EXPECT_EQ(std::filesystem::path(starts[0].program).filename(), "wiretalk");
    // A successful launch shows no message box.
    for (const auto& q : fake.ui->questions()) EXPECT_NE(q.kind, kvui::QuestionKind::Message) << q.text;

    // The connection properties row hands its value over as it is.
    s.FindingsTreeViewClick();
    ASSERT_TRUE(s.PropertiesVisible);
    s.ConnectionProperties[0].Value = "NI, GPIB, 3";
    s.ConnectionPropertiesListDblClick("Connection String");
    EXPECT_EQ(kvtest::readFile(file("KV Terminal Settings.ini")), "NI, GPIB, 3\r\n");
    EXPECT_EQ(fake.ui->starts().size(), 2u);
    s.ConnectionPropertiesListDblClick("Other");
    EXPECT_EQ(fake.ui->starts().size(), 2u);
}

// The terminal is found through its install record of type "IT"; the earlier "AA-OTHER" record, of
// type "IU", pointing nowhere, is not used.
TEST_F(HandOff, TerminalThroughItsInstallRecord) {
    const std::string terminalFolder = dir() + "/term";
    placeTerminal(terminalFolder);
    writeRecord("AA-OTHER", "IU", dir() + "/nowhere/", "x.exe");
    writeRecord("DE-ZOREREDEDO_DOVOZIZE", "IT", terminalFolder + "/", "WIRETALK.EXE");
    TMainScanner s;
    addCyclerUnit2Bay1(s);
    s.SelectedNode = s.Devices[1].BranchLabel;
    s.FindingsTreeViewDblClick();
    const auto starts = fake.ui->starts();
    ASSERT_EQ(starts.size(), 1u);
    // argv[0] is taken from APP_NAME as recorded, upper case included, and the settings file goes
    // into the APP_PATH folder.
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{"WIRETALK.EXE", "Auto"}));
    EXPECT_EQ(kvtest::readFile(terminalFolder + "/KV Terminal Settings.ini"), "KV, TESSEL_USB, 0, UNIT#2,1\r\n");
}

TEST_F(HandOff, NoTerminalOrABadRecord) {
    TMainScanner s;
    // Neither beside the program nor in the records: silence.
    s.LauchKVTerminal1Click();
    EXPECT_TRUE(fake.ui->starts().empty());
    EXPECT_TRUE(fake.ui->questions().empty());
    EXPECT_EQ(log("Error"), "");
    // A record whose program name is a path is refused.
    writeRecord("DE-ZOREREDEDO_DOVOZIZE", "IT", dir() + "/", "../bin/sh");
    unitscout::LoggingEnabled = true;
    // A name containing a path is refused before starting. The message and the error line show the
    // command as APP_PATH, a backslash, the name and " Auto", hence the "/\" in the expected text.
    EXPECT_FALSE(s.LaunchTerminalFromRegistry());
    EXPECT_TRUE(fake.ui->starts().empty());
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "KV Terminal Listed in Registry Could not be launched!\n\rError Opening File: (" +
                                                dir() + "/\\../bin/sh Auto)");
    EXPECT_EQ(logLines("Error"), std::vector<std::string>{"unitscout: Could not launch KV Terminal per Registry "
                                                          "Listing->" + dir() + "/\\../bin/sh Auto"});
}

// Each debug-panel button acts on the CS connection string, through linkcore, to a pseudo-terminal
// mapped to port 8 that answers "*IDN?".
TEST_F(HandOff, DebugPanelButtons) {
    installLinkcore();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.mapTo(8));
    peer.addReply("*IDN?", "KV Research,HXC-510,1,1.0\r\n");
    peer.start();
    TMainScanner s;
    s.CS = "KV, SERIALM_9600_8N1, 8";
    struct Step {
        // A pointer to the button handler, the text put in Edit2 before it, and the Label2 text
        // expected after it.
        void (TMainScanner::*button)();
        const char* edit2;
        const char* label2;
    };
    const Step steps[] = {
        {&TMainScanner::OpenConnStringButtonClick, "", "Opened"},
        {&TMainScanner::SendNQueryButtonClick, "*IDN?", "KV Research,HXC-510,1,1.0"},
        {&TMainScanner::SendButtonClick, "NOP", "Sent: NOP"},
        {&TMainScanner::QueryButtonClick, "", ""},  // nothing waiting
        {&TMainScanner::ClearRxButtonClick, "", ""},
        {&TMainScanner::CloseButtonClick, "", "Closed"},
        {&TMainScanner::QueryButtonClick, "", ""},  // closed: nothing read
    };
    for (const Step& st : steps) {
        // Label2 is reset to "before" each time, so an expected "" shows that the button cleared
        // it rather than leaving it alone.
        s.Label2 = "before";
        s.Edit2 = st.edit2;
        (s.*st.button)();
        EXPECT_EQ(s.Label2, st.label2) << st.edit2;
    }
    // CloseButtonClick leaves no current connection.
    EXPECT_TRUE(s.CurrentConnection.empty());
    // No peer is mapped to port 30, so the open fails and Label2 reports it.
    s.CS = "KV, SERIALM_9600_8N1, 30";
    s.OpenConnStringButtonClick();
    EXPECT_EQ(s.Label2, "Could Not Connect");
}
