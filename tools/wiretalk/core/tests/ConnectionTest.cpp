// Connections through real linkcore, the serial control and the GPIB control,
// each against a simulated instrument.
#include "tools/wiretalk/core/tests/WiretalkFixture.h"

#include "platform/Registry.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"

using namespace wiretalk_test;
using wiretalk::Sender;
using wiretalk::TTerminalForm;

namespace {

// The class string the simulated USB board is started with.
const char* const kTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
// The separator of 90 dashes that the terminal writes below its greeting line.
const std::string kDashes(90, '-');

// Lines of a log without their time stamps.
std::vector<std::string> messages(const std::string& log) {
    // Splits the log at CR LF and keeps what follows the first tab; a line without a tab stays
    // whole. A final CR LF adds no empty entry, because at then reaches the log's end.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        size_t tab = line.find('\t');
        out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        at = end + 2;
    }
    return out;
}

}  // namespace

class Connection : public WiretalkTest {
protected:
    // Runs the receive poll until the terminal has `lines` lines.
    bool pollUntilLines(TTerminalForm& form, int lines) {
        // Each try runs one receive tick, so a test can wait for lines that arrive over several
        // ticks.
        return waitFor([&] {
            form.ReadTimerTimer();
            return form.Terminal.Count() >= lines;
        });
    }
};

