#include "core/RIP.h"

#include "core/tests/TestSupport.h"
#include "platform/ProcessNames.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using coretest::ripHelperPath;
using coretest::spawn;
using coretest::waitExit;

class RIPTest : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        ripDir = file("RIP");
        ASSERT_EQ(mkdir(ripDir.c_str(), 0700), 0);
    }

    std::string key(const std::string& name) const { return ripDir + "/" + name; }
    bool present(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
    std::string self() const { return std::to_string(getpid()); }

    // Names in the run directory, sorted.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(ripDir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string ripDir;
};

TEST_F(RIPTest, DefaultsAndPaths)
{
    RIP def;
    EXPECT_EQ(def.path(), "./RIP");
    EXPECT_EQ(def.serverName(), kvproc::kBenchrun);
    EXPECT_FALSE(def.isLocked());

    RIP rip(ripDir);
    EXPECT_EQ(rip.lockPath(), ripDir + "_lock");
    EXPECT_EQ(rip.keyPath("PID"), ripDir + "/PID");
    EXPECT_TRUE(rip.exists());
    rip.path() = file("gone");
    EXPECT_FALSE(rip.exists());
    rip.path() = "";
    EXPECT_TRUE(rip.exists());
}

TEST_F(RIPTest, NestedLocksTouchTheFileOnce)
{
    RIP rip(ripDir);
    const std::string lockFile = ripDir + "_lock";
    ASSERT_EQ(rip.lock(0.5f), 0);
    EXPECT_EQ(rip.lastLockTries(), 1);
    EXPECT_TRUE(present(lockFile));
    struct stat st;
    ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The lock names its holder: "<pid> <start time>\n".
    const std::string holder = kvtest::readFile(lockFile);
    EXPECT_EQ(holder.substr(0, holder.find(' ')), std::to_string(getpid()));
    EXPECT_EQ(holder.back(), '\n');

    // A second object is another holder: it cannot get in.
    RIP other(ripDir);
    EXPECT_EQ(other.lock(0.1f), -1);
    EXPECT_EQ(other.lastLockTries(), 2);
    EXPECT_FALSE(other.isLocked());
    // Releasing what it does not hold must not free the lock of the first.
    EXPECT_EQ(other.unlock(), -1);
    EXPECT_TRUE(present(lockFile));

    ASSERT_EQ(rip.lock(0.5f), 0);
    ASSERT_EQ(rip.lock(1.0f), 0);
    EXPECT_TRUE(rip.isLocked());
    EXPECT_EQ(rip.unlock(), 0);
    EXPECT_EQ(rip.unlock(), 0);
    EXPECT_TRUE(present(lockFile));  // only the unlock matching the first lock deletes
    EXPECT_EQ(rip.unlock(), 0);
    EXPECT_FALSE(present(lockFile));
    EXPECT_FALSE(rip.isLocked());

    // Changing the path, unlockAll and the destructor release every hold.
    ASSERT_EQ(rip.lock(0.5f), 0);
    ASSERT_EQ(rip.lock(0.5f), 0);
    (void)rip.path();
    EXPECT_FALSE(rip.isLocked());
    EXPECT_FALSE(present(lockFile));
    {
        RIP scoped(ripDir);
        ASSERT_EQ(scoped.lock(0.5f), 0);
        ASSERT_EQ(scoped.lock(0.5f), 0);
    }
    EXPECT_FALSE(present(lockFile));

    // With no time to wait, one try.
    ASSERT_EQ(rip.lock(0.0f), 0);
    EXPECT_EQ(rip.lastLockTries(), 1);
    rip.unlockAll();
    EXPECT_FALSE(present(lockFile));
}

