// The key handler, the receive poll's phrases, the error report, the
// handshake, the install record and Save Captured Data, over a recording
// stand-in for linkcore.
#include "tools/wiretalk/core/tests/WiretalkFixture.h"

#include "platform/Registry.h"
#include "sim/serialpeer/PtyPeer.h"

#include <cstring>

using namespace wiretalk_test;
using wiretalk::Sender;
using wiretalk::TTerminalForm;

namespace {

// What the stand-in was asked and what it answers.
struct FakeLink {
    // One entry per sendEDI call, built from the pointer and the length, so embedded control
    // characters and NULs are kept and a whole line can be compared at once.
    std::vector<std::string> sent;
    // Counts the clearRcvEDIbuff calls.
    int clears = 0;
    // The value getErrorCode answers. Tests set it directly, and fRcv overwrites it with 1061 for
    // an empty inbox or 0 for a delivered message.
    int32_t code = 0;
    std::string text;            // error text
    std::vector<std::string> inbox;  // messages to deliver, oldest first
    // Every handle passed to getErrorCode, in call order, so a test can see which handle the form
    // asked about.
    std::vector<int32_t> codeHandles;
};
// The fakes are plain function pointers with no context argument, so they reach the current test's
// FakeLink through this global. It must be set before any of them runs, which the fixture's SetUp
// does.
FakeLink* gLink = nullptr;

void fClearError(LinkHandle) {}
// The comma operator counts the call, then returns 1.
int32_t fClearRcv(LinkHandle) { return ++gLink->clears, 1; }
int32_t fClose(LinkHandle) { return 1; }
// Records the handle first, then answers the stored code.
int32_t fCode(LinkHandle h) { return gLink->codeHandles.push_back(h), gLink->code; }
// Copies min(text size, size) bytes. With text "abc", size 2 gives "ab" with no terminator, and
// size 4 gives "abc" followed by 0.
void fText(LinkHandle, char* buffer, int32_t size) {
    // Like the library: no terminator when the text fills the buffer.
    const size_t n = std::min(gLink->text.size(), static_cast<size_t>(size));
    std::memcpy(buffer, gLink->text.data(), n);
    if (n < static_cast<size_t>(size)) buffer[n] = 0;
}
// Every open succeeds with handle 5, which connectedKv checks for.
LinkHandle fOpen(const LinkcoreConfig*) { return 5; }
// Hands out one message per call, oldest first; the last two arguments are ignored.
int32_t fRcv(LinkHandle, char* buffer, int32_t size, int32_t, float) {
    if (gLink->inbox.empty()) {
        // An empty inbox reads nothing and leaves 1061 for getErrorCode to report.
        gLink->code = 1061;
        return 0;
    }
    std::string m = gLink->inbox.front();
    gLink->inbox.erase(gLink->inbox.begin());
    // The message is already erased, so one longer than the buffer is dropped for good. The call
    // returns 0 and code keeps its previous value.
    if (m.size() > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, m.data(), m.size());
    gLink->code = 0;
    return static_cast<int32_t>(m.size());
}
int32_t fSend(LinkHandle, const char* data, int32_t length, int32_t) {
    gLink->sent.emplace_back(data, static_cast<size_t>(length));
    return 1;
}

// Built once by an immediately invoked lambda; only these eight entry points are filled in.
const wiretalk::LinkcoreApi kFakeApi = [] {
    wiretalk::LinkcoreApi a;
    a.clearError = fClearError;
    a.clearRcvEDIbuff = fClearRcv;
    a.closeEDI = fClose;
    a.getErrorCode = fCode;
    a.getErrorString = fText;
    a.openEDI = fOpen;
    a.rcvEDI = fRcv;
    a.sendEDI = fSend;
    return a;
}();

}  // namespace

