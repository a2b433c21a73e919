#pragma once
// The direct USB path to a detector's controller board: the board's device
// opened by its interface class, 64-byte packets written to it, and a
// listener thread that collects the board's reply line.
#include "platform/DeviceFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dspflash {

class CoreUi;

constexpr const char* kControllerBoardClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";

// Collects one reply line from the board's reads. It holds 128 characters;
// a longer line is not recognised: it is dropped once its terminator comes.
class ReplyBuffer {
public:
    static constexpr std::size_t kCapacity = 128;
    enum Outcome { Incomplete, Line, Dropped };

    // Adds one read (as text: it stops at a NUL byte). Line: `line()` holds
    // the finished line without CR and LF. Dropped: a line of two bytes or
    // less, or an over-long one; the buffer is empty again.
    Outcome append(const char* chunk, std::size_t size, char terminator);
    const std::string& line() const { return line_; }
    void reset();
    std::size_t fill() const { return fill_; }

private:
    char buf_[kCapacity + 1] = {};
    std::size_t fill_ = 0;
    bool overlong_ = false;
    std::string line_;
};

class UsbLink {
public:
    explicit UsbLink(CoreUi& ui);
    ~UsbLink();
    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    // Opens board `index` of the controller class; 0 or a system error.
    std::uint32_t open(int index);
    // Opens the board that the connection string's instance names. False
    // when the instance is not a whole number or the board does not open.
    bool openFromConnectionString(const std::string& connection);
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // Starts the listener; a new run starts with an empty reply buffer.
    // False when no thread could be started.
    bool startListener();
    // Tells the listener to stop and joins it.
    void stopListener();
    bool listening() const { return thread_.joinable(); }

    // Writes one packet; when the write completed, a reply is awaited.
    // A failure adds its line to the memo and answers false.
    bool writePacket(const void* data, std::uint32_t length);

    void setTerminator(char c) { terminator_.store(c); }
    bool replyReady() const { return replyReady_.load(); }
    bool waitingForReply() const { return waiting_.load(); }
    // The finished line; clears the ready flag.
    std::string takeReply();
    // Waits until a reply is ready, `abort` answers true or the time-out
    // passes, letting the window's messages run meanwhile. True when ready.
    bool waitReply(std::chrono::milliseconds timeout, const std::function<bool()>& abort = {});

private:
    void listen();

    CoreUi& ui_;
    kvplat::DeviceFile file_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> replyReady_{false};
    std::atomic<char> terminator_{'\n'};
    std::mutex mutex_;  // guards reply_ and the wake-up
    std::condition_variable wake_;
    ReplyBuffer buffer_;  // the listener's own
    std::string reply_;
};

}  // namespace dspflash
