/*
 * Defines both type tables; each row's index equals its type and holds priority and
 * acknowledgement flag, so lookups index directly.
 */
#include "communication/MessageFormats/PacketTypeTable.h"

const PacketTypeTable kStandardPacketTypes[kPacketTypeCount] = {
    {0, 2, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 1}, {4, 1, 1},
    {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}, {9, 1, 1},
};

const PacketTypeTable kIpcPacketTypes[kPacketTypeCount] = {
    {0, 2, 0}, {1, 2, 0}, {2, 1, 1}, {3, 0, 1}, {4, 0, 1},
    {5, 0, 1}, {6, 1, 1}, {7, 0, 1}, {8, 0, 1}, {9, 1, 1},
};