TEST_F(RIPTest, LockAgainstAnotherProcessCountsItsTries)
{
    const std::string lockFile = ripDir + "_lock";
    const pid_t holder = spawn({kvtest::helperPath(), "lockfile", lockFile, "120"});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(coretest::waitForFile(lockFile));

    RIP rip(ripDir);
    EXPECT_EQ(rip.lock(0.5f), -1);
    EXPECT_EQ(rip.lastLockTries(), 10);
    EXPECT_FALSE(rip.isLocked());
    EXPECT_EQ(rip.lock(1.0f), -1);
    EXPECT_EQ(rip.lastLockTries(), 20);

    // Force: counted as held whatever the tries gave; its unlock deletes the file.
    EXPECT_EQ(rip.lock(0.5f, true), 0);
    EXPECT_EQ(rip.lastLockTries(), 10);
    EXPECT_TRUE(rip.isLocked());
    EXPECT_EQ(rip.unlock(), 0);
    EXPECT_FALSE(present(lockFile));

    coretest::killAndReap(holder);
}

TEST_F(RIPTest, ProcessesContendingForTheLockNeverHoldItTogether)
{
    constexpr int kProcesses = 3;
    constexpr int kIterations = 40;
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i) {
        pids.push_back(spawn({ripHelperPath(), "lockloop", ripDir, std::to_string(kIterations),
                              file("out" + std::to_string(i))}));
        ASSERT_GT(pids.back(), 0);
    }
    for (pid_t pid : pids)
        EXPECT_EQ(waitExit(pid), 0);

    int heldTotal = 0;
    for (int i = 0; i < kProcesses; ++i) {
        int held = -1, failed = -1, violations = -1;
        std::istringstream in(kvtest::readFile(file("out" + std::to_string(i))));
        in >> held >> failed >> violations;
        EXPECT_EQ(held + failed, kIterations) << "process " << i;
        EXPECT_EQ(violations, 0) << "process " << i;
        EXPECT_GT(held, 0) << "process " << i;
        heldTotal += held;
    }
    // Every increment made under the lock survived: no two holders overlapped.
    EXPECT_EQ(std::atoi(kvtest::readFile(key("counter")).c_str()), heldTotal);
    EXPECT_FALSE(present(ripDir + "_lock"));
}

TEST_F(RIPTest, MarksAndKeys)
{
    RIP rip(ripDir);
    kvtest::writeFile(key("pause"), "1234\n");
    EXPECT_EQ(rip.mark("pause"), 0);
    EXPECT_EQ(kvtest::readFile(key("pause")), "");
    EXPECT_TRUE(rip.isSet("pause"));
    EXPECT_EQ(rip.mark(""), -1);

    EXPECT_TRUE(rip.isSet(""));
    EXPECT_EQ(rip.clear(""), 0);  // nothing deleted
    EXPECT_TRUE(rip.exists());
    EXPECT_EQ(rip.clear("pause"), 0);
    EXPECT_FALSE(rip.isSet("pause"));
    EXPECT_EQ(rip.clear("pause"), -1);
    EXPECT_EQ(rip.mark("stop"), 0);
    EXPECT_EQ(rip.removeKey("stop"), 0);
    EXPECT_EQ(rip.removeKey("stop"), -1);
    EXPECT_EQ(rip.removeKey(""), -1);  // never the directory itself
    EXPECT_TRUE(rip.exists());

    RIP missing(file("nodir"));
    EXPECT_EQ(missing.mark("x"), -1);
    EXPECT_FALSE(missing.isSet("x"));
}

