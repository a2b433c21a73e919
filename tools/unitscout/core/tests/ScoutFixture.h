// The enumerator's tests: a temporary program folder (KV_APP_DIR), fake
// seams with a clock standing at 11/14/2023 10:13:20 PM (UTC), the logs and
// a stand-in for linkcore where a test needs no instrument.
#pragma once

#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace unitscout_test {

inline const char* const kStamp = "11/14/2023 10:13:20 PM";

// The texts of a log's lines (each ends CR LF CR), without their time stamps.
inline std::vector<std::string> logTexts(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n\r", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        const size_t tab = line.find('\t');
        out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        at = end + 3;
    }
    return out;
}

class ScoutTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        scoped_ = std::make_unique<kvui::ScopedSeams>(fake.set());
    }
    void TearDown() override {
        wiretalk::overrideLinkcore(nullptr);
        scoped_.reset();
        unsetenv("KV_APP_DIR");
        unsetenv("KV_GPIB_LIBRARY");
        unitscout::LoggingEnabled = false;
        TempDirTest::TearDown();
    }
    std::string app() const { return dir() + "/"; }
    std::string log(const std::string& name) const {
        std::error_code ec;
        if (!std::filesystem::exists(app() + "Logs/" + name + ".log", ec)) return std::string();
        return kvtest::readFile(app() + "Logs/" + name + ".log");
    }
    std::vector<std::string> logLines(const std::string& name) const { return logTexts(log(name)); }
    void installLinkcore() { std::filesystem::create_symlink(KV_LINKCORE_PATH, app() + "liblinkcore.so"); }

    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped_;
};

// A stand-in for linkcore that records what it is asked and answers each
// command text from a table (once per send).
struct FakeLink {
    std::vector<std::pair<int, int>> opens;  // kind, port
    std::vector<float> reads;                // read time-outs, drains left out
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;  // command -> reply
    int timeoutFlag = 1;
    std::string reply;  // what the next receive gives (once)
    int handle = 9;
};
inline FakeLink* gLink = nullptr;

namespace fake {
inline void clearError(LinkHandle) {}
inline int32_t clearBuf(LinkHandle) { return 0; }
inline int32_t close(LinkHandle) { return 1; }
inline int32_t timeoutFlag(LinkHandle) { return gLink->timeoutFlag; }
inline LinkHandle open(const LinkcoreConfig* c) {
    gLink->opens.push_back({c->kind, c->port});
    return gLink->handle;
}
inline int32_t rcv(LinkHandle, char* buffer, int32_t, int32_t, float timeout) {
    if (timeout != 0.01f) gLink->reads.push_back(timeout);
    if (gLink->reply.empty()) return 0;
    const int32_t n = static_cast<int32_t>(gLink->reply.size());
    std::copy(gLink->reply.begin(), gLink->reply.end(), buffer);
    gLink->reply.clear();
    return n;
}
inline int32_t send(LinkHandle, const char* data, int32_t length, int32_t) {
    const std::string command(data, static_cast<size_t>(length));
    gLink->sent.push_back(command);
    auto it = gLink->replies.find(command);
    gLink->reply = it == gLink->replies.end() ? std::string() : it->second;
    return 0;
}
}  // namespace fake

class Link : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        gLink = &link;
        api.clearError = fake::clearError;
        api.clearRcvEDIbuff = fake::clearBuf;
        api.closeEDI = fake::close;
        api.getTimeoutFlag = fake::timeoutFlag;
        api.openEDI = fake::open;
        api.rcvEDI = fake::rcv;
        api.sendEDI = fake::send;
        wiretalk::overrideLinkcore(&api);
        // Nothing answers on the simulated GPIB bus.
        setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    }
    FakeLink link;
    wiretalk::LinkcoreApi api;
};

}  // namespace unitscout_test
