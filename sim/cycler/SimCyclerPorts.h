// The ways in to the simulated cycler: a pseudo-terminal (mapped as a COM
// port of the device registry), a TCP listener on the loopback address and
// a simulated Tessel USB board served through the device host. Each
// connection is a session of the cycler; answers end in CR LF.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/cycler/SimCycler.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"

namespace kvsim {

// The interface class of the cycler's Tessel USB board (connection kind 3).
constexpr const char* kTesselBoardClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";

class SimCyclerPty {
public:
    explicit SimCyclerPty(SimCycler& cycler);
    ~SimCyclerPty();
    bool ok() const { return peer_.ok(); }
    const std::string& devicePath() const { return peer_.devicePath(); }
    // Maps "COM<port>" to the pseudo-terminal; the mapping is removed again
    // when the port goes away.
    bool mapTo(int port);

private:
    SimCycler& cycler_;
    PtyPeer peer_;
    std::shared_ptr<SimSession> session_;
    int mapped_ = 0;
};

class SimCyclerTcp {
public:
    explicit SimCyclerTcp(SimCycler& cycler);
    ~SimCyclerTcp();
    // Listens on 127.0.0.1:port (0: a free port). False when it cannot.
    bool start(int port = 0);
    void stop();
    int port() const { return port_; }

private:
    struct Client {
        int fd = -1;
        std::mutex writeLock;
        std::shared_ptr<SimSession> session;
    };
    void run();

    SimCycler& cycler_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::shared_ptr<Client>> clients_;
};

class SimCyclerUsb {
public:
    explicit SimCyclerUsb(SimCycler& cycler);
    ~SimCyclerUsb();
    // Serves the board at the device path and registers it in the device
    // registry under the Tessel class. 0 or a system error number.
    uint32_t start(const std::string& path, const std::string& classGuid = kTesselBoardClass);
    void stop();
    SimUsbBoard& board() { return board_; }

private:
    SimCycler& cycler_;
    SimUsbBoard board_{SimUsbBoard::Mode::Scripted};
    std::shared_ptr<SimSession> session_;
};

}  // namespace kvsim
