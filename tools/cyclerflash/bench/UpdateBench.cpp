// A whole update of 10 record pages of 1000 records each to four simulated
// boards over linkcore, with every wait of the updater on a fake clock.
// Reports records per second (records sent to all boards, counted once per
// board) and the total time of the update.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "sim/cycler/SimFlashBoards.h"
#include "testkit/BenchFolder.h"
#include "tools/cyclerflash/core/CyclerFlash.h"
#include "ui/FakeSeams.h"

namespace {

// Records the exit code rather than ending the process, so the benchmark keeps running after the
// update finishes.
struct NullHost : kvcf::FlashHost {
    int ended = -1;
    void endProgram(int code) override { ended = code; }
};

void BM_UpdateFourBoards(benchmark::State& state) {
    const kvbench::TempFolder made("cyclerflash-bench");
    if (!made.ok()) {
        state.SkipWithError("temporary folder");
        return;
    }
    const std::string root = made.path();
    // Every folder the update and the simulated boards touch is placed under the temporary folder,
    // and the namespace carries the process id so separate runs do not share one.
    setenv("KV_APP_DIR", root.c_str(), 1);
    setenv("KV_DEVICE_REGISTRY", (root + "/.devices").c_str(), 1);
    setenv("KV_REGISTRY_DIR", (root + "/.registry").c_str(), 1);
    setenv("KV_SIM_ROOT", (root + "/.sim").c_str(), 1);
    setenv("KV_DRIVE_ROOT", (root + "/.drives").c_str(), 1);
    setenv("KV_NAMESPACE", ("bench" + std::to_string(getpid())).c_str(), 1);
    // The benchmark is skipped if linkcore cannot be linked into the temporary app folder.
    if (::symlink(KV_LINKCORE_PATH, (root + "/liblinkcore.so").c_str()) != 0) {
        state.SkipWithError("linkcore");
        return;
    }
    const std::string folder = kvplat::mapWindowsPath(kvcf::kFirmwareFolder);
    std::filesystem::create_directories(folder);
    std::string page;
    // Each page is the same record written 1000 times; it is saved for the 10 table pages that
    // have a file name suffix (INIT has none).
    for (int i = 0; i < 1000; ++i) page += "S1130000285F245F2212226A000424290008237C2A\r\n";
    for (const kvcf::PageEntry& p : kvcf::kPageTable)
        if (p.suffix) kvplat::saveFile(folder + "/BVN" + p.suffix, page);

    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    double records = 0;
    for (auto _ : state) {
        // Fresh boards are made each iteration, so every run starts from their first *IDN? reply.
        kvsim::SimFlashBoards boards;
        for (int i = 0; i < 4; ++i) {
            kvsim::SimFlashBoardOptions o;
            o.identification = "KV Research,HXC-BVN-510,K100" + std::to_string(i) + ",3.3F";
            boards.add(root + "/tessel" + std::to_string(i), o);
        }
        NullHost host;
        kvcf::CyclerFlash cf(host);
        cf.formLoad();
        cf.cmdFilePathClick();
        // The final RESET is built from the serial in the board's identification: K1003 splits
        // into letter K and digits 1003, giving "RESET K,1003", so this reply shows the update ran
        // to its end.
        if (boards.board(3).resetWith() != "K,1003") state.SkipWithError("the update did not finish");
        // 10 pages × 1000 records × 4 boards, counted once per board.
        records += 10.0 * 1000 * 4;
        cf.unload();
    }
    // kIsRate divides the record total by the elapsed time to give records per second.
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateFourBoards)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
