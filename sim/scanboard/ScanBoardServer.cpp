/*
 * Connects a ScanBoard to two transports, a USB device host and a pseudo-terminal registered as a
 * COM port, and sends every command through one worker thread. Each transport cuts incoming bytes
 * into lines at CR or LF and enqueues each line with a sink that carries the reply back. The
 * worker takes one command at a time, polls the control file for faults, asks the board for the
 * reply and its delay, waits out the delay, then calls the sink. The USB driver pairs pending
 * reads with outgoing reply pieces under its own lock.
 */
#include "sim/scanboard/ScanBoardServer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicSave.h"
#include "platform/DeviceHost.h"
#include "platform/DeviceRegistry.h"

namespace kvsim {

namespace devstatus = kvplat::devstatus;
using kvplat::DeviceRequestKind;
using kvplat::DeviceRequestPtr;

// The board's USB side: bulk OUT carries command lines, bulk IN the replies
// (each read takes what the board sends next, at most its length). One handle
// at a time, like the board's own driver.
class ScanBoardServer::UsbDriver : public kvplat::DeviceDriver {
public:
    explicit UsbDriver(ScanBoardServer& server) : server_(server) {}
    ~UsbDriver() override { stop(); }

    // Any failure drops the host, so a later stop() does nothing. A host that starts but cannot
    // register the interface reports 87.
    uint32_t start(const std::string& path) {
        host_ = std::make_unique<kvplat::DeviceHost>(path, this);
        uint32_t rc = host_->start();
        if (rc == 0 && !host_->registerInterface(kScanBoardClass)) rc = 87;
        if (rc != 0) host_.reset();
        return rc;
    }
    void stop() {
        if (host_) {
            host_->stop();
            host_.reset();
        }
    }

    // The board sends bytes. A read takes at most one piece.
    void send(const std::string& bytes) {
        // Reads are collected under the lock and completed only after it is released, so
        // completion callbacks never run while mutex_ is held.
        std::vector<std::pair<DeviceRequestPtr, std::string>> out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // With loneCrLf_ set, a bare CR LF goes out as its own piece ahead of each reply.
            if (server_.loneCrLf_) outgoing_.push_back("\r\n");
            const size_t split = server_.splitAt_;
            // A split of 0 keeps the reply as one piece. A split of 8 cuts a 20-byte reply into
            // pieces of 8, 8 and 4, so each read gets at most 8 bytes of it.
            for (size_t at = 0; at < bytes.size(); at += split ? split : bytes.size())
                outgoing_.push_back(bytes.substr(at, split ? split : bytes.size()));
            deliverLocked(out);
        }
        for (auto& [request, data] : out)
            request->complete(devstatus::kSuccess, 0, data.data(), static_cast<uint32_t>(data.size()));
    }

