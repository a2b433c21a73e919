#include "communication/utilities/Logger.h"

#include "communication/IPC/IPCInterface.h"
#include "platform/Process.h"
#include "testkit/HexFixture.h"
#include "testkit/LogQueue.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

const std::string kBin = KV_BIN_DIR;
const std::string kLibrary = kBin + "/libsharehub.so";

void FixedClock(int* h, int* m, int* s) {
    *h = 12;
    *m = 34;
    *s = 56;
}

using kvtest::LogPacket;

// Everything queued in "Logger", cut into packets.
std::vector<LogPacket> Drain(IPCInterface& ipc) {
    bool complete = true;
    std::vector<LogPacket> out = kvtest::drainLogQueue(ipc, 1 << 20, &complete);
    if (!complete) ADD_FAILURE() << "unparsable log bytes";
    return out;
}

std::string Pid() { return std::to_string(getpid()); }

// "PID:%010d TID:%010d :: 12:34:56 :: text" of this thread, with the NUL.
std::string Line(const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "PID:%010d TID:%010d :: 12:34:56 :: ", static_cast<int>(getpid()),
                  static_cast<int>(kvplat::currentThreadId()));
    return head + text + std::string(1, '\0');
}

class LoggerTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        LogResetClient();
        LogSetClock(FixedClock);
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fs::create_directories(file("utils"));
        fs::create_symlink(kLibrary, file("utils/libsharehub.so"));
    }
    void TearDown() override {
        client_.reset();
        LogResetClient();
        LogSetClock(nullptr);
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    // The test plays the drain: its own binding makes the queue, so the
    // client finds it and starts no program.
    std::unique_ptr<IPCInterface> Connect() {
        auto drain = std::make_unique<IPCInterface>(kLibrary.c_str(), 1);
        EXPECT_EQ(drain->Create("Logger", 1 << 20), 1);
        client_.reset(LogStart(1, (dir() + "/").c_str()));
        EXPECT_NE(client_, nullptr);
        return drain;
    }
    std::unique_ptr<IPCInterface> client_;
};

TEST_F(LoggerTest, NotConnectedCallsAnswer1039) {
    for (int rc : {LogDiag("x"), LogDiagF("%d", 1), LogError("x"), LogErrorF("x"), LogEvent("x"), LogEventF("x"),
                   LogVerboseF("x"), LogLevel0("x"), LogLevel1("x"), LogLevel6("x")})
        EXPECT_EQ(rc, 1039);
}

TEST_F(LoggerTest, LogPacketLayout) {
    auto drain = Connect();
    ASSERT_EQ(LogEvent("hello"), 0);
    std::vector<LogPacket> got = Drain(*drain);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, 0);
    EXPECT_EQ(got[0].body, Line("Connection Established: " + Pid()));

    // Written from the frame's table: type 4, spare FF, chunk -2, sequence 0,
    // source and destination the process id with its NUL, the line as body.
    const std::string pid = Pid() + std::string(1, '\0');
    const std::string expected = kvtest::hexBytes(R"(01 "PMS" 01  00 04  FF  FF FF FF FE  00 00 00 00  02 "S" 02)") +
                                 pid + kvtest::hexBytes(R"(03 "S" 03  02 "D" 02)") + pid +
                                 kvtest::hexBytes(R"(03 "D" 03  02 "B" 02)") + Line("hello") +
                                 kvtest::hexBytes(R"(03 "B" 03  04 "PME" 04)");
    EXPECT_EQ(kvtest::hexDump(got[1].bytes), kvtest::hexDump(expected));
}

