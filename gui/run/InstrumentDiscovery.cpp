/*
 * Finds the instruments attached to this machine and builds the list of instrument entries the
 * program offers. InstrumentInitMap runs the device enumerator under a holder lock, and
 * ScanInstrsAndMatch reads the list it wrote. Each record is matched to a family in `list` by
 * machine type, and the unit gets a folder, its dye calibrations and its "opts" keys.
 * LoadInstrumentFamilies fills `list` from the family folders, and the scan's family match reads
 * those entries. LoadInstrumentUnits adds each unit, parenthesising units that look unconnected;
 * it reads `freeCyclers`, which the scan fills. StartupChoice then picks a label from the finished
 * list.
 */
#include "gui/run/InstrumentDiscovery.h"

#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/DyeCalibration.h"
#include "core/RIP.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/kit/GuiUtilities.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/ProcessNames.h"
#include "platform/ProgramStart.h"
#include "platform/Settings.h"
#include "ui/Seams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder here.
bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool existsPath(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The subfolders of `folder` ("." and ".." left out), in the listing's order.
std::vector<std::string> subfolders(const std::string& folder) {
    // A folder that cannot be listed gives an empty result rather than an error.
    std::vector<kvplat::FolderEntry> entries;
    std::vector<std::string> out;
    if (!kvplat::listFolder(folder + "/*", entries)) return out;
    for (const kvplat::FolderEntry& e : entries)
        if (e.isFolder && e.name != "." && e.name != "..") out.push_back(e.name);
    return out;
}

// Splits on every ';' and keeps empty fields: "a;;b" gives {"a","","b"}, "" gives {""} and a
// trailing ';' gives a trailing empty field, so joinFields rebuilds the same text.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        const size_t end = text.find(';', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return fields;
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? ";" : "") + fields[i];
    return out;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// strtol with base 10: text without leading digits, such as "", gives 0.
int32_t intValue(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// `value` starts at 0, and getInt's result is not checked, so a missing "static_config" is meant
// to read as not static.
bool isStatic(const OptionMap& options) {
    int32_t value = 0;
    options.getInt("static_config", value);
    return value != 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// snprintf cuts the result to 1023 characters, so a long device name cannot overrun `text`.
std::string format1(const char* fmt, const std::string& a) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, a.c_str());
    return text;
}

// Any nonzero result of loadFile counts as not loading.
bool loadsAsCalibration(const std::string& path) {
    DyeCalibration calibration;
    return calibration.loadFile(path.c_str(), nullptr, true) == 0;
}

// A unit that has its dye folder gets again each of its family's dye
// calibrations whose copy there is missing or does not load (lost to a full
// disk, say), so that runs find them. The unit's own calibrations, those that
// load, are never replaced. Neither is a calibration the detector exchange
// keeps (named in its list "savedhashes"): the exchange fetches it from the
// detector, and a family's copy put there would be sent to the detector over
// the detector's own. False when a copy failed (logged).
bool copyMissingCalibrations(const std::string& familyDyes, const std::string& unitDyes) {
    std::vector<kvplat::FolderEntry> entries;
    // A family dye folder that cannot be listed returns false without a log line of its own.
    if (!kvplat::listFolder(familyDyes + "/*", entries)) return false;
    OptionMap exchanged;
    // Without a readable "savedhashes", the map is emptied and no calibration counts as kept by
    // the exchange.
    if (exchanged.loadFile((unitDyes + "/savedhashes").c_str(), true) != 0) exchanged.clear();
    bool whole = true;
    for (const kvplat::FolderEntry& e : entries) {
        const std::string from = familyDyes + "/" + e.name, to = unitDyes + "/" + e.name;
        std::string kept;
        // Skipped: sub-folders (they are not descended into), names in "savedhashes", unit copies
        // that load, and family copies that would not load themselves.
        if (e.isFolder || exchanged.getString(e.name.c_str(), kept) || loadsAsCalibration(to) ||
            !loadsAsCalibration(from))
            continue;
        std::string error;
        if (kvplat::copyFile(from, to, &error)) {
            // A save keeps the mode of the file it replaces, and the copy that
            // did not load may be one that was made readable by all.
            ::chmod(to.c_str(), kvplat::kUserFileMode);
            LogDiagF("CFrmMast::ScanInstrsAndMatch:  \"%s\" was missing or did not load; copied again from \"%s\".",
                     to.c_str(), from.c_str());
        } else {
            LogDiagF("CFrmMast::ScanInstrsAndMatch:  copying \"%s\" failed: %s", to.c_str(), error.c_str());
            whole = false;
        }
    }
    return whole;
}

}  // namespace

