// portdrvd as its clients meet it: started on the simulated bus in the
// test's folder, reached through the device registry and the user-mode
// device API from this process and from others, stopped with SIGTERM.
#include "platform/DeviceFile.h"
#include "platform/DeviceRegistry.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SystemError.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sys/portdrv/host/PortdrvHost.h"
#include "testkit/TempDir.h"

#include "linkcore/linkcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

// Passed to `posix_spawn` so the daemon inherits this process's environment, including any
// `KV_APP_DIR` set by the test.
extern char** environ;

namespace {

// Interface class string under which the daemon registers each started unit.
const char* const kPortdrvdTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
constexpr uint32_t kPortdrvdRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;

// Waits for a condition; the limit only guards against a hung test.
template <class F>
bool eventually(F f, int limitMs = 30000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Strips only trailing CR and LF, so file contents written with a line end compare equal to the
// bare text.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// `daemon` holds the host's pid, or -1 when none runs; `others` collects every other spawned
// process so that TearDown can end it.
class Portdrvd : public kvtest::TempDirTest {
protected:
    pid_t daemon = -1;
    std::vector<pid_t> others;

    void TearDown() override
    {
        // Every spawned process is killed and waited for, whether it already ended or not, before
        // the temporary folder goes.
        for (pid_t p : others) {
            kvplat::killProcess(p, SIGKILL);
            kvplat::waitProcess(p, 30000, nullptr);
        }
        if (daemon > 0) {
            kvplat::killProcess(daemon, SIGKILL);
            kvplat::waitProcess(daemon, 30000, nullptr);
        }
        // Keeps one test's program folder from leaking into the next test.
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }

    // Writes the simulated bus's board list under the sim root. Lines used here are "board",
    // "reply" and "bridge".
    void boards(const std::string& text)
    {
        fs::create_directories(kvplat::simRoot() + "/usbbus");
        kvtest::writeFile(kvplat::simRoot() + "/usbbus/boards.txt", text);
    }
    // The daemon's control socket, next to the device registry.
    std::string control() const { return kvplat::deviceRegistryDir() + "/portdrvd.control"; }
    // A failed request is an expectation failure, and the answer is then returned empty.
    std::string ask(const std::string& command)
    {
        std::string answer;
        EXPECT_TRUE(portdrv::controlRequest(control(), command, &answer)) << command;
        return answer;
    }
    pid_t spawnDaemon()
    {
        return kvplat::spawnProcess(KV_PORTDRVD_PATH, {"portdrvd", "--bus", "sim"});
    }
    void start()
    {
        daemon = spawnDaemon();
        ASSERT_GT(daemon, 0);
        // The daemon counts as ready once its control socket answers "list".
        ASSERT_TRUE(eventually([&] { return portdrv::controlRequest(control(), "list", nullptr); }));
    }
    // SIGTERM; the exit status.
    int stop()
    {
        kvplat::killProcess(daemon, SIGTERM);
        int status = -1;
        EXPECT_TRUE(kvplat::waitProcess(daemon, 30000, &status));
        daemon = -1;
        return status;
    }
    pid_t spawnClient(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"portdrvclient"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Recorded in `others` so TearDown ends it even if the test fails first.
        pid_t p = kvplat::spawnProcess(KV_PORTDRVCLIENT_PATH, argv);
        others.push_back(p);
        return p;
    }
    // Counts consecutive registry entries from index 0.
    int present()
    {
        int n = 0;
        std::string path;
        while (kvplat::findDeviceInterface(kPortdrvdTessel, n, &path, nullptr) == 0)
            ++n;
        return n;
    }
    // Nothing of the host is left: entries, device sockets, control socket.
    void expectGone()
    {
        EXPECT_EQ(present(), 0);
        std::error_code ec;
        // An empty device folder and a missing one both pass.
        EXPECT_TRUE(fs::is_empty(portdrv::deviceFolder(), ec) || !fs::exists(portdrv::deviceFolder()));
        EXPECT_FALSE(fs::exists(control()));
    }
};

TEST_F(Portdrvd, BoardsListedInUnitOrderOneHostPerRootAndSigtermRemovesAll)
{
    boards("board first\nboard second\n");
    start();
    std::string path;
    ASSERT_EQ(kvplat::findDeviceInterface(kPortdrvdTessel, 0, &path, nullptr), 0);
    EXPECT_EQ(path, kvplat::deviceRegistryDir() + "/dev/KVXTessUSBDevice0");
    ASSERT_EQ(kvplat::findDeviceInterface(kPortdrvdTessel, 1, &path, nullptr), 0);
    EXPECT_EQ(path, kvplat::deviceRegistryDir() + "/dev/KVXTessUSBDevice1");
    // An index past the last entry fails with 259.
    EXPECT_EQ(kvplat::findDeviceInterface(kPortdrvdTessel, 2, &path, nullptr), 259);

    // The control socket is its owner's only.
    struct stat st {};
    ASSERT_EQ(::lstat(control().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner's read and write bits are set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second host on the same root leaves at once.
    pid_t second = spawnDaemon();
    others.push_back(second);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(second, 30000, &status));
    // The second daemon exits with status 1, and the first keeps both of its entries.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(present(), 2);

    status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expectGone();
}

TEST_F(Portdrvd, OneOpenAcrossProcessesUntilCloseOrTheHolderDies)
{
    boards("board tess\n");
    start();
    const std::string dev = portdrv::devicePathOf(0);
    kvplat::DeviceFile a, b;
    ASSERT_EQ(a.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), 0u);
    // The driver refuses the second open (STATUS_UNSUCCESSFUL), here and
    // from another process.
    EXPECT_EQ(b.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), kvplat::winerr::kGenFailure);
    const std::string ready = file("helper.ready");
    // The helper opens the device from another process and writes the result code to `ready`; 31
    // is the refusal it reports while `a` holds the device.
    others.push_back(kvplat::spawnProcess(kvtest::helperPath(), {"kvhelper", "devopen", dev, ready, "0"}));
    EXPECT_EQ(trimmed(kvtest::waitForFile(ready)), "31");
    ASSERT_EQ(a.close(), 0u);
    // Once `a` is closed, an open by path from `b` is served.
    EXPECT_EQ(b.open(dev, kPortdrvdRW, 0), 0u);
    ASSERT_EQ(b.close(), 0u);

    // A holder killed while its read waits lets the next open in.
    const std::string held = file("client.ready");
    // The client opens unit 0, posts a read, and writes "0" to `held` once it is waiting.
    pid_t holder = spawnClient({"hold-read", "0", held});
    ASSERT_EQ(trimmed(kvtest::waitForFile(held)), "0");
    EXPECT_EQ(a.open(dev, kPortdrvdRW, 0), kvplat::winerr::kGenFailure);
    kvplat::killProcess(holder, SIGKILL);
    ASSERT_TRUE(kvplat::waitProcess(holder, 30000, nullptr));
    // Retried until the host has ended the dead holder's connection.
    EXPECT_TRUE(eventually([&] { return a.open(dev, kPortdrvdRW, 0) == 0; }));
    a.close();
}

TEST_F(Portdrvd, ThousandCloseAndReopenCyclesWithAReadInFlight)
{
    boards("board tess\n");
    start();
    const std::string out = file("cycles.out");
    // The client runs 1000 close-and-reopen cycles with a read in flight and writes "ok 1000" on
    // success; the limit is 120 s.
    pid_t p = spawnClient({"cycles", "0", "1000", out});
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(p, 120000, &status));
    EXPECT_EQ(trimmed(kvtest::readFile(out)), "ok 1000");
    // Afterwards unit 0 is still started; the control answer begins with its status.
    EXPECT_EQ(ask("list"), "0x00000000 0 tess started " + portdrv::devicePathOf(0));
}

