// The enumerator's tests: a temporary program folder (KV_APP_DIR), fake
// seams with a clock standing at 11/14/2023 10:13:20 PM (UTC), the logs and
// a stand-in for linkcore where a test needs no instrument.
#pragma once

#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace unitscout_test {

inline const char* const kStamp = "11/14/2023 10:13:20 PM";

// The texts of a log's lines, without their time stamps.
inline std::vector<std::string> logTexts(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\n\r", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        const size_t tab = line.find('\t');
        out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        at = end + 2;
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

}  // namespace unitscout_test
