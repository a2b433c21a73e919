// The interactive terminal against a simulated serial instrument and a
// simulated USB board: what the user sees, what the device receives, and
// the lines the logger receives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "tools/termshell/tests/TermShellRig.h"

namespace termtest {
namespace {

const char* const kTerminalTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
const std::string kTerminalEscapeEnd = "\n\nEscape Key Detected" + kGoodBye;

// The texts logged at event level, in order (leading blanks dropped: the
// logger indents its note on repeated lines).
std::vector<std::string> EventTexts(const std::vector<LogLine>& lines) {
    std::vector<std::string> texts;
    for (const LogLine& l : lines)
        if (l.level == 4) texts.push_back(l.text.substr(std::min(l.text.find_first_not_of(' '), l.text.size())));
    return texts;
}

bool TerminalWaitUntil(const std::function<bool()>& condition, int limitMs = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using TermShellTerminalTest = TermShellTest;

TEST_F(TermShellTerminalTest, RelaysLinesToTheSerialInstrumentOnCom1AndLogsTheScreen) {
    PlayLogDrain();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.addReply("*idn?", "KV Cycler 2.1\r\n");
    peer.start();

    TermRun run;
    ASSERT_TRUE(run.Start({"0", "1"}));
    // An empty first line listens: nothing has failed yet.
    ASSERT_TRUE(run.ExpectExact("\n\ncommand:"));
    run.Type("\n");
    ASSERT_TRUE(run.ExpectExact("Listening...\n"));
    ASSERT_TRUE(peer.send("ALARM 3\r\n"));
    ASSERT_TRUE(run.ExpectExact("RCV 7:ALARM 3(0)\n"));
    // Enter stops listening; the empty line after it does not listen again.
    run.Type("\n");
    ASSERT_TRUE(run.ExpectExact("command:"));
    run.Type("\n");
    ASSERT_TRUE(run.ExpectExact("Listening...\ncommand:"));
    run.Type("*idn?\n");
    ASSERT_TRUE(run.ExpectExact("Send(SUCCEEDED): \"*idn?\"\nListening...\nRCV 13:KV Cycler 2.1(0)\n"));
    // Keys other than Enter and Escape are ignored while listening.
    run.Type("q");
    run.Type("\x1b");
    ExpectEnd(run, kTerminalEscapeEnd);

    EXPECT_EQ(peer.requests(), std::vector<std::string>{"*idn?"});
    EXPECT_EQ(EventTexts(LogLines()),
              (std::vector<std::string>{"command:", "RCV 7:ALARM 3(0)", "command:",
                                        "(The last message was repeated 1 more times)",
                                        "Send(SUCCEEDED): \"*idn?\"", "RCV 13:KV Cycler 2.1(0)",
                                        "Escape Key Detected"}));
}

TEST_F(TermShellTerminalTest, TalksToAUsbBoardAndEscapeClosesIt) {
    PlayLogDrain();
    kvsim::SimUsbBoard board(kvsim::SimUsbBoard::Mode::Scripted);
    board.addReply("*idn?", "KV Tessel 3.0\r\n");
    board.addReply("lidtemp?", "105.0\r\n");
    ASSERT_EQ(board.start(file("tessel0"), kTerminalTesselClass), 0u);

    TermRun run;
    ASSERT_TRUE(run.Start({"3", "0"}));
    ASSERT_TRUE(run.ExpectExact("\n\ncommand:"));
    run.Type("*idn?\n");
    ASSERT_TRUE(run.ExpectExact("Send(SUCCEEDED): \"*idn?\"\nListening...\nRCV 13:KV Tessel 3.0(0)\n"));
    run.Type("\n");
    ASSERT_TRUE(run.ExpectExact("command:"));
    run.Type("lidtemp?\n");
    ASSERT_TRUE(run.ExpectExact("Send(SUCCEEDED): \"lidtemp?\"\nListening...\nRCV 5:105.0(0)\n"));
    EXPECT_EQ(board.openHandles(), 1u);
    run.Type("\x1b");
    ASSERT_TRUE(run.ExpectExact(kTerminalEscapeEnd));
    // Closed by the terminal itself: the program is still in its last pause.
    EXPECT_TRUE(TerminalWaitUntil([&] { return board.openHandles() == 0; }));
    ExpectEnd(run, "");

    EXPECT_EQ(board.writes(), (std::vector<std::string>{"*idn?\r\n", "lidtemp?\r\n"}));
    EXPECT_EQ(EventTexts(LogLines()),
              (std::vector<std::string>{"command:", "Send(SUCCEEDED): \"*idn?\"", "RCV 13:KV Tessel 3.0(0)",
                                        "command:", "Send(SUCCEEDED): \"lidtemp?\"", "RCV 5:105.0(0)",
                                        "Escape Key Detected"}));
}

TEST_F(TermShellTerminalTest, ARefusedSendIsShownAsFailureAndDoesNotListen) {
    PlayLogDrain();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.start();

    // 2047 characters do not fit a message of the link with its delimiter.
    const std::string tooLong(2047, 'z');
    TermRun run;
    ASSERT_TRUE(run.Start({"0", "1"}));
    ASSERT_TRUE(run.ExpectExact("\n\ncommand:"));
    run.Type(tooLong + "\n");
    ASSERT_TRUE(run.ExpectExact("Send(FAILURE): \"" + tooLong + "\"\nListening...\ncommand:"));
    // Ctrl-D: the end of input counts as Escape.
    run.Type("\x04");
    ExpectEnd(run, kTerminalEscapeEnd);
    EXPECT_TRUE(peer.requests().empty());
    // The logger keeps the beginning of a line that long.
    const std::vector<std::string> events = EventTexts(LogLines());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "command:");
    EXPECT_GT(events[1].size(), 1000u);
    EXPECT_EQ(events[1], ("Send(FAILURE): \"" + tooLong + "\"").substr(0, events[1].size()));
    EXPECT_EQ(events[2], "command:");
    EXPECT_EQ(events[3], "Escape Key Detected");
}

TEST_F(TermShellTerminalTest, ADeviceThatDoesNotOpenEndsTheTerminal) {
    TermRun run;
    ASSERT_TRUE(run.Start({"0", "5"}));
    ExpectEnd(run, "\n\n\nError Opening Communications with the Device Config:0 DeviceNum:5\n" + kGoodBye);
}

TEST_F(TermShellTerminalTest, WithoutAConsoleTheEndOfInputEndsTheTerminal) {
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.start();
    TermRun run;
    ASSERT_TRUE(run.Start({"0", "1"}, std::string(), false));
    ExpectEnd(run, "\n\ncommand:" + kTerminalEscapeEnd);
}

// Input from a pipe: the line is sent, the reply shown, and the end of the
// input ends the listening as Escape would (no key is ever pressed there).
TEST_F(TermShellTerminalTest, PipedInputEndsTheListeningAfterTheReply) {
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.addReply("*IDN?", "KV Cycler 2.1\r\n");
    peer.start();
    TermRun run;
    ASSERT_TRUE(run.Start({"0", "1"}, std::string(), false, "*IDN?\n"));
    ASSERT_TRUE(run.ExpectExact("\n\ncommand:Send(SUCCEEDED): \"*IDN?\"\nListening...\nRCV 13:KV Cycler 2.1(0)\n"));
    // Ended within a few seconds, not listening on for ever.
    ASSERT_TRUE(run.ExpectExact(kTerminalEscapeEnd, 10000));
    int status = 0;
    ASSERT_TRUE(run.WaitExit(&status, 10000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"*IDN?"});
}

// Keys are read without echo and line editing; the terminal's own settings
// come back when the program ends, and when SIGTERM ends it.
TEST_F(TermShellTerminalTest, TheTerminalSettingsComeBack) {
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.start();
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "Escape");
        TermRun run;
        ASSERT_TRUE(run.Start({"0", "1"}));
        struct termios before {};
        ASSERT_EQ(tcgetattr(run.Master(), &before), 0);
        ASSERT_TRUE(run.ExpectExact("\n\ncommand:"));
        run.Type("\n");
        ASSERT_TRUE(run.ExpectExact("Listening...\n"));
        struct termios listening {};
        EXPECT_TRUE(TerminalWaitUntil([&] {
            return tcgetattr(run.Master(), &listening) == 0 && (listening.c_lflag & ICANON) == 0;
        }));
        EXPECT_EQ(listening.c_lflag & ECHO, 0u);
        int status = -1;
        if (terminate) {
            ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
            ASSERT_TRUE(run.WaitExit(&status));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            run.Type("\x1b");
            ExpectEnd(run, kTerminalEscapeEnd);
        }
        struct termios after {};
        ASSERT_EQ(tcgetattr(run.Master(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    }
}

}  // namespace
}  // namespace termtest
