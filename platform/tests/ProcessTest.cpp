/*
 * Tests process control on Linux. It covers spawnProcess with its argument, environment, output
 * and search options, waiting, killing single processes and whole groups, liveness and /proc
 * lookups, the program's own path and command line, thread priority, and the replaceable starter
 * behind startProgram. Most tests start the helper program and read back a file it writes;
 * waitForFile marks the point where the child is known to be running.
 */
#include "platform/Process.h"
#include "platform/ProgramStart.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kvplat;

namespace {

// Splits text into lines without their newlines; a trailing newline gives no empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

}  // namespace

class Process : public kvtest::TempDirTest {};

TEST_F(Process, ArgumentsReachTheChildUntouched) {
    const std::string out = file("argv.txt");
    // The first element becomes the child's argv[0] as given; the rest hold spaces, shell
    // characters, quotes, an empty string and a wildcard, and all must arrive unchanged.
    std::vector<std::string> args = {"renamed-first", "argv", out, "two words", "$HOME", "a;b", "\"q\"", "", "*"};
    pid_t pid = spawnProcess(kvtest::helperPath(), args);
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(waitProcess(pid, -1, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lines(kvtest::readFile(out)), args);
    // Once waitProcess has reaped the child, its pid is no longer alive.
    EXPECT_FALSE(processAlive(pid));
}

TEST_F(Process, EnvironmentEntriesAreSetOverOursAndTheRestInherited) {
    setenv("KV_ENV_KEPT", "kept", 1);
    setenv("KV_ENV_REPLACED", "old", 1);
    setenv("KV_ENV_REMOVED", "gone", 1);
    SpawnOptions o;
    // An entry with = overrides or adds a variable, and its value may itself hold =; a bare name
    // removes the variable from what is inherited.
    o.environment = {"KV_ENV_REPLACED=new value", "KV_ENV_ADDED=a=b", "KV_ENV_REMOVED"};
    const std::string out = file("env.txt");
    pid_t pid = spawnProcess(kvtest::helperPath(),
                             {"kvhelper", "env", out, "KV_ENV_KEPT", "KV_ENV_REPLACED", "KV_ENV_ADDED", "KV_ENV_REMOVED"}, o);
    // Unsetting right after the spawn shows that the child got its environment when it started.
    unsetenv("KV_ENV_KEPT");
    unsetenv("KV_ENV_REPLACED");
    unsetenv("KV_ENV_REMOVED");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitProcess(pid, -1, nullptr));
    EXPECT_EQ(lines(kvtest::readFile(out)),
              (std::vector<std::string>{"KV_ENV_KEPT=kept", "KV_ENV_REPLACED=new value", "KV_ENV_ADDED=a=b",
                                        "KV_ENV_REMOVED"}));
    // mergedEnvironment keeps the base order, replaces B in place, appends D and drops C, whose
    // entry has no value.
    EXPECT_EQ(mergedEnvironment({"A=1", "B=2", "C=3"}, {"B=x", "D=4", "C"}),
              (std::vector<std::string>{"A=1", "B=x", "D=4"}));
}

TEST_F(Process, MissingProgramFails) {
    EXPECT_EQ(spawnProcess(file("no-such-program"), {}), -1);
    // An empty program name fails as well, giving -1 instead of a pid.
    EXPECT_EQ(spawnProcess("", {}), -1);
}

TEST_F(Process, ChildInheritsNoDescriptorsAndLeadsItsOwnGroup) {
    // Opened without close-on-exec, so it is left to the spawn to keep it from the child.
    int fd = open(file("open.txt").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable
    ASSERT_GE(fd, 3);
    const std::string ready = file("pid.txt");
    pid_t pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "pid", ready, "30"});
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    // The child leads its own process group, so its group id equals its pid.
    EXPECT_EQ(getpgid(pid), pid);
    // The descriptor number must not appear in the child's /proc fd folder.
    EXPECT_NE(access(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), F_OK), 0);
    close(fd);
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(processImagePath(pid), kvtest::helperPath());
    EXPECT_EQ(processName(pid), "kvhelper");
    // A timeout of 0 only polls, answering false while the child still runs.
    EXPECT_FALSE(waitProcess(pid, 0, nullptr));  // still running
    ASSERT_TRUE(killProcess(pid, SIGKILL));
    int status = 0;
    ASSERT_TRUE(waitProcess(pid, -1, &status));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(processAlive(pid));
    // Once the child is reaped, no image path is found for its pid.
    EXPECT_EQ(processImagePath(pid), "");
}