// Each path separator, wildcard, quote, angle bracket, pipe and whitespace becomes '_': "AB 12/3"
// gives "AB_12_3". The '\0' test is needed because strchr also matches the terminating NUL, which
// would otherwise turn embedded NULs into '_'. "." and ".." pass unchanged; the caller rejects
// them.
std::string UnitFolderName(const std::string& serial) {
    std::string out = serial;
    for (char& c : out)
        if (std::strchr("\\/:*?\"<>| \t\r\n", c) && c != '\0') c = '_';
    return out;
}

// Case-insensitive prefix match that returns the first hit: items {"Lumetra2","Vireo4"} and text
// "vi" give 1. An empty text matches index 0 of any non-empty list, and no match gives -1.
int FindPrefix(const std::vector<std::string>& items, const std::string& text) {
    const std::string wanted = lower(text);
    for (size_t i = 0; i < items.size(); ++i)
        if (lower(items[i]).rfind(wanted, 0) == 0) return static_cast<int>(i);
    return -1;
}

// Removes one enclosing pair only: "(Vireo4)" gives "Vireo4", "()" gives "", and "(a)b" is
// returned unchanged.
std::string StripParentheses(const std::string& label) {
    if (label.size() >= 2 && label.front() == '(' && label.back() == ')') return label.substr(1, label.size() - 2);
    return label;
}

InstrumentDiscovery::InstrumentDiscovery(std::string appFolder) : appFolder_(std::move(appFolder)) {}

std::string InstrumentDiscovery::instrumentFolder() const { return appFolder_ + "/instrument"; }
std::string InstrumentDiscovery::deviceListPath() const { return appFolder_ + "/data/kvenumdat"; }

// Asks the unit's "RIP" folder whether the benchrun server is running for it; cleanunitopts and
// LoadInstrumentUnits use this to treat a served unit as in use.
bool InstrumentDiscovery::serverAlive(const std::string& unitFolder) const {
    RIP rip(unitFolder + "/RIP");
    rip.serverName() = kvproc::kBenchrun;
    return rip.isServerAlive();
}

// ------------------------------------------------------------- the enumerator

bool InstrumentDiscovery::runenumerator(const std::string& outputPath) {
    // The lock file sits beside the list, so two runs writing the same list exclude each other.
    const std::string lockPath = outputPath + "_lock";
    int lockFd = -1;
    std::string note;
    // When the lock is not taken, nothing is held, so the function returns without reaching the
    // release below.
    if (!kvplat::takeHolderLock(lockPath, &lockFd, &note)) {
        if (!note.empty()) LogDiagF("CFrmMast::runenumerator:  %s", note.c_str());
        LogDiag("CFrmMast::runenumerator:  lock acquire failed.");
        return false;
    }
    if (!note.empty()) LogDiagF("CFrmMast::runenumerator:  %s", note.c_str());

    bool ok = true;
    // Erasing the old list before the run means a list found after a successful run was written by
    // this run. An erase failure skips the enumerator.
    if (existsPath(outputPath) && unlink(outputPath.c_str()) != 0) {
        LogDiag("CFrmMast::runenumerator:  Couldn't erase old enumerator output!");
        ok = false;
    }
    if (ok) {
        ok = false;
        std::string program;
        std::string why;
        const std::string appFolder = kvplat::appDir();
        // `ok` was reset above, so a program that cannot be found or started leaves it false and
        // logs `why`.
        if (kvplat::findProgram("utils/devcensus.exe", program, &why, appFolder)) {
            // The enumerator reads an argument beginning with "/" as a switch:
            // it runs in the list's folder and is given the list's bare name.
            const size_t slash = outputPath.rfind('/');
            kvplat::ProgramStart request;
            request.program = program;
            request.argv = {kvproc::kDevcensus, "-p", "-s",
                            slash == std::string::npos ? outputPath : outputPath.substr(slash + 1)};
            if (slash != std::string::npos) request.workingFolder = outputPath.substr(0, slash);
            request.quietOutput = true;
            const int64_t handle = kvui::startProgram(request, &why);
            if (handle > 0) {
                const int64_t start = kvui::monotonicMs();
                // Polls every 100 ms until the enumerator ends or kEnumeratorWaitMs has passed.
                kvplat::ProgramResult result = kvui::waitProgram(handle, 0);
                while (!result.ended && kvui::monotonicMs() - start < kEnumeratorWaitMs) {
                    kvui::sleepMs(100);
                    result = kvui::waitProgram(handle, 0);
                }
                // A hung enumerator is killed and given up to 5 s to go; `result` is still not
                // ended, so the run counts as failed.
                if (!result.ended) {
                    LogDiagF("CFrmMast::runenumerator():  devcensus did not end within %d s; ended.",
                             static_cast<int>(kEnumeratorWaitMs / 1000));
                    kvplat::killProgram(handle, true);
                    kvui::waitProgram(handle, 5000);
                }
                // Success needs a normal exit with code 0; a signal or any other exit code fails.
                ok = result.ended && !result.signalled && result.exitCode == 0;
            }
        }
        if (!ok) {
            if (!why.empty()) LogDiagF("CFrmMast::runenumerator():  %s", why.c_str());
            LogDiag("CFrmMast::runenumerator():  SpawnExe failed.");
        }
    }
    // The lock is released on every path once taken, and a failed release fails the whole run even
    // after a good enumeration.
    if (!kvplat::releaseHolderLock(lockPath, lockFd)) {
        LogDiag("CFrmMast::runenumerator:  lock release failed.");
        ok = false;
    }
    return ok;
}