TEST_F(Connection, LinkcoreSerialGreetsTypesAndReceives) {
    enableLogger();
    installLinkcore();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    // Maps the simulated serial peer to port 1, matching the instance 1 of the line below.
    ASSERT_TRUE(peer.mapTo(1));
    // Request-to-reply pairs: *IDN? with its CR, a typed line with its CR, and a script line
    // without one.
    peer.addReply("*IDN?\r", "KV Cycler 2.1\r\n");
    peer.addReply("ab\r", "typed\r\n");
    peer.addReply("cd", "scripted\r\n");
    peer.start();

    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"KV, SERIALM_9600_8N1, 1"};
    // Opening the KV line prints the greeting and the dashes, enables the menus and the receive
    // timer, and makes the terminal writable.
    form.ConnectedClick();
    ASSERT_TRUE(form.IsConnected) << log("Error");
    EXPECT_EQ(form.ConnectionKind, "KV");
    EXPECT_NE(form.LinkHandle, 0);
    EXPECT_TRUE(form.Connected.Checked);
    EXPECT_TRUE(form.RunScript1.Enabled);
    EXPECT_TRUE(form.SaveCapturedData1.Enabled);
    EXPECT_EQ(form.StatusPanels[0], "Connected");
    // The caption names the settings line in square brackets, and the application title follows
    // it.
    EXPECT_EQ(form.Caption, "wiretalk- Instrument Terminal - [KV, SERIALM_9600_8N1, 1]");
    EXPECT_EQ(form.ApplicationTitle, form.Caption);
    EXPECT_EQ(form.MessageCaption.Caption, "Only Full Commands/Queries can be sent with KV Drivers");
    EXPECT_EQ(form.MessageCaption.FontColour, wiretalk::kGreen);
    EXPECT_TRUE(form.StringBuilderCaption.Visible);
    EXPECT_TRUE(form.ReadTimer.Enabled);
    EXPECT_FALSE(form.Terminal.ReadOnly);
    // The greeting (CR LF as a message), then the handshake's query
    // with the CR of its typed Enter.
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(peer.requests(), (std::vector<std::string>{"", "*IDN?\r"}));
    EXPECT_EQ(form.Terminal.Lines,
              (std::vector<std::string>{"wiretalk: Connected via 'KV, SERIALM_9600_8N1, 1'", kDashes, "*IDN?"}));

    // With two replies expected, the identification reply lowers the count to 1 and the script
    // line's reply lowers it to 0.
    form.PendingReplies = 2;
    ASSERT_TRUE(pollUntilLines(form, 4)) << form.StatusPanels[4] << log("Error");
    EXPECT_EQ(form.Terminal.Lines.back(), "KV Cycler 2.1");
    EXPECT_EQ(form.PendingReplies, 1);

    // A typed line carries its CR; a script line ends with code 0 and has none.
    form.TypeText("ab\r");
    ASSERT_TRUE(pollUntilLines(form, 6));
    EXPECT_EQ(form.Terminal.Lines[3], "KV Cycler 2.1");
    EXPECT_EQ(form.Terminal.Lines[4], "ab");  // the local echo
    EXPECT_EQ(form.Terminal.Lines.back(), "typed");
    form.ScriptRunning = true;
    // The keys c and d, then code 0, go through TerminalKeyPress as script keys while
    // ScriptRunning is set.
    for (char c : std::string("cd") + '\0') {
        char k = c;
        form.TerminalKeyPress(Sender::RunScript1, k);
    }
    form.ScriptRunning = false;
    ASSERT_TRUE(pollUntilLines(form, 7));
    EXPECT_EQ(form.Terminal.Lines.back(), "scripted");
    EXPECT_EQ(form.PendingReplies, 0);
    EXPECT_EQ(peer.requests(), (std::vector<std::string>{"", "*IDN?\r", "ab\r", "cd"}));

    // One message per tick, its line breaks kept.
    ASSERT_TRUE(peer.send("one\ntwo\r\nthree\r\n"));
    ASSERT_TRUE(pollUntilLines(form, 9));
    EXPECT_EQ(form.Terminal.Count(), 9);
    EXPECT_EQ(form.Terminal.Lines[7], "one");
    EXPECT_EQ(form.Terminal.Lines[8], "two");
    ASSERT_TRUE(pollUntilLines(form, 10));
    EXPECT_EQ(form.Terminal.Lines[9], "three");

    // Sends are logged with "Sent -> ", and each received line is logged on its own. The greeting
    // appears only in the Message log.
    EXPECT_EQ(messages(log("Terminal Activity")),
              (std::vector<std::string>{"Sent -> *IDN?", "KV Cycler 2.1", "Sent -> ab", "typed", "Sent -> cd",
                                        "scripted", "one", "two", "three"}));
    EXPECT_EQ(messages(log("Message")),
              std::vector<std::string>{"wiretalk: Connected via 'KV, SERIALM_9600_8N1, 1'"});
    form.ReadTimerTimer();
    EXPECT_EQ(form.StatusPanels[4], "1061");  // linkcore's "no message"
    EXPECT_EQ(log("Error"), "");              // the empty ticks are routine

    // A KV connection closes without the Disconnecting line.
    form.ConnectedClick();
    EXPECT_FALSE(form.IsConnected);
    EXPECT_EQ(form.LinkHandle, 0);
    EXPECT_FALSE(form.Connected.Checked);
    EXPECT_FALSE(form.RunScript1.Enabled);
    EXPECT_EQ(form.StatusPanels[0], "Disconnected");
    EXPECT_EQ(form.Caption, "wiretalk- Instrument Terminal");
    EXPECT_TRUE(form.Terminal.ReadOnly);
    EXPECT_EQ(messages(log("Message")).size(), 1u);
    // The poll stops by itself once disconnected.
    form.ReadTimerTimer();
    EXPECT_FALSE(form.ReadTimer.Enabled);
}

TEST_F(Connection, KindsLinkcoreRefusesLogTheOpeningLine) {
    enableLogger();
    installLinkcore();
    TTerminalForm form;
    // The name parses (kind 8 in the parser tests), yet the open fails. It is logged as an Invalid
    // Connection error, and no question goes to the user.
    form.CommSettingsMemo.Lines = {"KV, SERIALM_9600_8N1_PM, 1"};
    form.ConnectedClick();
    EXPECT_FALSE(form.IsConnected);
    EXPECT_EQ(form.ConnectionKind, "KV");  // names the form that failed
    EXPECT_EQ(messages(log("Error")),
              std::vector<std::string>{"wiretalk: Opening KV, SERIALM_9600_8N1_PM, 1:: Invalid Connection"});
    EXPECT_FALSE(form.Connected.Checked);
    EXPECT_EQ(form.StatusPanels[0], "Disconnected");
    EXPECT_TRUE(fake_.ui->questions().empty());
}

