// LM started on its own starts the log drain, and leaves none behind: once
// LM has ended (closed or killed), the drain ends too.
#include "gui/shell/runtests/LmProcessFixture.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

class LmLogDrainTest : public LmProcessFixture {
protected:
    // Waits for the condition; the limit only guards against a hang.
    static bool waitFor(const std::function<bool()>& condition, int limitMs) {
        for (int waited = 0; waited <= limitMs; waited += 50) {
            if (condition()) return true;
            usleep(50000);
        }
        return false;
    }
    std::string log() const {
        return exists(app_ + "/logs/kvlogger.log") ? kvtest::readFile(app_ + "/logs/kvlogger.log") : std::string();
    }
    pid_t drainPid() {
        IPCInterface probe((std::string(KV_BIN_DIR) + "/libsharehub.so").c_str(), 0);
        int count = 0;
        ShareEntry* e = probe.FindShares("Logger", &count);
        return e && count == 1 ? static_cast<pid_t>(e[0].key) : -1;
    }
};

TEST_F(LmLogDrainTest, NoDrainIsLeftOnceLmHasEnded) {
    screen(1024, 768);
    const struct {
        const char* how;
        int signal;
    } ends[] = {{"closed", SIGTERM}, {"killed", SIGKILL}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.how);
        auto banners = [&] {
            size_t n = 0;
            const std::string text = log();
            for (size_t at = text.find(" +++ LM v"); at != std::string::npos; at = text.find(" +++ LM v", at + 1)) ++n;
            return n;
        };
        const size_t before = banners();
        const pid_t lm = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
        ASSERT_GT(lm, 0);
        // LM has started logging: its banner (three times) is in the log.
        ASSERT_TRUE(waitFor([&] { return banners() >= before + 3; }, 60000));
        const pid_t drain = drainPid();
        ASSERT_GT(drain, 0);
        EXPECT_EQ(kvplat::processName(drain), "kvlogger");
        kvplat::killProcess(lm, end.signal);
        ASSERT_TRUE(kvplat::waitProcess(lm, 60000, nullptr));
        EXPECT_TRUE(waitFor([&] { return !kvplat::processAlive(drain); }, 20000)) << "the drain outlived LM";
        EXPECT_EQ(drainPid(), -1);
        EXPECT_NE(log().find("0 kvlogger: process " + std::to_string(lm) + " has ended; 0 still logging here\r\n"),
                  std::string::npos);
    }
}