// ------------------------------------------------------------ cleanunitopts

void InstrumentDiscovery::cleanunitopts() {
    const std::string root = instrumentFolder();
    // Walks two levels: each family folder under "instrument", then each unit folder in it.
    for (const std::string& family : subfolders(root)) {
        const std::string familyFolder = root + "/" + family;
        for (const std::string& unit : subfolders(familyFolder)) {
            const std::string unitFolder = familyFolder + "/" + unit;
            const std::string optsPath = unitFolder + "/opts";
            if (!existsPath(optsPath)) continue;
            // The family's opts are read first and the unit's after, into the same map, so
            // "static_config" is judged from both files.
            OptionMap effective;
            effective.loadFile((familyFolder + "/opts").c_str(), true);
            effective.loadFile(optsPath.c_str(), false);
            const bool fixed = isStatic(effective);
            const bool active = serverAlive(unitFolder);
            LogDiagF("CFrmMast::cleanunitopts():  instrdir:%s  unit:%s  static:%s  active:%s", familyFolder.c_str(),
                     unit.c_str(), fixed ? "yes" : "no", active ? "yes" : "no");
            // Static units and units whose server is running keep their connection keys.
            if (fixed || active) continue;
            OptionMap own;
            if (own.loadFile(optsPath.c_str(), true) != 0) {
                // Saving an emptied map would lose the unit's other keys.
                LogDiagF("CFrmMast::cleanunitopts():  \"%s\" could not be read; left as it is.", optsPath.c_str());
                continue;
            }
            // With the keys gone, only units this scan finds again get them back, and
            // LoadInstrumentUnits parenthesises a non-static unit that lacks either key. When
            // nothing was removed, the file is left unwritten.
            const size_t removed = own.eraseKey("cycler.conn") + own.eraseKey("instr.conn");
            if (removed == 0) continue;
            if (own.saveFile(optsPath.c_str()) != 0)
                LogDiagF("CFrmMast::cleanunitopts():  \"%s\" could not be saved.", optsPath.c_str());
        }
    }
}

// ------------------------------------------------------------------ the scan

void InstrumentDiscovery::InstrumentInitMap() {
    const std::string listPath = deviceListPath();
    // A false result (lock held elsewhere or enumerator failed) skips the scan and cleanunitopts
    // too, so unit opts stay as they were.
    if (!runenumerator(listPath)) {
        LogDiag("CFrmMast::InstrumentInitMap():  runenumerator() returns false (someone else is running it or we "
                "failed).");
        return;
    }
    ScanInstrsAndMatch(listPath);
}

