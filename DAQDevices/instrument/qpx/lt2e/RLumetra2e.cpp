/*
 * Implements the host-side proxy as calls to named function nodes. Each operation passes argument
 * bytes to the inherited runFunction, which fills the node's first record and runs it over the
 * link. The returned byte vectors are then decoded as integers, floats or text. Open sets the
 * remote option, opens the link and, when the caller gave no 't' option, builds the tree from
 * kNodes under the tree lock, so the function names used below exist. Register must run before the
 * registry can create an instance by name.
 */
#include "DAQDevices/instrument/qpx/lt2e/RLumetra2e.h"

#include <cstring>
#include <mutex>
#include <new>

#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"

namespace {

const char* const kRLumetra2eUnit = "rlumetra2e";
// Recorded when a function gives no result or one whose size cannot be decoded. RemoteInstrumentDI
// uses the same value for a missing results node.
constexpr uint32_t kErrNoResult = 28;

// Factory handed to the registry; with nothrow new, a failed allocation yields null instead of
// throwing.
PropertyDI* make() { return new (std::nothrow) RLumetra2e(); }

// One node of the device tree. Unused column slots hold -1, and records is the row count the node
// is declared with, for example 192 float rows for LED Voltages.
struct NodeRow {
    const char* name;
    const char* parent;
    uint8_t flags;
    uint32_t records;
    int columns[4];
};

using KBS = KeyByteStream;
// The function names here must match the strings passed to runFunction below; otherwise the lookup
// there fails with its no-node error.
const NodeRow kNodes[] = {
    {"Check Door", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"External LED", "Functions", 0x07, 1, {KBS::K_BOOL, -1, -1, -1}},
    {"LED Off", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"LED On", "Functions", 0x07, 1, {KBS::K_UINT16, KBS::K_UINT16, -1, -1}},
    {"Plate Read", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"Read LED Voltage", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"Read PMT", "Functions", 0x07, 1, {KBS::K_UINT16, KBS::K_UINT16, -1, -1}},
    {"Read 5V Ref Voltage", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"Send HXC Msg", "Functions", 0x07, 1, {KBS::K_STRING, KBS::K_BOOL, KBS::K_UINT16, -1}},
    {"Reboot", "Functions", 0x07, 0, {-1, -1, -1, -1}},
    {"LED Voltages", "Properties", 0xC1, 192, {KBS::K_F32, -1, -1, -1}},
    {"LED Warmup Time", "Properties", 0xC1, 1, {KBS::K_UINT16, -1, -1, -1}},
    {"PMT Gains", "Properties", 0xC1, 2, {KBS::K_F32, -1, -1, -1}},
    {"PMT Read Time", "Properties", 0xC1, 1, {KBS::K_UINT16, -1, -1, -1}},
    {"Software Version", "Properties", 0xC1, 1, {KBS::K_STRING, -1, -1, -1}},
};

// A value's bytes as a float (4 bytes) or integer (1, 2 or 4 bytes).
bool asFloat(const std::vector<uint8_t>& bytes, float& out) {
    // Only an exact 4-byte value is accepted, so a 2- or 8-byte result makes the caller fail
    // instead of being misread.
    if (bytes.size() != sizeof(float)) return false;
    std::memcpy(&out, bytes.data(), sizeof out);
    return true;
}

}  // namespace

// The base classes are registered first, then the proxy under kRegistryName with make as its
// factory.
void RLumetra2e::Register() {
    // The link's classes (nodes, trees, data blocks) with the class factory.
    KVX_PM_PTDI::Register();
    RegisterDeviceInterface(kRegistryName, &make);
}

void RLumetra2e::declareNodes(PropTree& tree) {
    // Each row is copied field by field into a template, including all four column slots, -1
    // entries too.
    for (const NodeRow& row : kNodes) {
        NodeTemplate t;
        t.name = row.name;
        t.parent = row.parent;
        t.flags = row.flags;
        t.recordCount = row.records;
        for (int i = 0; i < 4; ++i) t.columnTypes[i] = row.columns[i];
        tree.CreateNode(t);
    }
}

int RLumetra2e::Open(const Options& options) {
    // A copy is changed so the caller's options stay as given; 'r' is set to an empty value
    // whatever it held before.
    Options mine = options;
    mine['r'] = "";
    const int result = RemoteInstrumentDI::Open(mine);
    if (!result) {
        // The base's error is chained with this unit and line, and the failing result is returned
        // unchanged.
        ChainError(GetError(), kRLumetra2eUnit, __LINE__);
        return result;
    }
    // The caller's own options are checked for 't', so a tree file given by the caller suppresses
    // the built-in table.
    if (!options.count('t')) {
        // The recursive tree lock is held while nodes are created. With no tree, nothing is
        // declared and Open still succeeds.
        std::lock_guard<std::recursive_mutex> guard(TreeLock());
        if (GetTree()) declareNodes(*GetTree());
    }
    return result;
}

