/*
 * Implements the socket medium over IPv4, with the text-address helpers it is built on. An address
 * reads "[<|>]host[:port][;type;protocol;backlog]"; OSUTParseAddress turns it into a SocketAddress
 * and OSUTConnect makes the socket, where '>' connects from any local port, '<' binds host:port
 * and listens, and no mode only binds. A listening medium runs an accept thread that fills a fixed
 * array of client slots sized by the backlog; Read takes the slots in turn and Write picks a
 * client by its dotted address. lock_ guards the socket and slot state shared by callers and the
 * accept thread, and each calling thread gets its own error record.
 */
#include "communication/Mediums/SocketMedium.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "communication/utilities/OSUtils.h"

namespace {

const char* SocketMediumUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Counts OSUTSocketStartup calls not yet matched by OSUTSocketCleanup.
std::atomic<int32_t> gSocketUsers{0};

// Used for numbers that are not kverr codes, namely errno values and the negative results of the
// helpers; they go to Set with its last argument true.
void SetExternal(ErrorInfo& record, int32_t code, int line) {
    record.Set(static_cast<uint32_t>(code), SocketMediumUnit(), line, true);
}

// Reads a decimal field of [first, last) into *value; an empty field keeps
// the value. False when it is not decimal or above the limit.
bool ReadNumber(const char* first, const char* last, long limit, long* value) {
    // An empty field such as the port in "host:" keeps the default already in *value.
    if (first == last) return true;
    long v = 0;
    for (const char* p = first; p < last; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Checked after every digit, so "65536" against 65535 fails on its last digit.
        if (v > limit) return false;
    }
    *value = v;
    return true;
}

// The first IPv4 address of a host name or dotted text.
bool Resolve(const char* host, int type, in_addr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    // A null or empty host means the loopback address; only the first IPv4 answer is used.
    if (getaddrinfo(host && *host ? host : "127.0.0.1", nullptr, &hints, &found) != 0 || !found) return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// A connected stream socket sends each message at once and never blocks a
// link for good on a peer that stops reading.
void TuneConnected(int socket) {
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly on datagrams
    // With SO_SNDTIMEO a send that stays blocked longer than kSendTimeoutSeconds fails, which
    // SendAll then reports unless some bytes already went.
    timeval limit{SocketMedium::kSendTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

// ------------------------------------------------------------ socket helpers

int OSUTSocketStartup() {
    gSocketUsers.fetch_add(1);
    return 0;
}

int OSUTSocketCleanup() {
    int32_t users = gSocketUsers.load();
    // Decrements only while the count is positive, so extra cleanups leave it at zero; a failed
    // compare_exchange_weak reloads users and tries again.
    while (users > 0 && !gSocketUsers.compare_exchange_weak(users, users - 1)) {
    }
    return 0;
}

int OSUTSocketUsers() { return gSocketUsers.load(); }

void OSUTCloseSocket(int socket) {
    if (socket >= 0) close(socket);
}

// block must have room for a sockaddr_in; a null ipv4 means any address, and the result is the
// number of bytes written.
int OSUTMakeAddress(void* block, const uint8_t* ipv4, uint16_t port) {
    if (!block) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (ipv4) std::memcpy(&address.sin_addr, ipv4, 4);
    else address.sin_addr.s_addr = htonl(INADDR_ANY);
    std::memcpy(block, &address, sizeof address);
    return static_cast<int>(sizeof address);
}

int OSUTParseAddress(const char* text, SocketAddress* address) {
    if (!text || !*text || !address) return -1;
    SocketAddress a;
    const char* p = text;
    if (*p == '<' || *p == '>') a.mode = *p++;
    const size_t hostLength = std::strcspn(p, ":;");
    if (hostLength > SocketAddress::kMaxHost) return -1;
    std::memcpy(a.host, p, hostLength);
    a.host[hostLength] = '\0';
    p += hostLength;
    if (*p == ':') {
        ++p;
        const char* end = p + std::strcspn(p, ";");
        long port = a.port;
        if (!ReadNumber(p, end, 65535, &port)) return -1;
        a.port = static_cast<uint16_t>(port);
        p = end;
    }
    // Trailing fields fill in this order, and any not given keep their defaults.
    int32_t* fields[] = {&a.type, &a.protocol, &a.backlog};
    for (int32_t* field : fields) {
        if (*p != ';') break;
        ++p;
        const char* end = p + std::strcspn(p, ";");
        long value = *field;
        if (!ReadNumber(p, end, 0x7FFFFFFF, &value)) return -1;
        *field = static_cast<int32_t>(value);
        p = end;
    }
    // A fourth ';' field, or anything left over, rejects the whole text and leaves *address
    // untouched.
    if (*p) return -1;  // more fields than an address has
    *address = a;
    return 0;
}

int OSUTFormatAddress(char* text, size_t size, const SocketAddress& address) {
    // A mode of 0 formats as nothing; a null text makes snprintf only measure the length it needs.
    char mode[2] = {address.mode, '\0'};
    return std::snprintf(text, text ? size : 0, "%s%s:%d;%d;%d;%d", mode, address.host,
                         static_cast<int>(address.port), static_cast<int>(address.type),
                         static_cast<int>(address.protocol), static_cast<int>(address.backlog));
}

// Answers the socket, or -1 when resolving or socket creation fails, -2 for bind, -3 for connect,
// -4 for listen.
int OSUTConnect(const SocketAddress& address) {
    in_addr host{};
    if (!Resolve(address.host, address.type, &host)) return -1;
    const int s = socket(AF_INET, address.type | SOCK_CLOEXEC, address.protocol);
    if (s < 0) return -1;

    sockaddr_in local{};
    // A connecting socket binds any local address on a port the system picks; others bind
    // host:port, with SO_REUSEADDR.
    if (address.mode == '>') {
        OSUTMakeAddress(&local, nullptr, 0);
    } else {
        OSUTMakeAddress(&local, reinterpret_cast<const uint8_t*>(&host), address.port);
        int on = 1;  // a listener may take its port again at once after a close
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(s);
        return -2;
    }
    // Without a mode the socket is only bound.
    if (address.mode == '>') {
        sockaddr_in peer{};
        OSUTMakeAddress(&peer, reinterpret_cast<const uint8_t*>(&host), address.port);
        int rc;
        do {
            rc = connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(s);
            return -3;
        }
    } else if (address.mode == '<') {
        if (listen(s, address.backlog) != 0) {
            close(s);
            return -4;
        }
    }
    return s;
}

int OSUTConnectText(const char* text) {
    SocketAddress address;
    if (!text || OSUTParseAddress(text, &address) != 0) return -1;
    return OSUTConnect(address);
}

int OSUTWaitReadable(int socket, double seconds) {
    pollfd p{socket, POLLIN, 0};
    // Rounds to the nearest millisecond, so 0.1234 s waits 123 ms, while zero or less only checks;
    // the result is poll's: above 0 readable, 0 timed out, below 0 failed.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    int rc;
    do {
        rc = poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int OSUTSocketAddress(char* text, size_t size, int socket, int local) {
    if (!text || size == 0) return -2;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    const int rc = local ? getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n)
                         : getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n);
    // A failing call or an address that is not IPv4 both give -2.
    if (rc != 0 || a.sin_family != AF_INET) return -2;
    const auto* b = reinterpret_cast<const uint8_t*>(&a.sin_addr);
    std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return 0;
}

// Binding port 0 makes the system choose; the socket is closed before returning, so the port is
// only free at that moment.
int OSUTFreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// -------------------------------------------------------------- the medium

SocketMedium::SocketMedium(const MediumParams& params) {
    // Counted as a socket user before opening; the destructor undoes it. Open records its own
    // failures, so the record is cleared only on success.
    OSUTSocketStartup();
    if (Open(params)) Record().Set(kverr::kNone, SocketMediumUnit(), __LINE__);
}

SocketMedium::~SocketMedium() {
    // Close stops the accept thread before slots_ is freed below.
    if (open_.load()) Close();
    OSUTSocketCleanup();
    delete[] slots_;
}

// A thread's first call claims a free per-thread record for good; once all are taken, later
// threads share sharedRecord_.
ErrorInfo& SocketMedium::Record() const {
    std::lock_guard<std::mutex> guard(recordsLock_);
    const std::thread::id me = std::this_thread::get_id();
    for (ThreadRecord& r : records_)
        if (r.used && r.owner == me) return r.record;
    for (ThreadRecord& r : records_) {
        if (!r.used) {
            r.used = true;
            r.owner = me;
            return r.record;
        }
    }
    return sharedRecord_;
}

const ErrorInfo& SocketMedium::GetError() const { return Record(); }

int SocketMedium::Open(const MediumParams& params) {
    // params.path need not end in a NUL when full, so a one-byte-larger copy ends it.
    char text[sizeof params.path + 1];
    std::memcpy(text, params.path, sizeof params.path);
    text[sizeof params.path] = '\0';
    return OpenText(text);
}

int SocketMedium::OpenText(const char* text) {
    ErrorInfo& record = Record();
    // A second open is refused instead of replacing the socket.
    if (open_.load()) {
        record.Set(kverr::kSocketAlreadyOpen, SocketMediumUnit(), __LINE__);
        return 0;
    }
    SocketAddress address;
    if (OSUTParseAddress(text, &address) != 0) {
        SetExternal(record, -1, __LINE__);
        return 0;
    }
    const int s = OSUTConnect(address);
    if (s < 0) {
        SetExternal(record, s, __LINE__);
        return 0;
    }
    // Only connecting sockets are tuned here; accepted clients are tuned in AcceptPasses.
    if (address.mode == '>') TuneConnected(s);

    std::lock_guard<std::mutex> guard(lock_);
    mainSocket_ = s;
    address_ = address;
    if (address.mode == '<') {
        // The backlog sizes both the listen queue and the slot array, with at least one slot.
        const int32_t count = address.backlog > 0 ? address.backlog : 1;
        delete[] slots_;
        slots_ = new (std::nothrow) int[count];
        if (!slots_) {
            record.Set(kverr::kNotCreated, SocketMediumUnit(), __LINE__);
            // CloseAll closes the main socket; slots_ stays allocated until the next open or the
            // destructor.
            CloseAll();
            return 0;
        }
        for (int32_t i = 0; i < count; ++i) slots_[i] = -1;
        slotCount_ = count;
        currentSlot_ = 0;
        // The thread is started while lock_ is still held, so its first read of mainSocket_ waits
        // until the medium is fully set up and open_ is 1.
        acceptThread_ = new (std::nothrow) OSUTThread(AcceptLoop, this);
        if (!acceptThread_) {
            record.Set(kverr::kNotCreated, SocketMediumUnit(), __LINE__);
            CloseAll();
            return 0;
        }
    }
    open_ = 1;
    return 1;
}

int SocketMedium::IsOpen() { return open_.load(); }

int SocketMedium::Close() {
    if (!open_.load()) {
        Record().Set(kverr::kSocketNotOpen, SocketMediumUnit(), __LINE__);
        return 0;
    }
    // The accept thread ends first; it takes lock_ itself.
    OSUTThread* accept = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The pointer is taken under lock_, but Stop runs unlocked.
        accept = acceptThread_;
        acceptThread_ = nullptr;
    }
    if (accept) {
        accept->Stop();
        delete accept;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Under lock_, callers waiting to read, write or wait find the medium closed once it is their
    // turn.
    CloseAll();
    return 1;
}

void SocketMedium::CloseAll() {
    // slotCount_ drops to 0, so no slot loop touches the kept array until a new open.
    open_ = 0;
    OSUTCloseSocket(mainSocket_);
    mainSocket_ = -1;
    for (int32_t i = 0; i < slotCount_; ++i) {
        OSUTCloseSocket(slots_[i]);
        slots_[i] = -1;
    }
    slotCount_ = 0;
    currentSlot_ = 0;
}

int SocketMedium::ReadSocket(int socket, void* buffer, uint32_t* length, ErrorInfo& record) {
    ssize_t n;
    do {
        // MSG_DONTWAIT: an empty socket gives kNothingRead at once; only EINTR retries.
        n = recv(socket, buffer, *length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) record.Set(kverr::kNothingRead, SocketMediumUnit(), __LINE__);
        else SetExternal(record, errno, __LINE__);
        return 0;
    }
    // A stream peer that closed its end answers 0.
    if (n == 0) {
        record.Set(kverr::kPeerClosed, SocketMediumUnit(), __LINE__);
        return 0;
    }
    *length = static_cast<uint32_t>(n);
    return 1;
}

int SocketMedium::Read(void* buffer, uint32_t* length) {
    ErrorInfo& record = Record();
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_.load()) {
        record.Set(kverr::kSocketNotOpen, SocketMediumUnit(), __LINE__);
        return 0;
    }
    // Each slot attempt overwrites *length, so the caller's buffer size is kept to restore it.
    const uint32_t offered = *length;
    if (address_.mode != '<') {
        if (ReadSocket(mainSocket_, buffer, length, record)) return 1;
        *length = 0;
        // When a connected peer closes, the whole medium closes and later calls get
        // kSocketNotOpen.
        if (record.GetCode() == kverr::kPeerClosed) CloseAll();
        return 0;
    }
    // Each occupied slot once, starting after the current one; the current
    // slot comes last.
    bool any = false;
    // With 3 slots and currentSlot_ 1 the order is 2, 0, 1; the slot that delivers becomes
    // current, so the next read starts after it.
    for (int32_t step = 1; step <= slotCount_; ++step) {
        const int32_t slot = (currentSlot_ + step) % slotCount_;
        if (slots_[slot] < 0) continue;
        any = true;
        *length = offered;
        if (ReadSocket(slots_[slot], buffer, length, record)) {
            currentSlot_ = slot;
            return 1;
        }
        // A client that went away (closed or reset) frees its slot.
        if (record.GetCode() != kverr::kNothingRead) {
            OSUTCloseSocket(slots_[slot]);
            slots_[slot] = -1;
        }
    }
    *length = 0;
    // When some client was tried, the record keeps the last slot's result.
    if (!any) record.Set(kverr::kNothingRead, SocketMediumUnit(), __LINE__);
    return 0;
}

int SocketMedium::WaitForInput(int wake, long ms) {
    constexpr int kMaxWatched = 32;  // clients beyond these are still read on every poll
    int fds[kMaxWatched];
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (open_.load()) {
            if (address_.mode != '<') {
                fds[count++] = mainSocket_;
            } else {
                for (int32_t i = 0; i < slotCount_ && count < kMaxWatched; ++i)
                    if (slots_[i] >= 0) fds[count++] = slots_[i];
            }
        }
    }
    // Descriptors are copied under lock_ and the wait runs unlocked, so reads, writes and the
    // accept thread go on meanwhile; a client accepted during the wait is watched from the next
    // call.
    return WaitForDescriptors(fds, count, wake, ms);
}

int SocketMedium::SendAll(int socket, const void* data, uint32_t length, ErrorInfo& record) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sent = 0;
    while (sent < length) {
        // With MSG_NOSIGNAL, a closed peer gives EPIPE instead of the SIGPIPE signal.
        const ssize_t n = send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (sent > 0) break;  // part of it went: counts as sent
            SetExternal(record, errno, __LINE__);
            return 0;
        }
        sent += static_cast<uint32_t>(n);
    }
    return 1;
}

