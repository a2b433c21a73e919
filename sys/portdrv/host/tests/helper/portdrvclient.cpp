// A client of portdrvd's devices in a process of its own, for the process
// tests and the benchmark. Modes (device = index of the Tessel interface
// class in the device registry):
//
//   portdrvclient cycles <device> <count> <outfile>
//       <count> times: open, start a 64-byte read, close with the read in
//       flight. Writes "ok <count>" or "fail <cycle> <error>".
//   portdrvclient hold-read <device> <readyfile>
//       opens, starts a 64-byte read, writes "0" (or the error) and waits
//       to be killed.
//   portdrvclient roundtrips <device> <count> <outfile>
//       <count> times: writes 64 bytes and reads until 64 came back (an
//       echoing board); writes "ok <median us> <p99 us>" or "fail ...".
#include "platform/DeviceFile.h"
#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
constexpr uint32_t kRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;

bool writeResult(const char* path, const std::string& text)
{
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
    return std::rename(tmp.c_str(), path) == 0;
}

int cycles(int device, int count, const char* out)
{
    for (int i = 0; i < count; ++i) {
        kvplat::DeviceFile f;
        uint32_t rc = f.openInterface(kTessel, device, kRW, 0);
        if (rc != 0)
            return writeResult(out, "fail " + std::to_string(i) + " " + std::to_string(rc)) ? 1 : 2;
        kvplat::DeviceTransfer t;
        char buf[64];
        rc = f.startRead(&t, buf, sizeof buf);
        if (rc != kvplat::winerr::kIoPending && rc != 0)
            return writeResult(out, "fail " + std::to_string(i) + " read " + std::to_string(rc)) ? 1 : 2;
        f.close();
    }
    return writeResult(out, "ok " + std::to_string(count)) ? 0 : 2;
}

int holdRead(int device, const char* ready)
{
    kvplat::DeviceFile f;
    uint32_t rc = f.openInterface(kTessel, device, kRW, 0);
    kvplat::DeviceTransfer t;
    char buf[64];
    if (rc == 0) {
        rc = f.startRead(&t, buf, sizeof buf);
        if (rc == kvplat::winerr::kIoPending)
            rc = 0;
    }
    writeResult(ready, std::to_string(rc));
    for (;;)
        pause();
}

int roundtrips(int device, int count, const char* out)
{
    kvplat::DeviceFile f;
    uint32_t rc = f.openInterface(kTessel, device, kRW, 0);
    if (rc != 0)
        return writeResult(out, "fail open " + std::to_string(rc)) ? 1 : 2;
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    char data[64], back[64];
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<char>('A' + i % 26);
    for (int i = 0; i < count; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        kvplat::DeviceTransfer w;
        uint32_t n = 0;
        rc = f.startWrite(&w, data, sizeof data);
        if (rc == kvplat::winerr::kIoPending)
            rc = f.result(&w, &n, true);
        if (rc != 0)
            return writeResult(out, "fail write " + std::to_string(rc)) ? 1 : 2;
        uint32_t got = 0;
        while (got < sizeof back) {
            kvplat::DeviceTransfer r;
            rc = f.startRead(&r, back + got, sizeof back - got);
            if (rc == kvplat::winerr::kIoPending)
                rc = f.result(&r, &n, true);
            else
                n = r.transferred;
            if (rc != 0)
                return writeResult(out, "fail read " + std::to_string(rc)) ? 1 : 2;
            got += n;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    double median = us[us.size() / 2];
    double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    char line[128];
    std::snprintf(line, sizeof line, "ok %.1f %.1f", median, p99);
    return writeResult(out, line) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cycles" && argc == 5)
        return cycles(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (mode == "hold-read" && argc == 4)
        return holdRead(std::atoi(argv[2]), argv[3]);
    if (mode == "roundtrips" && argc == 5)
        return roundtrips(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: portdrvclient cycles|hold-read|roundtrips ...\n");
    return 2;
}
