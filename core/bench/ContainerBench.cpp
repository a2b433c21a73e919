// Container figures: a data-file-sized container written and opened again,
// and entries written with the directory written after every entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CPR.h"
#include "core/CzvkFile.h"

namespace {

std::string scratchFile(const char* tag) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kvbench-" + tag + "-" + std::to_string(getpid()) + ".dat";
}

// One plate read of 4 dyes x 384 wells as its version 2 entry bytes.
std::vector<uint8_t> readEntryBytes(int n) {
    LumMonConfig::CPR read;
    read.resize(384, 4);
    for (int c = 0; c < 4; ++c)
        for (int w = 0; w < 384; ++w) read.setValue(c, w, float(n * 1000 + c * 384 + w));
    read.setCycle(n);
    std::vector<uint8_t> bytes;
    read.toBuffer(bytes);
    return bytes;
}

constexpr int kCycleReads = 60;
constexpr int kMeltReads = 200;

// Writes 60 cycle reads and 200 melting reads (384 wells x 4 dyes each) as
// entries of a new container, closes it, opens it again and reads every
// entry back as a plate read.
void BM_DataFileWriteAndReopen(benchmark::State& state) {
    const std::string path = scratchFile("datafile");
    std::vector<std::vector<uint8_t>> reads;
    for (int i = 0; i < kCycleReads + kMeltReads; ++i) reads.push_back(readEntryBytes(i));
    int64_t bytes = 0;
    for (auto _ : state) {
        CzvkFile out;
        if (!out.open(path.c_str(), 18)) state.SkipWithError("open for writing failed");
        for (int i = 0; i < kCycleReads + kMeltReads; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, i < kCycleReads ? "read%d" : "melt%d", i + 1);
            out.writeEntry(name, reads[size_t(i)].data(), int32_t(reads[size_t(i)].size()), false);
        }
        if (!out.close()) state.SkipWithError("close failed");

        CzvkFile in;
        if (!in.open(path.c_str(), 1)) state.SkipWithError("reopen failed");
        LumMonConfig::CPR read;
        for (int i = 0; i < kCycleReads + kMeltReads; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, i < kCycleReads ? "read%d" : "melt%d", i + 1);
            if (read.readData(in, name) != 0) state.SkipWithError("read back failed");
        }
        benchmark::DoNotOptimize(read.value(3, 383));
        bytes += in.fileLength();
        in.close();
    }
    state.SetBytesProcessed(bytes);
    state.counters["entries"] = kCycleReads + kMeltReads;
    std::remove(path.c_str());
}
BENCHMARK(BM_DataFileWriteAndReopen)->Unit(benchmark::kMillisecond);

// The same reads written the way the read writer does it: "Filetype" and the
// entry, each with the directory written at once.
void BM_DataFileWriteReadsDirectoryEveryTime(benchmark::State& state) {
    const std::string path = scratchFile("datafile-now");
    LumMonConfig::CPR read;
    read.resize(384, 4);
    for (auto _ : state) {
        CzvkFile out;
        if (!out.open(path.c_str(), 18)) state.SkipWithError("open failed");
        for (int i = 0; i < kCycleReads + kMeltReads; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "read%d", i + 1);
            if (read.writeData(out, name) != 0) state.SkipWithError("write failed");
        }
        out.close();
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_DataFileWriteReadsDirectoryEveryTime)->Unit(benchmark::kMillisecond);

// 300 entries, each written with the directory written at once; the
// argument is the entry size in bytes.
void BM_Write300EntriesDirectoryEveryTime(benchmark::State& state) {
    const std::string path = scratchFile("now300");
    const std::vector<char> data(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        CzvkFile out;
        if (!out.open(path.c_str(), 18)) state.SkipWithError("open failed");
        for (int i = 0; i < 300; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry%d", i);
            if (!out.writeEntry(name, data.data(), int32_t(data.size()), true)) state.SkipWithError("write failed");
        }
        out.close();
    }
    state.counters["entries"] = 300;
    std::remove(path.c_str());
}
BENCHMARK(BM_Write300EntriesDirectoryEveryTime)->Arg(100)->Arg(6169)->Unit(benchmark::kMillisecond);

}  // namespace
