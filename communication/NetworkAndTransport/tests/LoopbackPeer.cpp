/*
 * A test peer that listens on a loopback TCP port and serves one connection at a time from a
 * background thread. The thread gathers the received bytes in pending_ and splits them into
 * CRLF-terminated lines or packet frames. It acknowledges frames of the types that need it at
 * once, after a delay, or not at all. mutex_ guards the collected data, the acknowledgement
 * settings and the delayed list, and changed_ wakes the waiting test. sendMutex_ orders sends,
 * closing and reading on the connection's descriptor.
 */
#include "communication/NetworkAndTransport/tests/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linktest {

namespace {

const std::string kStart("\x01PMS\x01", 5);
const std::string kEnd("\x04PME\x04", 5);
const std::string kSourceStart("\x02S\x02", 3), kSourceEnd("\x03S\x03", 3);
const std::string kDestStart("\x02" "D\x02", 3), kDestEnd("\x03" "D\x03", 3);
const std::string kBodyStart("\x02" "B\x02", 3), kBodyEnd("\x03" "B\x03", 3);

// Writes the low `bytes` bytes of value, most significant first: 0x0102 with 2 gives 0x01 0x02.
void PutBE(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller keeps at + bytes within the string.
uint32_t GetBE(const std::string& in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
    return v;
}

// Returns the text between the first open mark at or after from and the next close mark after it.
// When either mark is missing, found is false and the result is empty.
std::string Between(const std::string& frame, const std::string& open, const std::string& close, size_t from,
                    bool* found) {
    const size_t a = frame.find(open, from);
    const size_t b = a == std::string::npos ? a : frame.find(close, a + open.size());
    *found = a != std::string::npos && b != std::string::npos;
    return *found ? frame.substr(a + open.size(), b - a - open.size()) : std::string();
}

// Types 2 to 9 of the standard table wait for an acknowledgement.
bool NeedsAck(uint16_t type) { return type >= 2 && type <= 9; }

}  // namespace

// Frame layout: a 5-byte start mark, a 2-byte type, a 0xFF byte, a 4-byte chunk number and a
// 4-byte sequence. This puts the fields at offsets 5, 8 and 12 and the source mark at 16, where
// CutPackets looks for them. A chunk of -1 is written as FF FF FF FF and reads back as -1 through
// the signed cast.
std::string PacketBytes(uint16_t type, uint32_t sequence, const std::string& source, const std::string& destination,
                        const std::string* body, int32_t chunk) {
    std::string p = kStart;
    PutBE(p, type, 2);
    p.push_back('\xFF');
    PutBE(p, static_cast<uint32_t>(chunk), 4);
    PutBE(p, sequence, 4);
    p += kSourceStart + source + kSourceEnd + kDestStart + destination + kDestEnd;
    if (body) p += kBodyStart + *body + kBodyEnd;
    return p + kEnd;
}

// Takes every complete frame from the front of bytes and erases it together with anything before
// it, so an incomplete frame stays for the next call.
std::vector<PeerPacket> CutPackets(std::string& bytes) {
    std::vector<PeerPacket> out;
    for (;;) {
        const size_t s = bytes.find(kStart);
        if (s == std::string::npos) break;
        const size_t e = bytes.find(kEnd, s + kStart.size());
        if (e == std::string::npos) break;
        const std::string frame = bytes.substr(s, e + kEnd.size() - s);
        bytes.erase(0, e + kEnd.size());
        PeerPacket p;
        p.type = static_cast<uint16_t>(GetBE(frame, 5, 2));
        p.chunk = static_cast<int32_t>(GetBE(frame, 8, 4));
        p.sequence = GetBE(frame, 12, 4);
        bool ok = false;
        p.source = Between(frame, kSourceStart, kSourceEnd, 16, &ok);
        // Each later search starts at the previous close mark, so a mark-like sequence inside the
        // source is not taken for the destination.
        const size_t afterSource = frame.find(kSourceEnd, 16);
        p.destination = Between(frame, kDestStart, kDestEnd, afterSource, &ok);
        const size_t afterDest = frame.find(kDestEnd, afterSource);
        p.body = Between(frame, kBodyStart, kBodyEnd, afterDest, &p.hasBody);
        out.push_back(p);
    }
    return out;
}

// Binding port 0 lets the system choose a free port, which getsockname then reports. The thread
// starts even when the listener could not be set up.
LoopbackPeer::LoopbackPeer(Framing framing) : framing_(framing) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(listener_, 4) == 0) {
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { run(); });
}