// A program that blocks the termination signals in every thread (LM does,
// from its first line, so that its own thread takes them) starts children
// with none blocked: the child reads an empty mask and SIGTERM kills it.
TEST_F(Process, ChildStartsWithNoSignalBlocked) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, s);
    // The signals are blocked only around the spawn, and the previous mask is put back right
    // after.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    const std::string ready = file("pid.txt");
    const pid_t pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "pid", ready, "30"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    std::string sigBlk;
    for (const std::string& l : lines(kvtest::readFile("/proc/" + std::to_string(pid) + "/status")))
        if (l.rfind("SigBlk:", 0) == 0) sigBlk = l;
    // SigBlk in /proc status is the hex mask of blocked signals; all zeros means none is blocked.
    EXPECT_EQ(sigBlk, "SigBlk:\t0000000000000000");
    ASSERT_TRUE(killProcess(pid, SIGTERM));
    int status = 0;
    ASSERT_TRUE(waitProcess(pid, 30000, &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The child's standard output and error go to the files named, made
// owner-only (or emptied when they exist), while ours stay where they were.
TEST_F(Process, ChildsOutputAndErrorGoToTheirFiles) {
    const std::string out = file("child.out"), err = file("child.err");
    // The longer text already in the error file must be cut away, not partly overwritten.
    kvtest::writeFile(err, "an earlier run's much longer text\n");
    SpawnOptions options;
    // searchPath lets the bare name sh be found through PATH.
    options.searchPath = true;
    options.outputFile = out;
    options.errorFile = err;
    const pid_t pid = spawnProcess("sh", {"sh", "-c", "echo to-out; echo to-err >&2"}, options);
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(waitProcess(pid, 30000, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(kvtest::readFile(out), "to-out\n");
    EXPECT_EQ(kvtest::readFile(err), "to-err\n");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder that does not exist: the start fails and says so.
    options.outputFile = file("missing/child.out");
    // An output file that cannot be created makes the spawn fail with -1.
    EXPECT_EQ(spawnProcess("sh", {"sh", "-c", "true"}, options), -1);
}

TEST_F(Process, AZombieIsDead) {
    // Forked directly, so nothing reaps the child before the checks.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(0);
    // Not reaped yet: a zombie until waitpid below.
    for (int i = 0; i < 2000 && processAlive(pid); ++i) usleep(1000);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(processImagePath(pid), "");
    int status;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

TEST_F(Process, KillingAGroupEndsTheWholeTree) {
    const std::string out = file("tree.txt");
    pid_t leader = spawnProcess(kvtest::helperPath(), {"kvhelper", "tree", out, "30"});
    ASSERT_GT(leader, 0);
    // The helper writes two pids, one per line; the second is the helper's own child.
    auto pids = lines(kvtest::waitForFile(out));
    ASSERT_EQ(pids.size(), 2u);
    pid_t child = std::stoi(pids[1]);
    EXPECT_TRUE(processAlive(child));
    EXPECT_EQ(getpgid(child), leader);
    // Signalling the group also reaches the grandchild, which shares the leader's group.
    ASSERT_TRUE(killProcessGroup(leader, SIGKILL));
    ASSERT_TRUE(waitProcess(leader, -1, nullptr));
    // The grandchild is reaped by init once its parent is gone; it is dead
    // as soon as it is a zombie.
    for (int i = 0; i < 5000 && processAlive(child); ++i) usleep(1000);
    EXPECT_FALSE(processAlive(child));
}

TEST(ProcessSelf, OwnPathAndCommandLine) {
    std::vector<std::string> argv;
    ASSERT_TRUE(ownCommandLine(argv));
    ASSERT_FALSE(argv.empty());
    // The test binary's file name is platform_tests.
    EXPECT_EQ(ownExecutablePath().substr(ownExecutablePath().rfind('/')), "/platform_tests");
    EXPECT_NE(currentThreadId(), 0u);
    // Pid 0 and negative pids are never reported alive.
    EXPECT_FALSE(processAlive(0));
    EXPECT_FALSE(processAlive(-5));
}

TEST(ProcessSelf, ThreadPriorityReportsTheLevelSet) {
    // On a thread of its own: lowering a thread's priority cannot be undone
    // without privilege.
    std::thread t([] {
        EXPECT_EQ(threadPriority(), ThreadPriority::Normal);
        setThreadPriority(ThreadPriority::TimeCritical);  // refused without privilege: not an error
        // threadPriority reports the level last requested, even when the system refused it.
        EXPECT_EQ(threadPriority(), ThreadPriority::TimeCritical);
        setThreadPriority(ThreadPriority::Idle);
        EXPECT_EQ(threadPriority(), ThreadPriority::Idle);
    });
    t.join();
}

// The program-start seam: the system starter really starts and reaps; an
// installed starter takes every start (and the system one is not asked);
// installing null puts the system starter back.
TEST_F(Process, ProgramStartsGoThroughTheInstalledStarter) {
    ProgramStart exit3;
    exit3.program = "/bin/sh";
    exit3.argv = {"/bin/sh", "-c", "exit 3"};
    // A positive handle means the system starter ran the program.
    const int64_t h = startProgram(exit3);
    ASSERT_GT(h, 0);
    ProgramResult r = waitProgram(h, 10000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.signalled);
    // A result once collected is given again on a later wait, even with no wait time.
    r = waitProgram(h, 0);  // given again
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 3);

    class Counting : public ProgramStarter {
    public:
        int starts = 0;
        // Fails every start and fills in the error text, so the test can see this answer reach the
        // caller.
        int64_t start(const ProgramStart&, std::string* error) override {
            ++starts;
            if (error) *error = "counted";
            return -1;
        }
        ProgramResult wait(int64_t, int) override { return {}; }
        bool kill(int64_t, bool) override { return false; }
    };
    auto counting = std::make_shared<Counting>();
    setProgramStarter(counting);
    EXPECT_TRUE(programStarterInstalled());
    ProgramStart marker;
    marker.program = "/bin/sh";
    marker.argv = {"/bin/sh", "-c", "echo x > " + file("started")};
    std::string why;
    EXPECT_EQ(startProgram(marker, &why), -1);
    EXPECT_EQ(why, "counted");
    EXPECT_EQ(counting->starts, 1);
    setProgramStarter(nullptr);
    // Installing null puts back the system starter.
    EXPECT_EQ(programStarter(), systemProgramStarter());
    // After a short pause the marker file still does not exist, so the system starter never ran
    // the command.
    usleep(100 * 1000);
    EXPECT_NE(access(file("started").c_str(), F_OK), 0);
}