// Each test runs with kFakeApi installed in place of linkcore and with gLink pointing at this
// fixture's own link_, so no recorded state carries from one test to the next.
class Terminal : public WiretalkTest {
protected:
    void SetUp() override {
        WiretalkTest::SetUp();
        gLink = &link_;
        // gLink is set before the override, so any call that reaches a fake already finds it.
        wiretalk::overrideLinkcore(&kFakeApi);
    }
    void TearDown() override {
        // The override is removed before gLink is cleared, the reverse order of SetUp.
        wiretalk::overrideLinkcore(nullptr);
        gLink = nullptr;
        WiretalkTest::TearDown();
    }
    // A form connected through the stand-in (handle 5), with an empty terminal.
    std::unique_ptr<TTerminalForm> connectedKv() {
        // The settings line is a KV entry, and the test asserts the form ends up on handle 5, the
        // value fOpen returns.
        auto form = std::make_unique<TTerminalForm>();
        form->CommSettingsMemo.Lines = {"KV, TESSEL_USB, 0"};
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value. The form is returned even if the open fails.
        EXPECT_TRUE(form->OpenConnection());
        // Clearing the terminal and the send record leaves each test to see only its own traffic.
        form->Terminal.Clear();
        link_.sent.clear();
        return form;
    }
    FakeLink link_;
};

// The steps run in order on one form, so each check depends on the state the earlier steps left.
TEST_F(Terminal, KeysOnALinkcoreConnection) {
    auto form = connectedKv();
    ASSERT_EQ(form->LinkHandle, 5);
    // Typed: the line leaves at Enter with its CR; the terminal echoes it.
    form->TypeText("ABC\r");
    EXPECT_EQ(link_.sent, std::vector<std::string>{"ABC\r"});
    EXPECT_EQ(form->Terminal.Lines, std::vector<std::string>{"ABC"});
    EXPECT_EQ(form->StringBuilderCaption.Caption, "");
    // Enter on an empty line still sends a lone CR, and adds no blank line.
    form->PressKey('\r');
    EXPECT_EQ(link_.sent.back(), "\r");
    EXPECT_EQ(form->Terminal.Lines, std::vector<std::string>{"ABC"});
    // Backspace on an empty line after an empty line leaves the terminal alone.
    form->PressKey(8);
    EXPECT_EQ(form->Terminal.Lines, std::vector<std::string>{"ABC"});
    // The Backspace that empties a one-character line erases it.
    form->PressKey('Q');
    EXPECT_EQ(form->Terminal.Lines, (std::vector<std::string>{"ABC", "Q"}));
    form->PressKey(8);
    EXPECT_EQ(form->Terminal.Lines, std::vector<std::string>{"ABC"});
    // Tab and control characters are part of the line.
    form->TypeText("a\tb\x01\n");
    EXPECT_EQ(link_.sent.back(), "a\tb\x01\n");
    // A script line: sender RunScript1, ended by code 0, no CR.
    form->ScriptRunning = true;
    // The trailing '\0' ends the script line. It is not sent, and no CR is added.
    for (char c : std::string("XYZ") + '\0') {
        // TerminalKeyPress takes the key by reference, so each character is first copied into a
        // local.
        char key = c;
        form->TerminalKeyPress(Sender::RunScript1, key);  // the runner ignores what comes back
    }
    EXPECT_EQ(link_.sent.back(), "XYZ");
    // Keys of the window are ignored while a script runs.
    const size_t count = link_.sent.size();
    char k = 'x';
    form->TerminalKeyPress(Sender::Window, k);
    k = '\r';
    form->TerminalKeyPress(Sender::Window, k);
    EXPECT_EQ(link_.sent.size(), count);
    EXPECT_EQ(form->StringBuilderCaption.Caption, "");
    form->ScriptRunning = false;
    // Without local echo nothing typed shows.
    form->EchoLocal.Checked = false;
    form->TypeText("hid\r");
    EXPECT_EQ(link_.sent.back(), "hid\r");
    // "hid" never reached the terminal, so its last line is still the one typed before.
    EXPECT_EQ(form->Terminal.Lines.back(), "a\tb\x01");
}

