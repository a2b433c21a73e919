// The kit's tests read its diagnostics from the logger queue: the test plays
// the log drain (its own binding makes the "Logger" queue), so the logger
// client of the process connects to it and starts no program.
#pragma once

#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "testkit/LogQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvguitest {

class KitLog {
public:
    // `folder`: a test's own folder, where the queue library is linked.
    explicit KitLog(const std::string& folder) {
        const std::string library = std::string(KV_BIN_DIR) + "/libsharehub.so";
        std::filesystem::create_directories(folder + "/utils");
        std::filesystem::create_symlink(library, folder + "/utils/libsharehub.so");
        LogResetClient();
        drain_ = std::make_unique<IPCInterface>(library.c_str(), 1);
        EXPECT_EQ(drain_->Create("Logger", 1 << 20), 1);
        client_.reset(LogStart(1, (folder + "/").c_str()));
        EXPECT_NE(client_, nullptr);
    }
    ~KitLog() {
        client_.reset();
        LogResetClient();
    }
    // The lines logged since the last call, without their "PID ... :: time :: " head.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& [level, line] : levelledLines()) out.push_back(line);
        return out;
    }
    // The same, each with its level (2 diagnostics, 3 errors, 4 events).
    std::vector<std::pair<int, std::string>> levelledLines() {
        std::vector<std::pair<int, std::string>> out;
        for (const kvtest::LogPacket& p : kvtest::drainLogQueue(*drain_)) {
            if (p.body.empty()) continue;
            const std::string line = p.text();
            const size_t head = line.rfind(" :: ");
            out.emplace_back(int(p.level), head == std::string::npos ? line : line.substr(head + 4));
        }
        return out;
    }

private:
    std::unique_ptr<IPCInterface> drain_;
    std::unique_ptr<IPCInterface> client_;
};

}  // namespace kvguitest
