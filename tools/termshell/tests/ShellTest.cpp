// The property-tree shell: its names from a tree file or from the machine's
// shared queues, and the line loop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "communication/IPC/IPCInterface.h"
#include "testkit/HexFixture.h"
#include "tools/termshell/tests/TermShellRig.h"

namespace termtest {
namespace {

const std::string kTreeFixture = "tools/termshell/tests/fixtures/shell_tree.pt1.hex";
const std::string kPrompt = "KVShell>";
const std::string kBanner =
    "\n\t\t******************************\n"
    "\t\t*                            *\n"
    "\t\t*        KV Shell            *\n"
    "\t\t*                            *\n"
    "\t\t******************************\n"
    "KVShell>";
const std::string kHelpEnd = "\n\t help cmdName - for detailed info of cmdName\n\n";

using TermShellShellTest = TermShellTest;

TEST_F(TermShellShellTest, TheTreeFileNamesTheNodesBelowTheCategories) {
    kvtest::writeFile(file("devTree_KVShell.pt1"), kvtest::loadHexFixture(kTreeFixture));
    TermRun run;
    ASSERT_TRUE(run.Start({"7", "KVShell"}, dir()));
    ASSERT_TRUE(run.ExpectExact(kBanner));
    run.Type("ls\n");
    ASSERT_TRUE(run.ExpectExact("PMT Gain\nReboot\nGain Limit\n" + kPrompt));
    // Empty and blank lines, and a word that names no command: only the
    // prompt again.
    run.Type("\n");
    ASSERT_TRUE(run.ExpectExact(kPrompt));
    run.Type("    \n");
    ASSERT_TRUE(run.ExpectExact(kPrompt));
    run.Type("frobnicate the tree\n");
    ASSERT_TRUE(run.ExpectExact(kPrompt));
    run.Type("help\n");
    ASSERT_TRUE(run.ExpectExact("LS\tlist direcotory contents.\n"));
    ASSERT_TRUE(run.ExpectSomewhere("EXIT\tquit the KV_Shell program.\n"));
    ASSERT_TRUE(run.ExpectSomewhere(kHelpEnd + kPrompt));
    // A line is cut after 127 characters; the rest of it is no line of its
    // own (else the exit at its end would end the shell here).
    run.Type("ls" + std::string(200, ' ') + "exit\n");
    ASSERT_TRUE(run.ExpectExact("PMT Gain\nReboot\nGain Limit\n" + kPrompt));
    run.Type("exit\n");
    ExpectEnd(run, kGoodBye);
}

// A tree file that cannot be used leaves the name list empty; the shell runs.
struct BadTreeCase {
    const char* name;
    int kind;  // 0 missing, 1 not a tree, 2 a FIFO, 3 over the size cap
};

void PrintTo(const BadTreeCase& c, std::ostream* os) { *os << c.name; }

class TermShellBadTreeTest : public TermShellTest, public ::testing::WithParamInterface<BadTreeCase> {};

TEST_P(TermShellBadTreeTest, LeavesTheNameListEmpty) {
    const std::string path = file("devTree_KVShell.pt1");
    const std::string tree = kvtest::loadHexFixture(kTreeFixture);
    switch (GetParam().kind) {
        case 1:
            kvtest::writeFile(path, tree.substr(0, tree.size() / 2));
            break;
        case 2:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case 3:
            // A whole tree followed by more than a megabyte of padding.
            kvtest::writeFile(path, tree + std::string(1024 * 1024, '\0'));
            break;
        default:
            break;
    }
    TermRun run;
    ASSERT_TRUE(run.Start({"7", "x"}, dir()));
    ASSERT_TRUE(run.ExpectExact(kBanner));
    run.Type("ls\n");
    ASSERT_TRUE(run.ExpectExact(kPrompt));
    // Ctrl-D: the end of input ends the shell as exit does.
    run.Type("\x04");
    ExpectEnd(run, kGoodBye);
}

INSTANTIATE_TEST_SUITE_P(Cases, TermShellBadTreeTest,
                         ::testing::Values(BadTreeCase{"Missing", 0}, BadTreeCase{"NotATree", 1},
                                           BadTreeCase{"AFifo", 2}, BadTreeCase{"OverTheSizeCap", 3}),
                         [](const ::testing::TestParamInfo<BadTreeCase>& info) { return std::string(info.param.name); });

TEST_F(TermShellShellTest, TheMenuNamesTheSharedQueues) {
    for (const bool withQueues : {true, false}) {
        SCOPED_TRACE(withQueues ? "queues" : "none");
        std::unique_ptr<IPCInterface> holder;
        if (withQueues) {
            holder = std::make_unique<IPCInterface>(kShareLibrary.c_str(), 1);
            ASSERT_EQ(holder->Create("Alpha", 64), 1);
            ASSERT_EQ(holder->Create("Beta Queue", 64), 1);
        }
        TermRun run;
        ASSERT_TRUE(run.Start({}, dir()));
        ASSERT_TRUE(run.ExpectSomewhere("Enter Choice : "));
        run.Type("1\n");
        ASSERT_TRUE(run.ExpectSomewhere("Enter Choice : "));
        run.Type("7\n");
        ASSERT_TRUE(run.ExpectExact(kBanner));
        run.Type("ls\n");
        const std::string pid = std::to_string(getpid());
        const std::string names = withQueues ? "Alpha : IPC: " + pid + "\nBeta Queue : IPC: " + pid + "\n" : "";
        ASSERT_TRUE(run.ExpectExact(names + kPrompt));
        run.Type("exit\n");
        ExpectEnd(run, kGoodBye);
    }
}

}  // namespace
}  // namespace termtest