// The thread is joined before anything is closed, so it never touches a descriptor that has
// already been closed.
LoopbackPeer::~LoopbackPeer() {
    stop_ = true;
    thread_.join();
    closeConnection();
    if (listener_ >= 0) close(listener_);
}

std::string LoopbackPeer::connectAddress() const { return ">127.0.0.1:" + std::to_string(port_); }

void LoopbackPeer::setAcks(Acks mode, int delayMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    acks_ = mode;
    delayMs_ = delayMs;
}

// Returns false when no connection is accepted within limitMs.
bool LoopbackPeer::waitConnected(int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return connection_.load() >= 0; });
}

// Packets and lines count together, so the same call works for either framing.
bool LoopbackPeer::waitForCount(size_t n, int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return packets_.size() + lines_.size() >= n; });
}

size_t LoopbackPeer::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size() + lines_.size();
}

std::vector<PeerPacket> LoopbackPeer::packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<std::string> LoopbackPeer::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Loops until send has taken every byte. It returns silently when there is no connection or send
// fails. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void LoopbackPeer::sendBytes(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int c = connection_.load();
    if (c < 0) return;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void LoopbackPeer::sendPacket(uint16_t type, uint32_t sequence, const std::string* body) {
    sendBytes(PacketBytes(type, sequence, std::string("PEER\0", 5), std::string("E\0", 2), body));
}

// An acknowledgement is a type 0 frame with the same sequence, the source and destination swapped,
// and no body.
void LoopbackPeer::acknowledge(const PeerPacket& packet) {
    sendBytes(PacketBytes(0, packet.sequence, packet.destination, packet.source, nullptr));
}

void LoopbackPeer::closeConnection() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // exchange hands the descriptor to only one closer, even when run is closing at the same
    // moment.
    const int c = connection_.exchange(-1);
    if (c >= 0) close(c);
}

// Frames are split while mutex_ is held. The acknowledgements are sent only after it is released,
// so the lock is never held during socket writes.
void LoopbackPeer::handleInput() {
    std::vector<PeerPacket> ackNow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (framing_ == Framing::Lines) {
            size_t at;
            while ((at = pending_.find("\r\n")) != std::string::npos) {
                lines_.push_back(pending_.substr(0, at));
                pending_.erase(0, at + 2);
            }
        } else {
            for (PeerPacket& p : CutPackets(pending_)) {
                if (NeedsAck(p.type)) {
                    // Under any other mode the packet is recorded but never acknowledged.
                    if (acks_ == Acks::Acknowledge) ackNow.push_back(p);
                    else if (acks_ == Acks::Delay)
                        delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_), p});
                }
                packets_.push_back(std::move(p));
            }
        }
        changed_.notify_all();
    }
    for (const PeerPacket& p : ackNow) acknowledge(p);
}

// Until a connection exists, each pass polls the listener for 5 ms. Once connected, it reads
// without blocking and sleeps 1 ms when nothing arrived. Every pass also sends the delayed
// acknowledgements that have come due.
void LoopbackPeer::run() {
    while (!stop_) {
        if (connection_.load() < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (listener_ >= 0 && poll(&p, 1, 5) > 0) {
                const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    connection_ = c;
                    changed_.notify_all();
                }
            }
            continue;
        }
        // The connection is read under the send lock, so that a close from
        // the test never lets this thread read a descriptor reused meanwhile.
        char buffer[4096];
        ssize_t n = -1;
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            const int c = connection_.load();
            if (c >= 0) n = recv(c, buffer, sizeof buffer, MSG_DONTWAIT);
            // A result of 0 means the peer closed the connection, so it is dropped and the next
            // pass accepts a new one. A negative result only means no data was waiting.
            if (n == 0) {
                connection_ = -1;
                close(c);
            }
        }
        if (n > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending_.append(buffer, static_cast<size_t>(n));
            }
            handleInput();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<PeerPacket> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            // Due entries are removed under the lock and acknowledged after it is released.
            for (auto it = delayed_.begin(); it != delayed_.end();) {
                if (it->due <= now) {
                    due.push_back(it->packet);
                    it = delayed_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const PeerPacket& p : due) acknowledge(p);
    }
}

}  // namespace linktest
