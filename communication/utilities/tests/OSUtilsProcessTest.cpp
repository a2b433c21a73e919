/*
 * Exercises the OSUtils process, sleep, priority and device helpers against the kvplat platform
 * layer. The spawn tests start a helper program whose argv mode writes each argument it received
 * on its own line to a file, so lines() can compare what the child saw with what was passed. A
 * copy of the helper under its own name is used to check liveness and image names. Tests that need
 * files use the temporary-directory fixtures and build their paths with file().
 */
#include "communication/utilities/OSUtils.h"

#include "platform/DeviceRegistry.h"
#include "platform/Process.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Splits on newlines; a last line without a newline still counts, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

}  // namespace

// The first element is always quoted, and any other only when it contains a blank. A last element
// exactly "CREATE_NEW_CONSOLE" is left out, but the same word stays when it appears elsewhere, in
// lower case or with a trailing blank. An empty element leaves only its separating blank, and no
// elements give an empty line.
TEST(OSUTSpawnCommandLine, QuotesTheFirstElementAndElementsWithBlanks) {
    struct Case {
        std::vector<const char*> argv;
        const char* line;
    } cases[] = {
        {{"C:\\my tools\\a.exe", "5", "x y"}, "\"C:\\my tools\\a.exe\" 5 \"x y\""},
        {{"prog"}, "\"prog\""},
        {{"prog", "a", "CREATE_NEW_CONSOLE"}, "\"prog\" a"},
        {{"prog", "a", "CREATE_NEW_CONSOLE "}, "\"prog\" a \"CREATE_NEW_CONSOLE \""},
        {{"prog", "create_new_console"}, "\"prog\" create_new_console"},
        {{"prog", "CREATE_NEW_CONSOLE", "a"}, "\"prog\" CREATE_NEW_CONSOLE a"},
        {{"prog", ""}, "\"prog\" "},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSUTSpawnCommandLine(c.argv.data(), static_cast<int>(c.argv.size())), c.line) << c.line;
}

class OSUTProcess : public kvtest::TempDirTest {};

// Quotes, shell characters, backslashes and empty elements must each reach the child unchanged as
// one argument. A last "CREATE_NEW_CONSOLE" is not passed on, just as in the command line.
TEST_F(OSUTProcess, SpawnPassesEachElementAsOneArgument) {
    const std::string helper = kvtest::helperPath();
    const std::string out = file("argv.txt");
    struct Case {
        std::vector<std::string> argv;  // as passed
        std::vector<std::string> seen;  // as the child sees them
    } cases[] = {
        {{helper, "argv", out, "5", "x y", "\"quoted\"", "$HOME;ls", "CREATE_NEW_CONSOLE"},
         {helper, "argv", out, "5", "x y", "\"quoted\"", "$HOME;ls"}},
        {{helper, "argv", out, "create_new_console"}, {helper, "argv", out, "create_new_console"}},
        {{helper, "argv", out, "", "a\\b"}, {helper, "argv", out, "", "a\\b"}},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps the previous case's output from passing this case.
        fs::remove(out);
        std::vector<const char*> argv;
        for (const auto& a : c.argv) argv.push_back(a.c_str());
        int32_t pid = 0;
        ASSERT_EQ(OSUTSpawn(helper.c_str(), argv.data(), static_cast<int>(argv.size()), &pid), 0);
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(kvplat::waitProcess(pid, -1, &status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(lines(kvtest::readFile(out)), c.seen);
    }
}

TEST_F(OSUTProcess, SpawnWithoutProgramTakesTheFirstElement) {
    const std::string helper = kvtest::helperPath();
    const std::string out = file("argv.txt");
    const char* argv[] = {helper.c_str(), "argv", out.c_str()};
    int32_t pid = 0;
    // With a null program, the first element is run.
    ASSERT_EQ(OSUTSpawn(nullptr, argv, 3, &pid), 0);
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, nullptr));
    EXPECT_EQ(lines(kvtest::readFile(out)), (std::vector<std::string>{helper, "argv", out}));

    const char* missing[] = {"/no/such/program"};
    // A program that does not exist, a missing file given as the program, and an empty element
    // list all answer -10.
    EXPECT_EQ(OSUTSpawn(nullptr, missing, 1), -10);
    EXPECT_EQ(OSUTSpawn(file("none").c_str(), argv, 3), -10);
    EXPECT_EQ(OSUTSpawn(nullptr, nullptr, 0), -10);
}

