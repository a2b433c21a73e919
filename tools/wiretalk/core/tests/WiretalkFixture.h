// The terminal's tests: a temporary program folder (KV_APP_DIR), fake seams
// with a clock standing at 11/14/2023 10:13:20 PM (UTC), and helpers.
#pragma once

#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/WriteLogFile.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/TerminalSeams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace wiretalk_test {

// The fake clock's wall time 1700000000000 ms is 2023-11-14 22:13:20 UTC.
inline const char* const kStamp = "11/14/2023 10:13:20 PM";

class WiretalkTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        scoped_ = std::make_unique<kvui::ScopedSeams>(fake_.set());
        viewer_ = std::make_shared<kvui::RecordingLogViewer>();
        kvui::setLogViewer(viewer_);
    }
    void TearDown() override {
        kvui::setLogViewer(nullptr);
        scoped_.reset();
        unsetenv("KV_APP_DIR");
        unsetenv("KV_GPIB_LIBRARY");
        wiretalk::LoggingEnabled = false;
        wiretalk::DumpFormat = false;
        TempDirTest::TearDown();
    }
    // The program folder with its separator.
    std::string app() const { return dir() + "/"; }
    std::string log(const std::string& name) const {
        std::error_code ec;
        if (!std::filesystem::exists(app() + "Logs/" + name + ".log", ec)) return std::string();
        return kvtest::readFile(app() + "Logs/" + name + ".log");
    }
    // Puts liblinkcore.so into the program folder, where the terminal loads it.
    void installLinkcore() {
        std::filesystem::create_symlink(KV_LINKCORE_PATH, app() + "liblinkcore.so");
    }
    void enableLogger(const std::string& marker = std::string()) { kvtest::writeFile(app() + "Enable Logger", marker); }

    template <class F>
    static bool waitFor(F done, int limitMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    kvui::FakeSeams fake_;
    std::unique_ptr<kvui::ScopedSeams> scoped_;
    std::shared_ptr<kvui::RecordingLogViewer> viewer_;
};

}  // namespace wiretalk_test