    uint32_t create(uint64_t, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one handle can be open at a time, and an offline board refuses to open. A fresh
        // open discards reply bytes and partial command text left over from the previous handle.
        if (handles_ != 0 || server_.board_.offline()) return devstatus::kUnsuccessful;
        ++handles_;
        outgoing_.clear();
        pending_.clear();
        return devstatus::kSuccess;
    }
    void close(uint64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handles_ > 0) --handles_;
    }
    void dispatch(const DeviceRequestPtr& request) override {
        // A read is queued and served from whatever bytes are waiting. With nothing to take, it
        // stays pending until send() or cancel().
        if (request->kind() == DeviceRequestKind::Read) {
            std::vector<std::pair<DeviceRequestPtr, std::string>> out;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reads_.push_back(request);
                deliverLocked(out);
            }
            for (auto& [r, data] : out) r->complete(devstatus::kSuccess, 0, data.data(), static_cast<uint32_t>(data.size()));
            return;
        }
        if (request->kind() != DeviceRequestKind::Write) {
            request->complete(devstatus::kInvalidDeviceRequest);
            return;
        }
        // Flash packets are binary and may contain CR or LF bytes, so they skip line splitting.
        // The write completes before the packet is queued.
        if (isFlashPacket(request->input().data(), request->input().size())) {
            // A packet goes to the board whole, as one command.
            std::string packet(request->input().begin(), request->input().end());
            request->complete(devstatus::kSuccess, static_cast<uint32_t>(packet.size()));
            server_.enqueue(packet, [this](const std::string& reply) { send(reply); });
            return;
        }
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.append(request->input().begin(), request->input().end());
            size_t at;
            // Splits at either CR or LF. A CR LF pair leaves an empty segment, which at > 0 skips.
            // For example, "in\r\nds\r" yields "in" and "ds" and leaves pending_ empty.
            while ((at = pending_.find_first_of("\r\n")) != std::string::npos) {
                if (at > 0) lines.push_back(pending_.substr(0, at));
                pending_.erase(0, at + 1);
            }
            // Unterminated text past 64 KiB is dropped so that memory stays bounded.
            if (pending_.size() > 65536) pending_.clear();
        }
        // The write reports its full length before any of its commands is answered.
        request->complete(devstatus::kSuccess, static_cast<uint32_t>(request->input().size()));
        for (const auto& line : lines) server_.enqueue(line, [this](const std::string& reply) { send(reply); });
    }
    void cancel(const DeviceRequestPtr& request) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = reads_.begin(); it != reads_.end(); ++it)
                if (*it == request) {
                    reads_.erase(it);
                    break;
                }
        }
        // The request completes as cancelled whether or not it was still queued.
        request->complete(devstatus::kCancelled);
    }

private:
    // Pairs the oldest read with the oldest piece, taking the smaller of the two lengths. A
    // 12-byte piece against an 8-byte read gives 8 bytes now and leaves 4 for the next read.
    void deliverLocked(std::vector<std::pair<DeviceRequestPtr, std::string>>& out) {
        while (!reads_.empty() && !outgoing_.empty()) {
            DeviceRequestPtr read = reads_.front();
            reads_.pop_front();
            std::string& piece = outgoing_.front();
            const size_t n = std::min<size_t>(read->outputLength(), piece.size());
            out.push_back({read, piece.substr(0, n)});
            piece.erase(0, n);
            if (piece.empty()) outgoing_.pop_front();
        }
    }

    ScanBoardServer& server_;
    std::unique_ptr<kvplat::DeviceHost> host_;
    std::mutex mutex_;
    std::deque<DeviceRequestPtr> reads_;
    std::deque<std::string> outgoing_;
    std::string pending_;
    int handles_ = 0;
};

// Accepts exactly 64 bytes that start with one of four two-letter commands and whose little-endian
// 16-bit value at bytes 6 and 7 is at most 56. For example, bytes 0x38 0x00 give 56 and pass,
// while 0x39 0x00 give 57 and fail.
bool ScanBoardServer::isFlashPacket(const void* data, size_t size) {
    if (size != 64) return false;
    const auto* b = static_cast<const unsigned char*>(data);
    const std::string command(reinterpret_cast<const char*>(b), 2);
    if (command != "ec" && command != "iu" && command != "pu" && command != "cu") return false;
    return (b[6] | (b[7] << 8)) <= 56;
}

ScanBoardServer::ScanBoardServer(ScanBoard& board) : board_(board) {
    // The worker starts here, so commands enqueued before either transport is started are still
    // served.
    worker_ = std::thread([this] { work(); });
}

ScanBoardServer::~ScanBoardServer() { stop(); }

uint32_t ScanBoardServer::startUsb(const std::string& devicePath) {
    // A second start keeps the running driver and reports success.
    if (usb_) return 0;
    usb_ = std::make_unique<UsbDriver>(*this);
    const uint32_t rc = usb_->start(devicePath);
    if (rc != 0) usb_.reset();
    return rc;
}

bool ScanBoardServer::startSerial(int port) {
    if (ptyMaster_ >= 0) return true;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char name[128];
    // COM<port> is mapped to the slave side of the pseudo-terminal. On any failure the master fd
    // is closed, so nothing is left half open.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
        !kvplat::setComPort("COM" + std::to_string(port), name)) {
        ::close(fd);
        return false;
    }
    ptyMaster_ = fd;
    ptyPath_ = name;
    comPort_ = port;
    ptyThread_ = std::thread([this] { servePty(); });
    return true;
}

