// dspflash against SIM-2 in this process: packets per second of a whole
// flash run at packet delay 0 (the program's own 1 ms pause after each
// block included), and the CPU the process spends while the updater waits
// on a board that does not answer (the waiting loop, the listener and the
// simulated board together).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/AtomicSave.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/BenchFolder.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/FlashPacket.h"
#include "tools/dspflash/core/FlashProgrammer.h"
#include "tools/dspflash/core/UsbLink.h"

namespace {

// The program's folder, removed when it ends.
std::string benchRoot() {
    // Cached after the first success; the first call creates a folder removed when the program
    // ends and points every registry, device and simulator path into it, with a namespace carrying
    // the process id so separate runs stay apart.
    static std::string root;
    if (!root.empty()) return root;
    static const kvbench::TempFolder folder("dspflash-bench");
    // Returns empty when the folder could not be made, which makes each benchmark skip.
    if (!folder.ok()) return std::string();
    root = folder.path();
    setenv("KV_APP_DIR", root.c_str(), 1);
    setenv("KV_DEVICE_REGISTRY", (root + "/.devices").c_str(), 1);
    setenv("KV_REGISTRY_DIR", (root + "/.registry").c_str(), 1);
    setenv("KV_SIM_ROOT", (root + "/.sim").c_str(), 1);
    setenv("KV_NAMESPACE", ("dspbench" + std::to_string(getpid())).c_str(), 1);
    return root;
}

// User plus system CPU time of the whole process, so the listener and the simulated board's work
// count too; seconds and microseconds are summed separately and then joined.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Board {
    kvsim::ScanBoard board{0x4400};
    kvsim::FlashTarget target;
    std::unique_ptr<kvsim::ScanBoardServer> server;
    // The flash target is installed before the server starts; the result is true only when
    // startUsb returns 0.
    bool start(const std::string& path) {
        target.install(board);
        server = std::make_unique<kvsim::ScanBoardServer>(board);
        return server->startUsb(path) == 0;
    }
};

// An image of one section of `bytes` bytes, 16 to a line.
std::string image(int bytes) {
    // A start line, a section header, the data bytes as hex and an end line; for 3 bytes the data
    // line is "00 01 02" and a newline, and values wrap after FF through i & 0xFF.
    std::string text = "\x02\n$A100,\n";
    char tok[8];
    for (int i = 0; i < bytes; ++i) {
        // A token is at most two hex digits and a separator, so the 8-byte buffer always has room.
        std::snprintf(tok, sizeof tok, "%02X%s", i & 0xFF, (i % 16 == 15 || i + 1 == bytes) ? "\n" : " ");
        text += tok;
    }
    return text + "\x03\n";
}

void BM_PacketsPerSecondAtDelay0(benchmark::State& state) {
    const std::string root = benchRoot();
    Board b;
    if (root.empty() || !b.start(root + "/board-rate")) {
        state.SkipWithError("board");
        return;
    }
    // With the registered argument of 500 blocks, the image holds 500 * 56 = 28000 bytes.
    const int blocks = static_cast<int>(state.range(0));
    std::string path = root;
    path += "/C_13_00A.A00";
    kvplat::saveFile(path, image(blocks * 56));
    dspflash::NullUi ui;
    dspflash::FlashSettings settings;
    settings.imageFile = path;
    settings.packetDelay = std::string(1, '0');
    settings.registryKey = "SOFTWARE\\Bench\\dspflash";
    double packets = 0, seconds = 0;
    for (auto _ : state) {
        dspflash::UsbLink link(ui);
        dspflash::FlashProgrammer p(link, ui);
        // Packets are counted as the growth of the target's three counters, plus one for the "ec"
        // the counters do not include.
        const int before = b.target.puCount() + b.target.iuCount() + b.target.cuCount();
        const auto t0 = std::chrono::steady_clock::now();
        if (!p.ProgramFlash(settings).empty()) {
            state.SkipWithError("flash run failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        packets += b.target.puCount() + b.target.iuCount() + b.target.cuCount() - before + 1;  // and "ec"
    }
    // Total packets over the total time spent flashing across all iterations.
    state.counters["packets_per_s"] = packets / seconds;
}
BENCHMARK(BM_PacketsPerSecondAtDelay0)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpuWhileWaitingOnASilentBoard(benchmark::State& state) {
    const std::string root = benchRoot();
    Board b;
    if (root.empty() || !b.start(root + "/board-silent")) {
        state.SkipWithError("board");
        return;
    }
    // The board ignores "ec", so every wait below runs until its timeout.
    b.board.applyControlText("silent ec*\n");
    dspflash::NullUi ui;
    dspflash::UsbLink link(ui);
    if (!link.openFromConnectionString("KV,HARWICK_BM_USB,0")) {
        state.SkipWithError("open");
        return;
    }
    link.startListener();
    dspflash::FlashPacket packet;
    packet.fill("ec", 0, 0);
    const auto bytes = packet.bytes();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // The write happens before the CPU and clock readings, so only the waiting is measured.
        link.writePacket(bytes.data(), dspflash::FlashPacket::kSize);
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool got = link.waitReply(std::chrono::milliseconds(2000));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        if (got) state.SkipWithError("the silent board answered");
    }
    link.stopListener();
    link.close();
    // Example: 0.04 s of CPU over 4 s of waiting gives 1 percent of one core.
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_CpuWhileWaitingOnASilentBoard)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
