/*
 * Builds a LinkConfig from an EDIConfig. It first rejects unknown kinds and unusable addresses. It
 * then starts from a zeroed block, or a verbatim copy of the caller's raw block, and overlays the
 * message format, the packet addresses, the kind's defaults and the medium parameters from the
 * per-kind KindRow table. Each step overwrites only the fields it names, so a raw block keeps
 * everything the kind does not dictate. The caller's *out is assigned once, at the end, after
 * every check has passed.
 */
#include "communication/ExternalInterface/LinkConfig.h"

#include <cstdio>
#include <cstring>

#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/OSUtils.h"

namespace {

// The unit name is fetched on the first call and cached in a function-local static, whose
// initialisation C++ makes thread-safe.
const char* LinkConfigUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Truncates to size - 1 characters and always terminates, so size must be at least 1; for example,
// size 4 with "SERVER" (length 6) stores "SER" and a terminator.
void CopyText(char* target, size_t size, const char* text, size_t length) {
    if (length >= size) length = size - 1;
    if (length > 0) std::memcpy(target, text, length);
    target[length] = '\0';
}

// Takes the length from strlen, so text must be a non-null terminated string.
void CopyText(char* target, size_t size, const char* text) { CopyText(target, size, text, std::strlen(text)); }

// What a connection kind contributes to the configuration.
struct KindRow {
    // Each field feeds the LinkConfig field of like meaning; ackTimeout, pollPeriod and sends are
    // applied only without a raw block, while baud, writeTotalTimeout and usbClass are read only
    // by the medium switch.
    uint8_t format;
    uint8_t mediumKind;
    int32_t baud;               // serial kinds
    int32_t writeTotalTimeout;  // serial kinds
    const char* usbClass;       // USB kinds
    double ackTimeout;
    double pollPeriod;
    int32_t sends;
    int32_t useMutex;
    int32_t adaptive;
};

// Rows are listed out of numeric order; any kind without a row, including negatives and values
// above 11, answers false.
bool KindRowOf(int32_t kind, KindRow* row) {
    switch (kind) {
        case 0: *row = {kFormatDelimited, kMediumSerial, 9600, 1000, nullptr, 2.0, 0.001, 3, 1, 0}; return true;
        case 1: *row = {kFormatDelimited, kMediumSerial, 57600, 1, nullptr, 0.001, 0.001, 1, 1, 0}; return true;
        case 6: *row = {kFormatDelimited, kMediumSerial, 115200, 1, nullptr, 0.001, 0.001, 1, 1, 0}; return true;
        case 2: *row = {kFormatPacketized, kMediumSocket, 0, 0, nullptr, 30.0, 0.001, 1, 0, 0}; return true;
        case 3: *row = {kFormatDelimited, kMediumUsb, 0, 0, kUsbClassCycler, 0.001, 0.001, 1, 1, 1}; return true;
        case 4: *row = {kFormatDelimited, kMediumUsb, 0, 0, kUsbClassController, 0.001, 0.001, 1, 1, 1}; return true;
        case 5: *row = {kFormatPacketized, kMediumUsb, 0, 0, kUsbClassPacket, 30.0, 0.001, 1, 0, 0}; return true;
        case 7: *row = {kFormatPacketized, kMediumIpc, 0, 0, nullptr, 2.0, 0.001, 1, 0, 0}; return true;
        case 8: *row = {kFormatPacketized, kMediumSerial, 9600, 1, nullptr, 10.0, 0.001, 1, 0, 0}; return true;
        case 9: *row = {kFormatPacketized, kMediumSerial, 57600, 1, nullptr, 10.0, 0.001, 1, 0, 0}; return true;
        case 10: *row = {kFormatPacketized, kMediumSerial, 115200, 1, nullptr, 10.0, 0.001, 1, 0, 0}; return true;
        case 11: *row = {kFormatDelimited, kMediumGpib, 0, 0, nullptr, 0.001, 0.001, 1, 1, 0}; return true;
        default: return false;
    }
}

// The host part of a socket address text: after the optional mode character,
// up to the port or the first option.
void SocketHost(const char* address, char* host, size_t size) {
    // For example, "<hostA:5000" skips the '<' and stops at ':' to give "hostA", while ":5000" has
    // an empty host and falls back to the default.
    const char* p = address;
    if (*p == '<' || *p == '>') ++p;
    size_t n = std::strcspn(p, ":;");
    if (n == 0) {
        CopyText(host, size, "127.0.0.1");  // the socket's own default host
        return;
    }
    CopyText(host, size, p, n);
}

}  // namespace

