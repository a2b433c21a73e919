// The hand-off to unitscout: find it (beside dspflash or through its install
// record), put dspflash's three settings lists in place of the user's files
// for one "Scan", wait for it to end (bounded), put the user's files back on
// every path, and read "Findings.xls" into the device table.
#pragma once

#include "tools/unitscout/core/TMainScanner.h"

#include <functional>
#include <string>
#include <vector>

namespace dspflash {

class Enumerator {
public:
    Enumerator();

    // The temporary lists the next scan uses (editable in the window).
    std::vector<std::string> RS232ScanSettings, USBScanSettings, EnumeratorSettings;

    unitscout::DeviceTable DetectedDevices{};
    int DetectedCount = 0;

    // How long a scan may run before it is ended, on the clock seam.
    int scanTimeoutMs = 120000;
    // The program folder (with its trailing separator) and file name of the
    // local copy; default: dspflash's own folder and "unitscout".
    std::string ownFolder;
    std::string localName = "unitscout";
    // Lets the window's messages run while waiting.
    std::function<void()> pump;
    // Messages for the user (one OK box each).
    std::function<void(const std::string&)> message;

    // One scan with the local copy when there is one, else through the registry.
    void Enumerate();
    bool LaunchIEFromRegistery();
    void ReadFindingsFile(const std::string& path);

    // Why the last run gave no findings ("" after a good one).
    const std::string& lastError() const { return lastError_; }

private:
    bool runScan(const std::string& folder, const std::string& program, const std::string& failText);
    std::string lastError_;
};

}  // namespace dspflash
