// A scan detector against SIM-2 served on the simulated USB bus inside the
// test, with a run-in-progress directory for its CSV files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"
#include "core/RIP.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

// A temporary-directory test that adds a run-in-progress folder plus simulated scan boards, each
// served on the USB bus, and helpers for checking the commands a board received.
class DetectorFixture : public kvtest::TempDirTest {
protected:
    // Run state is reset before each test; "rip" is created with mkdir, which fails if it already
    // exists, and the RIP built on that folder is handed to the servers.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        scanproc::resetRunState();
        ASSERT_EQ(::mkdir(file("rip").c_str(), 0700), 0);
        rip_ = std::make_unique<RIP>(file("rip"));
        setServerRip(rip_.get());
    }
    // Boards are stopped before the server's RIP pointer is cleared and cycler access is put back
    // to its default; run state is reset again so the next test starts clean.
    void TearDown() override {
        stopBoards();
        setServerRip(nullptr);
        setCyclerAccess(defaultCyclerAccess());
        scanproc::resetRunState();
        kvtest::TempDirTest::TearDown();
    }
    // A board of the personality served as the next USB device.
    kvsim::ScanBoard& addBoard(uint32_t personality) {
        // Each board runs at a time scale of 0.001 and gets its own USB endpoint, "board1",
        // "board2" and so on by count. The reference returned stays valid until stopBoards.
        boards_.push_back(std::make_unique<kvsim::ScanBoard>(personality));
        boards_.back()->setTimeScale(0.001);
        servers_.push_back(std::make_unique<kvsim::ScanBoardServer>(*boards_.back()));
        EXPECT_EQ(servers_.back()->startUsb(file("board" + std::to_string(boards_.size()))), 0u);
        return *boards_.back();
    }
    void stopBoards() {
        // Servers are cleared before boards because each server was built on a reference to its
        // board.
        servers_.clear();
        boards_.clear();
    }
    void faults(kvsim::ScanBoard& board, const std::string& text) { ASSERT_TRUE(board.applyControlText(text)); }
    // The board commands received since the mark.
    static std::vector<std::string> since(kvsim::ScanBoard& board, size_t mark) {
        auto all = board.commands();
        // A mark beyond the current command count is clamped, so it gives an empty list instead of
        // running past the end.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    static size_t count(const std::vector<std::string>& commands, const std::string& command) {
        size_t n = 0;
        // Only whole-string matches are counted.
        for (const auto& c : commands) n += c == command;
        return n;
    }
    std::vector<std::unique_ptr<kvsim::ScanBoard>> boards_;
    std::vector<std::unique_ptr<kvsim::ScanBoardServer>> servers_;
    std::unique_ptr<RIP> rip_;
};