// Decodes the first result as an int. One byte is zero-extended. Two bytes are read as unsigned
// 16-bit in host order, so 0x88 0x13 on a little-endian host gives 5000. Four bytes are read as
// signed 32-bit. An empty list, an empty first result, or a 3-byte or over-4-byte result records
// the error at the caller's line.
bool RLumetra2e::firstInt(const std::vector<std::vector<uint8_t>>& results, int& value, int line) {
    if (results.empty() || results[0].empty() || results[0].size() > 4) {
        SetError(kErrNoResult, kRLumetra2eUnit, line);
        return false;
    }
    const auto& b = results[0];
    if (b.size() == 1) value = b[0];
    else if (b.size() == 2) {
        uint16_t v;
        std::memcpy(&v, b.data(), sizeof v);
        value = v;
    } else if (b.size() == 4) {
        int32_t v;
        std::memcpy(&v, b.data(), sizeof v);
        value = v;
    } else {
        SetError(kErrNoResult, kRLumetra2eUnit, line);
        return false;
    }
    return true;
}

bool RLumetra2e::checkDoor(int& state) {
    std::vector<std::vector<uint8_t>> results;
    if (!runFunction("Check Door", {}, &results, kRLumetra2eUnit, __LINE__)) return false;
    return firstInt(results, state, __LINE__);
}

bool RLumetra2e::ledOn(uint16_t level) { return runFunction("LED On", {Argument::u16(level)}, nullptr, kRLumetra2eUnit, __LINE__); }

bool RLumetra2e::ledOff() { return runFunction("LED Off", {}, nullptr, kRLumetra2eUnit, __LINE__); }

bool RLumetra2e::externalLed(bool on) {
    // The flag is sent as four bytes, 1 or 0.
    return runFunction("External LED", {Argument::u32(on ? 1u : 0u)}, nullptr, kRLumetra2eUnit, __LINE__);
}

// Each result must be exactly one float. values is appended to, not cleared, and after a bad entry
// the floats already decoded stay in it.
bool RLumetra2e::readPmt(uint8_t channel, uint16_t samples, std::vector<float>& values) {
    std::vector<std::vector<uint8_t>> results;
    if (!runFunction("Read PMT", {Argument::u16(channel), Argument::u16(samples)}, &results, kRLumetra2eUnit, __LINE__))
        return false;
    for (const auto& r : results) {
        float v = 0;
        if (!asFloat(r, v)) {
            SetError(kErrNoResult, kRLumetra2eUnit, __LINE__);
            return false;
        }
        values.push_back(v);
    }
    return true;
}

// As in readPmt, every result is appended, so a caller reusing the vector must clear it first.
bool RLumetra2e::plateRead(std::vector<float>& values) {
    std::vector<std::vector<uint8_t>> results;
    if (!runFunction("Plate Read", {}, &results, kRLumetra2eUnit, __LINE__)) return false;
    for (const auto& r : results) {
        float v = 0;
        if (!asFloat(r, v)) {
            SetError(kErrNoResult, kRLumetra2eUnit, __LINE__);
            return false;
        }
        values.push_back(v);
    }
    return true;
}

bool RLumetra2e::read5VRef(int& value) {
    std::vector<std::vector<uint8_t>> results;
    if (!runFunction("Read 5V Ref Voltage", {}, &results, kRLumetra2eUnit, __LINE__)) return false;
    return firstInt(results, value, __LINE__);
}

bool RLumetra2e::sendHxcMsg(const char* command, bool replyWanted, double timeoutSeconds, char* reply, size_t size) {
    // The reply is emptied first, so every failure path and every call without a wanted reply
    // leave an empty string.
    if (reply && size) reply[0] = '\0';
    // The time-out is clamped to 0..65535 and truncated: -1 gives 0, 2.9 gives 2 and 70000 gives
    // 65535.
    double whole = timeoutSeconds < 0 ? 0 : timeoutSeconds;
    if (whole > 65535) whole = 65535;
    const auto seconds = static_cast<uint16_t>(whole);  // whole seconds: 0.5 s is sent as 0
    std::vector<std::vector<uint8_t>> results;
    // Results are collected only when a reply is wanted; otherwise runFunction skips reading the
    // results node.
    if (!runFunction("Send HXC Msg", {Argument::text(command), Argument::u32(replyWanted ? 1u : 0u), Argument::u16(seconds)},
                     replyWanted ? &results : nullptr, kRLumetra2eUnit, __LINE__))
        return false;
    if (!replyWanted) return true;
    if (results.empty()) {
        SetError(kErrNoResult, kRLumetra2eUnit, __LINE__);
        return false;
    }
    if (reply && size) {
        const auto& b = results[0];
        // The text ends at the first zero byte or at the end of the result. With size 64 and a
        // 100-character result, n is cut to 63 so the terminator fits.
        size_t n = strnlen(reinterpret_cast<const char*>(b.data()), b.size());
        if (n > size - 1) n = size - 1;
        std::memcpy(reply, b.data(), n);
        reply[n] = '\0';
    }
    return true;
}