TEST_F(Portdrvd, SurpriseRemovalWithAHandleOpen)
{
    boards("board tess\n");
    start();
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), 0u);
    kvplat::DeviceTransfer r;
    char buf[64];
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);

    // Control answers start with an eight-digit hex status.
    EXPECT_EQ(ask("unplug 0"), "0x00000000");
    uint32_t n = 99;
    EXPECT_NE(f.result(&r, &n, true), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(present(), 0);  // the entry went with REMOVE
    // The handle still reaches the device, which refuses everything.
    kvplat::DeviceTransfer w;
    uint32_t rc = f.startWrite(&w, "x", 1);
    if (rc == kvplat::winerr::kIoPending)
        rc = f.result(&w, &n, true);
    // The open handle still reaches the removed device, whose answer is the delete-pending code.
    EXPECT_EQ(rc, kvplat::winerr::kDeletePending);
    // The socket stays while a handle is open.
    EXPECT_TRUE(fs::exists(portdrv::devicePathOf(0)));
    // With the last handle closed the device and its socket go.
    f.close();
    EXPECT_TRUE(eventually([&] { return !fs::exists(portdrv::devicePathOf(0)); }));
    EXPECT_EQ(ask("list"), "0x00000000");

    // The board back gets the next unit.
    EXPECT_EQ(ask("plug tess"), "0x00000000 1");
    EXPECT_EQ(ask("unplug 1"), "0x00000000");
    EXPECT_EQ(ask("plug tess"), "0x00000000 2");
    std::string path;
    ASSERT_EQ(kvplat::findDeviceInterface(kPortdrvdTessel, 0, &path, nullptr), 0);
    EXPECT_EQ(path, portdrv::devicePathOf(2));
}

