// Fuzzes what a peer sends in a block transfer: the packet is parsed, its
// chunk handed to a receiving block (memory and file), and a second chunk
// follows from the rest of the bytes. Whatever a chunk announces, nothing
// is allocated or written beyond what arrived.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TxRxDataBlock.h"
#include "platform/Files.h"
#include "testkit/FuzzFiles.h"

namespace {

LinkConfig configFor(uint16_t capacity) {
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatPacketized;
    c.message.packetized.typeTable = kStandardPacketTypes;
    c.message.packetized.typeCount = kPacketTypeCount;
    c.message.packetized.sizesGiven = 1;
    c.message.packetized.maxPacket = static_cast<uint16_t>(capacity + 37 + 6 + 54);
    c.message.packetized.maxBody = c.message.packetized.maxPacket;
    c.message.packetized.maxSource = 32;
    c.message.packetized.maxDestination = 32;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LinkConfig config = configFor(100);
    // The receiver makes the folder; it goes when the process ends.
    static const std::string in = kvfuzz::makeScratchFolder("block") + "/";
    TxRxDataBlock receiver;
    receiver.SetFolder(in.c_str());
    uint32_t offset = 0;
    for (int packet = 0; packet < 4 && offset < size; ++packet) {
        PacketizedMessage m(&config);
        uint32_t n = static_cast<uint32_t>(size - offset);
        if (m.Parse(data + offset, &n) != 1 || n == 0) break;
        offset += n;
        receiver.ReceiveChunk(&m);
        uint32_t got = 0;
        if (!receiver.IsFile()) receiver.GetMemory(&got);
    }
    receiver.Reset();
    // Leave no received file behind (names are single components in the folder).
    std::vector<kvplat::FolderEntry> entries;
    if (kvplat::listFolder(in + "*", entries))
        for (const auto& e : entries)
            if (!e.isFolder) ::unlink((in + e.name).c_str());
    return 0;
}
