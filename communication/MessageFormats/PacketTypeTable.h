// Packet types and their sending properties. A table is an array of rows
// indexed by the packet type; the row gives the priority the send queue uses
// (larger goes first) and whether the packet waits for an acknowledgement.
#pragma once

#include <cstdint>

struct PacketTypeTable {
    int32_t type;
    int32_t priority;
    int32_t needsAck;
};

// Type 0 is the acknowledgement; the other types belong to the layers that
// send packets.
constexpr uint16_t kPacketTypeCount = 10;
extern const PacketTypeTable kStandardPacketTypes[kPacketTypeCount];  // socket, USB and serial packet links
extern const PacketTypeTable kIpcPacketTypes[kPacketTypeCount];       // IPC queue links
