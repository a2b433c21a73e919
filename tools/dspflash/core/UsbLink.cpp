/*
 * Talks to the controller board through an overlapped device file. writePacket sends a packet and
 * marks that a reply is awaited. A background listen thread then reads chunks of up to 64 bytes
 * and feeds them to ReplyBuffer until a terminator completes a line. waitReply waits for that line
 * while pumping the window. mutex_ and wake_ guard and signal the shared flags and reply_.
 * startListener must run after the device is open and before the first write.
 */
#include "tools/dspflash/core/UsbLink.h"

#include "platform/SystemError.h"
#include "tools/dspflash/core/Connection.h"
#include "tools/dspflash/core/CoreUi.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace dspflash {

namespace werr = kvplat::winerr;

ReplyBuffer::Outcome ReplyBuffer::append(const char* chunk, std::size_t size, char terminator) {
    std::size_t n = 0;
    while (n < size && chunk[n] != '\0') ++n;
    // Once a line overflows kCapacity, further chunks are discarded until a terminator arrives.
    if (!overlong_ && fill_ + n <= kCapacity) {
        std::memcpy(buf_ + fill_, chunk, n);
        fill_ += n;
        buf_[fill_] = '\0';
    } else {
        overlong_ = true;
    }
    // While overlong, the terminator is also looked for in the new chunk, since the buffer no
    // longer receives data.
    bool ended = std::memchr(buf_, terminator, fill_) != nullptr ||
                 (overlong_ && std::memchr(chunk, terminator, n) != nullptr);
    if (!ended) return Incomplete;
    Outcome outcome = Dropped;
    // A line of two characters or fewer and an overlong line are dropped; either way the buffer
    // resets for the next line.
    if (!overlong_ && fill_ > 2) {
        line_.clear();
        // CR and LF are removed anywhere in the line; with terminator '\n', "00\r\n" yields "00".
        for (std::size_t i = 0; i < fill_; ++i)
            if (buf_[i] != '\r' && buf_[i] != '\n') line_.push_back(buf_[i]);
        outcome = Line;
    }
    reset();
    return outcome;
}

void ReplyBuffer::reset() {
    std::memset(buf_, 0, sizeof buf_);
    fill_ = 0;
    overlong_ = false;
}

UsbLink::UsbLink(CoreUi& ui) : ui_(ui) {}

UsbLink::~UsbLink() {
    stopListener();
    close();
}

std::uint32_t UsbLink::open(int index) {
    close();
    return file_.openInterface(kControllerBoardClass, index,
                               kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite,
                               kvplat::kDeviceShareRead | kvplat::kDeviceShareWrite);
}

bool UsbLink::openFromConnectionString(const std::string& connection) {
    int instance = 0;
    if (!connectionInstance(connection, instance)) return false;
    // Only a 0 result from open counts as opened.
    return open(instance) == 0;
}

void UsbLink::close() {
    if (!file_.isOpen()) return;
    std::uint32_t rc = file_.close();
    // A close failure is shown in a message box but not returned.
    if (rc != 0) ui_.messageBox("Handle Close Error", "System error " + std::to_string(rc) + ".");
}

bool UsbLink::startListener() {
    // Stopping any running listener and clearing partial data and flags keeps a late reply from an
    // earlier run from being taken as the next one.
    stopListener();
    buffer_.reset();
    waiting_ = false;
    replyReady_ = false;
    stop_ = false;
    ui_.memo("USB Listener thread created");
    try {
        thread_ = std::thread([this] { listen(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void UsbLink::stopListener() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A read waited for ends as cancelled.
    file_.cancel();
    thread_.join();
    // The flag is cleared only after the join, when the thread no longer reads it.
    stop_ = false;
}

void UsbLink::listen() {
    kvplat::DeviceTransfer transfer;
    char chunk[65];
    while (!stop_.load()) {
        // Reads start only while a reply is awaited; otherwise the thread waits up to 100 ms, or
        // until a write or a stop wakes it.
        if (!waiting_.load()) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100),
                           [this] { return stop_.load() || waiting_.load(); });
            continue;
        }
        std::memset(chunk, 0, sizeof chunk);
        std::uint32_t got = 0;
        // A 64-byte read into a zeroed 65-byte chunk leaves at least one NUL at its end for
        // append.
        std::uint32_t rc = file_.startRead(&transfer, chunk, 64);
        if (rc == werr::kIoPending) {
            // The stop flag is set before the cancel, so a read started
            // before this check is cancelled by stopListener.
            if (stop_.load()) file_.cancel(&transfer);
            rc = file_.result(&transfer, &got, true);
        } else if (rc == 0) {
            got = transfer.transferred;
        }
        // A failed or cancelled read is retried after 2 ms unless the thread is stopping; the loop
        // test then ends the thread.
        if (rc != 0) {
            if (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ReplyBuffer::Outcome outcome = buffer_.append(chunk, got, terminator_.load());
        if (outcome == ReplyBuffer::Line) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reply_ = buffer_.line();
                // Clearing waiting_ with the reply stops further reads until the next write.
                waiting_ = false;
                replyReady_ = true;
            }
            wake_.notify_all();
        }
    }
}

bool UsbLink::writePacket(const void* data, std::uint32_t length) {
    kvplat::DeviceTransfer transfer;
    std::uint32_t rc = file_.startWrite(&transfer, data, length);
    if (rc == werr::kIoPending) {
        std::uint32_t written = 0;
        for (;;) {
            rc = file_.result(&transfer, &written, false);
            if (rc != werr::kIoIncomplete) break;
            ui_.pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (rc != 0) {
            ui_.memo("USB:WritePipe:Write operation failed");
            return false;
        }
    } else if (rc != 0) {
        ui_.memo("USB:Error submitting overlapped Io write request");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // waiting_ is set only after the write has finished, so the listener starts reading for
        // this packet's reply.
        waiting_ = true;
    }
    wake_.notify_all();
    return true;
}

std::string UsbLink::takeReply() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the reply clears the ready flag, so the next waitReply waits for a fresh line.
    replyReady_ = false;
    return reply_;
}

bool UsbLink::waitReply(std::chrono::milliseconds timeout, const std::function<bool()>& abort) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!replyReady_.load()) {
        // abort is checked before each wait of at most 20 ms, so a true result ends the wait
        // within about that time.
        if (abort && abort()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        ui_.pump();
        // The listener wakes us when the line is there; meanwhile the
        // window's messages run every 20 ms.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)),
                       [this] { return replyReady_.load(); });
    }
    return true;
}

}  // namespace dspflash
