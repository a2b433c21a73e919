/*
 * Tests the OSUtils layer. NamedMutex and shared memory are tested across processes, using a
 * helper program spawned with OSUTSpawn that signals readiness by writing a file in the test's
 * temporary directory. The random generator, unique names, byte and string helpers and library
 * loading are tested in-process. The helper keeps its object until it is killed or exits, so each
 * cross-process test reaps it with kvplat::waitProcess before checking that the object is free or
 * abandoned.
 */
#include "communication/utilities/OSUtils.h"

#include "platform/Process.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class NamedMutexTest : public kvtest::TempDirTest {
protected:
    // Starts a helper that holds the mutex; waits until it does.
    int32_t startHolder(const char* mode, const char* name, const std::string& ready) {
        std::string helper = kvtest::helperPath();
        std::vector<const char*> argv = {helper.c_str(), mode, name};
        if (std::strcmp(mode, "mutex") == 0) argv.push_back("60");
        argv.push_back(ready.c_str());
        int32_t pid = 0;
        EXPECT_EQ(OSUTSpawn(helper.c_str(), argv.data(), static_cast<int>(argv.size()), &pid), 0);
        EXPECT_EQ(kvtest::waitForFile(ready), "0\n");
        return pid;
    }
};

TEST_F(NamedMutexTest, HeldByAnotherProcessTimesOutAndKillingItAbandonsIt) {
    NamedMutex m("IPCLock");
    EXPECT_STREQ(m.Name(), "IPCLock");
    int32_t pid = startHolder("mutex", "IPCLock", file("ready"));
    ASSERT_GT(pid, 0);
    // While the helper holds the mutex, timeouts of 0 and 30 both give kTimeout. Unlock by a
    // thread that does not own it returns 288 instead of 0.
    EXPECT_EQ(m.Lock(0), NamedMutex::kTimeout);
    EXPECT_EQ(m.Lock(30), NamedMutex::kTimeout);
    EXPECT_EQ(m.Unlock(), 288);  // not ours

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, nullptr));
    // With the holder killed and reaped, waiting with -1 reports kAbandoned and still grants
    // ownership, as the following Unlock returns 0. Afterwards the mutex locks normally.
    EXPECT_EQ(m.Lock(-1), NamedMutex::kAbandoned);
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_EQ(m.Lock(0), NamedMutex::kAcquired);
    EXPECT_EQ(m.Unlock(), 0);
}

// The helper exits on its own while holding the mutex, and the first Lock reports kAbandoned just
// as after a kill.
TEST_F(NamedMutexTest, AHolderThatExitsWithoutUnlockingAbandonsIt) {
    NamedMutex m("Exit");
    int32_t pid = startHolder("mutex-exit", "Exit", file("ready"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, nullptr));
    EXPECT_EQ(m.Lock(0), NamedMutex::kAbandoned);
    EXPECT_EQ(m.Unlock(), 0);
}

// Objects of one name share a mutex that the owning thread may lock again through either object,
// while another thread times out on it. A different name is independent. Each lock needs its own
// Unlock, and a third Unlock returns 288.
TEST_F(NamedMutexTest, ObjectsOfOneNameShareTheMutex) {
    NamedMutex a("Shared");
    NamedMutex b("Shared");
    NamedMutex other("Other");
    EXPECT_EQ(a.Lock(-1), NamedMutex::kAcquired);
    EXPECT_EQ(b.Lock(0), NamedMutex::kAcquired);  // the owning thread may lock again
    std::thread t([&] {
        EXPECT_EQ(b.Lock(0), NamedMutex::kTimeout);
        EXPECT_EQ(other.Lock(0), NamedMutex::kAcquired);
        EXPECT_EQ(other.Unlock(), 0);
    });
    t.join();
    EXPECT_EQ(b.Unlock(), 0);
    EXPECT_EQ(a.Unlock(), 0);
    EXPECT_EQ(a.Unlock(), 288);
}

class SharedMemoryTest : public kvtest::TempDirTest {};