TEST_F(Portdrvd, SigtermWithRequestsPendingEndsThemAndRemovesEverything)
{
    boards("board tess\nboard other\n");
    start();
    kvplat::DeviceFile f;
    // Opens the second board, at registry index 1.
    ASSERT_EQ(f.openInterface(kPortdrvdTessel, 1, kPortdrvdRW, 0), 0u);
    kvplat::DeviceTransfer r1, r2;
    char b1[64], b2[64];
    ASSERT_EQ(f.startRead(&r1, b1, sizeof b1), kvplat::winerr::kIoPending);
    ASSERT_EQ(f.startRead(&r2, b2, sizeof b2), kvplat::winerr::kIoPending);
    const int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    uint32_t n = 99;
    EXPECT_NE(f.result(&r1, &n, true), 0u);
    EXPECT_NE(f.result(&r2, &n, true), 0u);
    // `n` here is the count from the second result.
    EXPECT_EQ(n, 0u);
    expectGone();
}

TEST_F(Portdrvd, ControlCommandsAnswerTheirStatus)
{
    // The "no-config1" flag makes the second board fail its start.
    boards("board tess\nboard noconf no-config1\n");
    start();
    // The board without configuration 1 does not start and is not listed.
    EXPECT_EQ(present(), 1);
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"pnp 0 7", "0x00000000"},            // QUERY_DEVICE_RELATIONS goes down
        {"power 0 D3", "0x00000000"},
        {"power 0 D0", "0x00000000"},
        {"syspower 0 S0", "0x00000000"},
        {"wmi 0", "0x00000000"},
        {"pnp 0 5", "0x00000000"},            // QUERY_STOP with no handle open
        {"pnp 0 6", "0x00000000"},            // CANCEL_STOP
        {"pnp 9 7", "0xc000000e"},            // no such unit
        {"unplug 9", "0xc000000e"},
        {"plug nosuchboard", "0xc0000034"},
        {"power 0 D4", "0xc000000d"},
        {"frobnicate", "0xc000000d"},
        {"pnp 0", "0xc000000d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.command), c.answer) << c.command;
    // With a handle open a query-stop is refused.
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), 0u);
    EXPECT_EQ(ask("pnp 0 5"), "0x80000011");
    EXPECT_EQ(ask("pnp 0 1"), "0x80000011");
}

