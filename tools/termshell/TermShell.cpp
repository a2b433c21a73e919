// termshell: the console terminal for service work on the instruments'
// links. It opens one connection (from its command line or its menus) and
// relays typed commands, runs the bandwidth test of every Tessel board,
// sends the test-mode command to the controller board, or runs the
// property-tree shell. Every run ends with the good-bye text, a pause of
// 1.5 s and the result 0.
//
//   termshell                     the menus
//   termshell <config> <device>   one connection without menus
//   termshell 5 <connection>      (opens nothing)
//   termshell 7 <anything>        the shell over "devTree_KVShell.pt1"
#include <string>
#include <vector>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/ShellCommands.h"
#include "communication/utilities/OSUtils.h"
#include "communication/utilities/StructuralUtils/Serializable.h"
#include "platform/DeviceRegistry.h"
#include "tools/termshell/Console.h"
#include "tools/termshell/ShellSession.h"
#include "tools/termshell/TerminalSession.h"

namespace termshell {
namespace {

// Modes of operation.
constexpr int kModeSingle = 1;
constexpr int kModeScripting = 2;
constexpr int kModeBandwidth = 3;
constexpr int kModeTestMode = 4;
// The menu ran the shell itself: only the good-bye is left.
constexpr int kModeDone = -1000;

constexpr const char* kComPortClass = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";

const char* const kConfigurationLines[] = {
    " 0. SERIALM_9600_8N1 - (Delimited Stream \"\\r\\n\")\n",
    " 1. SERIALM_57600_8N1 - (Delimited Stream \"\\r\\n\")\n",
    " 2. [Currently Not Supported] SOCKETSM - (Delimited Stream \"\\r\\n\")\n",
    " 3. Tessel USB - (Delimited Stream \"\\r\\n\")\n",
    " 4. Vireo4 USB - (Delimited Stream \"\\r\\n\")\n",
    " 5. Lumetra2e TCP\\IP - (Packetized) \n",
    " 6. SERIALM_115200_8N1 - (Delimited Stream \"\\r\\n\")\n",
    " 7. Lumetra2e KV-Shell\n",
    " 8. Lumetra2e_USB\n",
    " 9. GPIB \n",
};

// The port a listed serial device stands for: the number of its "(COMn)"
// name when it has one, else the position in the list + 1.
int SerialPortOf(const std::string& listed, int choice) {
    const size_t open = listed.rfind("(COM");
    if (open != std::string::npos) {
        const size_t close = listed.find(')', open);
        if (close != std::string::npos) {
            const int port = kvplat::comPortNumber(listed.substr(open + 1, close - open - 1));
            if (port > 0) return port;
        }
    }
    return choice + 1;
}

// Lists the devices the configuration can open and lets the user choose one.
bool ChooseDevice(int configuration, int* device, std::string* connection) {
    Console& console = Console::Get();
    const bool serial = configuration == 0 || configuration == 1 || configuration == 6;
    const char* deviceClass = nullptr;
    if (serial) deviceClass = kComPortClass;
    else if (configuration == 3) deviceClass = kTesselClass;
    else if (configuration == 4) deviceClass = kControllerClass;
    if (deviceClass) {
        Print("\nScanning found the following devices:\n");
        std::vector<std::string> listed;
        char name[256];
        while (OSUTFindDeviceInterface(deviceClass, static_cast<int>(listed.size()), name, 255) == 0) {
            Print("%d. %s\n", static_cast<int>(listed.size()), name);
            listed.push_back(name);
        }
        if (listed.empty()) {
            Print("\nNo Devices Found\n");
            return false;
        }
        Print("Enter Choice : ");
        const int choice = console.ReadNumber();
        if (choice < 0 || choice >= static_cast<int>(listed.size())) return false;
        *device = serial ? SerialPortOf(listed[static_cast<size_t>(choice)], choice) : choice;
        return true;
    }
    if (configuration == 5) {
        Print("\nEnter the Connection String (example >192.168.1.20:5000;1;6;1) : ");
        console.ReadToken(*connection, Console::kMaxConnection);
    }
    return true;
}

int RunModeMenu(int* configuration, int* device, std::string* connection) {
    Console& console = Console::Get();
    *configuration = 0;
    *device = 0;
    Print("\n***** Welcome to termshell Program *****\n");
    Print("Please Select a Mode of Operation:\n");
    Print("1. Open A Single Connection\n");
    Print("2. Scripting - Not Yet Supported\n");
    Print("3. Automated Device Test (Bandwidth test)\n");
    Print("Enter Choice : ");
    const int mode = console.ReadNumber();
    if (mode != kModeSingle) return mode;

    Print("\nPlease Select a Port/Device Configuration:\n");
    for (const char* line : kConfigurationLines) Print("%s", line);
    Print("Enter Choice : ");
    *configuration = console.ReadNumber();
    if (*configuration > 9 || *configuration == 2) {
        Print("Invalid Selection\n");
        return 0;
    }
    if (*configuration == 7) {
        ShellSession session;
        RunShell(session, true);
        return kModeDone;
    }
    if (!ChooseDevice(*configuration, device, connection)) return 0;
    return kModeSingle;
}

void RunSingleConnection(int configuration, int device) {
    switch (configuration) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 8:
            RunTerminalSession(configuration, device);
            break;
        case 7: {
            ShellSession session(kShellTreeFile);
            RunShell(session, false);
            break;
        }
        default:  // 5, 9 and anything outside the table open nothing
            break;
    }
}

}  // namespace
}  // namespace termshell

int main(int argc, char** argv) {
    using namespace termshell;
    Console::Get().Start();
    RegisterStructuralUtilsClasses();
    KVX_PM_PTDI::Register();
    RegisterShellCommands();

    int mode = 0;
    int configuration = 0;
    int device = 0;
    std::string connection;
    if (argc == 3) {
        mode = kModeSingle;
        configuration = TextToNumber(argv[1]);
        if (configuration == 5) connection = std::string(argv[2]).substr(0, Console::kMaxConnection);
        else if (configuration != 7) device = TextToNumber(argv[2]);
    } else {
        mode = RunModeMenu(&configuration, &device, &connection);
        // The line end of the last answer is no command of the terminal.
        Console::Get().DropLineEnd();
    }

    switch (mode) {
        case kModeDone:
            break;
        case kModeSingle:
            RunSingleConnection(configuration, device);
            break;
        case kModeScripting:
            Print("\nScripting Not Complete: notify olmer\n");
            break;
        case kModeBandwidth:
            RunBandwidthTest();
            break;
        case kModeTestMode:
            RunTestModeCommand();
            break;
        default:
            Print("\nInvalid Input Configuration\n");
            break;
    }

    Print("\nExiting termshell\nGood-Bye\n");
    Console::Get().Restore();
    OSUTSleep(1.5);
    return 0;
}