// A key is a name in the run directory: one that would reach outside it (or
// the directory itself) is refused by every operation, and no file appears
// anywhere.
TEST_F(RIPTest, KeysThatAreNotPlainNamesAreRefused)
{
    RIP rip(ripDir);
    // A file beside the run directory that an escaping key would reach.
    kvtest::writeFile(file("escaped-mark"), "kept");
    const std::string bad[] = {"../x", "../escaped-mark", "..", ".", "sub/x", "/tmp/x", "a\\b",
                               std::string("a\0b", 3), std::string(256, 'k')};
    for (const std::string& k : bad) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(RIP::isPlainKey(k));
        EXPECT_EQ(rip.mark(k), -1);
        EXPECT_EQ(rip.putAtomic(k, "12"), -1);
        EXPECT_EQ(rip.addProgress(k, 3), 0);
        EXPECT_EQ(rip.getProgress(k), 0);
        EXPECT_FALSE(rip.isSet(k));
        EXPECT_EQ(rip.clear(k), -1);
        EXPECT_EQ(rip.removeKey(k), -1);
        EXPECT_EQ(rip.keyPath(k), "");
    }
    EXPECT_EQ(kvtest::readFile(file("escaped-mark")), "kept");
    EXPECT_FALSE(present(file("x")));
    EXPECT_TRUE(listing().empty());
    // Dots inside a name, and the longest name, are plain.
    for (const std::string& k : {std::string("..hidden"), std::string("a.b"), std::string(255, 'k')}) {
        EXPECT_TRUE(RIP::isPlainKey(k)) << k;
        EXPECT_EQ(rip.mark(k), 0) << k;
        EXPECT_TRUE(rip.isSet(k)) << k;
    }
}

// A link without a directory names no file: its keys would otherwise be
// files of the filesystem's root ("/status", "/stop").
TEST_F(RIPTest, WithoutADirectoryNoKeyNamesAFile)
{
    RIP rip{std::string()};
    // Asserted first: a path that is not refused must not be written to.
    ASSERT_EQ(rip.keyPath("status"), "");
    ASSERT_EQ(rip.keyPath(""), "");
    for (const char* k : {"status", "stop", "PID", "attachedpids"}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rip.mark(k), -1);
        EXPECT_EQ(rip.putAtomic(k, "12"), -1);
        EXPECT_EQ(rip.addProgress(k, 3), 0);
        EXPECT_FALSE(rip.isSet(k));
        EXPECT_EQ(rip.clear(k), -1);
    }
    EXPECT_EQ(rip.getServerPid(), 0);
    EXPECT_FALSE(rip.isServerAlive());
    EXPECT_FALSE(rip.hasAttachedPids());
}

TEST_F(RIPTest, ValueFilesReadLikePercentD)
{
    RIP rip(ripDir);
    struct Case {
        const char* text;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{"4321", 4321},
                                           {"4321\n", 4321},
                                           {"  \t77xyz", 77},
                                           {"0", 0},
                                           {"-5", 0},
                                           {"abc", 0},
                                           {"", 0},
                                           {"+12", 12},
                                           {"99999999999", INT32_MAX}}) {
        kvtest::writeFile(key("PID"), c.text);
        kvtest::writeFile(key("PPID"), c.text);
        EXPECT_EQ(rip.getServerPid(), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(rip.getParentPid(), c.expected) << "'" << c.text << "'";
    }
    unlink(key("PID").c_str());
    unlink(key("PPID").c_str());
    EXPECT_EQ(rip.getServerPid(), 0);
    EXPECT_EQ(rip.getParentPid(), 0);
    EXPECT_FALSE(rip.isServerAlive());
    EXPECT_FALSE(rip.isParentAlive());
    EXPECT_FALSE(rip.isParent());

    kvtest::writeFile(key("PPID"), self());
    EXPECT_TRUE(rip.isParent());
    EXPECT_TRUE(rip.isParentAlive());
}