TEST_F(Portdrvd, LinkcoreKind3ReadsAScriptedReply)
{
    boards("board tess\nreply tess *IDN? => KV Research,Tessel,4711,1.20\\r\\n\n");
    setenv("KV_APP_DIR", dir().c_str(), 1);  // no logger
    start();
    // `RTLD_NODELETE` keeps the library mapped after `dlclose`.
    void* lib = dlopen(KV_LINKCORE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_TRUE(lib) << dlerror();
    // `decltype` of the header's declarations gives each pointer the declared signature.
    auto open = reinterpret_cast<decltype(&::openEDI)>(dlsym(lib, "openEDI"));
    auto send = reinterpret_cast<decltype(&::sendEDI)>(dlsym(lib, "sendEDI"));
    auto rcv = reinterpret_cast<decltype(&::rcvEDI)>(dlsym(lib, "rcvEDI"));
    auto close = reinterpret_cast<decltype(&::closeEDI)>(dlsym(lib, "closeEDI"));
    ASSERT_TRUE(open && send && rcv && close);
    LinkcoreConfig c{};
    c.kind = 3;
    c.port = 0;
    LinkHandle h = open(&c);
    ASSERT_NE(h, 0);
    EXPECT_EQ(send(h, "*IDN?", 5, 1), 1);
    char reply[256] = {};
    // A negative count is clamped to 0 so the string is built from nothing rather than from a
    // negative length.
    int32_t n = rcv(h, reply, sizeof reply - 1, 1, 10.0f);
    EXPECT_EQ(std::string(reply, n > 0 ? n : 0), "KV Research,Tessel,4711,1.20");
    EXPECT_EQ(close(h), 1);
    dlclose(lib);
    unsetenv("KV_APP_DIR");
}

TEST_F(Portdrvd, BridgedBoardCarriesASerialInstrumentOverUsb)
{
    // A pseudo-terminal peer mapped to COM5; it answers "*IDN?" lines ended by CR LF.
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(5));
    peer.setDelimiter("\r\n");
    peer.addReply("*IDN?", "KV Research,HXC510,77,2.01\r\n");
    peer.start();
    boards("board cycler\nbridge cycler pty COM5\n");
    start();
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), 0u);
    kvplat::DeviceTransfer r, w;
    char buf[64];
    uint32_t n = 0;
    // The read is posted before the write, so the bridged reply lands in it.
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    uint32_t rc = 1;
    // The board connects its stream when plugged; a write before that fails.
    ASSERT_TRUE(eventually([&] {
        rc = f.startWrite(&w, "*IDN?\r\n", 7);
        if (rc == kvplat::winerr::kIoPending)
            rc = f.result(&w, &n, true);
        return rc == 0;
    }));
    ASSERT_EQ(f.result(&r, &n, true), 0u);
    EXPECT_EQ(std::string(buf, n), "KV Research,HXC510,77,2.01\r\n");
}

TEST_F(Portdrvd, TheSimulatedCyclerAnswersOverUsbThroughALoopbackBridge)
{
    // The simulator listens on TCP port 0 and writes "tcp=<port>" and a newline to `ready`.
    const std::string ready = file("hxcsim.ready");
    others.push_back(kvplat::spawnProcess(
        KV_HXCSIM_PATH, {"hxcsim", "--idn", "KV Research,HXC-510,4711,1.2", "--tcp", "0", "--ready", ready}));
    const std::string info = kvtest::waitForFile(ready);
    size_t at = info.find("tcp=");
    ASSERT_NE(at, std::string::npos) << info;
    // Takes the characters between "tcp=" and the following newline.
    const std::string port = info.substr(at + 4, info.find('\n', at) - at - 4);
    boards("board cycler\nbridge cycler tcp " + port + "\n");
    start();
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kPortdrvdTessel, 0, kPortdrvdRW, 0), 0u);
    uint32_t n = 0;
    ASSERT_TRUE(eventually([&] {
        kvplat::DeviceTransfer w;
        uint32_t rc = f.startWrite(&w, "*IDN?\r\n", 7);
        if (rc == kvplat::winerr::kIoPending)
            rc = f.result(&w, &n, true);
        return rc == 0;
    }));
    std::string got;
    // Reads until a CR LF arrives or 256 bytes have gathered. A read that completes at once
    // reports its count in `r.transferred`.
    while (got.find("\r\n") == std::string::npos && got.size() < 256) {
        kvplat::DeviceTransfer r;
        char buf[64];
        uint32_t rc = f.startRead(&r, buf, sizeof buf);
        if (rc == kvplat::winerr::kIoPending)
            rc = f.result(&r, &n, true);
        else
            n = r.transferred;
        ASSERT_EQ(rc, 0u);
        got.append(buf, n);
    }
    EXPECT_EQ(got, "KV Research,HXC-510,4711,1.2\r\n");
}

}  // namespace

