// The command line and the menus, as a user at the console sees them: one
// table of runs, each a script of screen texts and typed answers, the rest
// of the screen up to the end, and what the devices received.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceRegistry.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "tools/termshell/tests/TermShellRig.h"

namespace termtest {
namespace {

// Runs termshell once per MenuCase as a value-parameterized test. Each case starts scripted Tessel
// boards, pseudo-terminal peers mapped to COM numbers, and optionally a controller board, then
// starts the program with its arguments. It then walks the steps of expected screen text and typed
// answers, checks the screen from there to the end, and compares what each device received. The
// cases cover refused menu choices, how the argument count picks menus or a direct connection, COM
// port numbering, overlong input cut to the console's limits, and modes 2 to 4. Both class strings
// equal the ones the program scans for.
const char* const kMenuTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
const char* const kControllerClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";

// The exact text of RunModeMenu's first prompt; any change to those Print calls must be made here
// too.
const std::string kWelcome =
    "\n***** Welcome to termshell Program *****\n"
    "Please Select a Mode of Operation:\n"
    "1. Open A Single Connection\n"
    "2. Scripting - Not Yet Supported\n"
    "3. Automated Device Test (Bandwidth test)\n"
    "Enter Choice : ";
const std::string kConfigurationTitle = "\nPlease Select a Port/Device Configuration:\n";
const std::string kChoice = "Enter Choice : ";
// Printed by main's default branch, which a menu answer that is no mode, or the 0 returned after a
// refused or failed choice, reaches.
const std::string kInvalidInput = "\nInvalid Input Configuration\n";

// One step: wait for the text (exactly at the mark, or anywhere after it
// with `somewhere`), then type the answer.
struct Step {
    std::string screen;
    std::string type;
    // An empty `type` types nothing and only moves the mark, to anchor the next exact or somewhere
    // match.
    bool somewhere = false;
};

// Designated initializers fill the table; the defaults mean no arguments (so the menus), no
// devices and nothing expected to arrive.
struct MenuCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::vector<Step> steps = {};
    std::string rest = {};  // the screen after the last step, to the end
    int tessels = 0;     // scripted Tessel boards present
    int comPorts = 0;    // pseudo-terminal peers mapped to COM1, COM2, ...
    // For example, comPorts 2 with comGap 2 maps the peers to COM1 and COM3.
    int comGap = 0;      // the first port number skipped in the COM map (0: none)
    bool controller = false;
    // What reached the devices: writes of each Tessel board, requests of
    // each COM peer (by position), the controller board's writes.
    std::vector<std::vector<std::string>> tesselWrites = {};
    std::vector<std::vector<std::string>> comRequests = {};
    std::vector<std::string> controllerWrites = {};
};

// What RunTerminalSession prints once Escape ends listening, followed by main's good-bye.
const std::string kEscapeEnd = "\n\nEscape Key Detected" + kGoodBye;

std::vector<MenuCase> Cases() {
    // Each long string is longer than the console lets an answer, a connection string or a
    // terminal line be, so the cases below check that only the cut text is used.
    const std::string longDigits(500, '7');
    const std::string longWord(500, 'x');
    const std::string longConnection = ">" + std::string(300, '9') + ":5000;1;6;1";
    const std::string longLine(3000, 'a');
    // Entries to note. Board 1 receives "*idn?\r\n" because the library adds its delimiter. List
    // index 2 opens COM3 through the number in its name. With COM2 skipped, index 1 lists and
    // opens COM3, not COM2. A 3000-character line is cut to 2047 (kLineSize - 1), the send reports
    // FAILURE and the next line still succeeds.
    return {
        {.name = "ConfigurationTwoFromTheMenuIsRefused",
         .steps = {{kWelcome, "1\n"}, {kConfigurationTitle, ""}, {kChoice, "2\n", true}},
         .rest = "Invalid Selection\n" + kInvalidInput + kGoodBye},
        {.name = "AConfigurationAboveNineIsRefused",
         .steps = {{kWelcome, "1\n"}, {kConfigurationTitle, ""}, {kChoice, "10\n", true}},
         .rest = "Invalid Selection\n" + kInvalidInput + kGoodBye},
        {.name = "ConfigurationTwoFromTheCommandLineHasNoAddressToOpen",
         .args = {"2", "0"},
         .rest = "\n\n\nError Opening Communications with the Device Config:2 DeviceNum:0\n" + kGoodBye},
        {.name = "TwoArgumentsOpenTesselBoardOneWithoutMenus",
         .args = {"3", "1"},
         .steps = {{"\n\ncommand:", "*idn?\n"}, {"Send(SUCCEEDED): \"*idn?\"\nListening...\n", "\x1b"}},
         .rest = kEscapeEnd,
         .tessels = 2,
         .tesselWrites = {{}, {"*idn?\r\n"}}},
        {.name = "OneArgumentShowsTheMenus", .args = {"7"}, .steps = {{kWelcome, "0\n"}},
         .rest = kInvalidInput + kGoodBye},
        {.name = "ThreeArgumentsShowTheMenus", .args = {"0", "1", "2"}, .steps = {{kWelcome, "9\n"}},
         .rest = kInvalidInput + kGoodBye},
        {.name = "ConfigurationFiveWithAStringOnlySaysGoodBye", .args = {"5", ">10.0.0.9:5000;1;6;0"},
         .rest = kGoodBye},
        {.name = "ConfigurationNineOpensNothing", .args = {"9", "1"}, .rest = kGoodBye},
        {.name = "ConfigurationEightEndsWithTheOpenError",
         .args = {"8", "0"},
         .rest = "\n\n\nError Opening Communications with the Device Config:8 DeviceNum:0\n" + kGoodBye},
        {.name = "ScriptingIsNotComplete", .steps = {{kWelcome, "2\n"}},
         .rest = "\nScripting Not Complete: notify olmer\n" + kGoodBye},
        {.name = "ChoiceTwoOfTheComListOpensCom3",
         .steps = {{kWelcome, "1\n"},
                   {kConfigurationTitle, ""},
                   {kChoice, "0\n", true},
                   {"\nScanning found the following devices:\n0. Serial Port (COM1)\n1. Serial Port (COM2)\n"
                    "2. Serial Port (COM3)\nEnter Choice : ",
                    "2\n"},
                   {"\n\ncommand:", "ping\n"},
                   {"Send(SUCCEEDED): \"ping\"\nListening...\n", "\x1b"}},
         .rest = kEscapeEnd,
         .comPorts = 3,
         .comRequests = {{}, {}, {"ping"}}},
        {.name = "AListedPortIsOpenedByItsOwnNumber",
         .steps = {{kWelcome, "1\n"},
                   {kConfigurationTitle, ""},
                   {kChoice, "6\n", true},
                   {"\nScanning found the following devices:\n0. Serial Port (COM1)\n1. Serial Port (COM3)\n"
                    "Enter Choice : ",
                    "1\n"},
                   {"\n\ncommand:", "ping\n"},
                   {"Send(SUCCEEDED): \"ping\"\nListening...\n", "\x1b"}},
         .rest = kEscapeEnd,
         .comPorts = 2,
         .comGap = 2,
         .comRequests = {{}, {"ping"}}},
        {.name = "AChoiceOutsideTheListEndsTheRun",
         .steps = {{kWelcome, "1\n"},
                   {kConfigurationTitle, ""},
                   {kChoice, "3\n", true},
                   {"\nScanning found the following devices:\n0. ", ""},
                   {"1. ", "", true},
                   {kChoice, "2\n", true}},
         .rest = kInvalidInput + kGoodBye,
         .tessels = 2,
         .tesselWrites = {{}, {}}},
        {.name = "ANegativeChoiceEndsTheRun",
         .steps = {{kWelcome, "1\n"}, {kConfigurationTitle, ""}, {kChoice, "4\n", true}, {kChoice, "-1\n", true}},
         .rest = kInvalidInput + kGoodBye,
         .controller = true},
        {.name = "NoTesselBoardGivesNoDevicesFound",
         .steps = {{kWelcome, "1\n"}, {kConfigurationTitle, ""}, {kChoice, "3\n", true}},
         .rest = "\nScanning found the following devices:\n\nNo Devices Found\n" + kInvalidInput + kGoodBye},
        {.name = "ModeFourSendsTheTestModeCommandSilently",
         .steps = {{kWelcome, "4\n"}},
         .rest = kGoodBye,
         .controller = true,
         .controllerWrites = {"TESTMODE 4619\r\n"}},
        {.name = "TheBandwidthTestWithoutBoardsEndsAtOnce", .steps = {{kWelcome, "3\n"}}, .rest = kGoodBye},
        {.name = "AnswersThatAreNoNumbersReadAsZero", .steps = {{kWelcome, "\n\n  one\n"}},
         .rest = kInvalidInput + kGoodBye},
        {.name = "AnOverlongNumberIsCut", .steps = {{kWelcome, longDigits + "\n"}}, .rest = kInvalidInput + kGoodBye},
        {.name = "AnOverlongWordIsCut", .steps = {{kWelcome, longWord + " 3\n"}}, .rest = kInvalidInput + kGoodBye},
        {.name = "AnOverlongConnectionStringIsCut",
         .steps = {{kWelcome, "1\n"},
                   {kConfigurationTitle, ""},
                   {kChoice, "5\n", true},
                   {";1;6;1) : ", longConnection + "\n", true}},
         .rest = kGoodBye},
        {.name = "AnOverlongCommandArgumentIsCut", .args = {"5", longConnection}, .rest = kGoodBye},
        {.name = "AnOverlongTerminalLineIsCutAndTheLibraryRefusesIt",
         .args = {"0", "1"},
         .steps = {{"\n\ncommand:", longLine + "\n"},
                   {"Send(FAILURE): \"" + std::string(2047, 'a') + "\"\nListening...\ncommand:", "ping\n"},
                   {"Send(SUCCEEDED): \"ping\"\nListening...\n", "\x1b"}},
         .rest = kEscapeEnd,
         .comPorts = 1,
         .comRequests = {{"ping"}}},
    };
}

// Lets gtest show a case by its name rather than as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TermShellMenuTest : public TermShellTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TermShellMenuTest, Run) {
    const MenuCase& c = GetParam();
    std::vector<std::unique_ptr<kvsim::SimUsbBoard>> tessels;
    // Board i is started under the file "tessel<i>"; the program scans in start order, so its list
    // index is i.
    for (int i = 0; i < c.tessels; ++i) {
        tessels.push_back(std::make_unique<kvsim::SimUsbBoard>(kvsim::SimUsbBoard::Mode::Scripted));
        ASSERT_EQ(tessels.back()->start(file("tessel" + std::to_string(i)), kMenuTesselClass), 0u);
    }
    std::vector<std::unique_ptr<kvsim::PtyPeer>> peers;
    // Only the first port number equal to comGap is skipped; with comGap 0 the ports count from 1
    // with no skip.
    for (int i = 0, port = 1; i < c.comPorts; ++i, ++port) {
        if (port == c.comGap) ++port;
        peers.push_back(std::make_unique<kvsim::PtyPeer>());
        ASSERT_TRUE(peers.back()->ok());
        ASSERT_TRUE(peers.back()->mapTo(port));
        peers.back()->start();
    }
    // Always constructed, so it lives for the whole run, but started only when the case asks for a
    // controller.
    kvsim::SimUsbBoard controller(kvsim::SimUsbBoard::Mode::Scripted);
    if (c.controller) {
        ASSERT_EQ(controller.start(file("controller0"), kControllerClass), 0u);
    }

