#include "DAQDevices/instrument/Instrument.h"

#include "core/HXCStat.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"

Instrument::Instrument() = default;
Instrument::~Instrument() = default;

bool Instrument::supportsFiles() { return false; }
int Instrument::getFileHashes(OptionMap&) { return 1; }
int Instrument::putFileHashes(OptionMap&) { return 1; }
int Instrument::putFile(const char*, const char*, std::string&) { return 1; }
int Instrument::getFile(const char*) { return 1; }
bool Instrument::forceDSPError(int, int) { return false; }
void Instrument::setUnitDir(const std::string& dir) { unitDir_ = dir; }

int Instrument::syncCalibrations(ProgressCallback) {
    // A detector without calibration files has nothing to synchronise.
    if (!supportsFiles()) return 0;
    return 0;
}

void Instrument::setMarkCallback(MarkCallback callback) { markCallback_ = std::move(callback); }
void Instrument::setLogCallback(LogCallback callback) { logCallback_ = std::move(callback); }
bool Instrument::servicePrep() { return false; }
bool Instrument::serviceRequest() { return false; }
void Instrument::get(OptionMap& values) { answerUnknown(values); }
void Instrument::put(OptionMap& values) { answerUnknown(values); }
void Instrument::query(OptionMap& values) { answerUnknown(values); }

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
    if (cyclerVersion) params.setString("hxcswver", cyclerVersion->c_str());
    std::string text;
    params.toText(text);
    return kvplat::saveFile(path, text) ? 0 : -1;
}

int dropinstrparams(CCycler* cycler, Instrument* detector) {
    if (!ripSlot) return -1;
    std::string version;
    const std::string* cyclerVersion = nullptr;
    if (cycler) {
        if (accessSlot().softwareVersion) version = accessSlot().softwareVersion(cycler);
        cyclerVersion = &version;
    }
    return writeInstrParams(ripSlot->path() + "/instrparams", cyclerVersion, detector);
}
