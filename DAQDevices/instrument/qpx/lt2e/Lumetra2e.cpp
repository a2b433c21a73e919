/*
 * Adapts the network detector to the Instrument interface by forwarding each call to an RLumetra2e
 * proxy that open creates and close destroys. Every operation checks for the proxy first, so calls
 * before open or after a failed open fail without touching the device. Calibration files use the
 * proxy's file transfer: local copies sit under the unit's "dyes" folder and device paths under
 * "./dyes/", with the hash list kept as the file "hashes". relay lets the cycler link pass its
 * command lines through the same proxy.
 */
#include "DAQDevices/instrument/qpx/lt2e/Lumetra2e.h"

#include <cstdio>
#include <new>
#include <vector>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/DyeFiles.h"
#include "DAQDevices/instrument/qpx/lt2e/RLumetra2e.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "platform/Settings.h"

namespace {
const bool lumetra2eRegistered = registerInstrumentType("Lumetra2e", &Lumetra2e::create);
// PlateRead needs two channels of 96 values.
constexpr int kValues = 192;
}  // namespace

// With nothrow, a failed allocation returns null instead of throwing.
Instrument* Lumetra2e::create() { return new (std::nothrow) Lumetra2e(); }

Lumetra2e::Lumetra2e() { (void)lumetra2eRegistered; }

Lumetra2e::~Lumetra2e() = default;

std::string Lumetra2e::errorText() const {
    if (!device_) return "no device";
    return device_->GetError().GetText();
}

// "usb1" gives "usb;1". The IP form adds the port from lt2ePort.
std::string Lumetra2e::connectionText(OptionMap& options) {
    std::string value;
    if (options.getString("ip", value))
        return "ip;>" + value + ":" + std::to_string(kvplat::lt2ePort()) + ";1;6;1";
    if (options.getString("instr.conn", value)) {
        // A value shorter than "usb1" names no device: no connection.
        if (value.size() < 4) return std::string();
        return std::string("usb;") + value[3];
    }
    if (options.getString("ipc", value)) return "ipc;" + value;
    return std::string();
}

// Returns 1 on success and 0 on any failure, in which case device_ is left empty.
int Lumetra2e::open(OptionMap& options) {
    RLumetra2e::Register();
    device_.reset(new (std::nothrow) RLumetra2e());
    if (!device_) return 0;
    const std::string connection = connectionText(options);
    if (connection.empty()) {
        device_.reset();
        return 0;
    }
    PropertyDI::Options open;
    open['i'] = "Lumetra2e";
    open['c'] = connection;
    if (!device_->Open(open)) {
        LogDiagF("error starting connection %s", errorText().c_str());
        device_.reset();
        return 0;
    }
    return 1;
}

int Lumetra2e::close() {
    device_.reset();
    return 0;
}

// Returns 0 on success. Otherwise it returns the proxy's error code, or 1 when that code is zero
// or there is no device.
int Lumetra2e::DoorLED(bool on) {
    if (!device_) return 1;
    if (device_->externalLed(on)) return 0;
    const int code = static_cast<int>(device_->GetError().GetCode());
    return code != 0 ? code : 1;
}

// Returns 1 when the state was read and 0 otherwise, leaving open unchanged on failure.
int Lumetra2e::DoorOpen(bool& open) {
    int state = 0;
    if (!device_ || !device_->checkDoor(state)) return 0;
    open = state != 0;
    return 1;
}

// Values are laid out by channel: channel c, well w is at c*96+w, so channel 1, well 5 is at 101.
// Values past 192 are ignored.
int Lumetra2e::PlateRead(CCycler*, LumMonConfig::CPR& read) {
    std::vector<float> values;
    const bool ran = device_ && device_->plateRead(values);
    if (!ran || values.size() < static_cast<size_t>(kValues)) {
        if (ran) LogDiagF("Error %s", "Plate Read gave fewer than 192 values");
        else LogDiagF("Error %s", errorText().c_str());
        return kReadFailed;
    }
    read.resize(96, 2);
    for (int c = 0; c < 2; ++c)
        for (int w = 0; w < 96; ++w) read.setValue(c, w, values[static_cast<size_t>(c * 96 + w)]);
    return 0;
}

// The reply is cleared first, so a caller without a device still sees an empty reply.
bool Lumetra2e::relay(const char* command, bool replyWanted, double timeoutSeconds, char* reply, size_t size) {
    if (reply && size) reply[0] = '\0';
    if (!device_) return false;
    return device_->sendHxcMsg(command, replyWanted, timeoutSeconds, reply, size);
}

// Returns 1 for no device, no folder or a failed fetch, and 2 when the fetched file cannot be
// loaded.
int Lumetra2e::getFileHashes(OptionMap& hashes) {
    if (!device_) return 1;
    const std::string folder = dyefiles::dyesFolder(unitDir_);
    if (folder.empty()) return 1;
    device_->SetFileFolder((unitDir_ + "/dyes/").c_str());
    if (!device_->FetchFile("./dyes/hashes", nullptr)) return 1;
    if (hashes.loadFile((unitDir_ + "/dyes/hashes").c_str(), true) != 0) return 2;
    return 0;
}

// The hashes are saved locally before sending. Returns 1 for a local failure and 2 for a failed
// send or no device.
int Lumetra2e::putFileHashes(OptionMap& hashes) {
    const std::string path = unitDir_ + "/dyes/hashes";
    if (dyefiles::dyesFolder(unitDir_).empty() || hashes.saveFile(path.c_str()) != 0) return 1;
    if (!device_ || !device_->SendFile(path.c_str(), "./dyes/hashes")) return 2;
    return 0;
}

int Lumetra2e::putFile(const char* localPath, const char* name, std::string& digest) {
    if (!localPath || !name || !dyefiles::plainName(name)) return 1;
    DyeCalibration calibration;
    if (calibration.loadFile(localPath, nullptr, true) != 0) return 1;
    // Written again through the calibration record, so that the local file,
    // its hash and the device's copy are identical in form.
    if (!dyefiles::saveCalibration(calibration, localPath)) return 1;
    // The digest is set before the device check, so with no device the digest is filled even
    // though 1 is returned.
    digest = calibration.digest();
    if (!device_) return 1;
    return device_->SendFile(localPath, (std::string("./dyes/") + name).c_str()) ? 0 : 1;
}

// Fetches "./dyes/<name>" into the unit's dyes folder.
int Lumetra2e::getFile(const char* name) {
    if (!device_ || !name || !dyefiles::plainName(name)) return 1;
    if (dyefiles::dyesFolder(unitDir_).empty()) return 1;
    device_->SetFileFolder((unitDir_ + "/dyes/").c_str());
    return device_->FetchFile((std::string("./dyes/") + name).c_str(), nullptr) ? 0 : 1;
}
