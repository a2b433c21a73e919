// The rig of the network detector tests: the peer rig of the property-tree
// link tests (roots in a temporary folder; on request the queue library in
// "app" and the "Logger" queue held by the test, whose lines are read back)
// with the simulated detector lt2esim as the serving program, by default
// on a loopback port of its own, and its switch file and relay log.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "communication/ExternalInterface/tests/PeerRig.h"
#include "platform/AtomicSave.h"

namespace lt2etest {

using ptditest::BinDir;

inline bool waitFor(const std::function<bool()>& condition, int limitMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

class SimRig : public ptditest::PeerRig {
protected:
    void SetUp() override {
        PeerRig::SetUp();
        for (const char* d : {"app", "served"}) std::filesystem::create_directories(file(d));
        port_ = FreePort();
        ASSERT_GT(port_, 0);
        ::setenv("KV_LT2E_PORT", std::to_string(port_).c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("KV_LT2E_PORT");
        PeerRig::TearDown();
    }

    // Starts lt2esim, by default listening on the rig's port; true once it
    // is up.
    bool startSim(const std::vector<std::string>& extra = {}, const std::string& connection = std::string()) {
        const std::string ready = file("sim.ready");
        std::vector<std::string> argv{BinDir() + "/lt2esim",
                                      "-c" + (connection.empty() ? "ip;<127.0.0.1:" + std::to_string(port_) : connection),
                                      "-d" + file("served"),
                                      "-w" + ready,
                                      "-s" + file("switches"),
                                      "-l" + file("relay.log"),
                                      "-v50"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return SpawnPeer(argv, ready);
    }

    void switches(const std::string& text) { ASSERT_TRUE(kvplat::saveFile(file("switches"), text)); }
    std::string relayLog() { return kvtest::readFile(file("relay.log")); }

    int port_ = -1;
};

}  // namespace lt2etest
