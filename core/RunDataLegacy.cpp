// The oldest data files, of the single-colour instruments: status history as
// one array per quantity, plate reads as records of doubles, and the
// detector's zero and normalisation values in place of a dye calibration.
#include "core/RunData.h"

#include "communication/utilities/OSUtils.h"
#include "core/CzvkFile.h"
#include "core/PlateSet.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

using LumMonConfig::CPR;

namespace {

// The whole part of a double, truncated toward zero; values no 32-bit
// integer holds (and NaN) give 0 rather than an undefined conversion.
int32_t wholePart(double v)
{
    // The bounds lie one past each end of the int32 range, so every double that truncates into
    // range passes, e.g. -2147483648.9 gives INT32_MIN; the negated test also fails for NaN.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return static_cast<int32_t>(v);
}

// True only for a finite value strictly inside plus or minus limit; keeps the date and clock
// doubles of a read record bounded before they go to the time conversion.
bool inRange(double v, double limit)
{
    return std::isfinite(v) && std::fabs(v) < limit;
}

// v starts at 0, so a key that getInt leaves unset reads as 0.
int32_t keyInt(const OptionMap& map, const char* key)
{
    int32_t v = 0;
    map.getInt(key, v);
    return v;
}

// All 32-bit big-endian integers of an entry; false when absent or unreadable.
bool readInts(CzvkFile& c, const char* name, std::vector<int32_t>& out)
{
    // A negative size marks an absent entry. Bytes past a multiple of 4 are dropped: a 10-byte
    // entry gives 2 integers, and an empty entry succeeds without a read.
    const int32_t size = c.entrySize(name);
    if (size < 0)
        return false;
    out.assign(static_cast<size_t>(size / 4), 0);
    return out.empty() || c.ReadInts(name, out.data(), static_cast<int32_t>(out.size()));
}

// All 32-bit little-endian floats of an entry.
bool readFloats(CzvkFile& c, const char* name, std::vector<float>& out)
{
    const int32_t size = c.entrySize(name);
    if (size < 0)
        return false;
    const size_t n = static_cast<size_t>(size / 4);
    std::vector<unsigned char> bytes(n * 4);
    if (n && !c.readBytes(name, bytes.data(), static_cast<int32_t>(bytes.size())))
        return false;
    out.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = bytes.data() + 4 * i;
        // Each float is assembled from its bytes lowest first, so the result does not depend on
        // the host's byte order; memcpy moves the bits into the float.
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        std::memcpy(&out[i], &bits, 4);
    }
    return true;
}

double leDouble(const unsigned char* p)
{
    // Assembles 8 bytes, lowest first, into the bit pattern of a double, whatever the host's byte
    // order.
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

}  // namespace

int RunData::readOldFormat(CzvkFile& container)
{
    // No owner or no plate gives 0 rows, which the check below answers with 1.
    PlateSet* p = plate();
    const int32_t rows = p ? p->getRows() : 0;
    const int32_t columns = p ? p->getColumns() : 0;
    // The plate's geometry sizes every record below: one the instrument
    // cannot have is damage and sizes nothing.
    if (rows <= 0 || columns <= 0 || int64_t(rows) * columns > CPR::kMaxWells)
        return 1;
    // Counts and description keys are set before the parts run: readOldReads and
    // readOldCalibrations size their matrices from these keys, and addPlateRead refuses reads of
    // other colours or wells.
    wellCount_ = rows * columns;
    colorCount_ = 1;
    machineInfo_.setString("MachType", "Lumetra");
    machineInfo_.setString("NickName", "Lumetra");
    machineInfo_.setInt("inst.nrows", rows);
    machineInfo_.setInt("inst.ncolumns", columns);
    machineInfo_.setInt("inst.ncolors", 1);
    // The parts run in order and the first failing one ends the read with 1; what earlier parts
    // stored stays. 100 is passed as the highest step number searched for reads.
    if (readOldStatus(container) != 0)
        return 1;
    if (readOldReads(container, 100) != 0)
        return 1;
    return readOldCalibrations(container) != 0 ? 1 : 0;
}