TEST_F(Terminal, ClipboardKeysAndNoConnection) {
    auto form = connectedKv();
    form->Terminal.Lines = {"hello", "world"};
    // SelStart 7 skips "hello" and a two-character line break, so the selection is exactly
    // "world".
    form->Terminal.SelStart = 7;
    form->Terminal.SelLength = 5;
    int pastes = 0;
    form->PasteHandler = [&] { ++pastes; };
    // Keys 3 and 22 are Ctrl+C and Ctrl+V. The copy lands in the UI fake's clipboard and the paste
    // goes to PasteHandler.
    form->PressKey(3);
    EXPECT_EQ(fake_.ui->text(), "world");  // the selection as it was
    form->PressKey(22);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(form->StringBuilderCaption.Caption, "");

    // Once the connection is closed and unchecked, typed keys are neither sent nor echoed, yet
    // Ctrl+V still reaches the paste handler.
    form->CloseConnection();
    form->Connected.Checked = false;
    form->TypeText("abc\r");
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(form->Terminal.Lines, (std::vector<std::string>{"hello", "world"}));
    form->PressKey(22);
    EXPECT_EQ(pastes, 2);
}

TEST_F(Terminal, ALinkcoreLineWithoutAHandleCloses) {
    enableLogger();
    auto form = connectedKv();
    // Zeroing the handle while the form is still connected drives the path where a linkcore line
    // has no handle to send on.
    form->LinkHandle = 0;
    form->TypeText("AB\r");
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_FALSE(form->IsConnected);
    // StringBuilderCaption holds the line being built. Here it keeps the typed text, CR included,
    // because nothing was sent.
    EXPECT_EQ(form->StringBuilderCaption.Caption, "AB\r");  // stays as it was
    EXPECT_EQ(log("Terminal Activity"), "");
}

// The phrases are read from the line being built on a poll tick, not at Enter, and they match only
// in upper case. Each Enter between phrases starts a fresh line.
TEST_F(Terminal, TheDebugMenuPhrases) {
    auto form = connectedKv();
    EXPECT_FALSE(form->Debug1.Visible);
    form->TypeText("show hidden panels");
    form->ReadTimerTimer();
    EXPECT_FALSE(form->Debug1.Visible);
    form->PressKey('\r');
    form->TypeText("SHOW HIDDEN PANELS");
    form->ReadTimerTimer();
    EXPECT_TRUE(form->Debug1.Visible);
    form->PressKey('\r');
    form->TypeText("HIDE THE PANELS NOW");
    form->ReadTimerTimer();
    EXPECT_FALSE(form->Debug1.Visible);
    // Not without a connection.
    form->StringBuilderCaption.Caption = "SHOW HIDDEN PANELS";
    form->Connected.Checked = false;
    form->ReadTimerTimer();
    EXPECT_FALSE(form->Debug1.Visible);
}