int LinkConfigFromEDI(const EDIConfig& edi, IPCInterface* binding, LinkConfig* out, ErrorInfo* error) {
    // Without somewhere to report, the function fails silently.
    if (!out || !error) return 0;
    KindRow row;
    if (!KindRowOf(edi.kind, &row)) {
        error->Set(kverr::kInvalidArgument, LinkConfigUnit(), __LINE__);
        return 0;
    }
    // This check must run before the kind-7 test below, which reads address[0].
    if ((edi.kind == 2 || edi.kind == 7) && (!edi.address || !*edi.address)) {
        error->Set(kverr::kInvalidArgument, LinkConfigUnit(), __LINE__);
        return 0;
    }
    // A kind-7 address has the form "own:destination", so a leading colon leaves the own queue
    // name empty.
    if (edi.kind == 7 && edi.address[0] == ':') {  // no own queue name
        error->Set(kverr::kInvalidArgument, LinkConfigUnit(), __LINE__);
        return 0;
    }

    LinkConfig config;
    // Zeroing the whole struct, padding included, gives every field the configuration does not set
    // a defined value, whether or not a raw block follows.
    std::memset(&config, 0, sizeof config);
    const bool raw = edi.useRaw && edi.raw;
    // The raw block is copied whole; the steps below override only what they write.
    if (raw) std::memcpy(&config, edi.raw, sizeof config);

    // Message format words.
    config.format = row.format;
    // Both branches clear the message union, so raw message settings never survive. Caller values
    // are masked to their field widths, e.g. a maxMessage of 70000 becomes 4464.
    if (row.format == kFormatDelimited) {
        std::memset(&config.message, 0, sizeof config.message);
        if (edi.useDelimiter) {
            config.message.delimited.maxMessage = static_cast<uint16_t>(edi.maxMessage & 0xFFFF);
            config.message.delimited.delimiter = edi.delimiter;
            config.message.delimited.delimiterLength = static_cast<uint8_t>(edi.delimiterLength & 0xFF);
        } else {
            config.message.delimited.maxMessage = kDefaultMaxMessage;
            config.message.delimited.delimiter = kDefaultDelimiter;
            config.message.delimited.delimiterLength = kDefaultDelimiterLength;
        }
    } else {
        std::memset(&config.message, 0, sizeof config.message);
        PacketizedConfig& p = config.message.packetized;
        // Only kind 7 uses the IPC type table and explicit sizes; the other packetized kinds keep
        // the format's defaults through sizesGiven 0.
        p.typeTable = edi.kind == 7 ? kIpcPacketTypes : kStandardPacketTypes;
        p.typeCount = kPacketTypeCount;
        if (edi.kind == 7) {
            p.sizesGiven = 1;
            p.maxPacket = 2048;
            p.maxBody = 2048;
            p.maxSource = 32;
            p.maxDestination = 32;
        }
    }

    // Source and destination of packets.
    std::memset(config.source, 0, sizeof config.source);
    std::memset(config.destination, 0, sizeof config.destination);
    // The mode character picks the direction: "<hostA:5000" makes hostA the source and "E" the
    // destination, while ">hostA:5000" or no mode gives the reverse.
    if (edi.kind == 2) {
        char host[64];
        SocketHost(edi.address, host, sizeof host);
        if (edi.address[0] == '<') {
            CopyText(config.source, sizeof config.source, host);
            CopyText(config.destination, sizeof config.destination, "E");
        } else {
            CopyText(config.source, sizeof config.source, "E");
            CopyText(config.destination, sizeof config.destination, host);
        }
    } else if (edi.kind == 5) {
        CopyText(config.source, sizeof config.source, "2");
        CopyText(config.destination, sizeof config.destination, "1");
    } else if (edi.kind == 7) {
        // For "Q1:Q2" the source is "Q1" and the destination "Q2"; without a colon the destination
        // is "SERVER".
        const char* colon = std::strchr(edi.address, ':');
        if (colon) {
            CopyText(config.source, sizeof config.source, edi.address, static_cast<size_t>(colon - edi.address));
            CopyText(config.destination, sizeof config.destination, colon + 1);
        } else {
            CopyText(config.source, sizeof config.source, edi.address);
            CopyText(config.destination, sizeof config.destination, "SERVER");
        }
    } else if (edi.kind >= 8 && edi.kind <= 10) {
        CopyText(config.source, sizeof config.source, "1");
        CopyText(config.destination, sizeof config.destination, "2");
    }

    // useMutex always comes from the kind, even with a raw block; with a raw block, adaptive
    // follows edi.settings instead of the row.
    config.useMutex = row.useMutex;
    config.adaptive = raw ? (edi.settings != 0) : row.adaptive;
    // With a raw block, the medium kind, timeouts and send count stay as the block set them.
    if (!raw) {
        config.mediumKind = row.mediumKind;
        config.ackTimeout = row.ackTimeout;
        config.pollPeriod = row.pollPeriod;
        config.sendsPerMessage = row.sends;
    }

    // Medium parameters. A raw block keeps its own, except the fields the kind
    // names; those are written only when the block chose the kind's medium, so
    // a block that selects another medium (the file medium, say) keeps its
    // parameters intact.
    const bool ownMedium = config.mediumKind == row.mediumKind;
    MediumParams& m = config.medium;
    switch (row.mediumKind) {
        case kMediumSerial:
            if (!ownMedium) break;
            // The port name is rewritten even over a raw block; snprintf truncates it to the
            // buffer. The packetized serial kinds 8-10 record port number 1 whatever edi.port
            // holds.
            std::snprintf(m.serial.portName, sizeof m.serial.portName, "COM%d:", static_cast<int>(edi.port));
            if (!raw) {
                m.serial.portNumber = static_cast<uint8_t>(row.format == kFormatPacketized ? 1 : edi.port);
                m.serial.baud = row.baud;
                m.serial.dataBits = 8;
                m.serial.flow = 0;
                m.serial.parity = 0;
                m.serial.stopBits = 1;
                m.serial.readIntervalUnits = 1;
                m.serial.readTotalTimeout = 1;
                m.serial.writeTotalTimeout = row.writeTotalTimeout;
            }
            break;
        case kMediumSocket:
            if (!ownMedium) break;
            CopyText(m.path, sizeof m.path, edi.address);
            break;
        case kMediumUsb: {
            if (!ownMedium) break;
            char path[sizeof m.path];
            // A positive result is passed on as the error code, and any other non-zero result
            // becomes kNotCreated. Returning here leaves *out untouched.
            int rc = OSUTFindDeviceInterface(row.usbClass, edi.port, path, sizeof path);
            if (rc != 0) {
                error->Set(rc > 0 ? static_cast<uint32_t>(rc) : kverr::kNotCreated, LinkConfigUnit(), __LINE__);
                return 0;
            }
            CopyText(m.path, sizeof m.path, path);
            break;
        }
        case kMediumIpc:
            if (!ownMedium) break;
            // For IPC, edi.port carries the queue size rather than a port.
            m.ipc.queueSize = static_cast<uint32_t>(edi.port);
            m.ipc.binding = binding;
            break;
        case kMediumGpib:
            if (!ownMedium) break;
            // The primary address is always taken from edi.port; the remaining GPIB fields are
            // filled only without a raw block.
            m.gpib.primaryAddress = edi.port;
            if (!raw) {
                m.gpib.board = 0;
                m.gpib.secondaryAddress = 0;
                m.gpib.timeoutCode = 8;
                m.gpib.endOfTransmission = 1;
                m.gpib.endOfString = 0;
            }
            break;
        default:
            break;
    }

    *out = config;
    // Every earlier return leaves the caller's *out as it was; only this path has replaced it.
    return 1;
}
