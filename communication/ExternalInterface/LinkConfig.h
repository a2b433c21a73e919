// The link configuration: the full settings of one link, read by every layer
// (transport, network layer, message format) and by the medium. An external
// device builds it from an EDIConfig with LinkConfigFromEDI.
#pragma once

#include <cstddef>
#include <cstdint>

#include "communication/ExternalInterface/EDIConfig.h"
#include "communication/MessageFormats/PacketTypeTable.h"

class ErrorInfo;
class IPCInterface;

// Values of LinkConfig::format.
enum LinkFormat : uint8_t {
    kFormatPacketized = 0,
    kFormatDelimited = 1,
};

// Values of LinkConfig::mediumKind.
enum MediumKind : uint8_t {
    kMediumSerial = 0,
    kMediumFile = 1,
    kMediumIpc = 2,
    kMediumSocket = 3,
    kMediumUsb = 4,
    kMediumGpib = 5,
};

struct DelimitedConfig {
    uint16_t maxMessage;
    const char* delimiter;  // not owned
    uint8_t delimiterLength;
};

struct PacketizedConfig {
    const PacketTypeTable* typeTable;  // not owned
    uint16_t typeCount;
    int32_t sizesGiven;  // 0: the format's default sizes
    uint16_t maxPacket;
    uint16_t maxBody;
    uint16_t maxSource;
    uint16_t maxDestination;
};

struct SerialParams {
    char portName[128];  // "COM%d:"
    uint8_t portNumber;  // informational
    int32_t baud;
    uint8_t dataBits;
    uint8_t flow;      // 0 none (DTR and RTS on), 1 DTR/RTS handshake, 2 XON/XOFF
    uint8_t parity;    // 0 none, 1 even, 2 odd
    uint8_t stopBits;  // 1 or 2
    int32_t readIntervalUnits;  // interval = units x 100 + 10 ms
    int32_t readTotalTimeout;   // ms
    int32_t writeTotalTimeout;  // ms
};

struct IpcParams {
    uint32_t queueSize;
    IPCInterface* binding;  // not owned
};

struct GpibParams {
    int32_t board;
    int32_t primaryAddress;
    int32_t secondaryAddress;
    int32_t timeoutCode;
    int32_t endOfTransmission;
    int32_t endOfString;
};

struct FileParams {
    const char* ownName;  // not owned; the medium copies it
    const char* folder;   // not owned; a plain prefix, ending with a separator
};

// The medium part of the configuration, interpreted by the medium of the
// configured kind.
union MediumParams {
    SerialParams serial;
    char path[128];  // USB device path or socket address text
    IpcParams ipc;
    GpibParams gpib;
    FileParams file;
};

struct LinkConfig {
    union {
        DelimitedConfig delimited;
        PacketizedConfig packetized;
    } message;
    uint8_t format;  // LinkFormat
    MediumParams medium;
    uint8_t mediumKind;  // MediumKind
    double ackTimeout;   // seconds
    double pollPeriod;   // seconds
    int32_t sendsPerMessage;
    char source[64];
    char destination[64];
    int32_t useMutex;  // serialise medium reads and writes through a named mutex
    char mutexName[64];
    int32_t adaptive;  // the receive thread stretches its poll interval while quiet
};

// Field order kept, natural widths on a 64-bit host.
static_assert(sizeof(void*) == 8, "layout checked for 64-bit hosts");
static_assert(sizeof(MediumParams) == 152);
static_assert(offsetof(SerialParams, baud) == 132 && offsetof(SerialParams, writeTotalTimeout) == 148);
static_assert(offsetof(DelimitedConfig, delimiter) == 8 && offsetof(DelimitedConfig, delimiterLength) == 16);
static_assert(offsetof(PacketizedConfig, typeCount) == 8 && offsetof(PacketizedConfig, sizesGiven) == 12);
static_assert(offsetof(PacketizedConfig, maxPacket) == 16 && offsetof(PacketizedConfig, maxDestination) == 22);
static_assert(offsetof(LinkConfig, format) == 24);
static_assert(offsetof(LinkConfig, medium) == 32);
static_assert(offsetof(LinkConfig, mediumKind) == 184);
static_assert(offsetof(LinkConfig, ackTimeout) == 192);
static_assert(offsetof(LinkConfig, pollPeriod) == 200);
static_assert(offsetof(LinkConfig, sendsPerMessage) == 208);
static_assert(offsetof(LinkConfig, source) == 212);
static_assert(offsetof(LinkConfig, destination) == 276);
static_assert(offsetof(LinkConfig, useMutex) == 340);
static_assert(offsetof(LinkConfig, mutexName) == 344);
static_assert(offsetof(LinkConfig, adaptive) == 408);
static_assert(sizeof(LinkConfig) == 416);

// Interface classes of the USB connection kinds.
constexpr const char* kUsbClassCycler = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";      // kind 3
constexpr const char* kUsbClassController = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";  // kind 4
constexpr const char* kUsbClassPacket = "{961FA126-C93B-4B96-B0A0-004CD3A5987E}";      // kind 5

// Default delimited framing when the caller gives none.
constexpr const char* kDefaultDelimiter = "\r\n";
constexpr uint8_t kDefaultDelimiterLength = 2;
constexpr uint16_t kDefaultMaxMessage = 2048;

// Highest connection kind.
constexpr int32_t kMaxConnectionKind = 11;

// Fills *out from the caller's description: the raw block when one is given,
// then the settings of the connection kind. binding is the device's own IPC
// binding (kind 7). Answers 1, or 0 with *error set: 2 for a kind outside the
// table or a missing or unusable address, the device-interface search's code
// when the USB device of kinds 3-5 is not present.
int LinkConfigFromEDI(const EDIConfig& edi, IPCInterface* binding, LinkConfig* out, ErrorInfo* error);
