// The update tests' simulated board (SIM-2): a Vireo4 board with its flash
// target at time scale 0.02, served over USB, and the fake clock whose waits
// let it reboot.
#pragma once

#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "ui/FakeSeams.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace dspflash_test {

// The program's waits pass at once on the fake clock, but a twentieth of
// them really elapses, so the board (time scale 0.02) has rebooted when a
// wait is over.
class ScaledClock : public kvui::FakeClock {
public:
    void sleepMs(int64_t ms) override {
        kvui::FakeClock::sleepMs(ms);
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 50));
    }
};

// The board, its flash and its server, for a fixture to hold beside its
// test base.
class SimBoardParts {
protected:
    // Makes the board and serves it on the device path; 0 when served.
    uint32_t serveBoard(const std::string& devicePath) {
        board = std::make_unique<kvsim::ScanBoard>(0x4400);
        board->setTimeScale(0.02);
        target.install(*board);
        server = std::make_unique<kvsim::ScanBoardServer>(*board);
        return server->startUsb(devicePath);
    }
    void stopBoard() {
        server.reset();
        board.reset();
    }

    std::unique_ptr<kvsim::ScanBoard> board;
    kvsim::FlashTarget target;
    std::unique_ptr<kvsim::ScanBoardServer> server;
};

}  // namespace dspflash_test