void InstrumentDiscovery::ScanInstrsAndMatch(const std::string& listPath) {
    // Clearing stale connection keys first means the loop below writes them only for units present
    // now.
    cleanunitopts();
    // Reset each scan; LoadInstrumentUnits reads this list.
    freeCyclers.clear();
    daqDetectorSeen = false;

    OptionMap devices;
    if (devices.loadFile(listPath.c_str(), true) != 0) {
        LogDiagF("CFrmMast::InstrumentInitMap():  enumerator ran, but \"%s\" is missing.", listPath.c_str());
        return;
    }
    LogEvent(">------ The Enumerator has successfully identified the following : ------<");
    // Records are keyed "0", "1", "2" and so on, and the first missing number ends the list, so a
    // gap hides later records.
    for (int n = 0;; ++n) {
        std::string value;
        if (!devices.getString(std::to_string(n).c_str(), value)) break;
        std::vector<std::string> f = splitFields(value);
        // Padding to nine fields lets f[0] to f[8] be read without bounds checks; f[3] is the
        // device name and f[5] its serial, as logged.
        if (f.size() < 9) f.resize(9);
        LogEventF("   %s (serial number %s)", f[3].c_str(), f[5].c_str());
        // Cyclers are recorded whole, and only those flagged "a" in f[8]; LoadInstrumentUnits
        // reads the port after the name's second colon.
        if (contains(f[3], "HXC-510")) {
            if (f[8] == "a") freeCyclers.push_back(f[3]);
            continue;
        }
        if (contains(f[4], "NiDAQ")) {
            daqDetectorSeen = true;
            continue;
        }
        // Only fluorescence detectors go on, and not those marked "B" in f[6] or with "DEVICE
        // BUSY" in their serial.
        if (!(contains(f[4], "Continuous Fluorescence Detector") && f[6] != "B" && !contains(f[5], "DEVICE BUSY")))
            continue;

        // The family: the longest machine type found in the device's name.
        const InstrumentEntry* family = nullptr;
        // The longest machine type wins: with families "Vireo" and "Vireo4", the name "Vireo4 USB"
        // matches "Vireo4". Ties keep the first in iteration order. An empty type is skipped
        // because it would match every name.
        for (const auto& [label, entry] : list) {
            if (!entry.isVirtual() || entry.machType.empty() || !contains(f[3], entry.machType.c_str())) continue;
            if (!family || entry.machType.size() > family->machType.size()) family = &entry;
        }
        if (!family) {
            const std::string text = format1(
                "An unrecognized instrument: \"%s\" has been detected.\nThis instrument cannot be operated without "
                "proper settings.\nPlease contact KV technical support.",
                f[3]);
            LogError(("LumMon Error: " + text).c_str());
            MessageBoxf("%s", text.c_str());
            continue;
        }
        const std::string machType = family->machType;
        std::string serial = f[5];
        // A Vireo4 field "X:1234" gives serial "1234" and leaves "X" in f[5]. Without a colon the
        // serial stays "00000000", so the unit is skipped.
        if (machType == "Vireo4" || machType == "vireo4") {
            serial = "00000000";
            const size_t colon = f[5].find(':');
            if (colon != std::string::npos) {
                serial = f[5].substr(colon + 1);
                f[5] = f[5].substr(0, colon);
            }
            if (serial == "00000000") {
                LogDiagF("CFrmMast::ScanInstrsAndMatch():  %s (%s) with det. mod. sernum==0, skipped.", f[3].c_str(),
                         f[5].c_str());
                MessageBoxf("%s",
                            "There is no photonics shuttle present inside the Vireo4.\nPlease open the Vireo4, insert "
                            "the Vireo4 photonics shuttle, re-initialize\nthe instrument, and align the photonics "
                            "shuttle using the tools menu and the \nalignment plate provided with the Vireo4 "
                            "detector.\n");
                LogErrorF("LumMon Error: Instrument %s (%s) apparently has no photonics shuttle and will not be "
                          "available",
                          f[3].c_str(), f[5].c_str());
                continue;
            }
        }

        // The unit folder. A name the device made "." or ".." (or nothing)
        // would put the unit into the family folder or above it.
        const std::string name = UnitFolderName(serial);
        const std::string unitFolder = instrumentFolder() + "/" + family->family + "/" + name;
        const bool badName = name.empty() || name == "." || name == "..";
        // mkdir makes one level only, so it relies on the family folder existing. An existing unit
        // folder is reused.
        if (badName || (!isFolder(unitFolder) && mkdir(unitFolder.c_str(), 0700) != 0)) {
            LogErrorF("LumMon Error: A directory for %s unit %s could not be created when needed.  The instrument "
                      "will not be available.",
                      machType.c_str(), f[5].c_str());
            LogDiagF("CFrmMast::ScanInstrsAndMatch:  mkdir(\"%s\") failed.", unitFolder.c_str());
            continue;
        }

        // The family's dye calibrations: the whole tree for a unit met for
        // the first time, the lost ones for a unit met before.
        // Each way logs what it did: the calibrations copied again one by
        // one (each failure with its file and cause), or the tree.
        const std::string unitDyes = unitFolder + "/dyes";
        const std::string familyDyes = instrumentFolder() + "/" + family->family + "/dyes";
        // Both dye folders present: repair the lost calibrations. Only the family's present: copy
        // the whole tree. No family dye folder: nothing is copied.
        if (isFolder(familyDyes) && isFolder(unitDyes)) {
            if (!copyMissingCalibrations(familyDyes, unitDyes))
                LogErrorF("LumMon Error: A dyes directory for %s unit %s could not be created when needed.",
                          machType.c_str(), f[5].c_str());
        } else if (isFolder(familyDyes)) {
            std::string failed, why;
            if (OSUTCopyTree(familyDyes.c_str(), unitDyes.c_str(), &failed, &why) != 0) {
                LogErrorF("LumMon Error: A dyes directory for %s unit %s could not be created when needed.",
                          machType.c_str(), f[5].c_str());
                LogDiag("CFrmMast::ScanInstrsAndMatch:  OSUTCopyTree for dyes failed.");
                LogDiagF("CFrmMast::ScanInstrsAndMatch:  copying \"%s\" failed: %s", failed.c_str(), why.c_str());
            }
        }

        const std::string optsPath = unitFolder + "/opts";
        OptionMap opts;
        // A file that is there but cannot be read keeps its keys: it is not
        // replaced by a map holding only what this scan found.
        const bool unreadable = opts.loadFile(optsPath.c_str(), true) != 0 && existsPath(optsPath);
        if (unreadable) opts.clear();
        // The padded record is stored, so "scanstring" always has at least nine fields.
        opts.setValue("scanstring", joinFields(f));
        const int32_t number = intValue(f[0]);
        char text[64];
        if (machType == "Vireo4" || machType == "Petilux") {
            // The device number becomes "usb3" when the name contains "USB", otherwise "com3".
            std::snprintf(text, sizeof text, contains(f[3], "USB") ? "usb%d" : "com%d", number);
            opts.setValue("instr.conn", text);
            opts.setValue("msn", f[1]);
            // Note the capital "A", unlike the cycler test above. A tenth field gives the cycler
            // number, and a thirteenth, when present, its name.
            if (f[8] == "A" && f.size() > 9) {
                const std::string cyclerName = f.size() > 12 ? f[12] : std::string();
                std::snprintf(text, sizeof text, contains(cyclerName, "USB") ? "usb%d" : "com%d", intValue(f[9]));
                opts.setValue("cycler.conn", text);
            }
        } else if (machType == "Lumetra2e") {
            if (contains(f[3], "USB")) {
                std::snprintf(text, sizeof text, "usb%d", number);
                opts.setValue("instr.conn", text);
            } else {
                const uint32_t ip = static_cast<uint32_t>(number);
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                              (ip >> 24) & 0xFF);
                opts.setValue("ip", text);
            }
        }
        // For a Vireo4 this is the part of f[5] before the colon.
        opts.setValue("asn", f[5]);
        if (unreadable || opts.saveFile(optsPath.c_str()) != 0) {
            LogErrorF("LumMon Error: Options for %s unit %s could not be saved.", machType.c_str(), f[5].c_str());
            LogDiag("CFrmMast::ScanInstrsAndMatch:  Couldn't save unit opts.");
        }
    }
    LogEvent(">---------------------------------- End of Enumerated Instruments ----------------------------------<");
}

