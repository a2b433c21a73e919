// Fuzz target for the files fieldcheck writes from what the card measured:
// "gain.idx" (replacing an existing one of any content, kept as "gain.bak"),
// "index.txt" and "curr_tbl.txt". The bytes give the measured sense voltages
// (within the card's +-10 V), the table currents, the voltages read back
// per index, the old gain.idx and the new line. Whatever they are, the
// files keep their shape: 259 lines in the current table, 127 in the index
// file, and a gain save either saves or says why not.
#include "tools/fieldcheck/basic/CurrentTable.h"
#include "tools/fieldcheck/diag/core/GainFile.h"
#include "tools/fieldcheck/diag/core/PmtIndex.h"
#include "testkit/FuzzFiles.h"

#include "platform/Path.h"
#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Consumes the bytes two at a time.
struct Reader {
    const uint8_t* p;
    size_t n;
    int16_t next() {
        if (n < 2) return 0;
        int16_t v;
        std::memcpy(&v, p, 2);
        p += 2;
        n -= 2;
        return v;
    }
    // A card reading: -10 V to +10 V.
    float volts() { return float(next()) / 3276.8f; }
};

size_t lineCount(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static kvui::FakeSeams fake;  // every question gets its default button (OK)
    kvui::installSeams(fake.set());
    setenv("KV_DRIVE_C", kvfuzz::makeScratchFolder("fieldcheck").c_str(), 1);
    setenv("SystemDrive", "C:", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fieldcheck;
    Reader in{data, size};

    // The current table.
    std::array<float, kCurrentTableSize> voltage{}, current{};
    for (int i = 0; i < kCurrentTableSize; ++i) {
        voltage[size_t(i)] = in.volts();
        current[size_t(i)] = std::abs(in.volts()) * 10.0f;  // 0 to 100 mA
    }
    int16_t start = in.next();
    const std::array<double, 3> fit = LinearFit(voltage, current, start);
    if (lineCount(CurrentTableText(voltage, current, fit)) != 259) std::abort();
    const int16_t code = FindVoltageIndex(in.volts(), voltage);
    if (code < 0 || code >= kCurrentTableSize) std::abort();
    float wanted = in.volts() * 10.0f;
    (void)CurrentToDacCode(wanted, 100.0f, (size & 1) != 0, current);

    // The index file: each index reads back some voltage.
    const std::string index = indexFileText([&](int, float& volts) { volts = in.volts(); },
                                            [](double v) { return FixedText(v, 6); });
    if (lineCount(index) != 127) std::abort();
    (void)SetIndexFromSlider(std::abs(in.volts()) / 5.0f);

    // gain.idx over an old one holding the bytes.
    const std::string folder = kvplat::resolvePath(gainFolder());
    std::filesystem::create_directories(folder);
    kvfuzz::writeBytes(folder + "/gain.idx", data, size);
    const std::string line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
    const GainSaveResult saved = saveGainFile(line);
    if (!saved.cancelled && !saved.saved && saved.status.empty()) std::abort();
    return 0;
}