TEST_F(RIPTest, PutAtomicNeverReplacesAndLeavesNoTemporaryFile)
{
    RIP rip(ripDir);
    EXPECT_EQ(rip.putAtomic("params", "MachType:QPX\r\n"), 0);
    EXPECT_EQ(kvtest::readFile(key("params")), "MachType:QPX\r\n");
    EXPECT_EQ(rip.putAtomic("params", "other"), -1);
    EXPECT_EQ(kvtest::readFile(key("params")), "MachType:QPX\r\n");
    EXPECT_EQ(rip.putAtomic("", "x"), -1);
    EXPECT_EQ(rip.putAtomic("empty", ""), 0);
    EXPECT_EQ(kvtest::readFile(key("empty")), "");
    const std::string binary("a\0b\r\nc", 6);
    EXPECT_EQ(rip.putAtomic("bin", binary), 0);
    EXPECT_EQ(kvtest::readFile(key("bin")), binary);
    EXPECT_EQ(listing(), (std::vector<std::string>{"bin", "empty", "params"}));

    // A folder in the way of the key: the rename fails and the temporary goes.
    ASSERT_EQ(mkdir(key("sub").c_str(), 0700), 0);
    EXPECT_EQ(rip.putAtomic("sub", "x"), -1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"bin", "empty", "params", "sub"}));

    RIP missing(file("nodir"));
    EXPECT_EQ(missing.putAtomic("k", "v"), -1);
}

std::string valueNumber(int n)
{
    char head[16];
    std::snprintf(head, sizeof head, "V%08d\n", n);
    return std::string(head) + std::string(9000, static_cast<char>('a' + n % 26)) + "\nEND\n";
}

TEST_F(RIPTest, AValueIsNeverSeenHalfWritten)
{
    constexpr int kReads = 3000;
    constexpr int kMinWrites = 2000;
    const pid_t reader = spawn({ripHelperPath(), "reader", ripDir, "value", std::to_string(kReads), file("counts")});
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(coretest::waitForFile(key("reader_up")));

    RIP rip(ripDir);
    int writes = 0;
    for (; writes < 1000000 && (writes < kMinWrites || !rip.isSet("reader_done")); ++writes) {
        rip.clear("value");
        ASSERT_EQ(rip.putAtomic("value", valueNumber(writes)), 0) << writes;
        usleep(100);  // leave the value in place for a while, so most reads find one
    }
    ASSERT_EQ(waitExit(reader), 0);

    int good = -1, missing = -1, bad = -1;
    std::istringstream in(kvtest::readFile(file("counts")));
    in >> good >> missing >> bad;
    SCOPED_TRACE("reads: " + std::to_string(good) + " whole, " + std::to_string(missing) + " missing, " +
                 std::to_string(bad) + " broken; writes: " + std::to_string(writes));
    EXPECT_EQ(good + missing + bad, kReads);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(good, 0);
    EXPECT_GE(writes, kMinWrites);
    // Only the value itself is left: every temporary file went.
    auto names = listing();
    EXPECT_EQ(names, (std::vector<std::string>{"reader_done", "reader_up", "value"}));
}

TEST_F(RIPTest, ProgressCounterStopsAtItsCap)
{
    RIP rip(ripDir);
    EXPECT_EQ(rip.getProgress("p"), 0);
    EXPECT_EQ(rip.addProgress("p", 0), 0);
    EXPECT_EQ(rip.addProgress("p", -3), 0);
    EXPECT_FALSE(rip.isSet("p"));

    kvtest::writeFile(key("p"), std::string(995, '*'));
    EXPECT_EQ(rip.getProgress("p"), 995);
    EXPECT_EQ(rip.addProgress("p", 10), 1000);
    EXPECT_EQ(kvtest::readFile(key("p")), std::string(1000, '*'));
    EXPECT_EQ(rip.addProgress("p", 1), 1000);
    EXPECT_EQ(kvtest::readFile(key("p")).size(), 1000u);

    kvtest::writeFile(key("over"), std::string(1500, '*'));
    EXPECT_EQ(rip.getProgress("over"), 1000);
    EXPECT_EQ(rip.addProgress("over", 5), 1000);
    EXPECT_EQ(kvtest::readFile(key("over")).size(), 1500u);

    EXPECT_EQ(rip.addProgress("q", INT32_MAX), 1000);

    RIP missing(file("nodir"));
    EXPECT_EQ(missing.addProgress("p", 5), 0);
}

