#include "tools/dspflash/app/Enumerator.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/unitscout/core/ScanText.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "ui/Seams.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dspflash {

namespace {

const char* const kSettingsFiles[3] = {unitscout::kRS232SettingsFile, unitscout::kUSBSettingsFile,
                                       unitscout::kEnumeratorSettingsFile};
constexpr std::size_t kSettingsCap = 1u << 20;
constexpr std::size_t kFindingsCap = 4u << 20;

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> splitTabs(const std::string& line, std::size_t maxCells) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (cells.size() < maxCells) {
        std::size_t tab = line.find('\t', at);
        if (tab == std::string::npos) {
            cells.push_back(line.substr(at));
            break;
        }
        cells.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    return cells;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// A user's settings file as it was: its bytes, or absent.
struct KeptFile {
    bool present = false;
    std::string bytes;
};

bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

}  // namespace

Enumerator::Enumerator() {
    USBScanSettings = {"KV, HARWICK_BM_USB"};
    EnumeratorSettings = {"Enumerator Settings File",  "KV Research", std::string(25, '-'),
                          "MEDIA SEARCH TYPES:",       "USB",         "",
                          std::string(25, '-'),        "INSTRUMENT TYPE SEARCHES:", "KV INSTRUMENTS"};
    ownFolder = programFolder();
}

void Enumerator::Enumerate() {
    const std::string local = ownFolder + localName;
    if (fileExists(local)) {
        runScan(ownFolder, local, "unitscout - Instrument Enumerator(local copy) Could not be launched.");
        return;
    }
    LaunchIEFromRegistery();
}

bool Enumerator::LaunchIEFromRegistery() {
    kvplat::RegKey root;
    std::vector<std::string> subs;
    std::string appName, appPath;
    bool found = false;
    if (root.open("HKEY_LOCAL_MACHINE\\Software\\KV Research") && root.subKeyNames(subs)) {
        for (const auto& s : subs) {
            kvplat::RegKey k;
            std::string type;
            if (!k.open(root, s) || !k.readString("APP_TYPE", type) || type != "IE") continue;
            k.readString("APP_NAME", appName);
            k.readString("APP_PATH", appPath);
            found = true;
            break;
        }
    }
    if (!found) {
        lastError_ = "unitscout not installed.  Scanning cannot be performed.";
        if (message) message(lastError_);
        return false;
    }
    if (!appPath.empty() && appPath.back() != '/') appPath += '/';
    const std::string program = appPath + appName;
    const std::string failText =
        "unitscout - Instrument Enumerator Listed in Registry Could not be launched!\n\rError Opening File: (" +
        program + " Scan)";
    // The record names a program file; anything else is not started.
    if (!plainFileName(appName) || !fileExists(program)) {
        lastError_ = failText;
        if (message) message(lastError_);
        return false;
    }
    return runScan(appPath, program, failText);
}

bool Enumerator::runScan(const std::string& folder, const std::string& program, const std::string& failText) {
    lastError_.clear();
    DetectedCount = 0;
    const std::string findings = folder + unitscout::kFindingsFile;
    std::remove(findings.c_str());

    KeptFile kept[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder + kSettingsFiles[i];
        kept[i].present = fileExists(path) && kvplat::readFileBounded(path, kept[i].bytes, kSettingsCap);
    }
    auto putBack = [&] {
        for (int i = 0; i < 3; ++i) {
            const std::string path = folder + kSettingsFiles[i];
            if (kept[i].present)
                kvplat::saveFile(path, kept[i].bytes);
            else
                std::remove(path.c_str());
        }
    };
    const std::vector<std::string>* lists[3] = {&RS232ScanSettings, &USBScanSettings, &EnumeratorSettings};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) ok = kvplat::saveFile(folder + kSettingsFiles[i], joinLines(*lists[i]));
    std::remove(findings.c_str());

    kvui::ProgramStart start;
    start.program = program;
    start.argv = {program, "Scan"};
    start.workingFolder = folder;
    start.quietOutput = true;
    std::string why;
    auto programs = kvui::seams().programs;
    int64_t handle = ok ? programs->start(start, &why) : -1;
    if (handle <= 0) {
        putBack();
        lastError_ = failText;
        if (message) message(failText);
        return false;
    }
    // The scan ends when unitscout has written its findings and ended.
    auto clock = kvui::seams().clock;
    bool ended = clock->waitUntil([&] { return programs->wait(handle, 0).ended; }, scanTimeoutMs, pump, 50);
    if (!ended) {
        programs->kill(handle, true);
        programs->wait(handle, 5000);
        putBack();
        lastError_ = "unitscout did not finish its scan in time.";
        return false;
    }
    putBack();
    if (!fileExists(findings)) {
        lastError_ = "unitscout wrote no findings.";
        return false;
    }
    ReadFindingsFile(findings);
    return true;
}

void Enumerator::ReadFindingsFile(const std::string& path) {
    DetectedCount = 0;
    DetectedDevices = {};
    std::string text;
    if (!kvplat::readFileBounded(path, text, kFindingsCap)) return;
    const auto lines = splitLines(text);
    if (lines.empty()) return;
    const auto header = splitTabs(lines[0], 40);
    const char* names[13] = {"Type of Device", "Type of Instrument", "Identification Reply",
                             "Device Serial Number", "Software Version", "Orbel Serial Number",
                             "Associated Device", "Connection String", "Device ID", "Orbel Type",
                             "Time", "BAY", "UNIT"};
    std::size_t col[13];
    for (int n = 0; n < 13; ++n) {
        col[n] = 1;
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c].find(names[n]) != std::string::npos) col[n] = c;
    }
    for (std::size_t li = 1; li < lines.size() && DetectedCount < unitscout::kDeviceTableSize; ++li) {
        auto cells = splitTabs(lines[li], header.size());
        auto cell = [&](int n) {
            return col[n] < cells.size() ? unitscout::CleanReply(cells[col[n]]) : std::string();
        };
        if (cell(0).empty()) continue;
        auto& d = DetectedDevices[static_cast<std::size_t>(DetectedCount)];
        d.TypeOfDevice = cell(0);
        d.TypeOfInstrument = cell(1);
        d.IdentificationReply = cell(2);
        d.DeviceSerialNumber = cell(3);
        d.SoftwareVersion = cell(4);
        d.OrbelSerialNumber = cell(5);
        d.AssociatedDevice = cell(6);
        d.ConnectionString = cell(7);
        d.BranchLabel = cell(8);
        d.OrbelType = cell(9);
        d.TimeDiscovered = cell(10);
        d.Unit = std::atoi(cell(11).c_str());
        d.Bay = std::atoi(cell(12).c_str());
        ++DetectedCount;
    }
}

}  // namespace dspflash
