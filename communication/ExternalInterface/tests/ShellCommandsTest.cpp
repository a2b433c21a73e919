/*
 * Drives the shell through RunShellLine and captures what it writes to standard output. Two tests
 * replay transcript fixtures: one needs no device, and the other runs against a KVX_PM_PTDI device
 * opened on the share KVI_TEST from a saved tree file. The remaining tests use ShellLocalTest,
 * where two local devices each hold their own test tree and the state's table ties shares ONE and
 * TWO to them. Share numbers in the state start at 1, and 0 means the share list. Table entries
 * hold 1-based device positions, and 0 means not opened.
 */
#include "communication/ExternalInterface/ShellCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "communication/ExternalInterface/tests/PtdiRig.h"
#include "testkit/HexFixture.h"

namespace {

using Transcript = std::vector<std::pair<std::string, std::string>>;

// "> command" lines and the output that follows each; comment lines before
// the first command.
Transcript LoadTranscript(const std::string& name) {
    const std::string text =
        kvtest::readFile(std::string(KV_SOURCE_DIR) + "/communication/ExternalInterface/tests/fixtures/" + name);
    Transcript steps;
    size_t pos = 0;
    // Splits the text on '\n', and a last line without a newline still counts. A line starting
    // with "> " opens a step; any other line is appended, with its newline, to the current step's
    // expected output. For example, "# x\n> ls\nA\nB\n" gives one step: "ls" with "A\nB\n".
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        const size_t next = end < text.size() ? end + 1 : end;
        if (line.rfind("> ", 0) == 0) {
            steps.emplace_back(line.substr(2), std::string());
        } else if (!steps.empty()) {
            steps.back().second += text.substr(pos, next - pos);
        }
        pos = next;
    }
    return steps;
}

// Runs every step, comparing each command's output; the result of the last.
int Play(ShellState& state, const Transcript& steps) {
    // With no steps the result stays 1.
    int result = 1;
    for (const auto& step : steps) {
        testing::internal::CaptureStdout();
        result = RunShellLine(state, step.first);
        const std::string out = testing::internal::GetCapturedStdout();
        // A mismatch is reported together with its command, and the replay goes on.
        EXPECT_EQ(out, step.second) << "> " << step.first;
    }
    return result;
}

std::string Typed(ShellState& state, const std::string& line) {
    testing::internal::CaptureStdout();
    RunShellLine(state, line);
    return testing::internal::GetCapturedStdout();
}

class ShellTest : public ptditest::LinkRig {};

TEST_F(ShellTest, ManualPagesAsWritten) {
    ShellState state;
    const Transcript steps = LoadTranscript("shell_help.txt");
    ASSERT_EQ(steps.size(), 12u);
    Play(state, steps);
}

