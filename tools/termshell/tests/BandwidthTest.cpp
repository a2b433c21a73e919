// The bandwidth test: every Tessel board is polled with the status query in
// a thread of its own until its board stops answering.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cctype>
#include <functional>
#include <string>
#include <thread>

#include "sim/usbboard/SimUsbBoard.h"
#include "tools/termshell/tests/TermShellRig.h"

namespace termtest {
namespace {

// Runs termshell's bandwidth mode against two scripted simulated Tessel boards. It checks that
// each board's thread prints reply blocks over and over, and that stopping one board ends only
// that thread, with a level 2 log line naming its handle. Stopping the second board must end the
// run with the good-bye and exit status 0. Finally the whole screen must parse as whole lines and
// blocks, none cut into by another thread's output. kQuery mirrors the program's status query, so
// each board's scripted reply is keyed to the exact bytes the threads send.
const char* const kTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
const std::string kQuery = "blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?";

// Counts non-overlapping occurrences: the search resumes past each match, so "aa" is found once in
// "aaa"; an empty `what` would never advance.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The condition is tested before the clock, so false means it failed at least once after the limit
// (90 s by default) had passed; it is re-polled every 20 ms.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = 90000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The handle printed with the first block that holds the reply.
std::string HandleOf(const std::string& screen, const std::string& reply) {
    // The first block holding the reply is found by searching back from the reply to the nearest
    // "Tessel PORT "; the handle is the hex text between that header and the next ':', as printed
    // with %lx.
    const size_t at = screen.find(reply);
    if (at == std::string::npos) return "";
    const size_t port = screen.rfind("Tessel PORT ", at);
    if (port == std::string::npos) return "";
    const size_t start = port + std::string("Tessel PORT ").size();
    return screen.substr(start, screen.find(':', start) - start);
}

class TermShellBandwidthTest : public TermShellTest {
protected:
    // Appends every captured log line with its level, so a failed assertion shows the threads'
    // failure messages next to the screen.
    std::string Logged() {
        std::string text = "\nlogged:\n";
        for (const LogLine& l : LogLines()) text += std::to_string(l.level) + " " + l.text + "\n";
        return text;
    }
};

TEST_F(TermShellBandwidthTest, EveryBoardIsPolledUntilItsHostStops) {
    PlayLogDrain();
    kvsim::SimUsbBoard first(kvsim::SimUsbBoard::Mode::Scripted);
    kvsim::SimUsbBoard second(kvsim::SimUsbBoard::Mode::Scripted);
    first.addReply(kQuery, "25.0;25.1;105.0;1;0;KV-100;0;0;1\r\n");
    second.addReply(kQuery, "60.0;60.2;104.9;7;3;KV-200;12;30;2\r\n");
    ASSERT_EQ(first.start(file("tessel0"), kTesselClass), 0u);
    ASSERT_EQ(second.start(file("tessel1"), kTesselClass), 0u);
    // The screen form of each reply: the board's "\r\n" is gone and the block's own newline
    // follows.
    const std::string firstReply = "RCVD: 25.0;25.1;105.0;1;0;KV-100;0;0;1\n";
    const std::string secondReply = "RCVD: 60.0;60.2;104.9;7;3;KV-200;12;30;2\n";

    TermRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(run.ExpectSomewhere("Enter Choice : "));
    run.Type("3\n");
    // Exact, since the first open line comes straight after the typed answer; the second comes
    // after the 2 s open pause and the first "Opening Handle" line.
    ASSERT_TRUE(run.ExpectExact("Opening 0. " + file("tessel0") + "\n"));
    ASSERT_TRUE(run.ExpectSomewhere("Opening 1. " + file("tessel1") + "\n"));
    // Two replies from each board prove that every thread polls repeatedly, not once.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string s = run.Screen();
        return Count(s, firstReply) >= 2 && Count(s, secondReply) >= 2;
    })) << run.Screen() << Logged();

    // The first board goes away: its thread ends, the other goes on.
    const std::string firstHandle = HandleOf(run.Screen(), firstReply);
    ASSERT_FALSE(firstHandle.empty());
    first.stop();
    // rfind at position 0 is a prefix test: either failure message of PollTesselStatus, logged
    // with the same %lx handle as the screen shows.
    auto ended = [&](const std::string& handle) {
        for (const LogLine& l : LogLines())
            if (l.level == 2 && (l.text.rfind("Error sending on port " + handle + "\n", 0) == 0 ||
                                 l.text.rfind("Error rcv-ing on port " + handle + "\n", 0) == 0))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return ended(firstHandle); })) << run.Screen() << Logged();
    const std::string atEnd = run.Screen();
    // Three more replies from the second board after the first thread ended show that the other
    // thread goes on, while the first board's count stays frozen.
    ASSERT_TRUE(WaitUntil([&] { return Count(run.Screen(), secondReply) >= Count(atEnd, secondReply) + 3; }))
        << run.Screen() << Logged();
    EXPECT_EQ(Count(run.Screen(), firstReply), Count(atEnd, firstReply));

    // The second one too: the test is over.
    second.stop();
    ASSERT_TRUE(run.ExpectSomewhere(kGoodBye));
    int status = -1;
    ASSERT_TRUE(run.WaitExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Every line of the opening and every block of a thread came out whole,
    // never cut by another thread's.
    const std::string screen = run.Screen();
    // The parse runs from just after the menu prompt to the good-bye; each item must match one of
    // three whole forms, or the assertion shows where it broke.
    size_t at = screen.find("Enter Choice : ");
    ASSERT_NE(at, std::string::npos);
    at += std::string("Enter Choice : ").size();
    const size_t end = screen.size() - kGoodBye.size();
    ASSERT_EQ(screen.substr(end), kGoodBye);
    int blocks = 0, handles = 0;
    auto take = [&](const std::string& text) {
        if (screen.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        return true;
    };
    // At least one hex digit (the handle), followed at once by the expected text.
    auto takeHex = [&](const std::string& after) {
        const size_t start = at;
        while (at < end && std::isxdigit(static_cast<unsigned char>(screen[at]))) ++at;
        return at > start && take(after);
    };
    while (at < end) {
        const size_t item = at;
        bool whole = false;
        if (take("Opening Handle: ")) {
            whole = takeHex("\n");
            ++handles;
        } else if (take("Opening 0. " + file("tessel0") + "\n") || take("Opening 1. " + file("tessel1") + "\n")) {
            whole = true;
        } else if (take("Tessel PORT ")) {
            whole = takeHex(":\nSent: " + kQuery + "\n") && (take(firstReply) || take(secondReply)) &&
                    take("Timeout:");
            const size_t digits = at;
            while (at < end && (std::isdigit(static_cast<unsigned char>(screen[at])) || screen[at] == '.')) ++at;
            whole = whole && at > digits && take("\n");
            ++blocks;
        }
        ASSERT_TRUE(whole) << "at: [" << screen.substr(item, 300) << "]";
    }
    EXPECT_EQ(handles, 2);
    // Two boards each answered at least twice before the first stopped, and three more came
    // afterwards: 2 + 2 + 3 = 7.
    EXPECT_GE(blocks, 7);
}

}  // namespace
}  // namespace termtest
