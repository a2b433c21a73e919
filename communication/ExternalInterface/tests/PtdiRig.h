// The rig of the property-tree link tests: a temporary folder with the
// system's roots moved into it, the queue library beside an application
// folder of its own, the "Logger" queue held by the test (so no log drain
// program is started and the log lines can be read back), and the serving
// peer program.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/ShellCommands.h"
#include "communication/ExternalInterface/tests/PtdiTestTree.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/utilities/Logger.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

extern char** environ;

namespace ptditest {

inline const std::string& BinDir() {
    static const std::string dir = KV_BIN_DIR;
    return dir;
}

inline std::string Library() { return BinDir() + "/libsharehub.so"; }

class LinkRig : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        LogResetClient();
        std::filesystem::create_directories(file("app"));
        std::filesystem::create_directories(file("local"));
        std::filesystem::create_directories(file("served"));
        std::filesystem::create_symlink(Library(), file("app/libsharehub.so"));
        setenv("KV_APP_DIR", file("app").c_str(), 1);
        // The test plays the log drain.
        logQueue_ = std::make_unique<IPCInterface>(Library().c_str(), 1);
        ASSERT_EQ(logQueue_->Create("Logger", 1 << 20), 1) << logQueue_->GetError().GetText();
        KVX_PM_PTDI::Register();
        RegisterFunctions();
        RegisterShellCommands();
    }

    void TearDown() override {
        StopPeer();
        logQueue_.reset();
        LogResetClient();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }

    // Starts the serving peer on the connection with the test tree; true
    // once its link is open.
    bool StartPeer(const std::string& connection, const std::string& servedFile = std::string()) {
        std::unique_ptr<PropTree> tree(BuildTree(servedFile));
        if (!SavePropTreeFile(*tree, file("served.pt1").c_str())) return false;
        const std::string ready = file("peer.ready");
        // Values joined to their letters: the option scanner takes a word
        // beginning with '/' for an option.
        std::vector<std::string> args{BinDir() + "/kvptdipeer", "-c" + connection, "-t" + file("served.pt1"),
                                      "-d" + file("served"), "-w" + ready};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&peer_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        const std::string text = kvtest::waitForFile(ready);
        EXPECT_EQ(text, "ready");
        return text == "ready";
    }

    // Stops the peer; its exit status (-1 when none ran).
    int StopPeer() {
        if (peer_ <= 0) return -1;
        kill(peer_, SIGTERM);
        int status = 0;
        waitpid(peer_, &status, 0);
        peer_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Every log line queued so far (the packets' bodies, without their head).
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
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

    // A port on the loopback interface that nothing listens on.
    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }

    std::unique_ptr<IPCInterface> logQueue_;
    pid_t peer_ = -1;
};

}  // namespace ptditest