TEST_F(RIPTest, ProgressFromAnotherProcessClimbsToTheCap)
{
    const pid_t writer = spawn({ripHelperPath(), "progress", ripDir, "sync_cal_progress", "7", "200"});
    ASSERT_GT(writer, 0);
    RIP rip(ripDir);
    int32_t last = 0;
    int status = 0;
    bool done = false;
    while (!done) {
        done = waitpid(writer, &status, WNOHANG) == writer;
        const int32_t now = rip.getProgress("sync_cal_progress");
        EXPECT_GE(now, last);
        EXPECT_LE(now, 1000);
        last = now;
        usleep(1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rip.getProgress("sync_cal_progress"), 1000);
    EXPECT_EQ(kvtest::readFile(key("sync_cal_progress")), std::string(1000, '*'));
}

TEST_F(RIPTest, ServerAliveOnlyUnderItsOwnName)
{
    const std::string benchrun = file(kvproc::kBenchrun);
    const std::string impostor = file("benchrun2");
    ASSERT_TRUE(coretest::copyExecutable(kvtest::helperPath(), benchrun));
    ASSERT_TRUE(coretest::copyExecutable(kvtest::helperPath(), impostor));

    RIP rip(ripDir);
    const pid_t server = spawn({benchrun, "sleep", "120"});
    const pid_t other = spawn({impostor, "sleep", "120"});
    const pid_t helper = spawn({kvtest::helperPath(), "sleep", "120"});
    ASSERT_GT(server, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(helper, 0);

    kvtest::writeFile(key("PID"), std::to_string(server));
    EXPECT_TRUE(rip.isServerAlive());
    rip.serverName() = "benchrun.exe";
    EXPECT_FALSE(rip.isServerAlive());
    rip.serverName() = kvproc::kBenchrun;

    kvtest::writeFile(key("PID"), std::to_string(other) + "\n");
    EXPECT_FALSE(rip.isServerAlive());
    kvtest::writeFile(key("PID"), std::to_string(helper));
    EXPECT_FALSE(rip.isServerAlive());
    kvtest::writeFile(key("PID"), self());
    EXPECT_FALSE(rip.isServerAlive());

    // A server that has ended but is not yet reaped is dead.
    const pid_t zombie = spawn({benchrun, "exit", "0"});
    ASSERT_GT(zombie, 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    kvtest::writeFile(key("PID"), std::to_string(zombie));
    EXPECT_FALSE(rip.isServerAlive());
    EXPECT_EQ(waitExit(zombie), 0);
    EXPECT_FALSE(rip.isServerAlive());  // reaped: gone altogether

    // The watching GUI: alive while its process runs.
    kvtest::writeFile(key("PPID"), std::to_string(helper));
    EXPECT_TRUE(rip.isParentAlive());
    EXPECT_FALSE(rip.isParent());

    coretest::killAndReap(server);
    coretest::killAndReap(other);
    coretest::killAndReap(helper);
    EXPECT_FALSE(rip.isParentAlive());
}

TEST_F(RIPTest, WaitForMark)
{
    RIP rip(ripDir);
    // Time-out 0: exactly one pass, after one poll interval.
    EXPECT_FALSE(rip.waitForMark("done", 0, 1, true));
    EXPECT_TRUE(rip.waitForMark("done", 0, 1, false));
    rip.mark("done");
    EXPECT_TRUE(rip.waitForMark("done", 0, 0, true));
    EXPECT_TRUE(rip.waitForMark("done", 5, 10, true));
    EXPECT_TRUE(rip.waitForMark("dooropen", 5, 10, false));

    // "fail" or a dead server ends a long wait after its first pass; the
    // answer is the key's state in that pass.
    using Clock = std::chrono::steady_clock;
    rip.mark("fail");
    auto t = Clock::now();
    EXPECT_FALSE(rip.waitForMark("never", 60, 10, true));
    EXPECT_TRUE(rip.waitForMark("done", 60, 10, true));
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(30));  // ended long before its time-out
    rip.clear("fail");

    const pid_t gone = spawn({kvtest::helperPath(), "exit", "0"});
    ASSERT_EQ(waitExit(gone), 0);
    kvtest::writeFile(key("PID"), std::to_string(gone));
    t = Clock::now();
    EXPECT_FALSE(rip.waitForMark("never", 60, 10, true));
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(30));
}

struct PassCounter {
    int passes = 0;
    int stopAfter = 0;       // answer true on this pass (0: never)
    int restartUntil = 0;    // set the restart flag on passes up to this one
    bool lastRestartSeen = false;
};

bool countingCallback(RIP*, void* context, bool* restart)
{
    auto* c = static_cast<PassCounter*>(context);
    ++c->passes;
    if (c->passes == 1)
        c->lastRestartSeen = *restart;
    *restart = c->passes <= c->restartUntil;
    return c->stopAfter != 0 && c->passes >= c->stopAfter;
}

TEST_F(RIPTest, WaitReadyWithoutServer)
{
    RIP rip(ripDir);
    PassCounter counter;
    rip.mark("ready");
    EXPECT_FALSE(rip.waitReady(-1, 10, countingCallback, &counter));
    EXPECT_FALSE(rip.isSet("ready"));  // removed before the answer
    EXPECT_EQ(counter.passes, 0);

    // Time-out 0: one pass.
    EXPECT_FALSE(rip.waitReady(0, 5, countingCallback, &counter));
    EXPECT_EQ(counter.passes, 1);
    EXPECT_FALSE(counter.lastRestartSeen);

    // The restart flag keeps even a zero time-out going until the callback stops it.
    counter = PassCounter{0, 25, 1000, false};
    EXPECT_FALSE(rip.waitReady(0, 1, countingCallback, &counter));
    EXPECT_EQ(counter.passes, 25);

    // Restart on the first five passes only: the wait then runs out.
    counter = PassCounter{0, 0, 5, false};
    EXPECT_FALSE(rip.waitReady(0, 5, countingCallback, &counter));
    EXPECT_EQ(counter.passes, 6);

    rip.mark("cancel");
    counter = PassCounter{};
    EXPECT_FALSE(rip.waitReady(60, 5, countingCallback, &counter));
    EXPECT_EQ(counter.passes, 0);  // cancel is seen before the callback
    rip.clear("cancel");

    rip.mark("fail");
    EXPECT_FALSE(rip.waitReady(60, 5, countingCallback, &counter));
    EXPECT_EQ(counter.passes, 0);
}

TEST_F(RIPTest, WaitReadyHandshakeWithAServer)
{
    struct Case {
        const char* answer;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{"ready", true}, {"cancel", false}, {"fail", false}}) {
        for (const char* k : {"ready", "cancel", "fail", "cmd"})
            unlink(key(k).c_str());
        constexpr int kCommands = 3;
        const pid_t server = spawn({ripHelperPath(), "server", ripDir, c.answer, std::to_string(kCommands)});
        ASSERT_GT(server, 0);
        RIP rip(ripDir);
        ASSERT_TRUE(rip.waitForMark("ready", 60, 5, true)) << c.answer;  // idle server

        const int rounds = c.expected ? kCommands : 1;
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(rip.mark("cmd"), 0);
            PassCounter counter;
            EXPECT_EQ(rip.waitReady(60, 5, countingCallback, &counter), c.expected) << c.answer << " " << i;
            if (c.expected) {
                EXPECT_FALSE(rip.isSet("cmd"));  // the server took the command
            }
        }
        if (c.expected) {
            EXPECT_EQ(waitExit(server), 0);
        } else {
            coretest::killAndReap(server);
        }
    }
}

