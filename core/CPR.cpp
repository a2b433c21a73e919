/*
 * Serializes a plate read to and from a binary container entry and moves it through CzvkFile. The
 * current format starts with version byte 2 and fills 25 header bytes: little-endian colours,
 * wells, step, cycle, tag word and float time. One little-endian float per cell follows, colour by
 * colour. Older entries have a 17-byte header and 32-byte records whose value is sum divided by
 * count, and their geometry comes from the current matrix. readData and writeData work inside an
 * open container, while readFile and writeFile open and close one.
 */
#include "core/CPR.h"

#include <cstring>
#include <limits>

#include "communication/utilities/Logger.h"
#include "core/ContainerSave.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"

namespace LumMonConfig {

namespace {

// The bytes are assembled by shifts, so the result does not depend on the host's byte order.
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
int32_t be32(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}
float leFloat(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(le32(p));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
double leDouble(const uint8_t* p) {
    uint64_t u = 0;
    // Byte 7 is the most significant, so the loop builds the 64-bit pattern from the last byte
    // down.
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void putLEFloat(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putLE32(p, u);
}

}  // namespace

CPR::CPR() { resize(96, 2); }

CPR::CPR(int32_t wells, const std::vector<float>& perColour) {
    resize(wells, static_cast<int32_t>(perColour.size()));
    setValues(perColour);
}

CPR::~CPR() = default;

void CPR::resize(int32_t wells, int32_t colours) {
    // Negative sizes clamp to 0 and give an empty matrix; resize(96, 2) holds 192 zeros.
    wells_ = wells > 0 ? wells : 0;
    colours_ = colours > 0 ? colours : 0;
    values_.assign(size_t(wells_) * size_t(colours_), 0.0f);
}

void CPR::clear() {
    std::fill(values_.begin(), values_.end(), 0.0f);
    step_ = cycle_ = reserved_ = 0;
    time_ = 0.0f;
}

int CPR::clearTags() {
    step_ = cycle_ = reserved_ = 0;
    time_ = -1.0f;
    return 0;
}

void CPR::setValues(const std::vector<float>& perColour) {
    // A list that does not hold exactly one value per colour is ignored, time included.
    if (perColour.size() != size_t(colours_)) return;
    time_ = -1.0f;
    for (int32_t c = 0; c < colours_; ++c)
        for (int32_t w = 0; w < wells_; ++w) setValue(c, w, perColour[size_t(c)]);
}

void CPR::setMatrix(const std::vector<float>& values) {
    if (values.size() != values_.size()) return;
    time_ = -1.0f;
    values_ = values;
}

int CPR::toBuffer(std::vector<uint8_t>& out) const {
    // A 2 x 96 read takes 25 + 4 * 192 = 793 bytes.
    out.assign(size_t(kHeaderSize) + 4 * values_.size(), 0);
    out[0] = 2;
    putLE32(&out[1], uint32_t(colours_));
    putLE32(&out[5], uint32_t(wells_));
    putLE32(&out[9], uint32_t(step_));
    putLE32(&out[13], uint32_t(cycle_));
    putLE32(&out[17], uint32_t(reserved_));
    putLEFloat(&out[21], time_);
    for (size_t i = 0; i < values_.size(); ++i) putLEFloat(&out[size_t(kHeaderSize) + 4 * i], values_[i]);
    return 0;
}

int CPR::fromBuffer(const uint8_t* bytes, int32_t length) {
    if (!bytes || length < 1) return kBadEntry;
    // Any first byte other than 2 goes to the old reader, which checks for version 1.
    if (bytes[0] != 2) return fromOldBuffer(bytes, length);
    if (length < kHeaderSize) return kBadEntry;
    const int32_t colours = le32(bytes + 1), wells = le32(bytes + 5);
    if (colours < 0 || wells < 0 || colours > kMaxColours || wells > kMaxWells) return kBadEntry;
    // The entry must hold every value its header announces.
    const uint64_t count = uint64_t(colours) * uint64_t(wells);
    // The division keeps the product from overflowing against a length near INT32_MAX; for 2 x 96
    // the length must be at least 793. Bytes after the last value are ignored, and a rejection up
    // to here leaves the read untouched.
    if (count > uint64_t(length - kHeaderSize) / 4) return kBadEntry;
    resize(wells, colours);
    step_ = le32(bytes + 9);
    cycle_ = le32(bytes + 13);
    reserved_ = le32(bytes + 17);
    time_ = leFloat(bytes + 21);
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = leFloat(bytes + kHeaderSize + 4 * i);
    return 0;
}

int CPR::fromOldBuffer(const uint8_t* bytes, int32_t length) {
    // At least one byte must follow the 17-byte header; records counts only complete 32-byte
    // records.
    if (length - kOldHeaderSize < 1) return kBadEntry;
    const int64_t records = (int64_t(length) - kOldHeaderSize) / kOldRecordSize;
    const int64_t cells = int64_t(colours_) * wells_;
    if (records < cells) return kBadEntry;  // fewer records than the matrix: never read past the end
    // More records than cells grow the matrix: the extra records are first taken as whole further
    // colours, otherwise as whole further wells. Example: a 2 x 96 matrix with 288 records has 96
    // extra, so it becomes 3 x 96.
    if (records > cells) {
        const int64_t extra = (int64_t(length) - kOldHeaderSize - kOldRecordSize * cells) / kOldRecordSize;
        int64_t colours = colours_, wells = wells_;
        if (wells > 0 && extra % wells == 0) colours += extra / wells;
        else if (colours > 0 && extra % colours == 0) wells += extra / colours;
        else return kBadEntry;
        if (colours > kMaxColours || wells > kMaxWells) return kBadEntry;
        resize(static_cast<int32_t>(wells), static_cast<int32_t>(colours));
    }
    step_ = be32(bytes + 1);
    cycle_ = be32(bytes + 5);
    reserved_ = be32(bytes + 9);
    time_ = leFloat(bytes + 13);
    for (size_t i = 0; i < values_.size(); ++i) {
        const uint8_t* rec = bytes + kOldHeaderSize + kOldRecordSize * i;
        const int32_t count = le32(rec);
        const double sum = leDouble(rec + 8);
        // A zero count gives what the division would: NaN or an infinity.
        values_[i] = static_cast<float>(count != 0 ? sum / count : sum * std::numeric_limits<double>::infinity());
    }
    // An unknown version byte still leaves the decoded values and tags in place and only changes
    // the answer to kBadVersion.
    return bytes[0] == 1 ? 0 : kBadVersion;
}

int CPR::writeData(CzvkFile& file, const char* name) const {
    const int32_t fileType = 3;
    // The Filetype stamp of 3 is written before the data entry. A failure on the stamp answers 1,
    // and any failure on the data answers 2.
    if (!file.WriteInts("Filetype", &fileType, 1, true)) {
        LogDiagF("CPR::writeData(.,\"%s\"):  failed write for version stamp.", name ? name : "");
        return 1;
    }
    std::vector<uint8_t> buffer;
    if (allocCheckpoint(KV_ALLOC_PLACE) != 0) {
        LogDiagF("CPR::writeData(.,\"%s\"):  failed write for data.", name ? name : "");
        return 2;
    }
    toBuffer(buffer);
    // writeEntry takes a 32-bit length, so a larger buffer is reported as a failed write.
    if (buffer.size() > size_t(std::numeric_limits<int32_t>::max()) ||
        !file.writeEntry(name, buffer.data(), static_cast<int32_t>(buffer.size()), true)) {
        LogDiagF("CPR::writeData(.,\"%s\"):  failed write for data.", name ? name : "");
        return 2;
    }
    return 0;
}

int CPR::writeFile(const char* fileName, const char* name) const {
    const char* fn = fileName ? fileName : "";
    const char* en = name ? name : "";
    CzvkFile file;
    // A new file, built beside the old one and put in its place only whole.
    ContainerSave save(fileName);
    if (!save.open(file, 18)) {
        LogDiagF("CPR::writeFile(%s, %s):  couldn't open the given file.", fn, en);
        return 1;
    }
    if (writeData(file, name) != 0) {
        LogDiagF("CPR::writeFile(%s, %s):  couldn't write the data.", fn, en);
        save.abort(file);
        return 2;
    }
    if (!save.commit(file)) {
        LogDiagF("CPR::writeFile(%s, %s):  couldn't close the file.", fn, en);
        return 3;
    }
    return 0;
}

int CPR::readData(CzvkFile& file, const char* name) {
    // Clearing first means every failure leaves zero values, zero tags and time 0 with the
    // previous geometry.
    clear();
    DaziEntry entry;
    if (!file.findEntry(name, entry)) return 1;
    const int32_t size = entry.size;
    if (size < 1) return 2;
    // An entry reaching beyond the end of the file cannot be read whole.
    if (entry.offset >= 0 && int64_t(entry.offset) + size > file.fileLength()) return 2;
    // With a negative offset, the size is bounded by the entry's nameFieldLength instead of the
    // file length.
    if (entry.offset < 0 && size > entry.nameFieldLength) return 2;
    std::vector<uint8_t> buffer;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) return 2;
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    if (!file.readEntry(name, buffer.data(), size)) return 2;
    // The answer of fromBuffer passes through unchanged: 0, kBadEntry or kBadVersion.
    return fromBuffer(buffer.data(), size);
}

int CPR::readFile(const char* fileName, const char* name) {
    const char* fn = fileName ? fileName : "";
    const char* en = name ? name : "";
    CzvkFile file;
    if (!file.open(fileName, 33)) {  // only read: read-only
        LogDiagF("CPR::readFile(%s, %s):  couldn't open the given file.", fn, en);
        clear();
        return 1;
    }
    int result = 0;
    if (readData(file, name) != 0) {
        LogDiagF("CPR::readFile(%s, %s):  readData failed after opening the file.", fn, en);
        clear();
        result = 2;
    }
    // The file is closed on every path after opening. A failed close answers 3 and clears the read
    // even when the read itself worked.
    if (!file.close()) {
        LogDiagF("CPR::readFile(%s, %s):  file close failed.", fn, en);
        clear();
        result = 3;
    }
    return result;
}

}  // namespace LumMonConfig
