// Reading the "Logger" queue in tests: everything the logger client queued so
// far, taken out and cut into its packets. Header only; a test program that
// includes it links the communication libraries it already uses for the
// queue (IPCInterface, PacketizedMessage).
#pragma once

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

struct LogPacket {
    uint16_t level = 0;       // the packet type
    std::string source;
    std::string destination;
    std::string body;         // as sent, with its NUL
    std::string bytes;        // the whole packet

    // The body up to its NUL.
    std::string text() const { return std::string(body.data(), strnlen(body.data(), body.size())); }
};

// Takes everything queued in "Logger" out of the queue (at most `capacity`
// bytes) and cuts it into packets, read with the logger client's packet
// layout. `complete` (if given) is false when bytes were left that are no
// packet; the packets before them are returned.
inline std::vector<LogPacket> drainLogQueue(IPCInterface& queue, size_t capacity = 1 << 20,
                                            bool* complete = nullptr) {
    std::vector<LogPacket> out;
    if (complete) *complete = true;
    std::string bytes(capacity, '\0');
    uint32_t n = static_cast<uint32_t>(bytes.size());
    if (!queue.Receive("Logger", bytes.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) return out;
    bytes.resize(n);
    static const PacketTypeTable kTypes[7] = {{0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0},
                                              {4, 1, 0}, {5, 1, 0}, {6, 1, 0}};
    LinkConfig config{};
    config.format = kFormatPacketized;
    config.message.packetized = {kTypes, 7, 1, 2048, 1856, 64, 64};
    PacketizedMessage packet(&config);
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint32_t len = static_cast<uint32_t>(bytes.size() - pos);
        if (!packet.Parse(reinterpret_cast<const uint8_t*>(bytes.data()) + pos, &len) || len == 0) {
            if (complete) *complete = false;
            break;
        }
        LogPacket p;
        uint32_t m = 0;
        const void* type = packet.GetAttr(kAttrType, &m);
        if (type && m >= 2) std::memcpy(&p.level, type, 2);
        const char* a = static_cast<const char*>(packet.GetAttr(kAttrSource, &m));
        if (a) p.source.assign(a, m);
        a = static_cast<const char*>(packet.GetAttr(kAttrDestination, &m));
        if (a) p.destination.assign(a, m);
        a = static_cast<const char*>(packet.GetAttr(kAttrBody, &m));
        if (a) p.body.assign(a, m);
        p.bytes = bytes.substr(pos, len);
        out.push_back(std::move(p));
        pos += len;
    }
    return out;
}

// The texts of everything queued in "Logger" (taken out of the queue).
inline std::vector<std::string> drainLogLines(IPCInterface& queue, size_t capacity = 1 << 20) {
    std::vector<std::string> lines;
    for (const LogPacket& p : drainLogQueue(queue, capacity))
        if (!p.body.empty()) lines.push_back(p.text());
    return lines;
}

}  // namespace kvtest