TEST_F(RIPTest, AttachAndDetach)
{
    RIP rip(ripDir);
    EXPECT_FALSE(rip.hasAttachedPids());
    EXPECT_EQ(rip.attach(), 0);
    EXPECT_EQ(rip.attach(), 0);  // listed once
    EXPECT_EQ(kvtest::readFile(key("attachedpids")), self() + "\n");
    EXPECT_EQ(kvtest::readFile(key("PPID")), self() + "\n");  // no watcher: this GUI takes over
    EXPECT_FALSE(present(ripDir + "_lock"));

    // A second GUI that stays: listed after this one; the live watcher stays.
    const pid_t staying = spawn({ripHelperPath(), "attach", ripDir, "120"});
    ASSERT_GT(staying, 0);
    ASSERT_TRUE(coretest::waitForFile(key("attached_" + std::to_string(staying))));
    EXPECT_EQ(kvtest::readFile(key("attachedpids")), self() + "\n" + std::to_string(staying) + "\n");
    EXPECT_EQ(kvtest::readFile(key("PPID")), self() + "\n");

    // A GUI that attached and ended.
    const pid_t ended = spawn({ripHelperPath(), "attach", ripDir, "0"});
    ASSERT_GT(ended, 0);
    EXPECT_EQ(waitExit(ended), 0);

    // Detaching drops this process and every ended one, and gives up the watch.
    EXPECT_EQ(rip.detach(), 0);
    EXPECT_EQ(kvtest::readFile(key("attachedpids")), std::to_string(staying) + "\n");
    EXPECT_FALSE(rip.isSet("PPID"));

    // Attaching again: the staying GUI is no watcher (PPID is missing), so this one becomes it.
    EXPECT_EQ(rip.attach(), 0);
    EXPECT_EQ(rip.getParentPid(), static_cast<int32_t>(getpid()));

    // A live watcher elsewhere is kept.
    kvtest::writeFile(key("PPID"), std::to_string(staying));
    EXPECT_EQ(rip.attach(), 0);
    EXPECT_EQ(rip.getParentPid(), staying);
    // A watcher that has gone is replaced.
    kvtest::writeFile(key("PPID"), std::to_string(ended));
    EXPECT_EQ(rip.attach(), 0);
    EXPECT_EQ(rip.getParentPid(), static_cast<int32_t>(getpid()));

    // The last attached process leaving removes the list.
    coretest::killAndReap(staying);
    EXPECT_EQ(rip.detach(), 0);
    EXPECT_FALSE(rip.hasAttachedPids());
    EXPECT_FALSE(rip.isSet("PPID"));
    EXPECT_EQ(rip.detach(), 0);  // nothing attached: nothing to do
}

