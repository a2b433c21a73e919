/*
 * Open keeps a copy of the caller's configuration before handing it to ExternalDevice.
 * MakeTransport reads that copy later to fill in the link settings before the base class builds
 * the transport.
 */
#include "linkcore/LinkcoreDevice.h"

#include <cstring>

// Opens at once; the result shows only in the device's error record, which callers read
// afterwards.
LinkcoreDevice::LinkcoreDevice(const EDIConfig& config) { Open(config); }

LinkcoreDevice::~LinkcoreDevice() = default;

int LinkcoreDevice::Open(const EDIConfig& config) {
    edi_ = config;
    return ExternalDevice::Open(config);
}

TransportLayer* LinkcoreDevice::MakeTransport(LinkConfig& config) {
    // A raw block counts only when useRaw is set and raw is non-null.
    const bool raw = edi_.useRaw && edi_.raw;
    if (edi_.kind == 2) {
        config.format = kFormatDelimited;
        // The message words are zeroed first so nothing of another format stays behind the
        // delimited fields.
        std::memset(&config.message, 0, sizeof config.message);
        if (edi_.useDelimiter) {
            // Caller values are narrowed by masking, so a maxMessage of 70000 becomes 70000 &
            // 0xFFFF = 4464.
            config.message.delimited.maxMessage = static_cast<uint16_t>(edi_.maxMessage & 0xFFFF);
            config.message.delimited.delimiter = edi_.delimiter;
            config.message.delimited.delimiterLength = static_cast<uint8_t>(edi_.delimiterLength & 0xFF);
        } else {
            config.message.delimited.maxMessage = kDefaultMaxMessage;
            config.message.delimited.delimiter = kDefaultDelimiter;
            config.message.delimited.delimiterLength = kDefaultDelimiterLength;
        }
        std::memset(config.source, 0, sizeof config.source);
        std::memset(config.destination, 0, sizeof config.destination);
        config.useMutex = 1;
        if (!raw) config.ackTimeout = 1.0;
    }
    config.adaptive = raw ? (edi_.settings != 0) : 1;
    return ExternalDevice::MakeTransport(config);
}
