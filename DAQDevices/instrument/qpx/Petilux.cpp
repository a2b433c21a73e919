/*
 * Links the Petilux detector to its calibration file store and its option queries. PetiluxPages
 * turns bank selection, commits and 32-byte page reads and writes into the board's text page
 * commands, sent through the shared ScanCommandProcessor. Petilux builds an NvBlockStore over
 * those pages in its constructor, and the file operations list, store and fetch whole dye
 * calibration files through it. The store holds a reference to the page device, so it has to be
 * destroyed first. The two CSV first-write flags live at file scope, so every Petilux in the
 * process shares them.
 */
#include "DAQDevices/instrument/qpx/Petilux.h"

#include <cstdio>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/DyeFiles.h"
#include "core/DyeCalibration.h"
#include "platform/AtomicSave.h"

using namespace scanproc;

namespace {

// Registration runs during static initialisation; the constructor names this constant so that it
// counts as used.
const bool petiluxRegistered = registerInstrumentType("Petilux", &Petilux::create);

constexpr double kPageTimeout = 10.0;

// Answers the value of one hex digit in either case, or -1 for any other character, which
// parsePage treats as a bad digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Function-local statics that start true and are shared by every Petilux; firstRunData and
// firstRunTrace hand out references so callers can clear them, and restartCsvFiles sets them back.
bool& runDataFlag() {
    static bool first = true;
    return first;
}

bool& runTraceFlag() {
    static bool first = true;
    return first;
}

}  // namespace

// ---- the page device ----

std::string PetiluxPages::bankCode(int bank) {
    static const char kHex[] = "0123456789ABCDEF";
    // Banks 0 to 15 become "0" plus one hex digit and 16 to 31 become "8" plus the digit of bank -
    // 16, so bank 15 is "0F" and bank 17 is "81".
    if (bank < 0 || bank > 31) return std::string();
    return bank < 16 ? std::string{'0', kHex[bank]} : std::string{'8', kHex[bank - 16]};
}

int PetiluxPages::selectBank(int bank) {
    // The board keeps the selected bank, so selecting it again sends nothing; bank_ changes only
    // after the board confirms.
    if (bank == bank_) return 0;
    const std::string code = bankCode(bank);
    if (code.empty()) return 1;
    if (!isSuccess(proc_.boardTransact("pl" + code, kPageTimeout))) return 1;
    bank_ = bank;
    return 0;
}

int PetiluxPages::commitBank() {
    const std::string code = bankCode(bank_);
    if (code.empty()) return 1;
    return isSuccess(proc_.boardTransact("pc" + code, kPageTimeout)) ? 0 : 1;
}

int PetiluxPages::writePage(uint32_t address, const uint8_t* data) {
    // The four hex digits of the command hold addresses up to 0xFFFF only; the 32 data bytes
    // follow as 64 uppercase digits and a closing '.', e.g. "pa0020:" then 64 digits.
    if (address > 0xFFFF) return 1;
    static const char kHex[] = "0123456789ABCDEF";
    char head[16];
    std::snprintf(head, sizeof head, "pa%04X:", address);
    std::string command = head;
    for (int i = 0; i < 32; ++i) {
        command += kHex[data[i] >> 4];
        command += kHex[data[i] & 0xF];
    }
    command += '.';
    return isSuccess(proc_.boardTransact(command, kPageTimeout)) ? 0 : 1;
}