TEST_F(Connection, UnknownKvMediaAndNumericKinds) {
    enableLogger();
    installLinkcore();
    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"KV,HARWICK_BM_USB,0"};
    // Without blanks the KV line has no kind, so the user is asked about an unsupported driver and
    // an error is logged.
    EXPECT_FALSE(form.OpenConnection());
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].text, "Unsupported KV Device Driver Identified");
    EXPECT_EQ(messages(log("Error")),
              std::vector<std::string>{"wiretalk: Unsupported KV Device Driver Attempted-> KV,HARWICK_BM_USB,0"});

    // Kind 2 by number fails cleanly: it needs an address a line cannot give.
    form.CommSettingsMemo.Lines = {"KV, TCP 2, 0"};
    // The Message log names the attempt with its number, and the Error log records the failed
    // opening.
    EXPECT_FALSE(form.OpenConnection());
    EXPECT_EQ(messages(log("Message")),
              std::vector<std::string>{"wiretalk: Unsupported KV Device Driver Attempted-> KV, TCP 2, 0 at 2 linkcoreId"});
    EXPECT_EQ(messages(log("Error")).back(), "wiretalk: Opening KV, TCP 2, 0:: Invalid Connection");

    // No known form: false, silently.
    const size_t errors = messages(log("Error")).size();
    for (const char* line : {"kv, TESSEL_USB, 0", "Ni, RS232, 9600, N, 8, 1, 1", "NI, GPIB", ""}) {
        form.CommSettingsMemo.Lines = {line};
        EXPECT_FALSE(form.OpenConnection()) << line;
        // Each unknown line leaves ConnectionKind empty, even after the KV attempt before it.
        EXPECT_EQ(form.ConnectionKind, "") << line;
    }
    EXPECT_EQ(messages(log("Error")).size(), errors);
    EXPECT_EQ(fake_.ui->questions().size(), 1u);
}

TEST_F(Connection, TesselUsbAnswersTheIdentification) {
    installLinkcore();
    kvsim::SimUsbBoard board(kvsim::SimUsbBoard::Mode::Scripted);
    board.addReply("*IDN?", "KV Tessel 3.0\r\n");
    ASSERT_EQ(board.start(file("tessel0"), kTesselClass), 0u);

    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"KV, TESSEL_USB, 0"};
    form.ConnectedClick();
    ASSERT_TRUE(form.IsConnected);
    // Four lines: greeting, dashes, the sent *IDN? and the board's reply.
    ASSERT_TRUE(pollUntilLines(form, 4));
    EXPECT_EQ(form.Terminal.Lines[2], "*IDN?");
    EXPECT_EQ(form.Terminal.Lines[3], "KV Tessel 3.0");
    form.CloseConnection();
    // Closing releases the form's handles on the board.
    EXPECT_TRUE(waitFor([&] { return board.openHandles() == 0; }));
}

