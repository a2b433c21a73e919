/*
 * Keeps one fit record per slot, dye and well, and maps protocol step positions to slots, so that
 * a stored fit can be put back into the CurveFit engine instead of being fitted again. setup, or
 * deserialize, must run before fitSeries: it builds the position-to-slot table and sizes the
 * records, and until then every fitSeries call returns false. fitSeries either copies a stored
 * record into the engine or runs autoFit and stores the result, then writes the engine's curve
 * back over the caller's series. serialize and deserialize turn the same table and records into a
 * little-endian byte stream and back.
 */
#include "analysis/CurveFitStore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// These checks pin the in-memory layout. pointCount is padded out to 8 and there is tail padding
// after baselineEnd, so the struct is 64 bytes. The stream writes each field on its own in 56
// bytes (4 + 6 × 8 + 4) and never copies the struct as a whole.
static_assert(offsetof(FitRecord, pointCount) == 0);
static_assert(offsetof(FitRecord, asymmetry) == 8);
static_assert(offsetof(FitRecord, baselineIntercept) == 48);
static_assert(offsetof(FitRecord, baselineEnd) == 56);
static_assert(sizeof(FitRecord) == 64);

namespace {

// The most dyes and wells a stored fit store may announce.
constexpr uint32_t kMaxStoredDyes = 256;
constexpr uint32_t kMaxStoredWells = 1536;

// Lowest byte first, whatever the host's byte order, so that streams read the same on any machine.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// memcpy takes the IEEE bit pattern without breaking aliasing rules; the bits are then written
// lowest byte first, like putU32.
void putF64(std::vector<uint8_t>& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

// Inverse of putU32; p must have 4 readable bytes.
uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double getF64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

}  // namespace

// With isSetUp_ false, serialize writes nothing until setup succeeds again.
void CurveFitStore::clear()
{
    slotOfStep_.clear();
    records_.create({0, 0, 0});
    isSetUp_ = false;
}

// Negative positions get no slot. An empty list, or one with only negative positions, leaves
// highest at -1 and the table empty. Example: positions {3, -1, 0} gives table [2, -1, -1, 0]. If
// a position repeats, the later index wins.
bool CurveFitStore::setup(const std::vector<int32_t>& positions, uint32_t dyes, uint32_t wells)
{
    int32_t highest = -1;
    for (int32_t p : positions) highest = std::max(highest, p);
    std::vector<int32_t> slots;
    try {
        // A huge position can make this allocation fail; that is reported as false, not thrown.
        slots.assign(size_t(highest + 1), -1);
    } catch (...) {
        return false;
    }
    for (size_t k = 0; k < positions.size(); ++k)
        if (positions[k] >= 0) slots[size_t(positions[k])] = int32_t(k);
    // The records are resized before the table is swapped in, so a failed resize leaves the
    // previous position table in place.
    if (!records_.resize(uint32_t(positions.size()), dyes, wells, true)) return false;
    slotOfStep_.swap(slots);
    isSetUp_ = true;
    return true;
}

// Uses the store's own engine, so concurrent calls must use the overload that takes an engine.
bool CurveFitStore::fitSeries(int32_t position, uint32_t well, uint32_t dye, uint32_t n, double* series, bool force)
{
    return fitSeries(engine_, position, well, dye, n, series, force);
}

bool CurveFitStore::fitSeries(CurveFit& engine, int32_t position, uint32_t well, uint32_t dye, uint32_t n,
                              double* series, bool force)
{
    // Every check here comes before the engine is touched, so a false return leaves series and the
    // engine unchanged.
    if (position < 0 || size_t(position) >= slotOfStep_.size() || !series || n == 0) return false;
    const int32_t slot = slotOfStep_[size_t(position)];
    if (slot < 0 || uint32_t(slot) >= records_.extent(0)) return false;
    if (dye >= records_.extent(1) || well >= records_.extent(2)) return false;

    // The point count is reset only when it differs.
    if (engine.getPointCount() != n && !engine.setPointCount(n)) return false;
    engine.clearCurves(false);
    // The engine reads from series, and getCurve later writes into the same buffer.
    engine.setSourceData(series);

    FitRecord& record = records_.at(uint32_t(slot), dye, well);
    // n is never 0 here, so a record whose pointCount is 0 always leads to a fresh fit.
    if (record.pointCount == n && !force) {
        // The amplitude estimate is not stored: the curves re-estimate the
        // baseline from the restored baseline end, which gives back the
        // stored baseline for unchanged data.
        engine.setAsymmetry(record.asymmetry);
        engine.setWidth(record.width);
        engine.setMidpoint(record.midpoint);
        engine.setAmplitude(record.amplitude);
        engine.setBaselineSlope(record.baselineSlope);
        engine.setBaselineIntercept(record.baselineIntercept);
        engine.setBaselineEnd(record.baselineEnd);
    } else {
        // The fresh parameters are written back so that the next unforced call with the same n
        // restores them.
        engine.autoFit();
        record.pointCount = n;
        record.asymmetry = engine.getAsymmetry();
        record.width = engine.getWidth();
        record.midpoint = engine.getMidpoint();
        record.amplitude = engine.getAmplitude();
        record.baselineSlope = engine.getBaselineSlope();
        record.baselineIntercept = engine.getBaselineIntercept();
        record.baselineEnd = engine.getBaselineEnd();
    }
    // Both branches end here: the curve that includes the baseline replaces the n input values.
    engine.computeCurves();
    engine.getCurve(CurveFit::WITH_BASELINE, series, n);
    return true;
}

// Layout: the 15-byte id including its terminating zero, then version, total length, engine
// version, slots, dyes and wells as u32. These are followed by one u32 position per slot and then
// 56-byte records, ordered slot, dye, well.
void CurveFitStore::serialize(std::vector<uint8_t>& out) const
{
    if (!isSetUp_) return;
    const uint32_t slots = records_.extent(0), dyes = records_.extent(1), wells = records_.extent(2);
    // Each slot's step position, slots in order.
    std::vector<int32_t> positionOf(slots, -1);
    for (size_t p = 0; p < slotOfStep_.size(); ++p) {
        const int32_t slot = slotOfStep_[p];
        if (slot >= 0 && uint32_t(slot) < slots && positionOf[size_t(slot)] < 0) positionOf[size_t(slot)] = int32_t(p);
    }
    const size_t start = out.size();
    // Example: 2 slots, 1 dye and 96 wells give 39 + 8 + 56 × 192 = 10799 bytes.
    const size_t total = kHeaderSize + 4 * size_t(slots) + kRecordSize * size_t(slots) * dyes * wells;
    out.reserve(start + total);
    out.insert(out.end(), kStreamId, kStreamId + sizeof(kStreamId));
    putU32(out, kStreamVersion);
    putU32(out, uint32_t(total));
    putU32(out, uint32_t(CurveFit::version()));
    putU32(out, slots);
    putU32(out, dyes);
    putU32(out, wells);
    for (int32_t p : positionOf) putU32(out, uint32_t(p));
    for (uint32_t s = 0; s < slots; ++s)
        for (uint32_t d = 0; d < dyes; ++d)
            for (uint32_t w = 0; w < wells; ++w) {
                const FitRecord& r = records_.at(s, d, w);
                putU32(out, r.pointCount);
                putF64(out, r.asymmetry);
                putF64(out, r.width);
                putF64(out, r.midpoint);
                putF64(out, r.amplitude);
                putF64(out, r.baselineSlope);
                putF64(out, r.baselineIntercept);
                putU32(out, uint32_t(r.baselineEnd));
            }
}

// Header offsets: version at 15, length at 19, engine version at 23, slots at 27, dyes at 31,
// wells at 35.
int32_t CurveFitStore::deserialize(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    // Returns 0 with consumed at 0 when the bytes do not start with this stream's id.
    if (!bytes || length < sizeof(kStreamId) || std::memcmp(bytes, kStreamId, sizeof(kStreamId)) != 0) return 0;
    if (length < 19) throw kStreamError;
    if (getU32(bytes + 15) != kStreamVersion) {
        consumed = 19;
        return 0;
    }
    if (length < kHeaderSize) throw kStreamError;
    const uint32_t lengthField = getU32(bytes + 19);
    const uint32_t engineVersion = getU32(bytes + 23);
    const uint32_t slots = getU32(bytes + 27), dyes = getU32(bytes + 31), wells = getU32(bytes + 35);

    // Everything the header announces must be there before the store is
    // sized after it.
    const size_t available = length - kHeaderSize;
    // The checks divide rather than multiply, so large counts from the stream cannot overflow.
    // Example: slots 1, dyes 1, wells 96 need 4 + 56 × 96 bytes after the header.
    if (size_t(slots) > available / 4) throw kStreamError;
    const size_t afterPositions = available - 4 * size_t(slots);
    if (slots && dyes && wells && uint64_t(dyes) * wells > afterPositions / kRecordSize / slots)
        throw kStreamError;
    // Each count is bounded on its own too: with another count 0 the check
    // above holds for any, and the loops below would still run through it.
    if (dyes > kMaxStoredDyes || wells > kMaxStoredWells) throw kStreamError;

    std::vector<int32_t> positions(slots);
    const uint8_t* p = bytes + kHeaderSize;
    for (uint32_t s = 0; s < slots; ++s, p += 4) {
        positions[s] = int32_t(getU32(p));
        // Keeps the table setup builds at no more than 65536 entries. Negative positions pass here
        // and get no slot in setup.
        if (positions[s] > kMaxStepPosition) throw kStreamError;
    }
    // Set before setup, so it keeps the stream's value even when sizing fails.
    storedVersion_ = engineVersion;
    if (!setup(positions, dyes, wells)) {
        // The records are not read, and consumed covers only the header and positions.
        consumed = kHeaderSize + 4 * size_t(slots);
        return 1;
    }
    // Reads in the same slot, dye, well order as serialize; the offsets follow the 56-byte packed
    // record.
    for (uint32_t s = 0; s < slots; ++s)
        for (uint32_t d = 0; d < dyes; ++d)
            for (uint32_t w = 0; w < wells; ++w, p += kRecordSize) {
                FitRecord& r = records_.at(s, d, w);
                r.pointCount = getU32(p);
                r.asymmetry = getF64(p + 4);
                r.width = getF64(p + 12);
                r.midpoint = getF64(p + 20);
                r.amplitude = getF64(p + 28);
                r.baselineSlope = getF64(p + 36);
                r.baselineIntercept = getF64(p + 44);
                r.baselineEnd = int32_t(getU32(p + 52));
            }
    consumed = size_t(p - bytes);
    // A length mismatch is reported as 1, but the records already read are kept.
    return consumed != lengthField ? 1 : 0;
}
