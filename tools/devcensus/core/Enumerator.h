// devcensus without its window: the command line, the help text, the output
// request and the scan end that writes the device-list or device-tree file.
// The window (a ScanObserver) owns one Enumerator, calls StartScan for its
// Scan button and runs ScanEnd on its own thread for every event 1 the
// subject reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "communication/ScanMedia/ScanSubject.h"

namespace devcensus {

constexpr const char* kOptionString = "?po:s:t:";
constexpr const char* kHelpCaption = "devcensus Help";
constexpr const char* kWindowTitle = "KVX Instrument Interface Panel";  // string 103
constexpr const char* kWindowClass = "DEVCENSUS";                        // string 109
constexpr int kDebugCommand = 32780;
constexpr const char* kStatusScanning = "Scanning......";
constexpr const char* kStatusReady = "Ready";

// The eight lines of the help box, each ending in LF.
std::string HelpText();

struct CommandLine {
    bool help = false;
    bool passive = false;
    bool hasOwner = false;
    long owner = 0;           // atoi of -o's value
    int outputMode = 0;       // 0 none, 1 device list (-s), 2 device tree (-t)
    std::string outputPath;
};

// Reads the option map of "?po:s:t:" (OSUTParseCommandLine).
CommandLine ReadCommandLine(const std::map<char, std::string>& options);

// The file bytes: the device list ("<n>:<device string>\n" per device) and
// the serialised tree. Both take the tree's lock.
std::string DeviceListBytes(DeviceInfoTree& tree);
// Empty when the tree cannot be serialised.
std::string DeviceTreeBytes(DeviceInfoTree& tree);
// Writes the file whole (atomic replace); false when it cannot be written.
bool WriteOutputFile(const std::string& path, const std::string& bytes);

// What the window shows after a scan-end pass.
struct ScanEndResult {
    bool complete = false;
    int progress = 0;            // for the progress bar
    const char* status = kStatusScanning;
    bool endProgram = false;     // an output file was due: close the window
};

class Enumerator {
public:
    explicit Enumerator(ScanSubject* subject);

    // Sets the oracle's query flag and each medium's enabled flag (missing
    // entries: disabled) and asks the controller to start (event 2).
    void StartScan(const std::vector<bool>& enabledMedia, bool query);
    // Sets the output request: every medium enabled, a scan started at once.
    void SetOutputRequest(const std::string& path, int mode);
    int OutputMode() const { return outputMode_; }
    const std::string& OutputPath() const { return outputPath_; }

    // One scan-end pass: the oracle's step; when complete and an output
    // file is requested, the file is written once and the request cleared.
    ScanEndResult ScanEnd();

    ScanSubject* Subject() { return subject_; }

private:
    ScanSubject* subject_;
    std::string outputPath_;
    int outputMode_ = 0;
};

}  // namespace devcensus