// OSUTCreateNewSharedMemory fails when the name exists and writes null to the handle, overwriting
// the 0x1 it held before the call. OSUTOpenSharedMemory gives a second handle whose view shows the
// same bytes.
TEST_F(SharedMemoryTest, CreateNewFailsWhenTheBlockExistsAndKeepsNoHandle) {
    OSUTHandle first = nullptr;
    ASSERT_EQ(OSUTCreateNewSharedMemory(4096, "Global\\Queue", &first), 1);
    ASSERT_NE(first, nullptr);
    OSUTHandle second = reinterpret_cast<OSUTHandle>(0x1);
    EXPECT_EQ(OSUTCreateNewSharedMemory(4096, "Global\\Queue", &second), 0);
    EXPECT_EQ(second, nullptr);

    void* view = nullptr;
    ASSERT_EQ(OSUTMapSharedMemory(first, &view), 1);
    std::strcpy(static_cast<char*>(view), "hello");
    OSUTHandle opened = nullptr;
    ASSERT_EQ(OSUTOpenSharedMemory("Global\\Queue", &opened, 4096), 1);
    void* view2 = nullptr;
    ASSERT_EQ(OSUTMapSharedMemory(opened, &view2), 1);
    EXPECT_STREQ(static_cast<char*>(view2), "hello");
    OSUTUnmapSharedMemory(view2);
    EXPECT_EQ(OSUTCloseHandle(opened), 1);
    OSUTUnmapSharedMemory(view);
    EXPECT_EQ(OSUTCloseHandle(first), 1);

    // Nothing holds it now, not even the failed call: it is made anew.
    ASSERT_EQ(OSUTCreateNewSharedMemory(4096, "Global\\Queue", &first), 1);
    ASSERT_EQ(OSUTMapSharedMemory(first, &view), 1);
    EXPECT_EQ(static_cast<char*>(view)[0], 0);
    OSUTUnmapSharedMemory(view);
    OSUTCloseHandle(first);
}

// The helper creates "Queue" with 256 bytes and writes "1\n". While it lives the name is taken;
// once it is killed and reaped, the same call succeeds.
TEST_F(SharedMemoryTest, ABlockOfAnotherProcessExists) {
    const std::string ready = file("ready");
    std::string helper = kvtest::helperPath();
    const char* argv[] = {helper.c_str(), "shm", "Queue", "256", ready.c_str(), "60"};
    int32_t pid = 0;
    ASSERT_EQ(OSUTSpawn(helper.c_str(), argv, 6, &pid), 0);
    ASSERT_EQ(kvtest::waitForFile(ready), "1\n");
    OSUTHandle h = nullptr;
    EXPECT_EQ(OSUTCreateNewSharedMemory(256, "Queue", &h), 0);
    EXPECT_EQ(h, nullptr);
    kill(pid, SIGKILL);
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, nullptr));
    EXPECT_EQ(OSUTCreateNewSharedMemory(256, "Queue", &h), 1);  // its holder is gone
    OSUTCloseHandle(h);
}

