// The simulated Lumetra2e on the simulated USB bus: a board of the Lumetra2e
// interface class whose bulk pipes carry the bytes of a loopback TCP
// connection to the detector's own listener (the link's packets are the same
// on both media). Each open handle is one connection: opening the device
// connects, closing it disconnects.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "sim/usbboard/SimUsbBoard.h"

namespace kvsim {

// The interface class of the Lumetra2e's USB link (connection kind 5).
constexpr const char* kLumetra2eUsbClass = "{961FA126-C93B-4B96-B0A0-004CD3A5987E}";

class Lt2eUsbBridge : public SimUsbBoard {
public:
    // Bridges to 127.0.0.1:tcpPort.
    explicit Lt2eUsbBridge(int tcpPort);
    ~Lt2eUsbBridge() override;

    uint32_t create(uint64_t handle, uint32_t access) override;
    void close(uint64_t handle) override;

    // A loopback TCP port that was free a moment ago; 0 when none was found.
    static int FreePort();

private:
    void disconnect();
    void pump(int fd);

    int port_;
    std::mutex lock_;
    int fd_ = -1;
    std::thread reader_;
};

}  // namespace kvsim