// Each tick reads at most one message and decrements PendingReplies once per message received.
// Three ticks against two messages take it from 3 to 1, and the empty third tick leaves the timer
// enabled.
TEST_F(Terminal, ThePollTakesOneMessageATick) {
    enableLogger();
    auto form = connectedKv();
    link_.inbox = {"first\r\nsecond", "third"};
    form->PendingReplies = 3;
    form->ReadTimerTimer();
    EXPECT_EQ(form->Terminal.Lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(form->PendingReplies, 2);
    EXPECT_TRUE(form->ReadTimer.Enabled);
    form->ReadTimerTimer();
    form->ReadTimerTimer();
    EXPECT_EQ(form->Terminal.Lines, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(form->PendingReplies, 1);
    // The log writer turns each line feed into CRLF, so the message's own CRLF is logged as
    // "\r\r\n", while the terminal splits it into two lines.
    EXPECT_EQ(log("Terminal Activity"),
              std::string(kStamp) + "\tfirst\r\r\nsecond\r\n" + kStamp + "\tthird\r\n");
}

// CheckCommError asks getErrorCode in every case and shows the code, as unsigned, in status panel
// 4. Handle 0 logs Invalid Connection. Codes 0, 105, 1060 and 1061 log nothing without
// LogAllErrorResponses. Any other code logs its text, cut to 2000 characters.
TEST_F(Terminal, CommunicationErrors) {
    enableLogger();
    TTerminalForm form;
    struct Case {
        int32_t handle;
        int32_t code;
        bool logAll;
        std::string text;
        std::string logged;  // "" nothing
    };
    const std::string longText(2500, 'e');
    const Case cases[] = {
        {0, 7, false, "x", "wiretalk: OP:: Invalid Connection"},
        {5, 0, false, "none", ""},
        {5, 105, false, "routine", ""},
        {5, 1060, false, "no message", ""},
        {5, 1061, false, "no message", ""},
        {5, 106, false, "Error Code:106:", "wiretalk: OP::Error Code:106:"},
        {5, 0, true, "Error Code:0:", "wiretalk: OP::Error Code:0:"},
        {5, 1060, true, "Error Code:1060:", "wiretalk: OP::Error Code:1060:"},
        {5, 3, false, longText, "wiretalk: OP::" + std::string(2000, 'e')},
        {5, static_cast<int32_t>(0x80000002u), false, "External Error:2:", "wiretalk: OP::External Error:2:"},
    };
    for (const Case& c : cases) {
        // Deleting the log first makes each case's expectation cover only its own write.
        std::filesystem::remove(app() + "Logs/Error.log");
        link_.code = c.code;
        link_.text = c.text;
        form.LinkHandle = c.handle;
        form.LogAllErrorResponses.Checked = c.logAll;
        link_.codeHandles.clear();
        form.CheckCommError("OP");
        EXPECT_EQ(link_.codeHandles, std::vector<int32_t>{c.handle}) << c.code;  // asked also for handle 0
        // The cast matches the panel's unsigned text: 0x80000002 shows as 2147483650.
        EXPECT_EQ(form.StatusPanels[4], std::to_string(static_cast<uint32_t>(c.code))) << c.code;
        EXPECT_EQ(log("Error"), c.logged.empty() ? "" : std::string(kStamp) + "\t" + c.logged + "\r\n") << c.code;
    }
}

// Constructing a form writes the install values under the key, and a later form leaves an existing
// APP_PATH as it is.
TEST_F(Terminal, TheInstallRecordIsWrittenOnce) {
    const std::string key = "HKLM\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE";
    { TTerminalForm form; }
    kvplat::RegKey k;
    ASSERT_TRUE(k.open(key));
    std::vector<kvplat::RegValue> values;
    ASSERT_TRUE(k.values(values));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : values) got.emplace_back(v.name, v.data);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"APP_TYPE", "IT"},
                       {"APP_PATH", app()},
                       {"APP_NAME", "WIRETALK.EXE"},
                       {"DESCRIPTION",
                        "wiretalk, Instrument Terminal.  This application provides terminal type communications to "
                        "KV Instruments based on appropriate connection parameters."},
                       {"VERSION", "2.7"}}));
    ASSERT_TRUE(k.writeString("APP_PATH", "/elsewhere/"));
    { TTerminalForm form; }
    std::string path;
    ASSERT_TRUE(k.readString("APP_PATH", path));
    EXPECT_EQ(path, "/elsewhere/");
}

