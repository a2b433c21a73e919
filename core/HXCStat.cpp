/*
 * Moves cycler status records between their ten in-memory fields and the nine (version 2) or eight
 * (version 1) little-endian 32-bit words of the status stream. diskFields fixes the order of the
 * words once, and read, fromWords and toWords all walk that order. The stream functions add the
 * 19-byte magic and treat a trailing incomplete record as absent.
 */
#include "core/HXCStat.h"

#include <cstring>
#include <limits>

const char kStatusMagicV2[] = "LM2_STATUS_FILE_002";
const char kStatusMagicV1[] = "LM2_STATUS_FILE_001";

namespace {

// Field pointers of a record in disk order.
template <typename Rec>
void diskFields(Rec& r, void* (&out)[HXCStat::kWordsV2]) {
    // The in-memory order differs from the disk order, and spare has no word; version 1 stops just
    // before cycles.
    out[0] = (void*)&r.programTime;
    out[1] = (void*)&r.stepnummach;
    out[2] = (void*)&r.stepTime;
    out[3] = (void*)&r.protocolStep;
    out[4] = (void*)&r.cycleNumber;
    out[5] = (void*)&r.blockTemp;
    out[6] = (void*)&r.sampleTemp;
    out[7] = (void*)&r.lidTemp;
    out[8] = (void*)&r.cycles;
}

uint32_t fromLE(const unsigned char* b) {
    // The value is assembled byte by byte, so the data is little-endian whatever the host's byte
    // order.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void toLE(unsigned char* b, uint32_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

}  // namespace

bool HXCStat::read(std::FILE* file, bool version2) {
    *this = HXCStat();
    if (!file) return false;
    void* fields[kWordsV2];
    diskFields(*this, fields);
    const int n = version2 ? kWordsV2 : kWordsV1;
    for (int i = 0; i < n; ++i) {
        unsigned char b[4];
        if (std::fread(b, 1, 4, file) != 4) return false;
        const uint32_t v = fromLE(b);
        // memcpy moves the raw bit pattern, so a float field receives the stored float's bits, not
        // a converted integer.
        std::memcpy(fields[i], &v, 4);
    }
    return true;
}

bool HXCStat::write(std::FILE* file, bool version2) const {
    if (!file) return false;
    uint32_t words[kWordsV2];
    toWords(words, version2);
    const int n = version2 ? kWordsV2 : kWordsV1;
    for (int i = 0; i < n; ++i) {
        unsigned char b[4];
        toLE(b, words[i]);
        if (std::fwrite(b, 1, 4, file) != 4) return false;
    }
    return true;
}

void HXCStat::fromWords(const uint32_t* words, bool version2) {
    *this = HXCStat();
    if (!words) return;
    void* fields[kWordsV2];
    diskFields(*this, fields);
    const int n = version2 ? kWordsV2 : kWordsV1;
    for (int i = 0; i < n; ++i) std::memcpy(fields[i], &words[i], 4);
}

void HXCStat::toWords(uint32_t* words, bool version2) const {
    if (!words) return;
    // diskFields needs a modifiable record, so a copy stands in for the const one.
    HXCStat copy = *this;
    void* fields[kWordsV2];
    diskFields(copy, fields);
    const int n = version2 ? kWordsV2 : kWordsV1;
    for (int i = 0; i < n; ++i) std::memcpy(&words[i], fields[i], 4);
}

void HXCStat::interpolate(const HXCStat& a, const HXCStat& b, float t) {
    // Example: a at 10 s with block 50 and b at 20 s with block 70, at t 15, give slope 2,
    // intercept 30 and block 60. Step and cycle numbers stay those of a.
    if (t < a.programTime || t > b.programTime) return;
    *this = a;
    // This return also covers a and b at the same time, so lineThroughPoints never receives equal
    // times from here.
    if (t == a.programTime) return;
    programTime = t;
    float slope, intercept;
    lineThroughPoints(a.programTime, a.blockTemp, b.programTime, b.blockTemp, slope, intercept);
    blockTemp = slope * t + intercept;
    lineThroughPoints(a.programTime, a.sampleTemp, b.programTime, b.sampleTemp, slope, intercept);
    sampleTemp = slope * t + intercept;
    lineThroughPoints(a.programTime, a.lidTemp, b.programTime, b.lidTemp, slope, intercept);
    lidTemp = slope * t + intercept;
}

void lineThroughPoints(float x0, float y0, float x1, float y1, float& slope, float& intercept) {
    if (x0 == x1) {
        slope = std::numeric_limits<float>::max();
        intercept = x0;
        return;
    }
    slope = (y1 - y0) / (x1 - x0);
    intercept = y0 - slope * x0;
}

bool readNewestStatus(const char* path, HXCStat& out) {
    out = HXCStat();
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        const long size = HXCStat::diskSize(true);
        if (length >= long(kStatusMagicSize) + size) {
            // Example: 137 bytes are 19 of magic, three records of 36 and 10 bytes of a fourth
            // record; partial is 10, and the read starts at 91, the third record.
            const long partial = (length - long(kStatusMagicSize)) % size;
            if (std::fseek(f, length - partial - size, SEEK_SET) == 0) ok = out.read(f, true);
        }
    }
    std::fclose(f);
    // A short read may have set some fields, so the record is zeroed again.
    if (!ok) out = HXCStat();
    return ok;
}

bool appendStatusRecord(const char* path, const HXCStat& record) {
    std::FILE* f = path ? std::fopen(path, "ab") : nullptr;
    if (!f) return false;
    bool ok = true;
    if (std::fseek(f, 0, SEEK_END) != 0) ok = false;
    // After seeking to the end, the position is the file length, so 0 means the magic has not been
    // written yet.
    if (ok && std::ftell(f) == 0) ok = std::fwrite(kStatusMagicV2, 1, kStatusMagicSize, f) == kStatusMagicSize;
    if (ok) ok = record.write(f, true);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

std::string statusStreamBytes(const std::vector<HXCStat>& records) {
    std::string out(kStatusMagicV2, kStatusMagicSize);
    for (const HXCStat& r : records) {
        uint32_t words[HXCStat::kWordsV2];
        r.toWords(words, true);
        for (uint32_t w : words) {
            unsigned char b[4];
            toLE(b, w);
            out.append(reinterpret_cast<const char*>(b), 4);
        }
    }
    return out;
}

bool parseStatusStream(const void* bytes, size_t length, std::vector<HXCStat>& out) {
    out.clear();
    if (!bytes || length < kStatusMagicSize) return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    bool version2;
    if (std::memcmp(p, kStatusMagicV2, kStatusMagicSize) == 0) version2 = true;
    else if (std::memcmp(p, kStatusMagicV1, kStatusMagicSize) == 0) version2 = false;
    else return false;
    const size_t size = size_t(HXCStat::diskSize(version2));
    const int n = version2 ? HXCStat::kWordsV2 : HXCStat::kWordsV1;
    // The loop stops before a record that does not fit: 19 + 2 x 32 + 5 bytes of version 1 give
    // two records.
    for (size_t at = kStatusMagicSize; at + size <= length; at += size) {
        uint32_t words[HXCStat::kWordsV2] = {};
        // Version 1 leaves the ninth word 0, so cycles comes out as 0.
        for (int i = 0; i < n; ++i) words[i] = fromLE(p + at + 4 * size_t(i));
        HXCStat r;
        r.fromWords(words, version2);
        out.push_back(r);
    }
    return true;
}