// ------------------------------------------------------------- the list

void InstrumentDiscovery::LoadInstrumentFamilies() {
    // Rebuilt from scratch, so LoadInstrumentUnits must run after this to add the units again.
    list.clear();
    const std::string root = instrumentFolder();
    for (const std::string& folder : subfolders(root)) {
        OptionMap options;
        // Folders whose opts fail to load are left out of the list.
        if (!FTloadUnitOptions(root + "/" + folder + "/opts", "", options)) continue;
        InstrumentEntry entry;
        entry.family = folder;
        entry.options = options;
        if (!options.getString("MachType", entry.machType)) entry.machType = "Unknown";
        if (entry.machType == "Lumetra2.0") entry.machType = "Lumetra2";
        int32_t value = 0;
        // Missing sizes default to an 8 by 12 plate with 2 colours.
        entry.rows = options.getInt("inst.nrows", value) ? value : 8;
        entry.columns = options.getInt("inst.ncolumns", value) ? value : 12;
        entry.colors = options.getInt("inst.ncolors", value) ? value : 2;
        std::string nick;
        options.getString("NickName", nick);
        std::string label = "Settings for " + (nick.empty() ? entry.machType : nick);
        // A repeated label gets the folder appended, as "Settings for Vireo4(vireo4b)".
        if (list.count(label)) label += "(" + folder + ")";
        list[label] = entry;
    }
}

