// Fuzzes the container reader, the plate-read entry reader and the status
// stream parser with arbitrary file contents, then changes the container
// and checks that it still opens with every entry it should hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/HXCStat.h"
#include "testkit/FuzzFiles.h"

namespace {

void readEverything(CzvkFile& f) {
    for (int32_t i = 0; i < f.entryCount(); ++i) {
        DaziEntry e;
        if (!f.entryAt(i, e)) std::abort();
        char name[300];
        int32_t len = sizeof name;
        f.entryNameAt(i, name, len);
        const std::string key = e.key();
        const int32_t size = f.entrySize(key.c_str());
        if (size >= 0 && size <= (1 << 20)) {
            std::vector<char> buf(size_t(size) + 1);
            f.readEntry(key.c_str(), buf.data(), size);
        }
        LumMonConfig::CPR read;
        read.readData(f, key.c_str());
        int32_t ints[4];
        f.ReadInts(key.c_str(), ints, 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("container") + ".dat";

    // Plate-read entries and status streams straight from the bytes.
    for (int32_t wells : {0, 1, 2, 96}) {
        LumMonConfig::CPR read;
        read.resize(wells, 2);
        read.fromBuffer(data, size > 0x7fffffff ? 0x7fffffff : int32_t(size));
    }
    std::vector<HXCStat> records;
    parseStatusStream(data, size, records);

    kvfuzz::writeBytes(path, data, size);
    {
        CzvkFile f;
        if (f.open(path.c_str(), 33)) readEverything(f);
        f.close();
    }
    // Change it: the container must stay whole.
    CzvkFile f;
    if (f.open(path.c_str(), 34)) {
        std::vector<std::string> keep;
        for (int32_t i = 0; i < f.entryCount(); ++i) {
            DaziEntry e;
            f.entryAt(i, e);
            keep.push_back(e.key());
        }
        const bool wrote = f.writeEntry("fuzz:new", "0123456789", 10, false);
        bool erased = false;
        if (!keep.empty() && keep.front() != "fuzz:new") erased = f.eraseEntry(keep.front().c_str());
        const bool closed = f.close();
        if (wrote && closed) {
            CzvkFile g;
            if (!g.open(path.c_str(), 33)) std::abort();
            char buf[10];
            if (!g.readEntry("fuzz:new", buf, 10) || std::string(buf, 10) != "0123456789") std::abort();
            for (size_t i = erased ? 1 : 0; i < keep.size(); ++i)
                if (keep[i] != "fuzz:new" && g.entryIndex(keep[i].c_str()) < 0) std::abort();
            readEverything(g);
            g.close();
        }
    }
    std::remove(path.c_str());
    return 0;
}