namespace {

// Runs portdrvd with the arguments to its end; its exit status, standard
// output and error (read from files, so nothing blocks on a full pipe).
int runCaptured(const std::vector<std::string>& args, std::string* out, std::string* err, int limitMs = 30000)
{
    // The files sit in the parent of the registry folder, outside the device folder that
    // `expectGone` inspects.
    const std::string o = kvplat::deviceRegistryDir() + "/../run.out", e = kvplat::deviceRegistryDir() + "/../run.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{"portdrvd"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, KV_PORTDRVD_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = -1;
    if (!kvplat::waitProcess(pid, limitMs, &status)) {
        kvplat::killProcess(pid, SIGKILL);
        kvplat::waitProcess(pid, 30000, &status);
        return -1;
    }
    *out = kvtest::readFile(o);
    *err = kvtest::readFile(e);
    return status;
}

}  // namespace

TEST_F(Portdrvd, UdevRulesFromTheConfiguredIds)
{
    // The program folder (and its portdrv.conf) in the test's folder.
    setenv("KV_APP_DIR", dir().c_str(), 1);
    kvtest::writeFile(kvplat::appDir() + "/portdrv.conf", "# Tessel\n04D8:f00a\nnot a pair\n");
    std::string out, err;
    int status = runCaptured({"--udev-rules"}, &out, &err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out,
              "# Tessel boards for portdrvd, written by \"portdrvd --udev-rules\" from portdrv.conf.\n"
              "# The logged-in user gets access to the configured boards (uaccess); the node\n"
              "# stays closed to every other user.\n"
              "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04d8\", "
              "ATTR{idProduct}==\"f00a\", MODE=\"0660\", TAG+=\"uaccess\"\n");
    EXPECT_EQ(err, "portdrvd: " + kvplat::appDir() + "/portdrv.conf: line 3: not a vendor:product pair: not a pair\n");
}

TEST_F(Portdrvd, UsbBusWithoutBoardsStartsSaysSoOnceAndEndsOnSigterm)
{
    // Whether or not this machine has a USB stack, no board is configured:
    // the host runs without boards.
    setenv("KV_APP_DIR", dir().c_str(), 1);
    pid_t pid = -1;
    const std::string e = kvplat::deviceRegistryDir() + "/../usb.err";
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Only standard error is redirected; it must end up holding exactly one line.
        posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{"portdrvd", "--bus", "usb"};
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, KV_PORTDRVD_PATH, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // Recorded so that `stop()` and TearDown handle the process.
    daemon = pid;
    std::string answer;
    ASSERT_TRUE(eventually([&] { return portdrv::controlRequest(control(), "list", &answer); }));
    EXPECT_EQ(present(), 0);
    int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string err = kvtest::readFile(e);
    // `rfind` at position 0 tests whether the text starts with this prefix.
    const bool noStack = err.rfind("portdrvd: no USB stack (", 0) == 0;
    const bool noIds = err == "portdrvd: no board IDs in " + kvplat::appDir() + "/portdrv.conf: no boards\n";
    EXPECT_TRUE(noStack || noIds) << err;
    // The daemon reports its lack of boards once, in exactly one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    expectGone();
}