void InstrumentDiscovery::LoadInstrumentUnits() {
    // The families are copied out first because the loop below inserts into `list`; iterating
    // `list` itself could also visit the units just added.
    std::vector<InstrumentEntry> families;
    for (const auto& [label, entry] : list)
        if (entry.isVirtual()) families.push_back(entry);
    const std::string root = instrumentFolder();
    for (const InstrumentEntry& family : families) {
        const std::string familyFolder = root + "/" + family.family;
        for (const std::string& unit : subfolders(familyFolder)) {
            OptionMap options;
            if (!FTloadUnitOptions(familyFolder + "/opts", unit, options)) continue;
            options.setValue("machunit", unit);
            InstrumentEntry entry = family;
            entry.unit = unit;
            entry.options = options;
            std::string nick;
            options.getString("NickName", nick);
            std::string label;
            // No nickname gives "Vireo4: 12345". A nickname already used, bare or in parentheses,
            // gives "nick: 12345". Otherwise the bare nickname is used.
            if (nick.empty())
                label = family.machType + ": " + unit;
            else if (list.count(nick) || list.count("(" + nick + ")"))
                // An earlier unit of the name, listed in parentheses or not:
                // this one must not take its place in the list.
                label = nick + ": " + unit;
            else
                label = nick;

            bool connected = true;
            // A non-static unit counts as connected only with both connection keys, which
            // cleanunitopts and the scan maintain.
            if (!isStatic(options)) {
                std::string instr, cycler;
                connected = options.getString("instr.conn", instr) && options.getString("cycler.conn", cycler);
            } else {
                std::string cycler;
                // A static unit without "cycler.conn" is taken to use "com2".
                if (!options.getString("cycler.conn", cycler)) cycler = "com2";
                int port = 0;
                // Only a "COMn" value (any case, with leading blanks) is checked, and only when
                // the unit's server is not running. A "usb" value or a running server leaves the
                // unit connected.
                if (std::sscanf(cycler.c_str(), "%*[ \tcC]%*[oO]%*[mM]%d", &port) == 1 &&
                    !serverAlive(familyFolder + "/" + unit)) {
                    connected = false;
                    for (const std::string& name : freeCyclers) {
                        int free = 0;
                        // A free cycler named like "HXC-510:X: 5" gives port 5, and matching that
                        // port marks the unit connected.
                        if (std::sscanf(name.c_str(), "%*[^:]:%*[^:]: %d", &free) == 1 && free == port)
                            connected = true;
                    }
                }
            }
            if (!connected) label = "(" + label + ")";
            list[label] = entry;
        }
    }
    // The NI-DAQ detectors: a single unit of the type is listed by the type.
    for (const char* type : {"Lumetra", "Lumetra2"}) {
        std::string only;
        int count = 0;
        for (const auto& [label, entry] : list)
            if (!entry.isVirtual() && entry.machType == type) {
                ++count;
                only = label;
            }
        if (count != 1) continue;
        // The entry is copied before the erase, since a reference into `list` would not survive
        // it.
        const InstrumentEntry entry = list[only];
        const std::string label = only[0] == '(' ? "(" + std::string(type) + ")" : std::string(type);
        list.erase(only);
        list[label] = entry;
    }
}

std::string InstrumentDiscovery::StartupChoice(const std::string& currentLabel, const std::string& preference) const {
    // An existing choice other than "None" wins, then the preference. After that comes the first
    // label that is not a family's settings entry, a disconnected unit or a "unit_" one. Last is
    // "Lumetra2", even when no entry has that label.
    if (!currentLabel.empty() && currentLabel != "None") return currentLabel;
    if (!preference.empty()) return preference;
    for (const auto& [label, entry] : list)
        if (!contains(label, "unit_") && !contains(label, "(") && !contains(label, "Settings")) return label;
    return "Lumetra2";
}

std::vector<std::string> InstrumentDiscovery::labels() const {
    // The labels come in the list's iteration order.
    std::vector<std::string> out;
    for (const auto& [label, entry] : list) out.push_back(label);
    return out;
}
