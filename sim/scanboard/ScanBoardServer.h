// Serves a ScanBoard to programs: as a controller board on the simulated USB
// bus (a device host registered in the device registry under the controller
// class) and as a serial device on a pseudo-terminal mapped to COMn. Commands
// are taken one line at a time (CR and LF end a line) and answered in order by
// one worker, which waits each reply's delay first. A control file, when
// set, is re-read whenever it changes and its text applied as faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/scanboard/ScanBoard.h"

namespace kvsim {

// The interface class of the controller boards.
constexpr const char* kScanBoardClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";

class ScanBoardServer {
public:
    explicit ScanBoardServer(ScanBoard& board);
    ~ScanBoardServer();
    ScanBoardServer(const ScanBoardServer&) = delete;
    ScanBoardServer& operator=(const ScanBoardServer&) = delete;

    // Serves the board at the device path and registers it under the
    // controller class; 0 or a system error number. The board is the next
    // device of the class (device N when N boards were registered before).
    uint32_t startUsb(const std::string& devicePath);
    // A pseudo-terminal mapped to COM<port>; false when none could be made.
    bool startSerial(int port);
    const std::string& serialDevice() const { return ptyPath_; }
    void setControlFile(const std::string& path);
    void stop();

    // A write that is a flash packet rather than command text: exactly 64
    // bytes, "ec", "iu", "pu" or "cu" first, and a count field (bytes 6 and
    // 7, little-endian) of at most 56. Text never gives such a count, so a
    // 62-character line with its CR LF stays a command.
    static bool isFlashPacket(const void* data, size_t size);

    // How replies reach the USB reads: in pieces of at most `bytes` (0: as
    // they come), and each after a lone CR LF that a read of its own takes.
    void setSplitReplies(size_t bytes) { splitAt_ = bytes; }
    void setLoneCrLf(bool on) { loneCrLf_ = on; }

    // Commands answered so far.
    size_t answered() const { return answered_.load(); }

private:
    class UsbDriver;
    using Sink = std::function<void(const std::string&)>;
    void enqueue(const std::string& command, Sink sink);
    void work();
    void servePty();
    void pollControl();

    ScanBoard& board_;
    std::unique_ptr<UsbDriver> usb_;
    int ptyMaster_ = -1;
    std::string ptyPath_;
    int comPort_ = 0;
    std::thread ptyThread_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, Sink>> queue_;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> answered_{0};
    std::atomic<size_t> splitAt_{0};
    std::atomic<bool> loneCrLf_{false};
    std::string controlFile_;
    std::string controlText_;
    long long controlStamp_ = -1;
};

}  // namespace kvsim
