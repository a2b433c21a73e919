// A peer for link tests on the loopback interface: it listens on an
// ephemeral port of 127.0.0.1, takes one connection and records what
// arrives, framed as packets (cut by hand from the wire bytes, independent of
// the library's parser) or as CR LF lines. As a packet peer it acknowledges
// every packet whose type needs it, never, or after a delay.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

struct PeerPacket {
    uint16_t type = 0;
    int32_t chunk = 0;
    uint32_t sequence = 0;
    std::string source;       // as on the wire (with the NUL the library adds)
    std::string destination;
    bool hasBody = false;
    std::string body;
};

// A packet laid out as on the wire. Names are taken as given (add the NUL
// where the library would).
std::string PacketBytes(uint16_t type, uint32_t sequence, const std::string& source, const std::string& destination,
                        const std::string* body, int32_t chunk = -2);
// Cuts every whole packet from the front of the bytes (consumed from it).
std::vector<PeerPacket> CutPackets(std::string& bytes);

class LoopbackPeer {
public:
    enum class Framing { Packets, Lines };
    enum class Acks { Acknowledge, Never, Delay };

    explicit LoopbackPeer(Framing framing = Framing::Packets);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t port() const { return port_; }
    std::string connectAddress() const;  // ">127.0.0.1:<port>"

    void setAcks(Acks mode, int delayMs = 0);
    // The waits give up after the limit only so that a broken link cannot
    // hang a test; they assert nothing about time.
    bool waitConnected(int limitMs = 20000);
    bool waitForCount(size_t n, int limitMs = 20000);

    size_t count();
    std::vector<PeerPacket> packets();
    std::vector<std::string> lines();

    void sendBytes(const std::string& bytes);
    // Sends a packet from "PEER" to "E" (names with their NUL).
    void sendPacket(uint16_t type, uint32_t sequence, const std::string* body);
    void acknowledge(const PeerPacket& packet);
    void closeConnection();

private:
    void run();
    void handleInput();

    Framing framing_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connection_{-1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::vector<PeerPacket> packets_;
    std::vector<std::string> lines_;
    Acks acks_ = Acks::Acknowledge;
    int delayMs_ = 0;
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        PeerPacket packet;
    };
    std::vector<Delayed> delayed_;
    std::mutex sendMutex_;
    std::thread thread_;
};

}  // namespace linktest