void ScanBoardServer::setControlFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    controlFile_ = path;
    // -1 never equals a stamp (stat gives 0 or a positive sum), so the next poll rereads the file.
    controlStamp_ = -1;
}

void ScanBoardServer::stop() {
    // The exchange makes stop() run once, whether it is called directly or from the destructor.
    if (stopping_.exchange(true)) return;
    wake_.notify_all();
    if (usb_) usb_->stop();
    if (ptyThread_.joinable()) ptyThread_.join();
    if (worker_.joinable()) worker_.join();
    if (ptyMaster_ >= 0) {
        // The COM mapping is removed only after both threads have joined, and before the fd that
        // the pty thread reads is closed.
        kvplat::setComPort("COM" + std::to_string(comPort_), std::string());
        ::close(ptyMaster_);
        ptyMaster_ = -1;
    }
    usb_.reset();
}

void ScanBoardServer::enqueue(const std::string& command, Sink sink) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(command, std::move(sink));
    }
    wake_.notify_all();
}

void ScanBoardServer::pollControl() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = controlFile_;
    }
    if (path.empty()) return;
    struct stat st {};
    // The stamp adds the modification time in nanoseconds to the file size. A missing file gives
    // 0, which leaves text empty, so only "clear" is applied.
    const long long stamp = ::stat(path.c_str(), &st) == 0
                                ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec + st.st_size
                                : 0;
    if (stamp == controlStamp_) return;
    controlStamp_ = stamp;
    std::string text;
    if (stamp != 0 && !kvplat::readFileBounded(path, text, 1 << 20)) return;
    // A new stamp with unchanged content is not reapplied.
    if (text == controlText_) return;
    controlText_ = text;
    // The leading "clear" makes the file the whole fault state, so a fault deleted from the file
    // is switched off.
    board_.applyControlText("clear\n" + text);
}

void ScanBoardServer::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The 100 ms limit keeps the control file polled even when no commands arrive.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_ || !queue_.empty(); });
        lock.unlock();
        pollControl();
        lock.lock();
        if (stopping_ || queue_.empty()) continue;
        // Commands are answered strictly in arrival order. handle() runs unlocked, so the
        // transports can keep enqueuing meanwhile.
        auto [command, sink] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        int delay = 0;
        const std::string reply = board_.handle(command, &delay);
        lock.lock();
        // The wait returns true only when stop is requested; the delayed reply is then dropped and
        // the loop ends.
        if (delay > 0 && wake_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopping_.load(); }))
            break;
        lock.unlock();
        // An empty reply sends nothing but still counts as answered.
        if (!reply.empty()) sink(reply);
        ++answered_;
        lock.lock();
    }
}

void ScanBoardServer::servePty() {
    std::string pending;
    char buf[512];
    while (!stopping_) {
        pollfd p{ptyMaster_, POLLIN, 0};
        // The 20 ms timeout keeps stopping_ checked often.
        if (::poll(&p, 1, 20) <= 0) continue;
        if (!(p.revents & POLLIN)) {
            usleep(5000);  // nobody holds the port yet
            continue;
        }
        const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
        if (n <= 0) {
            usleep(5000);
            continue;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t at;
        while ((at = pending.find_first_of("\r\n")) != std::string::npos) {
            if (at > 0)
                enqueue(pending.substr(0, at), [this](const std::string& reply) {
                    // Writes until the whole reply is out, retrying on EINTR or EAGAIN. It gives
                    // up on any other error or when stopping.
                    size_t done = 0;
                    while (done < reply.size() && !stopping_) {
                        const ssize_t w = ::write(ptyMaster_, reply.data() + done, reply.size() - done);
                        if (w > 0)
                            done += static_cast<size_t>(w);
                        else if (w < 0 && errno != EINTR && errno != EAGAIN)
                            break;
                    }
                });
            pending.erase(0, at + 1);
        }
        // Uses the same 64 KiB cap as the USB side for unterminated text.
        if (pending.size() > 65536) pending.clear();
    }
}

}  // namespace kvsim
