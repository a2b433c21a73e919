// portdrvd figures: 10,000 round trips of 64 bytes between this process and
// an echoing board that portdrvd serves (a write, then reads until the 64
// bytes are back; median and 99th percentile), and the processor time
// portdrvd uses while one handle is open with a 64-byte read waiting and
// nothing else happens (10 s, in per cent of one core).
//
// The benchmark starts portdrvd on the simulated bus with its roots in a
// temporary folder of its own and stops it with SIGTERM.
#include <benchmark/benchmark.h>

#include "platform/AtomicSave.h"
#include "platform/DeviceFile.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "sys/portdrv/host/PortdrvHost.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Interface class that openInterface looks up; instance 0 is the first device portdrvd lists under
// it, here the single echo board.
const char* const kTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
constexpr uint32_t kRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;

// Starts one portdrvd with all its roots under a fresh temporary folder and tears it down on
// destruction; if mkdtemp fails, root_ stays empty and pid_ stays -1, so nothing is spawned or
// removed and both benchmarks skip when their open fails.
class Daemon {
public:
    Daemon()
    {
        std::string tmpl = (fs::temp_directory_path() / "portdrvbench.XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        root_ = tmpl;
        for (const char* sub : {"registry", "devices", "sim/usbbus"})
            fs::create_directories(root_ + "/" + sub);
        // The variables are set in this process before the spawn, so the daemon starts with them;
        // the namespace is unique to this process id.
        setenv("KV_NAMESPACE", ("kvpdbench" + std::to_string(getpid())).c_str(), 1);
        setenv("KV_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
        setenv("KV_DEVICE_REGISTRY", (root_ + "/devices").c_str(), 1);
        setenv("KV_SIM_ROOT", (root_ + "/sim").c_str(), 1);
        // One echo board in the simulated bus's list, which portdrvd plugs when it starts.
        kvplat::saveFile(root_ + "/sim/usbbus/boards.txt", std::string("board echo\n"));
        pid_ = kvplat::spawnProcess(KV_PORTDRVD_PATH, {"portdrvd", "--bus", "sim"});
        const std::string control = root_ + "/devices/portdrvd.control";
        // Polls the control socket with "list" every 10 ms for at most 3000 tries (about 30 s); if
        // it never answers, construction still returns and the opens below fail.
        for (int i = 0; i < 3000 && !portdrv::controlRequest(control, "list", nullptr); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Daemon()
    {
        if (pid_ > 0) {
            // SIGTERM makes portdrvd remove its devices, socket and entries; it gets up to 30000
            // ms before the folder is deleted.
            kvplat::killProcess(pid_, SIGTERM);
            kvplat::waitProcess(pid_, 30000, nullptr);
        }
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }
    pid_t pid() const { return pid_; }

    // utime + stime of the daemon, in clock ticks.
    long long cpuTicks() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The process name in parentheses may itself contain spaces or ')', so fields are split
        // only after the last ')'; at + 2 skips the ')' and the space after it.
        size_t at = stat.rfind(')');
        if (at == std::string::npos)
            return -1;
        std::vector<std::string> f;
        std::string cur;
        for (char c : stat.substr(at + 2)) {
            if (c == ' ') {
                f.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        // Fields from the state on: utime is the 12th, stime the 13th.
        if (f.size() < 13)
            return -1;
        return std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
    }

private:
    std::string root_;
    pid_t pid_ = -1;
};

// Function-local static: portdrvd is started by whichever benchmark runs first, shared by both and
// stopped at program exit.
Daemon& daemon()
{
    static Daemon d;
    return d;
}

void BM_RoundTrip64(benchmark::State& state)
{
    daemon();
    kvplat::DeviceFile f;
    if (f.openInterface(kTessel, 0, kRW, 0) != 0) {
        state.SkipWithError("portdrvd's device did not open");
        return;
    }
    char data[64], back[64];
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<char>('A' + i % 26);
    std::vector<double> us;
    us.reserve(10000);
    for (auto _ : state) {
        auto t0 = Clock::now();
        kvplat::DeviceTransfer w;
        uint32_t n = 0;
        uint32_t rc = f.startWrite(&w, data, sizeof data);
        if (rc == kvplat::winerr::kIoPending)
            rc = f.result(&w, &n, true);
        uint32_t got = 0;
        // A read may return fewer than 64 bytes, so reads continue into the rest of back until all
        // 64 are in; n comes from result when the read pended, else from the transfer itself.
        while (rc == 0 && got < sizeof back) {
            kvplat::DeviceTransfer r;
            rc = f.startRead(&r, back + got, sizeof back - got);
            if (rc == kvplat::winerr::kIoPending)
                rc = f.result(&r, &n, true);
            else
                n = r.transferred;
            got += n;
        }
        if (rc != 0) {
            state.SkipWithError("a round trip failed");
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    // With 10,000 samples the median is us[5000] and the 99th percentile is us[min(9999, 9900)] =
    // us[9900]; the min keeps the index in range for small counts.
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_RoundTrip64)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_IdleOpenHandleCpu(benchmark::State& state)
{
    Daemon& d = daemon();
    kvplat::DeviceFile f;
    if (f.openInterface(kTessel, 0, kRW, 0) != 0) {
        state.SkipWithError("portdrvd's device did not open");
        return;
    }
    kvplat::DeviceTransfer r;
    char buf[64];
    // This read stays pending in portdrvd for the whole measurement, which is the idle state being
    // measured.
    f.startRead(&r, buf, sizeof buf);
    const double seconds = 10.0;
    double percent = 0;
    for (auto _ : state) {
        long long t0 = d.cpuTicks();
        auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        long long t1 = d.cpuTicks();
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        // Processor seconds per wall second: e.g. 50 ticks at 100 ticks per second over 10.0 s
        // gives 100 * 50 / 100 / 10 = 5 per cent.
        percent = 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    }
    state.counters["daemon_cpu_percent"] = percent;
    // Cancel, then wait for the read's result, so the driver no longer holds buf once the function
    // returns.
    f.cancel();
    uint32_t n = 0;
    f.result(&r, &n, true);
}
BENCHMARK(BM_IdleOpenHandleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