// A "UNIT#n,b" field adds "UNITn" when n is nonzero and "BLOCK 1,A" when b is 1, ahead of the
// "*IDN?" that every case sends. The SETBLOCK advice shows whenever the field is present, even as
// UNIT#0,0.
TEST_F(Terminal, TheHandshake) {
    struct Case {
        const char* line;
        std::string sent;
        std::vector<std::string> lines;
        bool advice;
    };
    const Case cases[] = {
        {"NI, RS232, 9600, N, 8, 1, 1, UNIT#2,1", "UNIT2\r\nBLOCK 1,A\r\n*IDN?\r\n", {"UNIT2", "BLOCK 1,A", "*IDN?"}, true},
        {"NI, RS232, 9600, N, 8, 1, 1, UNIT#3,0", "UNIT3\r\n*IDN?\r\n", {"UNIT3", "*IDN?"}, true},
        {"NI, RS232, 9600, N, 8, 1, 1", "*IDN?\r\n", {"*IDN?"}, false},
        {"NI, RS232, 9600, N, 8, 1, 1, UNIT#0,0", "*IDN?\r\n", {"*IDN?"}, true},
    };
    for (const Case& c : cases) {
        // A pseudo-terminal peer mapped to port 1 receives whatever the form sends.
        kvsim::PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(peer.mapTo(1));
        peer.start();
        TTerminalForm form;
        form.CommSettingsMemo.Lines = {c.line};
        form.ConnectedClick();
        ASSERT_TRUE(form.IsConnected) << c.line;
        const std::string expected = "\r\n" + c.sent;  // after the serial greeting
        // Waits until as many bytes as expected have arrived before the exact comparison.
        EXPECT_TRUE(waitFor([&] { return peer.received().size() >= expected.size(); })) << c.line;
        EXPECT_EQ(peer.received(), expected) << c.line;
        // The terminal is compared from its third line on.
        std::vector<std::string> lines(form.Terminal.Lines.begin() + 2, form.Terminal.Lines.end());
        EXPECT_EQ(lines, c.lines) << c.line;
        EXPECT_EQ(form.MessageCaption.Visible, c.advice) << c.line;
        if (c.advice) {
            EXPECT_EQ(form.MessageCaption.Caption,
                      "Use of SETBLOCK command frequently is recommended for proper communications.");
            EXPECT_EQ(form.MessageCaption.FontColour, wiretalk::kGreen);
        }
        form.CloseConnection();
    }
}

TEST_F(Terminal, SaveCapturedData) {
    enableLogger();
    TTerminalForm form;
    // The empty middle line must survive as an empty CRLF line.
    form.Terminal.Lines = {"one", "", "three"};
    // Cancel does nothing.
    fake_.ui->cancelFile();
    form.SaveCapturedData1Click();
    EXPECT_EQ(log("Message"), "");
    // An existing file is replaced without a question.
    kvtest::writeFile(file("saved.txt"), "old contents that are longer\r\n");
    fake_.ui->answerFile(file("saved.txt"));
    form.SaveCapturedData1Click();
    // The shorter new text replaces the old file outright, with every line ending in CRLF, the
    // last one included.
    EXPECT_EQ(kvtest::readFile(file("saved.txt")), "one\r\n\r\nthree\r\n");
    EXPECT_EQ(log("Message"), std::string(kStamp) + "\twiretalk:  Saved screen memo to file\r\n");
    // Both the cancelled dialog and the answered one are recorded, so a count of 2 shows no
    // overwrite question was asked.
    ASSERT_EQ(fake_.ui->questions().size(), 2u);  // the two file dialogs only
    EXPECT_EQ(fake_.ui->questions()[1].kind, kvui::QuestionKind::Save);
    // A file that cannot be written.
    const std::string bad = file("no-such-folder/saved.txt");
    fake_.ui->answerFile(bad);
    form.SaveCapturedData1Click();
    ASSERT_EQ(fake_.ui->questions().size(), 4u);
    // A folder that does not exist makes the write fail, which adds a message naming the path and
    // writes an Error.log line.
    EXPECT_EQ(fake_.ui->questions()[3].text, "Error Saving File Name: " + bad);
    EXPECT_EQ(log("Error"), std::string(kStamp) + "\twiretalk:  Could not save file from Logs->Save File.\r\n");
}
