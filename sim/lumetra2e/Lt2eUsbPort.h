// The simulated detector's USB port: a board on the simulated USB bus (a
// device host registered under the detector's interface class, see
// sim/usbboard) whose bulk pipes carry the device's packet stream.
//
// Inside the simulator the device serves its link on a loopback TCP port of
// its own; the port joins that link to the board: what the host writes to
// the board goes to the device's link as it came, and what the device sends
// comes back through the board's reads (64 bytes or less each, the rest of
// a longer packet in the next ones). One handle at a time, as on the real
// board.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kvsim {

class SimUsbBoard;

class Lt2eUsbPort {
public:
    Lt2eUsbPort();
    ~Lt2eUsbPort();  // stops
    Lt2eUsbPort(const Lt2eUsbPort&) = delete;
    Lt2eUsbPort& operator=(const Lt2eUsbPort&) = delete;

    // Connects to the device's link on 127.0.0.1:<linkPort>, then serves the
    // board at the device path, registered under the detector's interface
    // class (kUsbClassPacket, the client's connection kind 5) as the next
    // device. False with the reason.
    bool start(const std::string& devicePath, int linkPort, std::string* error);
    void stop();

    // The board's index in its class (-1 before start).
    int deviceIndex() const { return index_; }

private:
    void pump();  // the device's bytes to the board, until stop or the link ends
    bool toDevice(const std::string& bytes);

    std::unique_ptr<SimUsbBoard> board_;
    int link_ = -1;
    int wake_[2] = {-1, -1};
    int index_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kvsim
