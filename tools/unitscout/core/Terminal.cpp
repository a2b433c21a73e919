// Handing a found connection to the instrument terminal, enhanced mode and
// the connection-debug panel.
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "platform/Path.h"
#include "platform/Registry.h"
#include "ui/Seams.h"

#include <cstdio>
#include <stdexcept>

namespace unitscout {

// For "Dev [] [KV, USB, 3]" the first pair is empty, so the next "[" gives "KV, USB, 3". A "["
// with no "]" after it takes the rest of the label. A label without a comma gives an empty result,
// even when it has brackets.
std::string ConnectionFromLabel(const std::string& label) {
    if (!Contains(label, ",")) return std::string();
    size_t at = 0;
    for (;;) {
        const size_t open = label.find('[', at);
        if (open == std::string::npos) return std::string();
        const size_t close = label.find(']', open + 1);
        const std::string cs = label.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (!cs.empty()) return cs;
        // Searching again just past this "[" skips an empty pair, and the search position moves
        // forward on every pass, so the loop ends.
        at = open + 1;
    }
}

void TMainScanner::SpawnTerminalFor(const std::string& text, bool fromValue) {
    const std::string cs = fromValue ? text : ConnectionFromLabel(text);
    // The connection string becomes the only line of the terminal settings file. A failed save
    // throws, so each caller can show its own message.
    if (!SaveLines(AppFolderPath(kTerminalSettingsFile), {cs})) throw std::runtime_error("settings");
    WriteLogFile("Message", "unitscout: Spawing KV Terminal for " + text);
    LauchKVTerminal1Click();
}

void TMainScanner::FindingsTreeViewDblClick() {
    // Only labels with a comma are handled; top-level type nodes have none.
    if (!Contains(SelectedNode, ",")) return;
    try {
        SpawnTerminalFor(SelectedNode, false);
    } catch (const std::exception&) {
        kvui::messageBox("Error: Could not spawn KV Terminal.  Port may be in use or KV Terminal may not be installed "
                         "on local drive.",
                         "KV Enumerator");
        WriteLogFile("Error", "unitscout: Could not spawn KV Terminal");
    }
}

void TMainScanner::DevicePropertiesListDblClick(const std::string& rowName) {
    if (rowName != "Associated Device") return;
    std::string value;
    // If several rows share the name, the last one wins.
    for (const PropertyRow& r : DeviceProperties)
        if (r.Name == rowName) value = r.Value;
    if (!Contains(value, ",")) return;
    try {
        SpawnTerminalFor(value, false);
    } catch (const std::exception&) {
        kvui::messageBox("Error: Could not spawn KV Terminal (wiretalk.exe", "KV Enumerator");
        WriteLogFile("Error", "unitscout: Could not spawn KV Terminal (wiretalk.exe)");
    }
}

void TMainScanner::ConnectionPropertiesListDblClick(const std::string& rowName) {
    if (rowName != "Connection String") return;
    std::string value;
    for (const PropertyRow& r : ConnectionProperties)
        if (r.Name == rowName) value = r.Value;
    if (value.empty()) return;
    try {
        // Here the value is already a connection string, so it is used as it is rather than parsed
        // from a label.
        SpawnTerminalFor(value, true);
    } catch (const std::exception&) {
        kvui::messageBox("Error: Could not spawn KV Terminal", "KV Enumerator");
        WriteLogFile("Error", "unitscout: Could not spawn KV Terminal");
    }
}

void TMainScanner::LauchKVTerminal1Click() {
    std::string program;
    // When wiretalk.exe is found, it is started detached with "Auto" in the program folder, where
    // the terminal settings file was written. If that launch fails, the registry path is not
    // tried.
    if (kvplat::findProgram("wiretalk.exe", program)) {
        kvui::ProgramStart start;
        start.program = program;
        start.argv = {"wiretalk.exe", "Auto"};
        start.workingFolder = AppFolder_;
        start.detached = true;
        std::string error;
        if (kvui::startProgram(start, &error) < 0) {
            kvui::messageBox("KV Terminal (wiretalk.exe) Could not be launched", "KV Enumerator");
            WriteLogFile("Error", "unitscout: Could not launch KV Terminal (wiretalk.exe).");
        }
        return;
    }
    LaunchTerminalFromRegistry();
}

// Uses the first subkey whose APP_TYPE is "IT" and ignores later matches. Returns false when there
// is no match or the named program is not found.
bool TMainScanner::LaunchTerminalFromRegistry() {
    kvplat::RegKey root;
    if (!root.open(kvplat::RegRoot::LocalMachine, "Software\\KV Research")) return false;
    std::vector<std::string> subKeys;
    root.subKeyNames(subKeys);
    bool found = false;
    std::string appName, appPath;
    for (const std::string& name : subKeys) {
        kvplat::RegKey key;
        if (!key.open(root, name)) continue;
        std::vector<std::string> names;
        key.valueNames(names);
        for (const std::string& v : names) {
            if (v != "APP_TYPE") continue;
            std::string type;
            if (key.readString("APP_TYPE", type) && type == "IT" && !found) {
                found = true;
                key.readString("APP_NAME", appName);
                key.readString("APP_PATH", appPath);
            }
        }
    }
    if (!found) return false;
    // This command line is only used in messages.
    const std::string commandLine = appPath + "\\" + appName + " Auto";
    // The record names a program file in its folder, nothing else.
    const bool plainName = !appName.empty() && appName.find_first_of("/\\") == std::string::npos && appName != "." &&
                           appName != "..";
    std::string program;
    if (!plainName || !kvplat::findProgram(appPath + "\\" + appName, program)) {
        kvui::messageBox("KV Terminal Listed in Registry Could not be launched!\n\rError Opening File: (" + commandLine +
                             ")",
                         "KV Enumerator");
        WriteLogFile("Error", "unitscout: Could not launch KV Terminal per Registry Listing->" + commandLine);
        return false;
    }
    std::vector<std::string> lines;
    // Copies the terminal settings file into the terminal's folder so the terminal sees the same
    // connection string. If loading fails, nothing is copied and the terminal still starts.
    if (LoadLines(AppFolderPath(kTerminalSettingsFile), lines))
        SaveLines(kvplat::joinPath(kvplat::resolvePath(appPath), kTerminalSettingsFile), lines);
    kvui::ProgramStart start;
    start.program = program;
    start.argv = {appName, "Auto"};
    start.workingFolder = kvplat::resolvePath(appPath);
    start.detached = true;
    // The start result is ignored, so true only means a launch was attempted.
    kvui::startProgram(start);
    return true;
}

void TMainScanner::EnableEnhancedMode1Click() {
    ShowConn.Visible = false;
    const std::string marker = AppFolderPath(kEnhancedModeMarker);
    // The caption decides the state. Disabling removes the marker and restores the height, and
    // reloading the settings then clears and hides the enhanced-only options.
    if (Contains(EnableEnhancedMode1.Caption, "Disable")) {
        std::remove(marker.c_str());
        Height = 565;
        ShowConn.Caption = "&Connection Debug Set Active";
        ProcessMessages();
        EnableEnhancedMode1.Caption = "Enable &Enhanced Mode";
        LoadSettingsFiles();
        return;
    }
    const kvui::InputAnswer a = kvui::inputBox("Enter password", "Password:", std::string());
    // A cancelled or wrong password leaves everything unchanged.
    if (!a.ok || a.text != EnhancedPassword()) return;
    // The marker is an empty file; if it cannot be written, enhanced mode stays off.
    if (!SaveLines(marker, {})) return;
    ProcessMessages();
    ShowConn.Visible = true;
    // LoadSettingsFiles sees the marker, shows the enhanced options and already sets this caption.
    LoadSettingsFiles();
    EnableEnhancedMode1.Caption = "Disable &Enhanced Mode";
}

void TMainScanner::ShowConnClick() {
    // The caption decides the state. The debug panel is shown by growing the window from 565 to
    // 725.
    if (Contains(ShowConn.Caption, "Set Active")) {
        Height = 725;
        ShowConn.Caption = "&Connection Debug Disable";
    } else {
        Height = 565;
        ShowConn.Caption = "&Connection Debug Set Active";
    }
}

// Each debug-panel button acts on the connection string in CS and reports its result in Label2.
void TMainScanner::OpenConnStringButtonClick() { Label2 = OpenConnection(CS) ? "Opened" : "Could Not Connect"; }
void TMainScanner::QueryButtonClick() { Label2 = ReadReply(CS); }
void TMainScanner::SendNQueryButtonClick() { Label2 = QueryDevice(CS, Edit2); }
void TMainScanner::ClearRxButtonClick() {
    FlushInput(CS);
    Label2.clear();
}
void TMainScanner::CloseButtonClick() {
    CloseConnection();
    Label2 = "Closed";
}
void TMainScanner::SendButtonClick() {
    SendCommand(CS, Edit2);
    Label2 = "Sent: " + Edit2;
}

}  // namespace unitscout
