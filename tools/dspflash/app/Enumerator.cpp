/*
 * Runs the external scanner and loads its results into DetectedDevices. Enumerate() prefers a
 * local copy in ownFolder and otherwise looks up the install record in the registry. runScan()
 * saves the user's three settings files, writes this object's lists in their place, starts "Scan"
 * and waits with a bound. It then restores the user's files on every exit path before reading the
 * findings file.
 */
#include "tools/dspflash/app/Enumerator.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/unitscout/core/FindingsTable.h"
#include "tools/unitscout/core/ScanText.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "ui/Seams.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dspflash {

namespace {

// Same order as the lists written in runScan().
const char* const kSettingsFiles[3] = {unitscout::kRS232SettingsFile, unitscout::kUSBSettingsFile,
                                       unitscout::kEnumeratorSettingsFile};
constexpr std::size_t kSettingsCap = 1u << 20;
constexpr std::size_t kFindingsCap = 4u << 20;

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// A user's settings file as it was: its bytes, or absent.
struct KeptFile {
    bool present = false;
    std::string bytes;
};

// Rejects empty names, dot names and names containing a separator, so the program started always
// lies directly in the record's folder.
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
    // A local copy takes precedence, and its scan result is not passed on.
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
            // Subkeys that cannot be opened or are not of type "IE" are skipped; the first match
            // is used.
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
    // A separator is added so that program is folder plus name.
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
    // Stale findings are removed so a leftover file is never read as this scan's result.
    std::remove(findings.c_str());

    KeptFile kept[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder + kSettingsFiles[i];
        // present records whether the file could be read within the cap. putBack rewrites present
        // files and removes the others.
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
    // Saving stops at the first failure, and ok then prevents the program from starting.
    for (int i = 0; i < 3 && ok; ++i) ok = kvplat::saveFile(folder + kSettingsFiles[i], joinLines(*lists[i]));
    std::remove(findings.c_str());

    kvui::ProgramStart start;
    start.program = program;
    start.argv = {program, "Scan"};
    start.workingFolder = folder;
    start.quietOutput = true;
    std::string why;
    auto programs = kvui::seams().programs;
    // A handle of zero or less means the start failed, and the user's files are restored before
    // returning.
    int64_t handle = ok ? programs->start(start, &why) : -1;
    if (handle <= 0) {
        putBack();
        lastError_ = failText;
        if (message) message(failText);
        return false;
    }
    // The scan ends when unitscout has written its findings and ended.
    auto clock = kvui::seams().clock;
    // Polls every 50 ms with a zero-length wait and pumps window messages in between, until the
    // program ends or scanTimeoutMs passes.
    bool ended = clock->waitUntil([&] { return programs->wait(handle, 0).ended; }, scanTimeoutMs, pump, 50);
    if (!ended) {
        programs->kill(handle, true);
        // After the kill, waits up to 5 s for the process so the files are not restored while it
        // may still write them.
        programs->wait(handle, 5000);
        putBack();
        lastError_ = "unitscout did not finish its scan in time.";
        return false;
    }
    // The user's files are restored before the findings are read.
    putBack();
    if (!fileExists(findings)) {
        lastError_ = "unitscout wrote no findings.";
        return false;
    }
    ReadFindingsFile(findings);
    return true;
}

void Enumerator::ReadFindingsFile(const std::string& path) {
    using namespace unitscout::findings;
    DetectedCount = 0;
    DetectedDevices = {};
    std::vector<std::string> lines;
    if (!unitscout::LoadLines(path, lines, kFindingsCap)) return;
    for (const Row& v : ReadRows(lines)) {
        // Rows beyond the table's size are dropped.
        if (DetectedCount >= unitscout::kDeviceTableSize) break;
        // Rows with no device type are skipped without using a slot.
        if (v[TypeOfDevice].empty()) continue;
        auto& d = DetectedDevices[static_cast<std::size_t>(DetectedCount)];
        d.TypeOfDevice = v[TypeOfDevice];
        d.TypeOfInstrument = v[TypeOfInstrument];
        d.IdentificationReply = v[IdentificationReply];
        d.DeviceSerialNumber = v[DeviceSerialNumber];
        d.SoftwareVersion = v[SoftwareVersion];
        d.OrbelSerialNumber = v[OrbelSerialNumber];
        d.AssociatedDevice = v[AssociatedDevice];
        d.ConnectionString = v[ConnectionString];
        d.BranchLabel = v[DeviceId];
        d.OrbelType = v[OrbelType];
        d.TimeDiscovered = v[TimeDiscovered];
        // The unit travels under "BAY" and the bay under "UNIT".
        d.Unit = std::atoi(v[BayHeader].c_str());
        d.Bay = std::atoi(v[UnitHeader].c_str());
        ++DetectedCount;
    }
}

}  // namespace dspflash