TEST_F(ShellTest, ShortSessionAgainstADeviceBehindAShare) {
    // The serving device, behind the share KVI_TEST.
    std::unique_ptr<PropTree> tree(ptditest::BuildTree());
    // The server opens the tree from this file through its 't' option.
    ASSERT_EQ(SavePropTreeFile(*tree, file("served.pt1").c_str()), 1);
    std::unique_ptr<PropertyDI> server(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    ASSERT_EQ(server->Open({{'c', "ipc;16384;KVI_TEST"}, {'t', file("served.pt1")}}), 1)
        << server->GetError().GetText();

    ShellState state;
    state.shares = {"KVI_TEST", "KVI_SPARE"};
    const Transcript steps = LoadTranscript("shell_session.txt");
    ASSERT_GT(steps.size(), 30u);
    EXPECT_EQ(Play(state, steps), 0);  // the last step is exit
    // After the exit step no device is left in the state.
    EXPECT_TRUE(state.devices.empty());

    // The set reached the device.
    std::lock_guard<std::recursive_mutex> guard(server->TreeLock());
    std::string text;
    // Record 1 of "PMT Gains" began as 2.5 in the served tree.
    server->GetTree()->FindNode("PMT Gains")->GetTable()->GetRecord(1)->GetValueAsText(text, 0);
    EXPECT_EQ(text, "7.25000000e+00");
}

// Devices in local mode behind two shares: the commands' own rules, no link.
class ShellLocalTest : public ptditest::LinkRig {
protected:
    void SetUp() override {
        LinkRig::SetUp();
        state_.shares = {"ONE", "TWO", "THREE"};
        for (int i = 0; i < 2; ++i) {
            auto device = std::make_unique<PropertyDI>();
            std::unique_ptr<PropTree> tree(ptditest::BuildTree());
            // Each device gets its own tree, so a set on one leaves the other's values alone.
            ASSERT_EQ(device->SetTree(tree.get()), 1);
            state_.devices.push_back(std::move(device));
        }
        state_.table[0] = 1;
        state_.table[1] = 2;
        // Any open beyond the two devices gets null, which is how "open THREE" fails.
        state_.makeDevice = [] { return nullptr; };
    }
    void TearDown() override {
        // The devices are released before the rig is torn down.
        state_.devices.clear();
        LinkRig::TearDown();
    }
    ShellState state_;
};

TEST_F(ShellLocalTest, CdAppliesEveryPieceOrNone) {
    EXPECT_EQ(Typed(state_, "cd ONE"), "");
    EXPECT_EQ(state_.level, kShellRoot);
    EXPECT_EQ(state_.share, 1);
    Typed(state_, "cd Properties/..");
    EXPECT_EQ(state_.level, kShellRoot);
    // One unknown piece rejects the whole path, so the level stays at the root.
    Typed(state_, "cd Properties/x");
    EXPECT_EQ(state_.level, kShellRoot);
    Typed(state_, "cd Execution Results");
    EXPECT_EQ(state_.level, kShellResults);
    // A backslash separates pieces just as a slash does.
    Typed(state_, "cd ..\\Files");
    EXPECT_EQ(state_.level, kShellFiles);
    Typed(state_, "cd ../../TWO");
    EXPECT_EQ(state_.level, kShellRoot);
    EXPECT_EQ(state_.share, 2);
    Typed(state_, "cd ../../../ONE");  // ".." at the share list is no piece
    EXPECT_EQ(state_.level, kShellRoot);
    EXPECT_EQ(state_.share, 2);
    Typed(state_, "cd Files/../..");
    EXPECT_EQ(state_.level, kShellShares);
    EXPECT_EQ(state_.share, 0);
    Typed(state_, "cd TWO/Functions");
    EXPECT_EQ(state_.level, kShellFunctions);
    EXPECT_EQ(state_.share, 2);
    // A bare cd returns to the share list.
    Typed(state_, "cd");
    EXPECT_EQ(state_.level, kShellShares);
    EXPECT_EQ(state_.share, 0);
    Typed(state_, "cd THREE");  // not opened
    EXPECT_EQ(state_.level, kShellShares);
}

TEST_F(ShellLocalTest, GetAndSetOnALocalDevice) {
    Typed(state_, "cd TWO/Properties");
    EXPECT_EQ(Typed(state_, "get LED Warmup Time 2"), "Seconds\t\nout of boundary\n");
    EXPECT_EQ(Typed(state_, "set LED Warmup Time 1,1 45"), "");
    EXPECT_EQ(Typed(state_, "get LED Warmup Time 1"), "Seconds\t\n45\t\n");
    // Field 0 gives the usage text, and so does a missing line,field pair.
    EXPECT_EQ(Typed(state_, "set LED Warmup Time 1,0 50"),
              "Please specify the line and field number\n\t set propName [line,field] newValue\n");
    EXPECT_EQ(Typed(state_, "set LED Warmup Time 50"),
              "Please specify the line and field number\n\t set propName [line,field] newValue\n");
    EXPECT_EQ(Typed(state_, "set LED Warmup Time 1,1 many"), "");  // not a number: nothing changes
    EXPECT_EQ(Typed(state_, "get LED Warmup Time"), "Seconds\t\n45\t\n");
    EXPECT_EQ(Typed(state_, "set No Such Thing 1,1 5"), "");
    // The other device kept its value.
    Typed(state_, "cd ../..");
    Typed(state_, "cd ONE/Properties");
    EXPECT_EQ(Typed(state_, "get LED Warmup Time"), "Seconds\t\n30\t\n");
    // Nothing to get or set elsewhere.
    Typed(state_, "cd ../Functions");
    EXPECT_EQ(Typed(state_, "get Add"), "");
    EXPECT_EQ(Typed(state_, "set Add 1,1 7"), "");
    EXPECT_EQ(Typed(state_, "exec Reboot"), "\n");  // 38 locally; "Execution Results" still empty
}

TEST_F(ShellLocalTest, OpenAndCloseKeepTheTableInStep) {
    // Opening an opened share does nothing; a failing open says so.
    EXPECT_EQ(Typed(state_, "open ONE"), "");
    EXPECT_EQ(state_.devices.size(), 2u);
    EXPECT_EQ(Typed(state_, "open THREE"), "not suppose to open, PDIopen fail\n");
    EXPECT_EQ(state_.table[2], 0);
    // Closing what is not opened does nothing.
    Typed(state_, "close THREE");
    EXPECT_EQ(state_.devices.size(), 2u);
    PropertyDI* second = state_.devices[1].get();
    // Closing ONE removes the first device. The second moves to position 1, and the table is
    // renumbered to match.
    Typed(state_, "close ONE");
    ASSERT_EQ(state_.devices.size(), 1u);
    EXPECT_EQ(state_.devices[0].get(), second);
    EXPECT_EQ(state_.table[0], 0);
    EXPECT_EQ(state_.table[1], 1);
    EXPECT_EQ(Typed(state_, "ls ONE"), "Open Node First\n");
    EXPECT_EQ(Typed(state_, "ls TWO"), "Properties\nFunctions\nFiles\nExecution Results\n");
}

TEST_F(ShellLocalTest, AnArgumentIsCutTo127Characters) {
    ShellCommand* command = CreateShellCommand("ls");
    ASSERT_NE(command, nullptr);
    std::unique_ptr<ShellCommand> owned(command);
    owned->SetWords({"ls", std::string(100, 'a'), std::string(100, 'b')});
    // The words after the command are joined by spaces and cut: 100 + 1 + 26 = 127 characters.
    EXPECT_EQ(owned->Argument(), std::string(100, 'a') + " " + std::string(26, 'b'));
    // Each of the nine command names has a factory, and names are matched case-sensitively.
    for (const char* name : {"ls", "cd", "help", "open", "close", "get", "set", "exec", "exit"}) {
        std::unique_ptr<ShellCommand> c(CreateShellCommand(name));
        EXPECT_NE(c, nullptr) << name;
    }
    EXPECT_EQ(CreateShellCommand("LS"), nullptr);
}

}  // namespace
