// The rig of the network detector tests: a temporary folder with the roots
// moved into it, the queue library in an application folder, the "Logger"
// queue held by the test (no log drain starts; the lines are read back), and
// the simulated detector lt2esim on a loopback port of its own.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/utilities/Logger.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace lt2etest {

inline const std::string& binDir() {
    static const std::string dir = KV_BIN_DIR;
    return dir;
}

inline bool waitFor(const std::function<bool()>& condition, int limitMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// A port on the loopback interface that nothing listens on.
inline int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

class SimRig : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* d : {"app", "served"}) std::filesystem::create_directories(file(d));
        port_ = freePort();
        ASSERT_GT(port_, 0);
        ::setenv("KV_LT2E_PORT", std::to_string(port_).c_str(), 1);
    }

    void TearDown() override {
        stopSim();
        logQueue_.reset();
        LogResetClient();
        ::unsetenv("KV_APP_DIR");
        ::unsetenv("KV_LT2E_PORT");
        TempDirTest::TearDown();
    }

    // The test plays the log drain (in-process tests only).
    void holdLogger() {
        LogResetClient();
        std::filesystem::create_symlink(binDir() + "/libsharehub.so", file("app/libsharehub.so"));
        ::setenv("KV_APP_DIR", file("app").c_str(), 1);
        logQueue_ = std::make_unique<IPCInterface>((binDir() + "/libsharehub.so").c_str(), 1);
        ASSERT_EQ(logQueue_->Create("Logger", 1 << 20), 1) << logQueue_->GetError().GetText();
    }

    // Starts lt2esim, by default listening on the rig's port; true once it
    // is up.
    bool startSim(const std::vector<std::string>& extra = {}, const std::string& connection = std::string()) {
        const std::string ready = file("sim.ready");
        std::remove(ready.c_str());
        const std::string program = binDir() + "/lt2esim";
        std::vector<std::string> argv{program,
                                      "-c" + (connection.empty() ? "ip;<127.0.0.1:" + std::to_string(port_) : connection),
                                      "-d" + file("served"),
                                      "-w" + ready,
                                      "-s" + file("switches"),
                                      "-l" + file("relay.log"),
                                      "-v50"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        sim_ = kvplat::spawnProcess(program, argv, quiet);
        if (sim_ <= 0) return false;
        const std::string text = kvtest::waitForFile(ready);
        EXPECT_EQ(text, "ready");
        return text == "ready";
    }

    // Ends the simulator; its wait status (-1 when none ran).
    int stopSim(int sig = SIGTERM) {
        if (sim_ <= 0) return -1;
        kvplat::killProcess(sim_, sig);
        int status = -1;
        kvplat::waitProcess(sim_, 20000, &status);
        sim_ = -1;
        return status;
    }

    void switches(const std::string& text) { ASSERT_TRUE(kvplat::saveFile(file("switches"), text)); }
    std::string relayLog() { return kvtest::readFile(file("relay.log")); }

    // Every log line queued so far.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        if (!logQueue_) return lines;
        std::string bytes(1 << 20, '\0');
        uint32_t n = static_cast<uint32_t>(bytes.size());
        if (!logQueue_->Receive("Logger", bytes.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) return lines;
        bytes.resize(n);
        static const PacketTypeTable kTypes[7] = {{0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0},
                                                  {4, 1, 0}, {5, 1, 0}, {6, 1, 0}};
        LinkConfig config{};
        config.format = kFormatPacketized;
        config.message.packetized = {kTypes, 7, 1, 4096, 4096, 64, 64};
        PacketizedMessage packet(&config);
        size_t pos = 0;
        while (pos < bytes.size()) {
            uint32_t len = static_cast<uint32_t>(bytes.size() - pos);
            if (!packet.Parse(reinterpret_cast<const uint8_t*>(bytes.data()) + pos, &len)) break;
            uint32_t m = 0;
            const char* body = static_cast<const char*>(packet.GetAttr(kAttrBody, &m));
            if (body) lines.emplace_back(body, strnlen(body, m));
            pos += len;
        }
        return lines;
    }

    int port_ = -1;
    pid_t sim_ = -1;
    std::unique_ptr<IPCInterface> logQueue_;
};

}  // namespace lt2etest