TEST_F(OSUTProcess, AliveUntilKilledAndImageNameLowerCased) {
    // A copy of the helper under a name of its own, as liveness checks compare names.
    const std::string copy = file("KVHelperCopy");
    fs::copy_file(kvtest::helperPath(), copy);
    // owner_all lets the copy be executed.
    fs::permissions(copy, fs::perms::owner_all);
    const std::string ready = file("pid.txt");
    const char* argv[] = {copy.c_str(), "pid", ready.c_str(), "30"};
    int32_t pid = 0;
    ASSERT_EQ(OSUTSpawn(copy.c_str(), argv, 4, &pid), 0);
    // The file appears only once the helper runs, so the copy is running before it is queried.
    ASSERT_FALSE(kvtest::waitForFile(ready).empty());

    EXPECT_EQ(OSUTProcessAlive(pid), 1);
    char name[512];
    ASSERT_EQ(OSUTProcessImageName(pid, name, sizeof name), 0);
    std::string lower = copy;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The image name is the full path in lower case.
    EXPECT_EQ(name, lower);
    char small[6];
    ASSERT_EQ(OSUTProcessImageName(pid, small, sizeof small), 0);
    // A 6-byte buffer holds five characters and the terminator.
    EXPECT_EQ(std::string(small), lower.substr(0, 5));

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Waiting for the killed child lets it be reaped before liveness is asked again.
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, nullptr));
    EXPECT_EQ(OSUTProcessAlive(pid), 0);
    // An ended process answers -1 for its name, and pid 0 is reported as not alive.
    EXPECT_EQ(OSUTProcessImageName(pid, name, sizeof name), -1);
    EXPECT_EQ(OSUTProcessAlive(0), 0);
}

TEST_F(OSUTProcess, ModulePath) {
    char path[4096];
    // Flag 0 gives the full executable path.
    int n = OSUTModulePath(path, sizeof path, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(path), kvplat::ownExecutablePath());
    n = OSUTModulePath(path, sizeof path, 1);
    ASSERT_GT(n, 0);
    std::string exe = kvplat::ownExecutablePath();
    // Flag 1 gives the directory up to and including the last '/'.
    EXPECT_EQ(std::string(path), exe.substr(0, exe.rfind('/') + 1));
    // KV_APP_DIR replaces the directory form, with a slash added to it.
    setenv("KV_APP_DIR", file("app").c_str(), 1);
    OSUTModulePath(path, sizeof path, 1);
    EXPECT_EQ(std::string(path), file("app") + "/");
    unsetenv("KV_APP_DIR");
}

// Seconds are multiplied by 1000 and truncated, with 1 as the floor: 0.0999 gives 99.9 and so 99,
// 0.0019 gives 1, and zero or negative values give 1.
TEST(OSUTSleep, MillisecondsAreTruncatedAndAtLeastOne) {
    struct Case {
        double seconds;
        long ms;
    } cases[] = {{0.0005, 1}, {0.0019, 1}, {2.5, 2500}, {0.0, 1}, {-3.0, 1}, {0.001, 1}, {0.0999, 99}};
    for (const auto& c : cases) EXPECT_EQ(OSUTSleepMilliseconds(c.seconds), c.ms) << c.seconds;
    EXPECT_EQ(OSUTSleep(0.0005), 0);
}

