// Fuzz target for dspflash's readers: the firmware image (".A00", ASCII-Hex
// sections) as the check before an update scans it and as the flasher hands
// out its sections block by block, and the settings files read at start-up
// ("ruzuvira.cfg" and the supported-instruments list). Whatever the bytes,
// no block is larger than asked for, every section comes to an end, and
// nothing crashes.
#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/app/Detection.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/FlashImage.h"
#include "testkit/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dspflash;
    static const std::string path = kvfuzz::scratchPath("image.A00");
    kvfuzz::writeBytes(path, data, size);
    NullUi ui;

    ImageSummary summary;
    if (ScanFlashImage(path, summary, ui) == ImageOk) {
        if (summary.blockCount != blockCountFor(summary.dataByteCount)) std::abort();
        // The flasher's walk: every section in file order, in blocks of at
        // most 56 bytes (the buffer is exactly that large).
        FlashImageReader reader;
        const uint32_t maximum = 56;
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[maximum]);
        uint64_t total = 0;
        for (const std::string& section : summary.sectionList) {
            bool end = false;
            for (int block = 0; !end; ++block) {
                uint32_t count = 0;
                const int result = reader.read(path, section, count, maximum, buffer.get(), end, ui);
                if (count > maximum) std::abort();
                total += count;
                if (result != ImageOk) break;
                if (block > int(size) + 2) std::abort();  // a section that never ends
            }
        }
        if (total > summary.dataByteCount) std::abort();
        reader.reset();
    }

    RuzuviraSettings settings = parseRuzuvira(std::string(reinterpret_cast<const char*>(data), size));
    if (formatRuzuvira(settings).size() != 12) std::abort();
    if (readRuzuvira(path, settings)) (void)formatRuzuvira(settings);
    const auto rows = readSupportedInstruments(path);
    (void)rows;
    std::remove(path.c_str());
    return 0;
}