TEST_F(Connection, SerialControlSendsEveryKeyAtOnce) {
    enableLogger();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.start();

    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"NI, RS232, 9600, N, 8, 1, 1"};
    // No linkcore is installed here; the NI RS232 line goes through the serial control.
    ASSERT_TRUE(form.OpenConnection());
    EXPECT_EQ(form.ConnectionKind, "NI RS232");
    EXPECT_TRUE(form.ShowRS232.Enabled);
    EXPECT_FALSE(form.MessageCaption.Visible);  // no advice for a serial line
    EXPECT_EQ(form.NI_RS232.BaudRate, 9600);
    // Parity and StopBits hold codes, not the letters or counts: N gives 0 and one stop bit gives
    // 0. The next test shows E as 1, 1.5 as 1 and 2 as 2.
    EXPECT_EQ(form.NI_RS232.Parity, 0);
    EXPECT_EQ(form.NI_RS232.DataBits, 8);
    EXPECT_EQ(form.NI_RS232.StopBits, 0);
    EXPECT_EQ(form.NI_RS232.ComPort, 1);
    EXPECT_EQ(form.NI_RS232.TimeoutValue, 300);
    // The greeting reaches the peer as CR LF as soon as the connection opens.
    ASSERT_TRUE(waitFor([&] { return peer.received() == "\r\n"; }));

    form.TypeText("AB");
    ASSERT_TRUE(waitFor([&] { return peer.received() == "\r\nAB"; }));  // before Enter
    // StringBuilderCaption tracks the line being typed: Backspace removes its last character and
    // Enter empties it. Backspace itself still goes out as code 8.
    EXPECT_EQ(form.StringBuilderCaption.Caption, "AB");
    form.PressKey(8);
    EXPECT_EQ(form.StringBuilderCaption.Caption, "A");
    form.PressKey('\r');
    ASSERT_TRUE(waitFor([&] { return peer.received() == "\r\nAB\x08\r\n"; }));
    EXPECT_EQ(form.StringBuilderCaption.Caption, "");
    EXPECT_EQ(form.Terminal.Lines.back(), "A");  // the echo, ended by Enter
    EXPECT_FALSE(form.Terminal.OpenLine);

    // One waiting byte stays unread until the next one comes.
    const int lines = form.Terminal.Count();
    ASSERT_TRUE(peer.send("x"));
    ASSERT_TRUE(waitFor([&] { return form.NI_RS232.BytesAtPort() == 1; }));
    form.ReadTimerTimer();
    EXPECT_EQ(form.Terminal.Count(), lines);
    ASSERT_TRUE(peer.send("y\r\nz"));
    // With x, y, CR, LF and z waiting, the read takes them all and turns each CR and each LF into
    // one blank.
    ASSERT_TRUE(pollUntilLines(form, lines + 1));
    EXPECT_EQ(form.Terminal.Lines.back(), "xy  z");  // breaks become blanks
    // The read leaves the timeout at 1, down from the 300 set at opening.
    EXPECT_EQ(form.NI_RS232.TimeoutValue, 1);
    EXPECT_EQ(messages(log("Terminal Activity")), (std::vector<std::string>{"Sent -> A", "xy  z"}));

    // After an NI connection the close writes the Disconnecting line.
    form.CloseConnection();
    EXPECT_EQ(messages(log("Message")).back(), "wiretalk: Disconnecting from NI, RS232, 9600, N, 8, 1, 1");
    EXPECT_FALSE(form.ShowRS232.Enabled);
    EXPECT_FALSE(form.StringBuilderCaption.Visible);
}

TEST_F(Connection, SerialLineOnAPortThatIsNotThere) {
    TTerminalForm form;
    // Port 5 has no peer here, so the open fails with SerialError set, yet the settings are
    // already stored in the control.
    form.CommSettingsMemo.Lines = {"NI, RS232, 9600, E, 7, 2, 5"};
    EXPECT_FALSE(form.OpenConnection());
    EXPECT_TRUE(form.SerialError);
    EXPECT_EQ(form.NI_RS232.Parity, 1);
    EXPECT_EQ(form.NI_RS232.DataBits, 7);
    EXPECT_EQ(form.NI_RS232.StopBits, 2);
    EXPECT_EQ(form.NI_RS232.ComPort, 5);
    form.CommSettingsMemo.Lines = {"NI, RS232, 9600, n, 8, 1.5, 5"};
    EXPECT_FALSE(form.OpenConnection());
    EXPECT_EQ(form.NI_RS232.Parity, 1);  // a lower-case letter leaves it
    EXPECT_EQ(form.NI_RS232.StopBits, 1);
    EXPECT_TRUE(fake_.ui->questions().empty());
}

