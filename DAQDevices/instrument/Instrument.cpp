/*
 * Gives the detector base class its default answers and synchronises calibration files between the
 * unit folder and the detector. It also holds process-wide slots for the cycler access, the
 * run-in-progress store and the sync pause, and writes the instrparams file. The server installs
 * the RIP and the access before markFromOpts and dropinstrparams can do anything.
 */
#include "DAQDevices/instrument/Instrument.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/DyeCalibration.h"
#include "core/HXCStat.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"

namespace {

// An empty sleeper means syncPause really sleeps; setSyncSleeper replaces it for every later call.
std::function<void(double)>& syncSleeper() {
    static std::function<void(double)> sleeper;
    return sleeper;
}

void syncPause(double seconds) {
    if (syncSleeper()) {
        syncSleeper()(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The value of a key, or null when the map lacks it.
const std::string* valueOf(const OptionMap& map, const std::string& key) {
    // The pointer stays valid only until the map is next changed.
    auto it = map.entries().find(key);
    return it == map.entries().end() ? nullptr : &it->second;
}

}  // namespace

void setSyncSleeper(std::function<void(double seconds)> sleeper) { syncSleeper() = std::move(sleeper); }

Instrument::Instrument() = default;
Instrument::~Instrument() = default;

// Without a subclass, file support is off and each file operation answers 1.
bool Instrument::supportsFiles() { return false; }
int Instrument::getFileHashes(OptionMap&) { return 1; }
int Instrument::putFileHashes(OptionMap&) { return 1; }
int Instrument::putFile(const char*, const char*, std::string&) { return 1; }
int Instrument::getFile(const char*) { return 1; }
bool Instrument::forceDSPError(int, int) { return false; }
void Instrument::setUnitDir(const std::string& dir) { unitDir_ = dir; }

// Returns 0 when done or unsupported, 1 when the hashes cannot be fetched, 2 when the folder
// cannot be opened, 3 when an unlink or upload fails, 7 when a fetch fails, 4 when the hashes
// cannot be pushed, and 5 or 6 when the saved hashes cannot be written. Progress totals 1 + 100 +
// 300 + 300 + 1000.
int Instrument::syncCalibrations(ProgressCallback progress) {
    // A detector without calibration files has nothing to synchronise.
    if (!supportsFiles()) return 0;
    auto report = [&progress](int increment, double pause = 0.1) {
        if (progress) progress(increment);
        syncPause(pause);
    };

    report(1);
    OptionMap device;
    if (getFileHashes(device) != 0) return 1;
    report(100);

    const std::string folder = unitDir_ + "/dyes";
    const std::string savedPath = folder + "/savedhashes";
    OptionMap saved;
    // Without saved hashes, every file counts as having no digest from the last pass.
    if (saved.loadFile(savedPath.c_str(), true) != 0) saved.clear();
    // fetch starts with every name on the detector. Names settled locally are erased; the rest are
    // fetched afterwards.
    OptionMap fetch = device;
    OptionMap fresh;

    // The folder is created first so that opendir succeeds on the first pass.
    kvplat::makeFolderPath(folder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 2;
    int listed = 0;
    bool stopped = false;
    while (dirent* entry = ::readdir(dir)) {
        // Every entry adds 15, including "." and ".." and files that fail to load; the remainder
        // below tops the listing up to 300. For example, 10 entries report 150, then 150 more.
        report(15);
        listed += 15;
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        DyeCalibration calibration;
        if (calibration.loadFile(path.c_str(), nullptr, true) != 0) continue;
        const std::string local = calibration.digest();
        const std::string* onDevice = valueOf(device, name);
        const std::string* last = valueOf(saved, name);
        bool upload = false;
        // A differing digest uploads only when the local file changed since the last pass.
        // Otherwise the name stays in fetch and the detector's copy replaces it.
        if (onDevice) {
            if (*onDevice == local) {
                fresh.setValue(name, local);
                fetch.eraseKey(name.c_str());
            } else if (last && *last != local) {
                upload = true;  // changed here since the last pass: local changes win
            }
        } else if (last && *last == local) {
            // Deleted on the detector since the last pass.
            if (::unlink(path.c_str()) != 0) {
                stopped = true;
                break;
            }
        } else {
            upload = true;  // new or changed here
        }
        if (upload) {
            std::string digest;
            if (putFile(path.c_str(), name.c_str(), digest) != 0) {
                stopped = true;
                break;
            }
            fresh.setValue(name, digest);
            fetch.eraseKey(name.c_str());
        }
    }
    ::closedir(dir);
    if (stopped) return 3;
    report(300 - std::min(listed, 300));

    const int count = static_cast<int>(fetch.size());
    // For example, 4 files give steps of 75. More than 300 files give steps of 1, and the
    // remainder is then 0.
    const int step = count > 0 ? std::max(300 / count, 1) : 1;
    int fetched = 0;
    for (const auto& [name, hash] : fetch.entries()) {
        if (getFile(name.c_str()) != 0) return 7;
        // fetch was copied from device, so the name is always present there.
        fresh.setValue(name, *valueOf(device, name));
        report(step);
        fetched += step;
    }
    report(300 - std::min(fetched, 300));

    // Hashes are pushed to the detector only when the result differs from its list; the local
    // record is saved in either case.
    if (fresh == device) {
        if (fresh.saveFile(savedPath.c_str()) != 0) return 5;
    } else {
        if (putFileHashes(fresh) != 0) return 4;
        if (fresh.saveFile(savedPath.c_str()) != 0) return 6;
    }
    report(1000, 0.25);
    return 0;
}

void Instrument::setMarkCallback(MarkCallback callback) { markCallback_ = std::move(callback); }
void Instrument::setLogCallback(LogCallback callback) { logCallback_ = std::move(callback); }
bool Instrument::servicePrep() { return false; }
bool Instrument::serviceRequest() { return false; }
void Instrument::get(OptionMap& values) { answerUnknown(values); }
void Instrument::put(OptionMap& values) { answerUnknown(values); }
void Instrument::query(OptionMap& values) { answerUnknown(values); }

// Keys are collected first so the map is not changed while its entries are walked.
void Instrument::answerUnknown(OptionMap& values) {
    std::vector<std::string> keys;
    for (const auto& entry : values.entries()) keys.push_back(entry.first);
    for (const auto& key : keys) values.setValue(key, "?");
}

void Instrument::raiseMark(OptionMap& options) {
    if (markCallback_) markCallback_(options);
}

int Instrument::logRow(const char* device, const char* command, const char* response) {
    return logCallback_ ? logCallback_(device, command, response) : 0;
}

// The cycler link class lives beside this unit; while it is not built the
// access stays empty (no status, no version) until someone installs one.
#if __has_include("DAQDevices/instrument/CCycler.h")
#include "DAQDevices/instrument/CCycler.h"
// The lambdas capture nothing, so they convert to the plain function pointers that CyclerAccess
// holds.
CyclerAccess defaultCyclerAccess() {
    CyclerAccess access;
    access.getStatus = [](CCycler* cycler, HXCStat& status) { return cycler->getStatus(status); };
    access.softwareVersion = [](CCycler* cycler) { return std::string(cycler->softwareVersion()); };
    return access;
}
#else
CyclerAccess defaultCyclerAccess() { return CyclerAccess(); }
#endif

namespace {
CyclerAccess& accessSlot() {
    // Initialised from defaultCyclerAccess on first use; setCyclerAccess overwrites it for every
    // later caller.
    static CyclerAccess access = defaultCyclerAccess();
    return access;
}
RIP* ripSlot = nullptr;
}  // namespace

void setCyclerAccess(const CyclerAccess& access) { accessSlot() = access; }
const CyclerAccess& cyclerAccess() { return accessSlot(); }

int cyclerStatus(CCycler* cycler, HXCStat& status) {
    if (!cycler || !accessSlot().getStatus) return -1;
    return accessSlot().getStatus(cycler, status);
}

void setServerRip(RIP* rip) { ripSlot = rip; }
RIP* serverRip() { return ripSlot; }

void markFromOpts(OptionMap& options) {
    std::string name;
    if (!ripSlot || !options.getString("mark", name)) return;
    ripSlot->mark(name);
}

int writeInstrParams(const std::string& path, const std::string* cyclerVersion, Instrument* detector) {
    OptionMap params;
    if (detector) {
        params.setString("who", detector->typeName().c_str());
        params.setInt("nwells", detector->wellCount());
        params.setInt("nchannels", detector->channelCount());
        params.setInt("platereadtime", detector->plateReadTime());
        params.setString("qpxswver", detector->version().c_str());
    }
    // A given cycler with no version accessor writes an empty hxcswver.
    if (cyclerVersion) params.setString("hxcswver", cyclerVersion->c_str());
    std::string text;
    params.toText(text);
    // The file is written with mode 0600; saveFile's boolean becomes 0 or -1.
    return kvplat::saveFile(path, text, nullptr, 0600) ? 0 : -1;
}

int dropinstrparams(CCycler* cycler, Instrument* detector) {
    // Without a RIP store, nothing is written.
    if (!ripSlot) return -1;
    std::string version;
    const std::string* cyclerVersion = nullptr;
    if (cycler) {
        if (accessSlot().softwareVersion) version = accessSlot().softwareVersion(cycler);
        cyclerVersion = &version;
    }
    return writeInstrParams(ripSlot->path() + "/instrparams", cyclerVersion, detector);
}