TEST_F(RIPTest, AttachWithoutTheLockChangesNoList)
{
    RIP rip(ripDir);
    kvtest::writeFile(key("attachedpids"), "1\n");
    kvtest::writeFile(ripDir + "_lock", "");
    EXPECT_EQ(rip.attach(), 1);
    EXPECT_EQ(rip.lastLockTries(), 10);
    EXPECT_EQ(kvtest::readFile(key("attachedpids")), "1\n");
    EXPECT_EQ(rip.getParentPid(), static_cast<int32_t>(getpid()));  // the watch is still taken
    EXPECT_EQ(rip.detach(), 1);
    EXPECT_EQ(kvtest::readFile(key("attachedpids")), "1\n");
    EXPECT_FALSE(rip.isSet("PPID"));
    EXPECT_TRUE(present(ripDir + "_lock"));  // the other holder's lock is untouched
}

TEST_F(RIPTest, DestroyRemovesTheTreeAndTheLock)
{
    RIP rip(ripDir);
    ASSERT_EQ(mkdir(key("sub").c_str(), 0700), 0);
    kvtest::writeFile(key("sub/read1"), "x");
    rip.mark("begun");
    ASSERT_EQ(rip.lock(0.5f), 0);
    ASSERT_EQ(rip.lock(0.5f), 0);
    EXPECT_EQ(rip.destroy(), 0);
    EXPECT_FALSE(rip.exists());
    EXPECT_FALSE(rip.isLocked());
    EXPECT_FALSE(present(ripDir + "_lock"));
    EXPECT_EQ(rip.destroy(), 1);  // nothing left to delete
}

}  // namespace