TEST_F(Connection, GpibWritesAtEnterAndDropsShortReplies) {
    enableLogger();
    // The simulated GPIB library, with a bus file holding one device line and three request-reply
    // lines.
    setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    std::filesystem::create_directories(dir() + "/.sim/gpib");
    kvtest::writeFile(dir() + "/.sim/gpib/bus.txt",
                      "device 0 1 0\r\n"
                      "reply 0 1 0 *IDN? => KV GPIB,1\\n\r\n"
                      "reply 0 1 0 ONE => got one\\n\r\n"
                      "reply 0 1 0 X => Y\\n\r\n");
    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"NI, GPIB, 1"};
    form.ConnectedClick();
    ASSERT_TRUE(form.IsConnected);
    EXPECT_EQ(form.ConnectionKind, "NI GPIB");
    EXPECT_EQ(form.NI_GPIB.PrimaryAddress, 1);
    // Opening sets the timeout code and the end-of-string character, which is shown as CR.
    EXPECT_EQ(form.NI_GPIB.TimeoutValue, 9);
    EXPECT_EQ(form.NI_GPIB.EOSChar, "\\13 (CR)");
    EXPECT_TRUE(form.ShowGPIB.Enabled);
    EXPECT_EQ(form.MessageCaption.Caption, "GPIB Commands are only sent after the enter key");
    ASSERT_TRUE(pollUntilLines(form, 4));
    // The identification reply comes after the greeting, the dashes and the echoed query.
    EXPECT_EQ(form.Terminal.Lines[3], "KV GPIB,1");

    // The line leaves as one write at Enter (key by key it would match nothing).
    form.TypeText("ONE");
    form.ReadTimerTimer();
    // Nothing is sent before Enter, so the tick reads nothing and only the echo line is added.
    EXPECT_EQ(form.Terminal.Count(), 4 + 1);  // the echoed line only
    form.PressKey('\r');
    ASSERT_TRUE(pollUntilLines(form, 6));
    EXPECT_EQ(form.Terminal.Lines.back(), "got one");
    EXPECT_EQ(form.NI_GPIB.NotifyMask, 2304);

    // A reply shorter than two characters is dropped.
    const int lines = form.Terminal.Count();
    form.PendingReplies = 1;
    // X gets the one-character reply Y, which is dropped.
    form.TypeText("X\r");
    form.ReadTimerTimer();
    form.ReadTimerTimer();
    EXPECT_EQ(form.Terminal.Count(), lines + 1);  // the echo of X and the new line
    // A dropped reply leaves PendingReplies unchanged.
    EXPECT_EQ(form.PendingReplies, 1);

    form.CloseConnection();
    EXPECT_EQ(messages(log("Message")).back(), "wiretalk: Disconnecting from NI, GPIB, 1");
}

TEST_F(Connection, GpibDeviceOfflineFailsSilently) {
    enableLogger();
    setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    std::filesystem::create_directories(dir() + "/.sim/gpib");
    kvtest::writeFile(dir() + "/.sim/gpib/bus.txt", "device 0 1 0\r\n");
    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"NI, GPIB, 9"};
    // The bus file holds the same device line that served address 1 above. Address 9 fails without
    // logs or questions, yet ConnectionKind already names the form.
    EXPECT_FALSE(form.OpenConnection());
    EXPECT_EQ(form.ConnectionKind, "NI GPIB");
    EXPECT_EQ(log("Error"), "");
    EXPECT_EQ(log("Message"), "");
    EXPECT_TRUE(fake_.ui->questions().empty());
}

TEST_F(Connection, ClosingWithNothingOpen) {
    enableLogger();
    TTerminalForm form;
    // A stale caption shows that closing resets the caption and the title even with nothing open.
    // No Disconnecting line is logged.
    form.Caption = "something";
    form.CloseConnection();
    EXPECT_EQ(form.StatusPanels[0], "Disconnected");
    EXPECT_EQ(form.Caption, "wiretalk- Instrument Terminal");
    EXPECT_EQ(form.ApplicationTitle, "wiretalk- Instrument Terminal");
    EXPECT_EQ(log("Message"), "");
}

TEST_F(Connection, TheSettingsFileIsWrittenFromTheMemo) {
    enableLogger();
    TTerminalForm form;
    // A fresh form's memo gives the default serial line. Each memo line is written with CR LF, and
    // each call logs Creating Settings.
    form.CreateSettingsFile();
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "NI, RS232, 9600, N, 8, 1, 1\r\n");
    form.CommSettingsMemo.Lines = {"KV, TESSEL_USB, 0", "second"};
    form.CreateSettingsFile();
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "KV, TESSEL_USB, 0\r\nsecond\r\n");
    EXPECT_EQ(messages(log("Message")),
              (std::vector<std::string>{"wiretalk: Creating Settings", "wiretalk: Creating Settings"}));
}