TEST(OSUTPriority, ThreadLevels) {
    // The levels are tried in a new thread, which starts at level 1, so the runner's own thread
    // keeps its priority.
    std::thread t([] {
        EXPECT_EQ(OSUTGetThreadPriority(), 1);
        EXPECT_EQ(OSUTSetThreadPriority(3), 1);
        EXPECT_EQ(OSUTGetThreadPriority(), 3);
        EXPECT_EQ(OSUTSetThreadPriority(4), 1);
        EXPECT_EQ(OSUTGetThreadPriority(), 4);
        EXPECT_EQ(OSUTSetThreadPriority(7), 0);  // not a level: nothing changes
        EXPECT_EQ(OSUTGetThreadPriority(), 4);
        EXPECT_EQ(OSUTSetThreadPriority(0x102), 1);  // the low byte counts
        EXPECT_EQ(OSUTGetThreadPriority(), 2);
        // Below-normal and idle, when set through kvplat, both read back as level 1.
        kvplat::setThreadPriority(kvplat::ThreadPriority::BelowNormal);
        EXPECT_EQ(OSUTGetThreadPriority(), 1);
        kvplat::setThreadPriority(kvplat::ThreadPriority::Idle);
        EXPECT_EQ(OSUTGetThreadPriority(), 1);
        EXPECT_EQ(OSUTSetThreadPriority(0), 1);
        EXPECT_EQ(OSUTGetThreadPriority(), 0);
    });
    t.join();
    // 9 is rejected with 0, while 0x101 is accepted.
    EXPECT_EQ(OSUTSetProcessPriority(9), 0);
    EXPECT_EQ(OSUTSetProcessPriority(0x101), 1);  // normal
}

class OSUTDevices : public kvtest::TempDirTest {};

TEST_F(OSUTDevices, FindsTheNthDeviceOfAClass) {
    const char* usb = "{0C9E2A41-7B1D-4F6A-8E33-5D2C1A9B7E10}";
    const char* ports = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
    char out[256];
    // Before anything is added, index 0 answers 259.
    EXPECT_EQ(OSUTFindDeviceInterface(usb, 0, out, sizeof out), 259);  // an empty registry

    // Interfaces are found by index in the order they were added.
    ASSERT_TRUE(kvplat::addDeviceInterface(usb, "/run/kv/board0"));
    ASSERT_TRUE(kvplat::addDeviceInterface(usb, "/run/kv/board1"));
    ASSERT_EQ(OSUTFindDeviceInterface(usb, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "/run/kv/board0");  // no friendly name: the path
    ASSERT_EQ(OSUTFindDeviceInterface(usb, 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "/run/kv/board1");
    EXPECT_EQ(OSUTFindDeviceInterface(usb, 2, out, sizeof out), 259);  // one past the last
    // On a miss, the output is left empty.
    EXPECT_STREQ(out, "");

    // A COM port registered through kvplat is listed under the ports class with a friendly name.
    ASSERT_TRUE(kvplat::setComPort("COM3", "/dev/pts/5"));
    ASSERT_EQ(OSUTFindDeviceInterface(ports, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "Serial Port (COM3)");  // the friendly name replaces the path
    int port = 0;
    // The port number can be read back from the text inside the parentheses.
    EXPECT_EQ(std::sscanf(std::strchr(out, '(') + 1, "COM%d", &port), 1);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(OSUTFindDeviceInterface(ports, 1, out, sizeof out), 259);

    char small[5];
    // The output is cut to fit the buffer: five bytes hold "/run" and its terminator.
    ASSERT_EQ(OSUTFindDeviceInterface(usb, 0, small, sizeof small), 0);
    EXPECT_STREQ(small, "/run");
    // A class string of the wrong form answers 87.
    EXPECT_EQ(OSUTFindDeviceInterface("bad", 0, out, sizeof out), 87);

    // Pointing the registry at a file that does not exist answers -1.
    setenv("KV_DEVICE_REGISTRY", file("missing").c_str(), 1);
    EXPECT_EQ(OSUTFindDeviceInterface(usb, 0, out, sizeof out), -1);
}
