/*
 * Tests the settings that come from environment variables and the defaults used without them:
 * folders, library paths, the detector port, the time scale and kernel object names. When HOME is
 * unset, a per-user root inside the temporary folder is made with owner-only access, and one that
 * others could use is refused with a message naming the folder. The tests also cover how path
 * helpers turn backslashes into slashes, and how text files are written with CR LF and read with
 * either ending. Each test unsets the variables it set so the next one sees the defaults.
 */
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvplat;

class Settings : public kvtest::TempDirTest {};

TEST_F(Settings, EnvironmentMovesEveryRoot) {
    setenv("KV_APP_DIR", (dir() + "/app/").c_str(), 1);
    EXPECT_EQ(deviceRegistryDir(), dir() + "/.devices");
    EXPECT_EQ(registryDir(), dir() + "/.registry");
    EXPECT_EQ(simRoot(), dir() + "/.sim");
    EXPECT_EQ(appDir(), dir() + "/app");
    // Each library defaults to a file in the application folder, and the trailing slash of
    // KV_APP_DIR does not double up.
    EXPECT_EQ(gpibLibrary(), dir() + "/app/libgpib32.so");
    setenv("KV_GPIB_LIBRARY", "/opt/ni/libgpib.so", 1);
    // A library variable that names a full path is taken as given.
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
    // Without KV_NAMESPACE the namespace is "kv" plus the real user id, e.g. kv1000 for uid 1000.
    EXPECT_EQ(kernelNamespace(), "kv" + std::to_string(getuid()));
    // The application folder is the test program's own folder.
    std::string exe = ownExecutablePath();
    // The application folder is the folder part of the running executable's path.
    EXPECT_EQ(appDir() + "/" + lastComponent(exe), exe);
}

// Without HOME the per-user root sits in the shared temporary folder.
class SharedUserRoot : public kvtest::TempDirTest {
protected:
    // Saves HOME and TMPDIR, and clears HOME and the three store overrides so the fallback is
    // taken. TMPDIR then points at the test folder, so the per-user root, named with the effective
    // uid, lands inside it.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        if (const char* h = getenv("HOME")) home_ = h;
        if (const char* t = getenv("TMPDIR")) tmpdir_ = t;
        unsetenv("HOME");
        unsetenv("KV_REGISTRY_DIR");
        unsetenv("KV_DEVICE_REGISTRY");
        unsetenv("KV_SIM_ROOT");
        setenv("TMPDIR", dir().c_str(), 1);
        root_ = dir() + "/kvresearch-" + std::to_string(geteuid());
    }
    // HOME is put back only if it was set; TMPDIR is restored, or unset if it had no value.
    void TearDown() override {
        if (home_) setenv("HOME", home_->c_str(), 1);
        if (tmpdir_) setenv("TMPDIR", tmpdir_->c_str(), 1);
        else unsetenv("TMPDIR");
        kvtest::TempDirTest::TearDown();
    }
    std::string root_;
    std::optional<std::string> home_, tmpdir_;
};

TEST_F(SharedUserRoot, FreshRootIsMadeOwnerOnly) {
    const mode_t old = umask(0);  // a umask that would leave it open to all
    const std::string registry = registryDir();
    umask(old);
    // The registry, device and simulation roots are the registry, devices and sim folders of the
    // per-user root.
    EXPECT_EQ(registry, root_ + "/registry");
    EXPECT_EQ(deviceRegistryDir(), root_ + "/devices");
    EXPECT_EQ(simRoot(), root_ + "/sim");
    struct stat st {};
    ASSERT_EQ(lstat(root_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 07777 also catches setuid, setgid and sticky bits, so the mode must be exactly
    // 0700 even under umask 0.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Found again, as we left it: used.
    std::string problem;
    EXPECT_TRUE(checkSharedUserRoot(root_, &problem)) << problem;
}

TEST_F(SharedUserRoot, RootOthersMayUseIsRefusedByName) {
    const std::string elsewhere = dir() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::function<void(const std::string& root)> make;
        std::string folder;  // named in the message
    } cases[] = {
        {"group-writable", [](const std::string& r) { mkdir(r.c_str(), 0700); chmod(r.c_str(), 0770); }, root_},
        {"readable by others", [](const std::string& r) { mkdir(r.c_str(), 0700); chmod(r.c_str(), 0704); }, root_},
        {"a link to a private folder", [&](const std::string& r) { symlink(elsewhere.c_str(), r.c_str()); }, root_},
        {"a file", [](const std::string& r) { kvtest::writeFile(r, "x"); }, root_},
        {"open registry below", [](const std::string& r) {
             mkdir(r.c_str(), 0700);
             mkdir((r + "/registry").c_str(), 0700);
             chmod((r + "/registry").c_str(), 0777);
         }, root_ + "/registry"},
        {"devices folder a link", [&](const std::string& r) {
             mkdir(r.c_str(), 0700);
             symlink(elsewhere.c_str(), (r + "/devices").c_str());
         }, root_ + "/devices"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, a link included, so each case starts from nothing.
        std::filesystem::remove_all(root_);
        c.make(root_);
        std::string problem;
        EXPECT_FALSE(checkSharedUserRoot(root_, &problem)) << c.name;
        EXPECT_NE(problem.find("\"" + c.folder + "\""), std::string::npos) << c.name << ": " << problem;
    }
    // A program asking for the registry there stops with the message.
    std::filesystem::remove_all(root_);
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    GTEST_FLAG_SET(death_test_style, "fast");  // the child is this very test, folders and all
    // The fast style runs registryDir in a forked copy of this process; it must exit with code 1
    // and print the quoted folder.
    EXPECT_EXIT(registryDir(), testing::ExitedWithCode(1), "per-user folder \"" + root_ + "\" may be used by other users");
    // Nothing was put into it.
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(SharedUserRoot, RootOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to give a folder away (root)";
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    // The root is given to uid and gid 65534, and the message must name that id.
    ASSERT_EQ(chown(root_.c_str(), 65534, 65534), 0);
    std::string problem;
    EXPECT_FALSE(checkSharedUserRoot(root_, &problem));
    EXPECT_NE(problem.find("belongs to user id 65534"), std::string::npos) << problem;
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
    // joinPath turns backslashes into slashes, puts exactly one slash between the parts, and
    // returns the other part when one is empty.
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(nativePath("\\\\x\\y"), "//x/y");
    // lastComponent splits at the last separator of either kind.
    EXPECT_EQ(lastComponent("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(lastComponent("plain"), "plain");
}

class TextFile : public kvtest::TempDirTest {};

TEST_F(TextFile, WritesCrLf) {
    ASSERT_TRUE(writeTextFile(file("t.txt"), {"one", "", "three"}));
    // Every line, the last one included, ends in CR LF, and an empty line becomes a bare CR LF.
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
    // A CR ends a line only right before LF or at the end of the file. A last line without an
    // ending still counts, and an empty file gives no lines.
    for (const auto& c : cases) {
        kvtest::writeFile(file("r.txt"), c.bytes);
        std::vector<std::string> lines;
        ASSERT_TRUE(readTextFile(file("r.txt"), lines));
        EXPECT_EQ(lines, c.lines) << kvtest::hexDump(c.bytes);
    }
    std::vector<std::string> lines;
    // A file that does not exist makes readTextFile return false.
    EXPECT_FALSE(readTextFile(file("missing.txt"), lines));
}
