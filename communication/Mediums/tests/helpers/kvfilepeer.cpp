// Test peer for the file medium: the other program on a shared folder.
//
//   kvfilepeer echo <folder/> <own name> <count>
//
// Receives <count> packets addressed to <own name> through the network layer
// over the file medium and sends each one back to its source unchanged but
// for the swapped addresses. Exit status: 0 when the sequence numbers ran
// 0, 1, ... <count>-1 with none lost, doubled or out of order; 1 when they did
// not; 2 on bad arguments or a link that did not open; 3 when nothing arrived
// for 30 s; 4 when a send failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/MessageFormats/MessageFormat.h"
#include "communication/NetworkAndTransport/NetworkLayer.h"
#include "communication/utilities/OSUtils.h"

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "echo") != 0) {
        std::fprintf(stderr, "usage: %s echo <folder/> <own name> <count>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    const std::string own = argv[3];
    const long count = std::atol(argv[4]);

    LinkConfig config;
    std::memset(&config, 0, sizeof config);
    config.format = kFormatPacketized;
    config.message.packetized.typeTable = kStandardPacketTypes;
    config.message.packetized.typeCount = kPacketTypeCount;
    config.message.packetized.sizesGiven = 1;
    config.message.packetized.maxPacket = 2048;
    config.message.packetized.maxBody = 1024;
    config.message.packetized.maxSource = 32;
    config.message.packetized.maxDestination = 32;
    config.mediumKind = kMediumFile;
    config.medium.file.ownName = own.c_str();
    config.medium.file.folder = folder.c_str();

    NetworkLayer net(config);
    if (net.GetError().GetCode() != 0) {
        std::fprintf(stderr, "kvfilepeer: %s\n", net.GetError().GetText());
        return 2;
    }
    long expected = 0;
    int quietMs = 0;
    bool inOrder = true;
    while (expected < count) {
        MessageFormat* m = net.Poll();
        if (!m) {
            if (net.GetReceiveError().GetCode() != kverr::kNothingRead &&
                net.GetReceiveError().GetCode() != kverr::kIncompleteMessage) {
                std::fprintf(stderr, "kvfilepeer: %s\n", net.GetReceiveError().GetText());
            }
            if (++quietMs > 30000) return 3;
            OSUTSleep(0.001);
            continue;
        }
        quietMs = 0;
        uint32_t sequence = 0;
        std::memcpy(&sequence, m->GetAttr(kAttrSequence, nullptr), sizeof sequence);
        if (static_cast<long>(sequence) != expected) {
            std::fprintf(stderr, "kvfilepeer: sequence %u where %ld was due\n", sequence, expected);
            inOrder = false;
        }
        ++expected;
        uint32_t n = 0;
        const void* source = m->GetAttr(kAttrSource, &n);
        const std::string back(static_cast<const char*>(source), n);
        m->SetAttr(kAttrDestination, back.data(), static_cast<uint32_t>(back.size()));
        m->SetAttr(kAttrSource, own.c_str(), static_cast<uint32_t>(own.size() + 1));
        if (!net.SendMessage(m)) {
            std::fprintf(stderr, "kvfilepeer: %s\n", net.GetSendError().GetText());
            return 4;
        }
    }
    return inOrder ? 0 : 1;
}