// Each seed must reproduce its first three values to within 1e-15. Seeds 12345 and -12345 give the
// same first value, and ten thousand draws all lie in [0, 1).
TEST(OSUTRandom, FollowsTheThreeGeneratorsAndTheShuffleTable) {
    struct Case {
        int32_t seed;
        double first[3];
    } cases[] = {
        {1, {0.3900425101203423, 0.17114841363267583, 0.6423839040900616}},
        {-12345, {0.14444817251588843, 0.5430696868019425, 0.5110078163277242}},
    };
    for (const auto& c : cases) {
        OSUTSeedRandom(c.seed);
        for (double v : c.first) EXPECT_NEAR(OSUTRandom(), v, 1e-15) << c.seed;
    }
    OSUTSeedRandom(12345);  // the absolute value of the seed counts
    EXPECT_NEAR(OSUTRandom(), 0.14444817251588843, 1e-15);
    for (int i = 0; i < 10000; ++i) {
        double v = OSUTRandom();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

// A nonzero second argument gives the prefix KV_G_ and zero gives KV_L_. Decimal digits with no
// leading zero follow, for a number from 100 up to below 2^31. Two hundred calls give two hundred
// different numbers.
TEST(OSUTUniqueName, FormAndRange) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        char buf[32];
        OSUTUniqueName(buf, i % 2);
        std::string name = buf;
        ASSERT_EQ(name.substr(0, 5), i % 2 ? "KV_G_" : "KV_L_") << name;
        std::string digits = name.substr(5);
        ASSERT_FALSE(digits.empty());
        ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
        ASSERT_NE(digits[0], '0') << name;
        long long n = std::stoll(digits);
        EXPECT_GE(n, 100);
        EXPECT_LT(n, 2147483648LL);
        seen.insert(digits);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(OSUTBytes, ReverseFindAndCopy) {
    struct Case {
        std::vector<unsigned char> in, out;
    } cases[] = {
        {{1, 2}, {2, 1}},
        {{1, 2, 3, 4}, {4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {{1, 2, 3}, {1, 2, 3}},  // other lengths are left alone
    };
    // Buffers of 2, 4 and 8 bytes are reversed, while a 3-byte buffer stays as it was.
    for (auto c : cases) {
        OSUTReverseBytes(c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(c.in, c.out);
    }

    const unsigned char buf[] = {0xAA, 0x01, 0x02, 0x03, 0x01, 0x02};
    const unsigned char p3[] = {0x01, 0x02, 0x03};
    const unsigned char tail[] = {0x01, 0x02, 0x04};
    // The pointer points at the first match of the pattern's first n bytes, so two bytes of p3
    // also match at buf + 1. A match must lie wholly inside the buffer, and a zero-length pattern
    // finds nothing.
    EXPECT_EQ(OSUTFindBytes(buf, sizeof buf, p3, 3), buf + 1);
    EXPECT_EQ(OSUTFindBytes(buf, sizeof buf, p3, 2), buf + 1);
    EXPECT_EQ(OSUTFindBytes(buf, sizeof buf, tail, 3), nullptr);  // its last byte would lie past the end
    EXPECT_EQ(OSUTFindBytes(buf + 4, 2, p3, 3), nullptr);
    EXPECT_EQ(OSUTFindBytes(buf, sizeof buf, p3, 0), nullptr);

    char dst[8];
    EXPECT_EQ(OSUTStrCopy(dst, "abc"), dst);
    EXPECT_STREQ(dst, "abc");
}

TEST(OSUTStrings, CaseAndNumbers) {
    // "Ä" passes through OSUTToLower unchanged.
    EXPECT_EQ(OSUTToLower("MiXeD 12 Ä"), "mixed 12 Ä");
    EXPECT_EQ(OSUTToUpper("MiXeD 12"), "MIXED 12");
    struct Case {
        const char* text;
        int number;
    } cases[] = {
        {"12", 1},   {" -3.5e2", 1}, {".5", 1}, {"+7x", 1}, {"1,5", 1}, {"abc", 0},
        {"", 0},     {".", 0},       {"-", 0},  {"e5", 0},  {"\t\n4", 1},
    };
    // OSUTIsNumber returns 1 when the text, after leading white space, begins with a number, even
    // if other characters follow, as in "+7x" or "1,5". A lone ".", a lone "-" or an exponent with
    // no digits before it gives 0.
    for (const auto& c : cases) EXPECT_EQ(OSUTIsNumber(c.text), c.number) << c.text;
}

TEST(OSUTLibraries, LoadBindAndFree) {
    Dl_info info{};
    // dladdr gives the path of the shared object holding getpid, so the test loads a library that
    // surely exists and exports that symbol.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &info), 0);
    void* lib = OSUTLoadLibrary(info.dli_fname);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(OSUTGetProcAddress(lib, "getpid"), nullptr);
    EXPECT_EQ(OSUTGetProcAddress(lib, "no_such_entry"), nullptr);
    // OSUTFreeLibrary returns 1 for a loaded handle and 0 for null; a path that does not exist
    // loads as null.
    EXPECT_EQ(OSUTFreeLibrary(lib), 1);
    EXPECT_EQ(OSUTFreeLibrary(nullptr), 0);
    EXPECT_EQ(OSUTLoadLibrary("/no/such/lib.so"), nullptr);

    // OSUTLibrary loads its path on construction, and its handle is null when loading failed.
    OSUTLibrary wrapped(info.dli_fname);
    EXPECT_NE(wrapped.GetHandle(), nullptr);
    OSUTLibrary missing("/no/such/lib.so");
    EXPECT_EQ(missing.GetHandle(), nullptr);
}