TEST_F(LoggerTest, LevelsAndFormatting) {
    auto drain = Connect();
    EXPECT_EQ(LogDiag("d"), 0);
    EXPECT_EQ(LogErrorF("%d-%s", 7, "e"), 0);
    EXPECT_EQ(LogEventF("%s", "v"), 0);
    EXPECT_EQ(LogLevel0("zero"), 0);
    EXPECT_EQ(LogLevel1("one"), 0);
    EXPECT_EQ(LogLevel6("six"), 0);
    EXPECT_EQ(LogDiagF("%s", std::string(3000, 'x').c_str()), 0);
    std::vector<LogPacket> got = Drain(*drain);
    ASSERT_EQ(got.size(), 8u);
    const std::vector<std::pair<int, std::string>> want = {
        {2, "d"}, {3, "7-e"}, {4, "v"}, {0, "zero"}, {1, "one"}, {6, "six"}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i + 1].level, want[i].first);
        EXPECT_EQ(got[i + 1].body, Line(want[i].second));
    }
    // A line is cut at 1855 characters.
    EXPECT_EQ(got[7].body.size(), 1856u);
    EXPECT_EQ(got[7].body, Line(std::string(3000, 'x')).substr(0, 1855) + std::string(1, '\0'));
}

TEST_F(LoggerTest, RepeatsAreSummarised) {
    auto drain = Connect();
    Drain(*drain);
    const std::string summary2 = std::string(40, ' ') + "(The last message was repeated 2 more times)";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LogDiag("same"), 0);
    EXPECT_EQ(Drain(*drain).size(), 1u);
    EXPECT_EQ(LogDiag("other"), 0);
    std::vector<LogPacket> got = Drain(*drain);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, 2);
    EXPECT_EQ(got[0].body, Line(summary2));
    EXPECT_EQ(got[1].body, Line("other"));

    // The same text at another level is no repeat.
    EXPECT_EQ(LogError("other"), 0);
    EXPECT_EQ(Drain(*drain).size(), 1u);

    // The 101st identical line goes out behind a summary of 99.
    for (int i = 0; i < 101; ++i) EXPECT_EQ(LogEvent("again"), 0);
    got = Drain(*drain);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].body, Line("again"));
    EXPECT_EQ(got[1].level, 4);
    EXPECT_EQ(got[1].body, Line(std::string(40, ' ') + "(The last message was repeated 99 more times)"));
    EXPECT_EQ(got[2].body, Line("again"));
}

TEST_F(LoggerTest, LaxativeModeSwitchesLevelFive) {
    auto drain = Connect();
    Drain(*drain);
    EXPECT_EQ(LogVerboseF("trace %d", 1), 1039);
    kvtest::writeFile(file("laxative_mode"), "");
    EXPECT_EQ(LogVerboseF("trace %d", 2), 0);
    fs::remove(file("laxative_mode"));
    EXPECT_EQ(LogVerboseF("trace %d", 3), 1039);
    std::vector<LogPacket> got = Drain(*drain);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, 5);
    EXPECT_EQ(got[0].body, Line("trace 2"));
}

TEST_F(LoggerTest, FullQueueLosesTheLineOnceTheDrainStalls) {
    IPCInterface drain(kLibrary.c_str(), 1);
    ASSERT_EQ(drain.Create("Logger", 600), 1);
    client_.reset(LogStart(1, (dir() + "/").c_str()));
    ASSERT_NE(client_, nullptr);
    // The notice (about 120 bytes) and a few lines fill the small queue;
    // nobody drains it, so after one wait the lines are lost, with 1.
    int lost = 0;
    for (int i = 0; i < 10; ++i) lost += LogDiagF("line %d", i) == 1;
    EXPECT_GT(lost, 0);
    EXPECT_EQ(Drain(drain).size(), static_cast<size_t>(10 - lost + 1));
    EXPECT_EQ(LogDiag("fits again"), 0);
}

// --- with the drain program -------------------------------------------------

