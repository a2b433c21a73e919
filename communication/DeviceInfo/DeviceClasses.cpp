/*
 * Defines five device record classes on top of DeviceInfo, each with its own class GUID,
 * connection and identification. Detector and application records open a property-tree device
 * through devquery, using a connection text built from the record's block. The controller board
 * and cycler records open a raw ExternalDevice and query it with text commands, taking the name
 * and serial from the replies. All of them update the inherited block_ and error_, and query
 * closes or deletes the link it opened on every path after a successful open. Anonymous helpers
 * format network addresses, open raw links, receive with a timeout and chain link errors.
 */
#include "communication/DeviceInfo/DeviceClasses.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "communication/DeviceInfo/PropertyQuery.h"

namespace {

// Unit name recorded with __LINE__ in every error set here.
const char* const kDeviceClassesUnit = "DeviceClasses.cpp";

// Root name passed to ReadSerial by both property-tree records.
const char* const kTreeRoot = "KVX Device Tree 1.0";

// Each class's kClassGuid and the identity its constructor passes to DeviceInfo come from the same
// constant.
constexpr Guid kLumetra2eGuid = {0xE85F9EEA, 0x7221, 0x489E, {0xA8, 0x7E, 0xC3, 0x1C, 0xE2, 0xE4, 0xF9, 0xDE}};
constexpr Guid kApplicationGuid = {0x261DB20A, 0x0106, 0x4FB5, {0xB6, 0xBC, 0x89, 0x81, 0xE5, 0x11, 0xA6, 0x41}};
constexpr Guid kHarwickGuid = {0x07A688B2, 0x5651, 0x4A02, {0xA2, 0xA9, 0xF1, 0x2E, 0xC6, 0xC6, 0xA2, 0xE5}};
constexpr Guid kTesselGuid = {0xB711E916, 0x263D, 0x40E1, {0xB3, 0xAA, 0x14, 0xCE, 0x04, 0xD2, 0x0C, 0xB5}};
constexpr Guid kNiDaqGuid = {0xA91B9716, 0x4538, 0x4849, {0x9A, 0x2B, 0x6D, 0xE5, 0xFC, 0xEC, 0xFC, 0x19}};

// The number of a network device (an IPv4 address as a socket address holds
// it, network order in memory) in dotted form.
std::string Dotted(int32_t number) {
    unsigned char b[4];
    std::memcpy(b, &number, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string NetworkAddress(int32_t number, int32_t port) {
    char text[64];
    std::snprintf(text, sizeof text, ">%s:%d;1;6;0", Dotted(number).c_str(), port);
    return text;
}

// The link's error as this record's error.
void TakeLinkError(ErrorInfo& error, ExternalDevice* link, int line) {
    char text[ErrorInfo::kTextSize] = {};
    getErrorString(link, text, sizeof text - 1);
    ErrorInfo other;
    // The link's code is stored unsigned under the source "linkcore" and chained into the record's
    // error with the caller's line.
    other.Set(static_cast<uint32_t>(getErrorCode(link)), "linkcore", 0);
    error.Chain(other, kDeviceClassesUnit, line);
}

ExternalDevice* OpenLink(int kind, int32_t number) {
    // The config is zeroed so that fields not set here are 0. The device number goes in as the
    // port, and callers treat a null result as not opened.
    EDIConfig config = {};
    config.kind = kind;
    config.port = number;
    config.settings = 1;
    return openEDI(&config);
}

int Receive(ExternalDevice* link, char* buffer, size_t size, float seconds) {
    // The buffer is emptied first, so callers always see a string even when nothing arrives.
    buffer[0] = '\0';
    // At most size - 1 bytes are asked for, leaving room for the terminator.
    const int n = rcvEDI(link, buffer, static_cast<int>(size - 1), 1, seconds);
    // A timeout or error (n <= 0) returns 0 with an empty buffer. Callers use this 0 as failure.
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    // The terminator index is clamped to size - 1 in case n reaches the buffer size.
    buffer[n < static_cast<int>(size) ? n : static_cast<int>(size) - 1] = '\0';
    return n;
}

}  // namespace

const Guid Lumetra2eInfo::kClassGuid = kLumetra2eGuid;
const Guid KVXApplicationInfo::kClassGuid = kApplicationGuid;
const Guid HarwickBelmoorInfo::kClassGuid = kHarwickGuid;
const Guid TesselInfo::kClassGuid = kTesselGuid;
const Guid NiDAQDeviceInfo::kClassGuid = kNiDaqGuid;

// ------------------------------------------------------------- Lumetra2eInfo

Lumetra2eInfo::Lumetra2eInfo(int kind) : DeviceInfo(kind, kLumetra2eGuid) { setCategory(devinfo::kCategoryDetectors); }

std::string Lumetra2eInfo::ConnectionText() const {
    // A USB record gives e.g. "usb;3". Any other kind takes the network form, using secondId as
    // the port.
    if (block_.kind == devinfo::kKindUsb) return "usb;" + std::to_string(block_.number);
    return "ip;" + NetworkAddress(block_.number, block_.secondId);
}

void* Lumetra2eInfo::open() {
    // A number of -1 marks a record with no device, which opens nothing.
    if (block_.number == -1) return nullptr;
    PropertyDI::Options options;
    options['i'] = "Lumetra2e";
    options['c'] = ConnectionText();
    options['r'] = "remote connection";
    // fetchRequested_ goes along with the open, set by fetchTree and cleared by query.
    return devquery::OpenPropertyDevice(*this, options, fetchRequested_);
}

void Lumetra2eInfo::setName(const char* text) { devinfo::CopyField(block_.name, text); }

int Lumetra2eInfo::fetchTree() {
    // A cached tree returns 1 without touching the device.
    if (treeCached_) return 1;
    fetchRequested_ = 1;
    PropertyDI* link = static_cast<PropertyDI*>(open());
    // The link is deleted at once, so the result only reports whether the open with the fetch flag
    // succeeded.
    if (!link) return 0;
    delete link;
    return 1;
}

int Lumetra2eInfo::query() {
    fetchRequested_ = 0;
    PropertyDI* link = static_cast<PropertyDI*>(open());
    if (!link) {
        // A failed open marks the record busy and puts the busy text in its name. This class's
        // setName stores the text unchanged.
        setName("KVX Lumetra2e (Device Busy)");
        block_.busy = 1;
        error_.Set(devinfo::kErrPeerNotOpened, kDeviceClassesUnit, __LINE__);
        return 0;
    }
    setName("KVX Lumetra2e");
    block_.busy = 0;
    // On success the result is ReadSerial's, read from the tree under kTreeRoot.
    return devquery::ReadSerial(*this, link, kTreeRoot);
}

// The address is always built from number and secondId, whatever the record's kind.
int Lumetra2eInfo::openTerminal() { return StartTerminal("5", NetworkAddress(block_.number, block_.secondId)); }

// -------------------------------------------------------- KVXApplicationInfo

KVXApplicationInfo::KVXApplicationInfo(int kind) : DeviceInfo(kind, kApplicationGuid) {
    setCategory(devinfo::kCategoryApplications);
}

std::string KVXApplicationInfo::ConnectionText() const {
    std::string queue = block_.name;
    // The queue is the name up to its first ':' or space. For "acq: IPC: 4" it is "acq", giving
    // "ipc;8192;<own queue>:acq".
    const size_t end = queue.find_first_of(": ");
    if (end != std::string::npos) queue.resize(end);
    return "ipc;8192;" + devquery::OwnQueueName() + ":" + queue;
}

void* KVXApplicationInfo::open() {
    if (block_.number == -1) return nullptr;
    PropertyDI::Options options;
    options['c'] = ConnectionText();
    options['r'] = "";
    return devquery::OpenPropertyDevice(*this, options, fetchRequested_);
}

int KVXApplicationInfo::fetchTree() {
    fetchRequested_ = 1;
    // Unlike the detector record, this class always drops the cached tree and opens again.
    treeCached_ = 0;
    PropertyDI* link = static_cast<PropertyDI*>(open());
    if (!link) {
        error_.Set(devinfo::kErrPeerNotOpened, kDeviceClassesUnit, __LINE__);
        return 0;
    }
    delete link;
    return 1;
}

int KVXApplicationInfo::query() {
    fetchRequested_ = 0;
    PropertyDI* link = static_cast<PropertyDI*>(open());
    // A failed open marks the record busy but leaves its name unchanged.
    if (!link) {
        block_.busy = 1;
        error_.Set(devinfo::kErrPeerNotOpened, kDeviceClassesUnit, __LINE__);
        return 0;
    }
    block_.busy = 0;
    return devquery::ReadSerial(*this, link, kTreeRoot);
}

// termshell in mode 7 opens a shell of its own; the key only fills the place
// of the second argument.
int KVXApplicationInfo::openTerminal() { return StartTerminal("7", std::to_string(block_.number)); }

// -------------------------------------------------------- HarwickBelmoorInfo

HarwickBelmoorInfo::HarwickBelmoorInfo(int kind) : DeviceInfo(kind, kHarwickGuid) {
    setCategory(devinfo::kCategoryDetectors);
}

int HarwickBelmoorInfo::LinkKind() const {
    // Record kinds other than USB and serial have no link kind, so open and openTerminal get -1.
    switch (block_.kind) {
    case devinfo::kKindUsb: return 4;
    case devinfo::kKindSerial: return 1;
    default: return -1;
    }
}

void* HarwickBelmoorInfo::open() {
    const int kind = LinkKind();
    // Unsupported kinds fail as an argument error without trying a link.
    if (kind < 0) {
        error_.Set(devinfo::kErrArgument, kDeviceClassesUnit, __LINE__);
        return nullptr;
    }
    return OpenLink(kind, block_.number);
}

int HarwickBelmoorInfo::query() {
    // Used as the name whenever no board is identified, including when the device opens but gives
    // no usable reply.
    static const char* const kBusy = "KVX TI-Controller Board (Device Busy)";
    ExternalDevice* link = static_cast<ExternalDevice*>(open());
    if (!link) {
        error_.Set(devinfo::kErrNotOpened, kDeviceClassesUnit, __LINE__);
        block_.busy = 1;
        setName(kBusy);
        return 0;
    }
    // If "ec" cannot be sent, the link error is kept, the link closed and 0 returned.
    if (!sendEDI(link, "ec", 2, 1)) {
        TakeLinkError(error_, link, __LINE__);
        setName(kBusy);
        closeEDI(link);
        return 0;
    }
    char reply[2100];
    int board = 0;  // 0x4200 Petilux, 0x4400 Vireo4
    // The first reply after "ec" is read and discarded. The second, read within 1 s, decides the
    // board type.
    Receive(link, reply, sizeof reply, 1.5f);
    if (!Receive(link, reply, sizeof reply, 1.0f)) {
        TakeLinkError(error_, link, __LINE__);
    } else {
        if (std::strstr(reply, "4200")) {
            setName("KVX Petilux");
            board = 0x4200;
        } else if (std::strstr(reply, "4400")) {
            setName("KVX Vireo4");
            board = 0x4400;
        }
    }
    // The serial is asked for only once a board is recognised.
    if (board) {
        if (!sendEDI(link, "a#?", 3, 1)) {
            TakeLinkError(error_, link, __LINE__);
        } else if (Receive(link, reply, sizeof reply, 1.5f)) {
            const char* at = std::strstr(reply, "a#:");
            // The serial starts five characters after the "a#:" match and needs at least that many
            // characters. A shorter reply is recorded as a link error.
            if (at && std::strlen(at) >= 5) SetSerial(at + 5);
            else TakeLinkError(error_, link, __LINE__);
            // The reply that follows the serial is read and dropped so it does not mix into the
            // next command's reply.
            Receive(link, reply, sizeof reply, 1.5f);
        } else {
            TakeLinkError(error_, link, __LINE__);
        }
    }
    // secondId is reset on every query, even though only the 0x4400 path below reads a further
    // value.
    block_.secondId = 0;
    if (board == 0x4400) {
        if (!sendEDI(link, "m#?", 3, 1)) {
            TakeLinkError(error_, link, __LINE__);
        } else if (Receive(link, reply, sizeof reply, 1.5f)) {
            if (std::strstr(reply, "m#:")) {
                // The value after "m#:" is appended to the serial. Serial "123" and reply "m#:7"
                // give "123:7".
                const std::string joined = std::string(block_.serialNumber) + ":" + (std::strlen(reply) > 3 ? reply + 3 : "");
                SetSerial(joined.c_str());
            } else {
                TakeLinkError(error_, link, __LINE__);
            }
            Receive(link, reply, sizeof reply, 1.5f);
        } else {
            TakeLinkError(error_, link, __LINE__);
        }
    } else if (!board) {
        setName(kBusy);
    }
    closeEDI(link);
    // 1 only when the board type was recognised. Later serial errors stay in error_ but do not
    // change the result.
    return board ? 1 : 0;
}

int HarwickBelmoorInfo::openTerminal() {
    // The link kind becomes the terminal mode, including -1 for unsupported kinds.
    return StartTerminal(std::to_string(LinkKind()), std::to_string(block_.number));
}

// ---------------------------------------------------------------- TesselInfo

TesselInfo::TesselInfo(int kind) : DeviceInfo(kind, kTesselGuid) { setCategory(devinfo::kCategoryCyclers); }

int TesselInfo::LinkKind() const {
    switch (block_.kind) {
    case devinfo::kKindUsb: return 3;
    case devinfo::kKindSerial: return 0;
    case devinfo::kKindGpib: return 11;
    default: return -1;
    }
}

void* TesselInfo::open() {
    const int kind = LinkKind();
    if (kind < 0) {
        error_.Set(devinfo::kErrArgument, kDeviceClassesUnit, __LINE__);
        return nullptr;
    }
    return OpenLink(kind, block_.number);
}

int TesselInfo::query() {
    ExternalDevice* link = static_cast<ExternalDevice*>(open());
    if (!link) {
        error_.Set(devinfo::kErrNotOpened, kDeviceClassesUnit, __LINE__);
        block_.busy = 1;
        setName("KVX Tessel (Device Busy)");
        return 0;
    }
    // A blank command and a buffer clear come before "*idn?", so stale input is not taken as its
    // reply.
    sendEDI(link, " ", 1, 1);
    clearRcvEDIbuff(link);
    char reply[2100];
    // Preset so the log shows "EMPTY" rather than an empty reply.
    std::strcpy(reply, "EMPTY");
    if (!sendEDI(link, "*idn?", 5, 1) || !Receive(link, reply, sizeof reply, 0.75f)) {
        TakeLinkError(error_, link, __LINE__);
        // Receive empties the buffer on failure, so the placeholder is put back before logging.
        if (!reply[0]) std::strcpy(reply, "EMPTY");
        LogDiagF("Error *idn: %s reponse: %s ", error_.GetText(), reply);
        setName("KVX Tessel (Generic)");
        closeEDI(link);
        return 0;
    }
    // The model runs from "HXC-" to the next comma, else the next space. "X,HXC-96,123" gives
    // "HXC-96".
    const char* at = std::strstr(reply, "HXC-");
    if (at) {
        std::string model = at;
        size_t end = model.find(',');
        if (end == std::string::npos) end = model.find(' ');
        if (end != std::string::npos) model.resize(end);
        setName(model.c_str());
    } else {
        setName("KVX Tessel (Generic)");
    }
    // The result of query is the serial read's result.
    const int result = readOrbelSerial(link);
    if (!result) LogDiagF("Error *idn: %s reponse: %s ", error_.GetText(), reply);
    closeEDI(link);
    return result;
}

int TesselInfo::readOrbelSerial(ExternalDevice* link) {
    // Leftover input from the identity exchange is cleared first.
    clearRcvEDIbuff(link);
    // The command depends on the name query has just set.
    const bool orbel = std::strstr(block_.name, "QEN") || std::strstr(block_.name, "1460");
    const char* command = orbel ? "orbelsn?" : "asn?";
    char reply[2100];
    if (!sendEDI(link, command, static_cast<int>(std::strlen(command)), 1) ||
        !Receive(link, reply, sizeof reply, 2.0f)) {
        TakeLinkError(error_, link, __LINE__);
        LogDiagF("Error *orbelsn?/asn?: %s", error_.GetText());
        return 0;
    }
    // The reply is cut to 63 characters. When it has at least two, the first two are skipped, so
    // "SN12345" stores "12345".
    reply[63] = '\0';
    SetSerial(reply[0] && reply[1] ? reply + 2 : reply);
    return 1;
}

int TesselInfo::openTerminal() {
    // TCP records use terminal mode 2. Other kinds use their link kind.
    const int first = block_.kind == devinfo::kKindTcp ? 2 : LinkKind();
    return StartTerminal(std::to_string(first), std::to_string(block_.number));
}

// ----------------------------------------------------------- NiDAQDeviceInfo

NiDAQDeviceInfo::NiDAQDeviceInfo(int kind) : DeviceInfo(kind, kNiDaqGuid) { setCategory(devinfo::kCategoryNiDaq); }
