// The run's stored sigmoid fits: one record per plate-read step, dye and
// well, so that a data file restores its fitted curves without fitting them
// again. Kept in the data file as the "CurveFit" entry.
#pragma once

#include "analysis/CurveFit.h"
#include "analysis/MultiArray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One stored fit.
struct FitRecord {
    uint32_t pointCount;
    double asymmetry;
    double width;
    double midpoint;
    double amplitude;
    double baselineSlope;
    double baselineIntercept;
    int32_t baselineEnd;
};

class CurveFitStore {
public:
    // The stream error raised (as an int) by a truncated or malformed stream.
    static constexpr int kStreamError = 1;
    static constexpr char kStreamId[] = "CurveFit_SerID";
    static constexpr uint32_t kStreamVersion = 2;
    static constexpr size_t kHeaderSize = 39;
    static constexpr size_t kRecordSize = 56;
    // Step positions in a stream above this are refused.
    static constexpr int32_t kMaxStepPosition = 0xFFFF;

    void clear();
    // One slot per entry of positions (0-based protocol step positions):
    // slot k belongs to positions[k]. Records become slots x dyes x wells,
    // keeping those that overlap. False when memory is short.
    bool setup(const std::vector<int32_t>& positions, uint32_t dyes, uint32_t wells);

    // Replaces series (n values) in place by its fitted curve: restored from
    // the stored record when that has n points and force is not set,
    // otherwise fitted afresh and stored. False, series untouched, for a
    // position without a slot or a dye or well outside the store.
    bool fitSeries(int32_t position, uint32_t well, uint32_t dye, uint32_t n, double* series, bool force);
    // The same with the caller's engine in place of the store's own. Calls
    // for different (position, dye, well) may run at the same time, each
    // thread with its own engine, as long as nobody sets the store up anew.
    bool fitSeries(CurveFit& engine, int32_t position, uint32_t well, uint32_t dye, uint32_t n, double* series,
                   bool force);

    // Appends the "CurveFit_SerID" stream; nothing when not set up.
    void serialize(std::vector<uint8_t>& out) const;
    // Reads a "CurveFit_SerID" stream of at most length bytes. 0 read (or
    // not a curve-fit stream, consumed 0; or an unknown version, consumed
    // 19); 1 when the bytes read differ from the stream's length field or
    // the store could not be sized. Throws kStreamError for a stream too
    // short for its header or for what its header announces; that is
    // checked before anything is sized.
    int32_t deserialize(const uint8_t* bytes, size_t length, size_t& consumed);

    const std::vector<int32_t>& getSlotOfStep() const { return slotOfStep_; }
    const MultiArray<FitRecord>& getRecords() const { return records_; }
    MultiArray<FitRecord>& getRecords() { return records_; }
    uint32_t getStoredVersion() const { return storedVersion_; }
    bool getIsSetUp() const { return isSetUp_; }
    CurveFit& getEngine() { return engine_; }

private:
    std::vector<int32_t> slotOfStep_;
    MultiArray<FitRecord> records_;
    uint32_t storedVersion_ = 0;
    bool isSetUp_ = false;
    CurveFit engine_;
};