int PetiluxPages::parsePage(const std::string& reply, uint32_t address, uint8_t* buffer) {
    // A reply must echo the address it was asked for, so a stale reply for another page fails with
    // 1 rather than supplying wrong bytes.
    if (reply.size() < 6 || reply.compare(0, 2, "pa") != 0) return 1;
    uint32_t echoed = 0;
    for (size_t i = 2; i < 6; ++i) {
        const int d = hexDigit(reply[i]);
        if (d < 0) return 1;
        echoed = echoed * 16 + static_cast<uint32_t>(d);
    }
    if (echoed != address) return 1;
    if (reply.size() < 7 || reply[6] != ':') return 2;
    size_t at = 7;
    for (int i = 0; i < 32; ++i, at += 2) {
        const int hi = at < reply.size() ? hexDigit(reply[at]) : -1;
        if (hi < 0) return 3;
        const int lo = at + 1 < reply.size() ? hexDigit(reply[at + 1]) : -1;
        if (lo < 0) return 4;
        buffer[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // At this point at is 7 + 64 = 71, the place of the closing '.'.
    return at < reply.size() && reply[at] == '.' ? 0 : 5;
}

int PetiluxPages::readPage(uint32_t address, uint8_t* buffer) {
    if (address > 0xFFFF) return 1;
    char command[16];
    std::snprintf(command, sizeof command, "pa%04X?", address);
    std::string reply;
    if (!isSuccess(proc_.boardTransact(command, kPageTimeout, &reply))) return 1;
    uint8_t bytes[32];
    const int rc = parsePage(reply, address, bytes);
    // Bytes are parsed into a local array first, so the caller's buffer stays untouched unless the
    // whole reply parses.
    if (rc == 0) std::copy(bytes, bytes + 32, buffer);
    return rc;
}

// ---- the detector ----

Petilux::Petilux()
    : ScanDetector(6, 0x4200,
                   Texts{"Petilux::open():  checkerrors() failed.", "Petilux::open()==%d",
                         "\"SCAN\" not received correctly at step %d, cycle %d", "\"SCAN\" failure at step %d, cycle %d",
                         "\"DATA?:WELLS\" failed at step %d, cycle %d",
                         "\"DATA?:REFERENCE\" failed at step %d, cycle %d"}),
      pages_(std::make_unique<PetiluxPages>(proc_)),
      store_(std::make_unique<NvBlockStore>(*pages_)) {
    (void)petiluxRegistered;
}

Petilux::~Petilux() {
    if (open_) close();
    // store_ refers to *pages_, so it is released before pages_.
    store_.reset();
    pages_.reset();
}

Instrument* Petilux::create() { return new Petilux; }

bool& Petilux::firstRunData() { return runDataFlag(); }
bool& Petilux::firstRunTrace() { return runTraceFlag(); }

void Petilux::restartCsvFiles() {
    runDataFlag() = true;
    runTraceFlag() = true;
}

void Petilux::setLogCallback(LogCallback callback) {
    Instrument::setLogCallback(callback);
    proc_.setLogCallback(callback);
}

int Petilux::reserved() { return 0; }

// Keys are copied first so that setValue runs while no iteration over entries() is under way; a
// key with no case here is answered "?", and a failed version query "!".
void Petilux::get(OptionMap& values) {
    std::vector<std::string> keys;
    for (const auto& entry : values.entries()) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        std::string value = "?";
        if (key == "*idn" || key == "version") {
            value = isSuccess(sendCommand("PARAMETERS:VERSION?;")) ? version_ : "!";
        } else if (key == "orbel") {
            value = queryText("PARAMETERS:ORBEL?;");
        } else if (key == "lid_open") {
            value = queryText("PARAMETERS:LID_OPEN?;");
        } else if (key == "lid_s/n") {
            value = queryText("PARAMETERS:LID_S/N?;");
        } else if (key == "estimated_scan_time") {
            value = queryInt("PARAMETERS:ESTIMATED_SCAN_TIME?;");
        } else if (key == "errors") {
            value = queryErrors();
        }
        values.setValue(key, value);
    }
}

void Petilux::put(OptionMap& values) { answerUnknown(values); }
void Petilux::query(OptionMap& values) { answerUnknown(values); }

// ---- calibration files ----

int Petilux::getFileHashes(OptionMap& hashes) {
    // The map is emptied before listing, so on failure it stays empty and 1 is answered.
    hashes.clear();
    std::vector<NvBlockStore::Entry> entries;
    if (store_->list(entries) != 0) return 1;
    for (const auto& e : entries) hashes.setValue(e.name, e.digest);
    return 0;
}

// Digests are kept in the store's directory entries, so there is nothing to send here.
int Petilux::putFileHashes(OptionMap&) { return 0; }

int Petilux::putFile(const char* localPath, const char* name, std::string& digest) {
    if (!localPath || !name) return 1;
    DyeCalibration calibration;
    // The calibration is checked and written back to localPath before the digest is taken and the
    // bytes read, so the store receives the rewritten file, at most 8 MiB (8 << 20 bytes); digest
    // is set even if storing then fails.
    if (calibration.loadFile(localPath, nullptr, true) != 0) return 1;
    if (!dyefiles::saveCalibration(calibration, localPath)) return 1;
    digest = calibration.digest();
    std::string bytes;
    if (!kvplat::readFileBounded(localPath, bytes, 8u << 20)) return 1;
    return store_->storeFile(name, bytes.data(), bytes.size(), digest.data(), digest.size()) == 0 ? 0 : 1;
}

int Petilux::getFile(const char* name) {
    // Only names that pass plainName are used, because the name becomes a path under the dyes
    // folder; the copy is saved with mode 0600.
    if (!name || !dyefiles::plainName(name)) return 1;
    std::string content;
    if (store_->readFile(name, content) != 0) return 1;
    const std::string folder = dyefiles::dyesFolder(unitDir_);
    if (folder.empty()) return 1;
    return kvplat::saveFile(folder + "/" + name, content, nullptr, 0600) ? 0 : 1;
}
