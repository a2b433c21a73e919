// The terminal's CPU use while it waits: wiretalk connected through
// "KV, SERIALM_9600_8N1, 1" to a pseudo-terminal peer, measured from
// /proc over 10 s idle and over a script's //WAIT 2000. Reports the share of
// one core in percent (aims: under 2 % idle, under 5 % while waiting).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/BenchFolder.h"

namespace {

// User plus system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    // If the process has gone, the stream is empty and the rfind below fails, so 0 is returned.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces or parentheses, so the fields are read after
    // the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // close + 2 skips ") ", so the first token read is field 3 in /proc/[pid]/stat numbering;
    // utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    // Ticks are converted to seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void run(benchmark::State& state, const std::string& script, double seconds) {
    const kvbench::TempFolder folder("wiretalk-bench");
    if (!folder.ok()) {
        state.SkipWithError("temporary folder");
        return;
    }
    const std::string root = folder.path();
    // Every file wiretalk reads or writes, along with the simulator and registry state, stays in
    // the temporary folder.
    setenv("KV_APP_DIR", root.c_str(), 1);
    setenv("KV_SIM_ROOT", (root + "/.sim").c_str(), 1);
    setenv("KV_REGISTRY_DIR", (root + "/.registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_symlink(KV_LINKCORE_PATH, root + "/liblinkcore.so");
    kvplat::saveFile(root + "/KV Terminal Settings.ini", "KV, SERIALM_9600_8N1, 1\r\n");
    kvplat::saveFile(root + "/s.txt", script);
    kvsim::PtyPeer peer;
    peer.mapTo(1);
    peer.start();
    kvplat::SpawnOptions options;
    options.workDir = root;
    std::vector<std::string> argv = {KV_WIRETALK_PATH};
    // Without a script wiretalk starts with "Auto"; otherwise it runs s.txt.
    argv.push_back(script.empty() ? "Auto" : "s.txt");
    const pid_t pid = kvplat::spawnProcess(KV_WIRETALK_PATH, argv, options);
    // Connected once the greeting arrives; then let start-up settle.
    for (int i = 0; i < 1000 && peer.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double share = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // CPU seconds over wall seconds: 0.15 s of CPU in 10 s of wall time gives 1.5 %.
        share = (cpuSeconds(pid) - before) / wall * 100.0;
    }
    // With one iteration, the counter is that single measurement.
    state.counters["cpu_percent"] = share;
    kvplat::killProcess(pid, SIGKILL);
    int status = 0;
    kvplat::waitProcess(pid, -1, &status);
}

void BM_IdleTenSeconds(benchmark::State& state) { run(state, "", 10.0); }
// The 1.8 s window is shorter than one 2000 ms wait.
void BM_ScriptWait2000(benchmark::State& state) { run(state, "//WAIT 2000\r\n//WAIT 2000\r\n", 1.8); }

}  // namespace

// Each benchmark measures once and reports in seconds.
BENCHMARK(BM_IdleTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ScriptWait2000)->Iterations(1)->Unit(benchmark::kSecond);