int RunData::readOldStatus(CzvkFile& container)
{
    try {
        // All eight arrays are read before any size is checked; a missing or unreadable one throws
        // its position, 1 for Stat:Control up to 8 for Stat:LidTemp.
        std::vector<int32_t> control, steps, cycles;
        std::vector<float> block, blockLo, sample, sampleLo, lid;
        if (!readInts(container, "Stat:Control", control))
            throw 1;
        if (!readInts(container, "Stat:Steps", steps))
            throw 2;
        if (!readInts(container, "Stat:Cycles", cycles))
            throw 3;
        if (!readFloats(container, "Stat:BlockTemp", block))
            throw 4;
        if (!readFloats(container, "Stat:BlockTempLo", blockLo))
            throw 5;
        if (!readFloats(container, "Stat:SampleTemp", sample))
            throw 6;
        if (!readFloats(container, "Stat:SampleTempLo", sampleLo))
            throw 7;
        if (!readFloats(container, "Stat:LidTemp", lid))
            throw 8;
        // The sample count (plus one) is the first integer; an entry without
        // any cannot say how many samples there are.
        if (control.empty())
            throw 1;
        // int64 keeps control[0] - 1 from overflowing. Example: control[0] = 121 gives n = 120,
        // and each of the seven other arrays must hold exactly 120 values; the first that differs
        // throws 9 + k, from 9 for steps to 15 for LidTemp. A control[0] of 0 or less throws 9.
        const int64_t n = int64_t(control[0]) - 1;
        const size_t sizes[] = {steps.size(),    cycles.size(), block.size(), blockLo.size(),
                                sample.size(),   sampleLo.size(), lid.size()};
        for (int k = 0; k < 7; ++k)
            if (n < 0 || int64_t(sizes[k]) != n)
                throw 9 + k;
        // The history is built aside and swapped in only after every check has passed, so a failed
        // read leaves the stored history as it was.
        std::vector<HXCStat> history(static_cast<size_t>(n));
        for (size_t i = 0; i < history.size(); ++i) {
            HXCStat& r = history[i];
            // These arrays hold no sample times: the program time is the sample's index, 0, 1, 2
            // and so on.
            r.programTime = static_cast<float>(i);
            r.stepnummach = steps[i];
            r.cycleNumber = cycles[i];
            r.blockTemp = block[i];
            r.sampleTemp = sample[i];
            r.lidTemp = lid[i];
        }
        statusHistory_.swap(history);
        return 0;
    } catch (int code) {
        // Thrown codes become the answer; any other exception, such as a refused allocation,
        // answers 1.
        return code;
    } catch (...) {
        return 1;
    }
}