int SocketMedium::Write(const void* data, uint32_t length, const char* destination) {
    ErrorInfo& record = Record();
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_.load()) {
        record.Set(kverr::kSocketNotOpen, SocketMediumUnit(), __LINE__);
        return 0;
    }
    if (address_.mode != '<') {
        // A connected link talks to the host it was opened for: a
        // destination (which may come from a received packet) never moves it.
        return SendAll(mainSocket_, data, length, record);
    }
    // A listener: the client at the destination's address (dotted text; no
    // name lookup per message), else the first client.
    in_addr wanted{};
    const bool named = destination && inet_pton(AF_INET, destination, &wanted) == 1;
    int target = -1;
    for (int32_t i = 0; i < slotCount_ && named && target < 0; ++i) {
        if (slots_[i] < 0) continue;
        sockaddr_in peer{};
        socklen_t n = sizeof peer;
        if (getpeername(slots_[i], reinterpret_cast<sockaddr*>(&peer), &n) == 0 &&
            peer.sin_addr.s_addr == wanted.s_addr)
            target = slots_[i];
    }
    for (int32_t i = 0; i < slotCount_ && target < 0; ++i)
        if (slots_[i] >= 0) target = slots_[i];
    if (target < 0) {
        record.Set(kverr::kNoClient, SocketMediumUnit(), __LINE__);
        return 0;
    }
    return SendAll(target, data, length, record);
}