// The drain started by a client: its process id is the key of "Logger".
class DrainProgram {
public:
    explicit DrainProgram(IPCInterface& ipc) {
        int count = 0;
        ShareEntry* e = ipc.FindShares("Logger", &count);
        if (e && count == 1) pid_ = e[0].key;
    }
    ~DrainProgram() { Stop(); }
    bool found() const { return pid_ > 0; }
    // Stops it (it drains what is left first) and waits until it has gone.
    bool Stop() {
        if (pid_ <= 0) return true;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 20000 && kvplat::processAlive(pid_); ++i) usleep(1000);
        bool gone = !kvplat::processAlive(pid_);
        pid_ = -1;
        return gone;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(LoggerTest, NextLayoutWhenTheFirstHasNoDrain) {
    // Layout one (utils/) has the library but no drain; layout two (the
    // base folder itself, logs beside it) has both.
    fs::create_directories(file("app/utils"));
    fs::create_symlink(kLibrary, file("app/utils/libsharehub.so"));
    fs::create_symlink(kLibrary, file("app/libsharehub.so"));
    fs::create_symlink(kBin + "/kvlogger", file("app/kvlogger"));
    client_.reset(LogStart(1, file("app/").c_str()));
    ASSERT_NE(client_, nullptr);
    IPCInterface probe(kLibrary.c_str(), 0);
    DrainProgram drain(probe);
    ASSERT_TRUE(drain.found());
    EXPECT_EQ(LogEvent("through layout two"), 0);
    ASSERT_TRUE(drain.Stop());
    const std::string log = kvtest::readFile(file("logs/kvlogger.log"));
    auto text = [](const std::string& t) { return Line(t).substr(0, Line(t).size() - 1); };
    EXPECT_EQ(log, "0 " + text("Connection Established: " + Pid()) + "\r\n4 " + text("through layout two") + "\r\n");
}

TEST_F(LoggerTest, FourProcessesOfTenThousandLines) {
    constexpr int kClients = 4;
    constexpr int kLines = 10000;
    fs::create_directories(file("app"));
    fs::create_symlink(kLibrary, file("app/libsharehub.so"));
    fs::create_symlink(kBin + "/kvlogger", file("app/kvlogger"));

    std::vector<pid_t> clients;
    for (int c = 0; c < kClients; ++c) {
        std::vector<std::string> args{kBin + "/kvlog_client_helper", file("app/"), std::to_string(c),
                                      std::to_string(kLines)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        clients.push_back(pid);
    }
    // A binding of our own keeps the queues alive between the clients.
    IPCInterface probe(kLibrary.c_str(), 0);
    for (pid_t pid : clients) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // With its last client gone the drain takes what is left, removes its
    // queue and ends by itself.
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        int count = 0;
        ended = probe.FindShares("Logger", &count) == nullptr;
        if (!ended) usleep(10000);
    }
    ASSERT_TRUE(ended) << "the drain outlived its clients";

    const std::string log = kvtest::readFile(file("logs/kvlogger.log"));
    std::map<std::string, int> next;  // client id -> next line number
    int connections = 0;
    int lines = 0;
    int notes = 0;  // the drain's own lines: each client's end, its own
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
        const std::string line = log.substr(pos, end - pos);
        pos = end + 2;
        if (line.compare(0, 12, "0 kvlogger: ") == 0) {
            ++notes;
            continue;
        }
        // "<level> PID:%010d TID:%010d :: hh:mm:ss :: text"
        ASSERT_GT(line.size(), 52u) << line;
        ASSERT_EQ(line.compare(0, 6, "2 PID:") == 0 || line.compare(0, 6, "0 PID:") == 0, true) << line;
        ASSERT_EQ(line.substr(16, 5), " TID:") << line;
        ASSERT_EQ(line.substr(31, 4), " :: ") << line;
        ASSERT_EQ(line.substr(43, 4), " :: ") << line;
        const std::string text = line.substr(47);
        if (line[0] == '0') {
            ASSERT_EQ(text.compare(0, 24, "Connection Established: "), 0) << line;
            ++connections;
            continue;
        }
        char id[16];
        int number = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "client %15s line %d", id, &number), 2) << line;
        ASSERT_EQ(text, "client " + std::string(id) + " line " + std::string(5 - std::to_string(number).size(), '0') +
                            std::to_string(number))
            << line;
        ASSERT_EQ(number, next[id]) << line;
        ++next[id];
        ++lines;
    }
    EXPECT_EQ(connections, kClients);
    EXPECT_EQ(lines, kClients * kLines);
    EXPECT_EQ(notes, kClients + 1);
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(next[std::to_string(c)], kLines);
}

}  // namespace