int RunData::readOldReads(CzvkFile& container, int32_t lastStep)
{
    try {
        // The geometry comes from the keys readOldFormat sets, so this must run after them; a well
        // count of 0 or less throws 2.
        const int32_t wells = keyInt(machineInfo_, "inst.nrows") * keyInt(machineInfo_, "inst.ncolumns");
        if (wells <= 0)
            throw 2;
        const int32_t colours = keyInt(machineInfo_, "inst.ncolors");
        CPR scratch;
        scratch.resize(wells, colours);
        // A record is a 5-double header followed by 5 doubles per well, 8 bytes each: for 96 wells
        // (96 * 5 + 5) * 8 = 3880 bytes. Every record entry must be exactly this size.
        const int32_t recordSize = (wells * 5 + 5) * 8;

        std::string stamp;
        if (container.entryIndex("TimeStamp") < 0)
            throw 3;
        {
            const int32_t size = container.entrySize("TimeStamp");
            std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
            if (size > 0 && !container.readEntry("TimeStamp", bytes.data(), size))
                throw 3;
            // The stamp ends at the first NUL, and read times are counted in seconds from the
            // moment it parses to; an absent, unreadable or unparsable stamp throws 3.
            stamp = bytes.substr(0, bytes.find('\0'));
        }
        const time_t base = OSUTParseTimeStamp(stamp.c_str());
        if (base == static_cast<time_t>(-1))
            throw 3;

        std::vector<unsigned char> record(static_cast<size_t>(recordSize));
        // Entries are named "PlateRead step:j:k". For each step, k counts up while "PlateRead
        // step:0:k" exists, and within it j counts up from 0 until a name is missing; j + 1
        // becomes the read's cycle. Example: entries 3:0:0 and 3:1:0 give step 3, cycles 1 and 2.
        for (int32_t s = 1; s <= lastStep; ++s) {
            for (int32_t k = 0;; ++k) {
                if (container.entryIndex(stringPrintf("PlateRead %d:%d:%d", s, 0, k).c_str()) < 0)
                    break;
                for (int32_t j = 0;; ++j) {
                    const std::string name = stringPrintf("PlateRead %d:%d:%d", s, j, k);
                    if (container.entryIndex(name.c_str()) < 0)
                        break;
                    if (container.entrySize(name.c_str()) != recordSize ||
                        !container.readEntry(name.c_str(), record.data(), recordSize))
                        throw 4;
                    const unsigned char* r = record.data();
                    // One scratch read serves every record: each record overwrites its step,
                    // cycle, reserved value, time and colour 0 of every well before it is added.
                    scratch.setStep(s);
                    scratch.setCycle(j + 1);
                    // As read here, the header holds the reserved value as a double at byte 16,
                    // the date at byte 24 and the clock at byte 32.
                    scratch.setReserved(wholePart(leDouble(r + 16)));
                    const double date = leDouble(r + 24);
                    const double clock = leDouble(r + 32);
                    time_t moment = static_cast<time_t>(-1);
                    // A date or clock out of range, or a moment the conversion answers -1 for,
                    // gives time 1.0 instead of a difference from the stamp.
                    if (inRange(date, 1.0e9) && inRange(clock, 1.0e9))
                        moment = OSUTMakeTime(date, clock);
                    scratch.setTime(moment == static_cast<time_t>(-1)
                                        ? 1.0f
                                        : static_cast<float>(std::difftime(moment, base)));
                    for (int32_t w = 0; w < wells; ++w) {
                        // Well w's five doubles start at 40 * (w + 1), past the header; the first
                        // is a sum and the fifth a sample count, and the stored value is their
                        // quotient, e.g. 4500 over 30 gives 150. Only colour 0 is written.
                        const unsigned char* g = r + 40 * (size_t(w) + 1);
                        const double sum = leDouble(g);
                        const double samples = static_cast<double>(wholePart(leDouble(g + 32)));
                        if (colours > 0)
                            scratch.setValue(0, w, static_cast<float>(sum / samples));
                    }
                    // Any code addPlateRead throws becomes 5; reads added before it stay stored.
                    try {
                        addPlateRead(scratch);
                    } catch (int) {
                        throw 5;
                    }
                }
            }
        }
        return 0;
    } catch (int code) {
        return code;
    } catch (...) {
        return 1;
    }
}

int RunData::readOldCalibrations(CzvkFile& container)
{
    try {
        // The matrices are sized from the same description keys as the reads; an absent entry
        // throws 2 or 4, and one that is unreadable or does not hold exactly one float per well
        // throws 3 or 5.
        const int32_t wells = keyInt(machineInfo_, "inst.nrows") * keyInt(machineInfo_, "inst.ncolumns");
        const int32_t colours = keyInt(machineInfo_, "inst.ncolors");
        CPR zeroes, sums;
        zeroes.resize(wells, colours);
        sums.resize(wells, colours);

        std::vector<float> zero, norm;
        if (container.entryIndex("Setup:Zeroes") < 0)
            throw 2;
        if (!readFloats(container, "Setup:Zeroes", zero) || int64_t(zero.size()) != wells)
            throw 3;
        if (container.entryIndex("Setup:Normalization") < 0)
            throw 4;
        if (!readFloats(container, "Setup:Normalization", norm) || int64_t(norm.size()) != wells)
            throw 5;
        // Each normalisation value is replaced by its sum with the zero of the same well, e.g. 12
        // and 300 give 312; these sums, not the stored values, become the second matrix.
        for (size_t w = 0; w < norm.size(); ++w)
            norm[w] = zero[w] + norm[w];
        zeroes.setMatrix(zero);
        sums.setMatrix(norm);

        DyeCalibration c;
        c.setSize(wellCount_, colorCount_);
        c.setPlate("LUMETRA");
        c.setDye("LUMETRA");
        // The zero matrix goes in under a first argument of false and the sums under true, each
        // for both values of the third argument.
        c.addReading(false, 50, false, zeroes);
        c.addReading(false, 50, true, zeroes);
        c.addReading(true, 50, false, sums);
        c.addReading(true, 50, true, sums);
        c.importReadings();
        // The answer is not passed on: a pair already stored, answered with 4, still leaves this
        // part answering 0.
        addDyeCalibration(c);
        return 0;
    } catch (int code) {
        return code;
    } catch (...) {
        return 1;
    }
}