int SocketMedium::PeerName(int which, size_t size, char* text) {
    ErrorInfo& record = Record();
    if (which != kPeerNameLocal && which != kPeerNameRemote) {
        record.Set(kverr::kNotSupported, SocketMediumUnit(), __LINE__);
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_.load()) {
        record.Set(kverr::kSocketNotOpen, SocketMediumUnit(), __LINE__);
        return 0;
    }
    int socket = mainSocket_;
    int local = which == kPeerNameLocal;
    // For a listener, the remote end is the client of the last successful read, and the local end
    // is the listening socket.
    if (which == kPeerNameRemote && address_.mode == '<') {
        socket = slots_[currentSlot_];
        if (socket < 0) {
            record.Set(kverr::kNoClient, SocketMediumUnit(), __LINE__);
            return 0;
        }
    }
    const int rc = OSUTSocketAddress(text, size, socket, local);
    if (rc != 0) {
        SetExternal(record, rc, __LINE__);
        return 0;
    }
    return 1;
}

// Gives 0 when no socket is open or getsockname fails; it reads the port the system chose for a
// port-0 address.
uint16_t SocketMedium::LocalPort() {
    std::lock_guard<std::mutex> guard(lock_);
    if (mainSocket_ < 0) return 0;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(mainSocket_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int32_t SocketMedium::ConnectedClients() {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t count = 0;
    for (int32_t i = 0; i < slotCount_; ++i)
        if (slots_[i] >= 0) ++count;
    return count;
}

// start->data is the medium that OpenText passed to OSUTThread.
uint32_t SocketMedium::AcceptLoop(OSUTStartBlock* start) {
    static_cast<SocketMedium*>(start->data)->AcceptPasses(start->thread);
    return 0;
}

void SocketMedium::AcceptPasses(OSUTThread* self) {
    int listener;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Read once: Close stops this thread before CloseAll closes the listener.
        listener = mainSocket_;
    }
    while (!self->StopRequested()) {
        bool free = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (int32_t i = 0; i < slotCount_ && !free; ++i) free = slots_[i] < 0;
        }
        // With no free slot a client waits in the system's backlog.
        if (!free) {
            // Sleeps for kAcceptInterval between checks for a free slot, so a full medium does not
            // spin.
            OSUTSleep(kAcceptInterval);
            continue;
        }
        // The bounded wait lets StopRequested be checked every kAcceptInterval; after a poll error
        // it also sleeps, so the loop does not spin.
        const int ready = OSUTWaitReadable(listener, kAcceptInterval);
        if (ready < 0) OSUTSleep(kAcceptInterval);
        if (ready <= 0) continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        TuneConnected(client);
        std::lock_guard<std::mutex> guard(lock_);
        int32_t slot = 0;
        while (slot < slotCount_ && slots_[slot] >= 0) ++slot;
        if (slot < slotCount_) slots_[slot] = client;
        else OSUTCloseSocket(client);
    }
}
