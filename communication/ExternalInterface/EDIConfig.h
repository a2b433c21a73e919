// The connection description a caller of the external-device calls fills in:
// ten fields, in this order. Callers in other languages fill it as a record;
// on this platform the text and block fields are pointers of natural width.
#pragma once

#include <cstddef>
#include <cstdint>

struct EDIConfig {
    int32_t kind;             // connection kind 0-11 (see LinkConfig.h)
    int32_t port;             // COM port, USB device index, IPC queue size or GPIB primary address
    const char* address;      // TCP/IP address (kind 2) or "own:peer" queue names (kind 7)
    int32_t useDelimiter;     // nonzero: the next three fields apply; zero: "\r\n", 2, 2048
    const char* delimiter;    // delimiter text; must stay valid while the device is open
    int32_t delimiterLength;  // low byte used, at most 10
    int32_t maxMessage;       // low 16 bits used
    int32_t settings;         // with useRaw: the adaptive-polling flag of the transport layer
    int32_t useRaw;           // nonzero: raw points to a whole LinkConfig image
    const void* raw;          // byte image of a LinkConfig, copied before the kind is applied
};

// Field order kept, natural widths on a 64-bit host.
static_assert(sizeof(void*) == 8, "layout checked for 64-bit hosts");
static_assert(offsetof(EDIConfig, kind) == 0);
static_assert(offsetof(EDIConfig, port) == 4);
static_assert(offsetof(EDIConfig, address) == 8);
static_assert(offsetof(EDIConfig, useDelimiter) == 16);
static_assert(offsetof(EDIConfig, delimiter) == 24);
static_assert(offsetof(EDIConfig, delimiterLength) == 32);
static_assert(offsetof(EDIConfig, maxMessage) == 36);
static_assert(offsetof(EDIConfig, settings) == 40);
static_assert(offsetof(EDIConfig, useRaw) == 44);
static_assert(offsetof(EDIConfig, raw) == 48);
static_assert(sizeof(EDIConfig) == 56);
