// The medium of TCP/IP links (connection kind 2), and the socket helpers that
// device discovery uses as well.
//
// Address text: an optional mode character, the host, then optionally
// ":port", ";type", ";protocol" and ";backlog" in this order; a field left
// empty keeps its default.
//   ">host:port"  connect to a server
//   "<host:port"  bind to the host and listen; the backlog is also the number
//                 of clients served at once (client slots), at least 1
//   "host:port"   only bind (such a link can neither send nor receive)
// An empty host means "127.0.0.1".
//
// A listener accepts clients on a thread of its own (every 0.05 s at most),
// into the first free slot; with no free slot a connecting client waits in
// the system's backlog. Reads serve the occupied slots in turn.
//
// Sends never raise SIGPIPE, and a send to a peer that stops reading gives up
// after kSendTimeout seconds (the bytes taken so far count as sent).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "communication/Mediums/Medium.h"

class OSUTThread;
struct OSUTStartBlock;

struct SocketAddress {
    static constexpr size_t kMaxHost = 255;

    char host[kMaxHost + 1] = {};  // empty: "127.0.0.1"
    uint16_t port = 0;
    int32_t type = 1;      // stream socket
    int32_t protocol = 6;  // TCP
    int32_t backlog = 1;   // for a listener also the client slots
    char mode = 0;         // '>' connect, '<' listen, 0 only bind
};

// Counted start and stop of the socket layer (nothing to start on this
// platform; kept for callers that pair them). Both answer 0.
int OSUTSocketStartup();
int OSUTSocketCleanup();
int OSUTSocketUsers();
void OSUTCloseSocket(int socket);
// Fills an IPv4 socket address: ipv4 in network order (4 bytes) or NULL for
// any address, the port in host order. Its length (16), or -1 without a block.
int OSUTMakeAddress(void* block, const uint8_t* ipv4, uint16_t port);
// Parses an address text into *address: 0, or -1 for no text, an empty text
// or a field that does not read (host too long, port or number not decimal or
// out of range).
int OSUTParseAddress(const char* text, SocketAddress* address);
// Writes the text form of an address: the mode character when set, the host,
// ":port", then ";type", ";protocol" and ";backlog". The length of the whole
// text (as snprintf: the text is cut to fit size, terminator included); with
// no buffer only the length.
int OSUTFormatAddress(char* text, size_t size, const SocketAddress& address);
// A socket set up as the address says, or a negative result: -1 the host
// does not resolve or no socket can be made, -2 bind failed, -3 connect
// failed, -4 listen failed.
int OSUTConnect(const SocketAddress& address);
int OSUTConnectText(const char* text);
// The number of ready sockets (1), 0 on time-out, negative on error.
int OSUTWaitReadable(int socket, double seconds);
// The local (local set) or peer IPv4 address as "%d.%d.%d.%d"; 0, or -2.
int OSUTSocketAddress(char* text, size_t size, int socket, int local);
// A TCP port of the loopback address that nothing is bound to now (the
// system's pick, let go again; a listener opened on it later may still find
// it taken), or -1.
int OSUTFreeLoopbackPort();

class SocketMedium : public Medium {
public:
    static constexpr double kAcceptInterval = 0.05;
    static constexpr int kSendTimeoutSeconds = 5;

    explicit SocketMedium(const MediumParams& params);
    ~SocketMedium() override;
    SocketMedium(const SocketMedium&) = delete;
    SocketMedium& operator=(const SocketMedium&) = delete;

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    // The record of the calling thread: the link's receive thread reads and
    // its send thread writes at the same time, each with a record of its own.
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;
    // Waits on the connected socket, or on the clients of a listener.
    int WaitForInput(int wake, long ms) override;

    // The port the main socket is bound to (a listener on port 0 gets one
    // from the system), 0 when none.
    uint16_t LocalPort();
    int32_t ClientSlots() const { return slotCount_; }
    int32_t ConnectedClients();

private:
    int OpenText(const char* text);
    void CloseAll();  // the caller holds lock_, or no other thread runs
    int ReadSocket(int socket, void* buffer, uint32_t* length, ErrorInfo& record);
    int SendAll(int socket, const void* data, uint32_t length, ErrorInfo& record);
    ErrorInfo& Record() const;
    static uint32_t AcceptLoop(OSUTStartBlock* start);
    void AcceptPasses(OSUTThread* self);

    static constexpr int kThreadRecords = 8;
    struct ThreadRecord {
        bool used = false;
        std::thread::id owner;
        ErrorInfo record;
    };

    std::atomic<int32_t> open_{0};
    mutable std::mutex recordsLock_;
    mutable ThreadRecord records_[kThreadRecords];
    mutable ErrorInfo sharedRecord_;  // for threads beyond kThreadRecords
    std::mutex lock_;       // guards the sockets, the slots and the address
    int mainSocket_ = -1;
    SocketAddress address_;
    int32_t slotCount_ = 0;
    int32_t currentSlot_ = 0;
    int* slots_ = nullptr;  // owned; -1 when free
    OSUTThread* acceptThread_ = nullptr;
};
