#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace kvplat;

class Settings : public kvtest::TempDirTest {};

TEST_F(Settings, EnvironmentMovesEveryRoot) {
    setenv("KV_APP_DIR", (dir() + "/app/").c_str(), 1);
    EXPECT_EQ(deviceRegistryDir(), dir() + "/.devices");
    EXPECT_EQ(registryDir(), dir() + "/.registry");
    EXPECT_EQ(simRoot(), dir() + "/.sim");
    EXPECT_EQ(appDir(), dir() + "/app");
    EXPECT_EQ(gpibLibrary(), dir() + "/app/libgpib32.so");
    setenv("KV_GPIB_LIBRARY", "/opt/ni/libgpib.so", 1);
    EXPECT_EQ(gpibLibrary(), "/opt/ni/libgpib.so");
    unsetenv("KV_GPIB_LIBRARY");
    EXPECT_EQ(nidaqLibrary(), dir() + "/app/libnidaqsim.so");
    setenv("KV_NIDAQ_LIBRARY", "/opt/ni/libnidaq.so", 1);
    EXPECT_EQ(nidaqLibrary(), "/opt/ni/libnidaq.so");
    unsetenv("KV_NIDAQ_LIBRARY");
    unsetenv("KV_APP_DIR");
}

TEST_F(Settings, NetworkDetectorPort) {
    const struct {
        const char* value;  // null: not set
        int port;
    } cases[] = {{nullptr, 55000}, {"41234", 41234}, {"1", 1}, {"65535", 65535},
                 {"0", 55000},     {"65536", 55000}, {"12x", 55000}, {"", 55000}};
    for (const auto& c : cases) {
        if (c.value) setenv("KV_LT2E_PORT", c.value, 1);
        else unsetenv("KV_LT2E_PORT");
        EXPECT_EQ(lt2ePort(), c.port) << (c.value ? c.value : "unset");
    }
    unsetenv("KV_LT2E_PORT");
}

TEST_F(Settings, TimeScaleIsAFactorUpToOne) {
    const struct {
        const char* value;
        double scale;
    } cases[] = {{nullptr, 1.0}, {"0.05", 0.05}, {"1", 1.0}, {"0", 1.0}, {"-0.5", 1.0},
                 {"2", 1.0},     {"0.5x", 1.0},  {"", 1.0},  {"abc", 1.0}};
    for (const auto& c : cases) {
        if (c.value) setenv("KV_TIME_SCALE", c.value, 1);
        else unsetenv("KV_TIME_SCALE");
        EXPECT_DOUBLE_EQ(timeScale(), c.scale) << (c.value ? c.value : "unset");
    }
    unsetenv("KV_TIME_SCALE");
}

TEST_F(Settings, DefaultsWithoutTheVariables) {
    unsetenv("KV_NAMESPACE");
    unsetenv("KV_APP_DIR");
    EXPECT_EQ(kernelNamespace(), "kv" + std::to_string(getuid()));
    // The application folder is the test program's own folder.
    std::string exe = ownExecutablePath();
    EXPECT_EQ(appDir() + "/" + lastComponent(exe), exe);
}

TEST_F(Settings, KernelObjectNamesLiveInTheNamespace) {
    setenv("KV_NAMESPACE", "ns1", 1);
    EXPECT_EQ(kernelObjectName("mutex", "IPCLock"), "/ns1.mutex.IPCLock");
    EXPECT_EQ(kernelObjectName("shm", "Global\\Queue"), "/ns1.shm.Queue");
    EXPECT_EQ(kernelObjectName("shm", "Local\\a/b\\c"), "/ns1.shm.a_b_c");
}

TEST(Path, JoinAndMapSeparators) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a\\", "\\b", "a/b"},
        {"C:\\data\\runs", "run1\\plate.txt", "C:/data/runs/run1/plate.txt"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"/", "etc", "/etc"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(nativePath("\\\\x\\y"), "//x/y");
    EXPECT_EQ(lastComponent("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(lastComponent("plain"), "plain");
}

class TextFile : public kvtest::TempDirTest {};

TEST_F(TextFile, WritesCrLf) {
    ASSERT_TRUE(writeTextFile(file("t.txt"), {"one", "", "three"}));
    EXPECT_EQ(kvtest::readFile(file("t.txt")), "one\r\n\r\nthree\r\n");
}

TEST_F(TextFile, ReadsEitherEnding) {
    struct Case {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},       // last line without an ending
        {"a\nb\r", {"a", "b"}},       // a lone CR ends the file
        {"\r\n\n", {"", ""}},
        {"", {}},
        {"x\ry\n", {"x\ry"}},         // a CR inside a line stays
    };
    for (const auto& c : cases) {
        kvtest::writeFile(file("r.txt"), c.bytes);
        std::vector<std::string> lines;
        ASSERT_TRUE(readTextFile(file("r.txt"), lines));
        EXPECT_EQ(lines, c.lines) << kvtest::hexDump(c.bytes);
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(readTextFile(file("missing.txt"), lines));
}