    TermRun run;
    ASSERT_TRUE(run.Start(c.args, dir()));
    for (const Step& step : c.steps) {
        const bool seen = step.somewhere ? run.ExpectSomewhere(step.screen) : run.ExpectExact(step.screen);
        ASSERT_TRUE(seen);
        if (!step.type.empty()) run.Type(step.type);
    }
    // Checks the screen from the last step's mark to the end of the run against `rest`.
    ExpectEnd(run, c.rest);

    // Whatever a line sent has arrived by the time the program has ended.
    for (size_t i = 0; i < c.tesselWrites.size() && i < tessels.size(); ++i)
        EXPECT_EQ(tessels[i]->writes(), c.tesselWrites[i]) << "Tessel board " << i;
    for (size_t i = 0; i < c.comRequests.size() && i < peers.size(); ++i) {
        // A peer's requests may still be on their way, so the test first waits for the expected
        // count; a peer expected to receive nothing is compared at once.
        if (!c.comRequests[i].empty()) peers[i]->waitForRequests(c.comRequests[i].size());
        EXPECT_EQ(peers[i]->requests(), c.comRequests[i]) << "COM peer " << i;
    }
    if (c.controller) {
        EXPECT_EQ(controller.writes(), c.controllerWrites);
    }
}

// Each instance is named after its case, so a failure names the run it came from.
INSTANTIATE_TEST_SUITE_P(Cases, TermShellMenuTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace termtest
