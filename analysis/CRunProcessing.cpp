// From the recorded plate reads to the data the analyses read: the raw
// stage, colour separation with the dye calibrations, calibration
// normalisation, the fit store's reset and sigmoid smoothing.
#include "analysis/CRun.h"

#include "numerics/LinearTable.h"
#include "numerics/Matrix.h"
#include "communication/utilities/Logger.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using LumMonConfig::CPR;

void CRun::buildRawData()
{
    const int32_t steps = runData_.getReadCount();
    const uint32_t colours = uint32_t(std::max(runData_.getColorCount(), 0));
    const uint32_t wells = uint32_t(std::max(runData_.getWellCount(), 0));
    if (rawStage_.size() < size_t(steps))
        rawStage_.resize(size_t(steps));
    for (int32_t s = 1; s <= steps; ++s) {
        MultiArray<double>& entry = rawStage_[size_t(s - 1)];
        const uint32_t n = uint32_t(runData_.getCycleCount(s));
        if (n <= entry.extent(2))
            continue;
        // Every read is copied again, so nothing needs keeping or clearing.
        entry.shape({colours, wells, n});
        if (entry.empty())
            continue;
        try {
            std::vector<const CPR*> reads(n);
            for (uint32_t k = 1; k <= n; ++k)
                reads[k - 1] = &runData_.findPlateRead(s, int32_t(k));
            // Well by well, so that each series is written in one sweep.
            for (uint32_t c = 0; c < colours; ++c)
                for (uint32_t w = 0; w < wells; ++w) {
                    double* series = entry.row(c, w);
                    for (uint32_t k = 0; k < n; ++k)
                        series[k] = double(reads[k]->value(int32_t(c), int32_t(w)));
                }
        } catch (...) {
            // A read is missing: the entry is built again next time.
            entry.destroy();
            throw;
        }
    }
}

namespace {

// Least-squares solution of A x = y through the singular value
// decomposition; a zero singular value contributes nothing (its reciprocal
// is taken as 0, the pseudo-inverse). False when the decomposition fails.
bool solveLeastSquares(const Matrix& a, const Matrix& y, Matrix& x)
{
    Matrix u, w, v;
    if (!a.svd(u, w, v))
        return false;
    for (int32_t i = 0; i < w.rowCount(); ++i)
        w(i, i) = w(i, i) != 0.0 ? 1.0 / w(i, i) : 0.0;
    u.transpose();
    x = Matrix::multiply(v, Matrix::multiply(w, Matrix::multiply(u, y)));
    return true;
}

// Whether a table gives one and the same value at every finite
// temperature, bit for bit as LinearTable::interpolate computes it: no
// knots or one knot, or finite, distinct knots that all hold the same
// finite value (a segment of slope 0 adds a zero to it, which leaves any
// value but -0 as it is).
bool temperatureFree(const LinearTable& table)
{
    const size_t n = std::min(table.knots.size(), table.values.size());
    if (n <= 1)
        return true;
    const float v = table.values[0];
    if (!std::isfinite(v) || (v == 0.0f && std::signbit(v)))
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(table.knots[i]) || std::memcmp(&table.values[i], &v, sizeof v) != 0)
            return false;
        if (i > 0 && double(table.knots[i]) - double(table.knots[i - 1]) == 0.0)
            return false;
    }
    return true;
}

// One dye's separated series over reads r0 .. r1 - 1: row j of a well's
// inverted system times the well's raw values of each read, summed in the
// order of Matrix::multiply, then limited to [0, 10] (NaN stored as 0).
// N > 0 fixes the size at compile time (the same arithmetic, unrolled);
// N = 0 takes n.
template <int32_t N>
void solveSeries(const double* inverseRow, const double* const* rawRows, uint32_t r0, uint32_t r1, int32_t n,
                 double* series)
{
    if constexpr (N > 0)
        n = N;
    for (uint32_t r = r0; r < r1; ++r) {
        double v = 0.0;
        for (int32_t c = 0; c < n; ++c)
            v += inverseRow[c] * rawRows[c][r];
        series[r] = v > 0.0 ? std::min(v, 10.0) : 0.0;
    }
}

}  // namespace

int32_t CRun::colourSeparate()
{
    const PlateSet& plate = config_.plate();
    if (dyeIndex_.empty())
        return plate.getUsedDyeNames(-1).empty() ? 0 : kFailed;
    if (runData_.calibrations().empty())
        return kFailed;
    const std::vector<std::string> dyes = getDyeNames();
    const std::string plateName = plate.getPlateName();
    std::vector<const DyeCalibration*> calibrations;
    for (const std::string& dye : dyes)
        calibrations.push_back(&runData_.getDyeCalibration(plateName, dye));

    const int32_t steps = runData_.getReadCount();
    const int32_t colours = std::max(runData_.getColorCount(), 0);
    const int32_t wells = std::max(runData_.getWellCount(), 0);
    const uint32_t dyeCount = uint32_t(dyes.size());

    // Separation reads the raw stage: before it is built (or while it lags
    // behind the reads) there is nothing to separate, which is an error, not
    // a read past its end.
    for (int32_t s = 1; s <= steps; ++s) {
        const int32_t n = runData_.getCycleCount(s);
        if (n <= 0 || colours == 0 || wells == 0)
            continue;
        if (size_t(s - 1) >= rawStage_.size() || rawStage_[size_t(s - 1)].extent(2) < uint32_t(n)) {
            LogDiagF("CRun::colourSeparate:  the raw data of step %d is not built.", int(s));
            return kFailed;
        }
    }

    // The dyes of every well as positions in the dye index; -1 for a dye
    // the index lacks (the plate changed since the index was built).
    std::vector<std::vector<int32_t>> wellDyes(static_cast<size_t>(wells));
    for (int32_t w = 0; w < wells; ++w)
        for (const std::string& name : plate.getUsedDyeNames(w)) {
            const auto it = dyeIndex_.find(name);
            wellDyes[size_t(w)].push_back(it == dyeIndex_.end() ? -1 : it->second);
        }

    // Calibrations whose tables (one per well and channel) all have the same
    // knots find a temperature's segment once for all of them.
    std::vector<bool> sharedKnots(dyeCount, false);
    for (uint32_t d = 0; d < dyeCount; ++d) {
        const std::vector<LinearTable>& tables = calibrations[d]->tables();
        const int32_t calColours = calibrations[d]->getColours(), calWells = calibrations[d]->getWells();
        bool shared = !tables.empty() && colours <= calColours && wells <= calWells &&
                      tables.size() >= size_t(calColours) * size_t(calWells);
        for (size_t i = 1; shared && i < tables.size(); ++i)
            shared = tables[i].knots == tables[0].knots;
        sharedKnots[d] = shared;
    }
    // Calibrations taken at one temperature (or flat over theirs) give the
    // same matrices at every finite temperature: a melting step's reads then
    // share them as reads at one temperature do.
    bool temperatureFreeCalibrations = true;
    for (uint32_t d = 0; d < dyeCount && temperatureFreeCalibrations; ++d)
        for (const LinearTable& table : calibrations[d]->tables())
            if (!temperatureFree(table)) {
                temperatureFreeCalibrations = false;
                break;
            }

    int32_t result = 0;
    // Reads are separated in blocks: first the calibration matrices of each
    // read of the block (a read at the block temperature of the read before
    // shares its matrices), then well by well over the reads of the block,
    // so that each well's series are read and written in sweeps along the
    // reads. A block holds up to kBlock sets of matrices and as many reads
    // as share them: all reads of a step at one temperature make one block.
    // The square case is solved in per-well buffers kept by the run; only
    // least squares allocates.
    constexpr uint32_t kBlock = 8;
    std::vector<std::vector<Matrix>>& sets = calibrationSets_;
    if (sets.size() < kBlock)
        sets.resize(kBlock);
    // Each set of matrices built gets a new number; a well keeps the
    // inverse of its system with the number of the set it came from, so
    // that it is inverted once for all reads that share the set.
    uint64_t numberOf[kBlock] = {};
    uint64_t built = 0;
    const bool direct = colours <= kMaxDirectSystem;
    const size_t systemSize = size_t(colours) * size_t(colours);
    if (direct) {
        separationInverses_.resize(size_t(wells) * systemSize);
        separationInverseSets_.assign(size_t(wells), 0);
        separationInverted_.resize(size_t(wells));
    }
    std::vector<uint8_t> dyeOfWell(dyeCount);
    bool haveSet = false;
    uint32_t lastSlot = 0;
    float lastTemperature = 0.0f;
    double* aRows[kMaxDirectSystem];
    const double* rawRows[kMaxDirectSystem];
    for (int32_t s = 1; s <= steps; ++s) {
        const uint32_t n = uint32_t(runData_.getCycleCount(s));
        if (n == 0)
            continue;
        const uint32_t done = size_t(s - 1) < separatedStage_.size() ? separatedStage_[size_t(s - 1)].extent(2) : 0;
        if (done >= n)
            continue;
        kvplat::debugOutput("Color Separating - ");
        kvplat::debugOutputF("Step %d - ", s - 1);
        if (n - done == 1)
            kvplat::debugOutputF("Cycle %d", int(done));
        else
            kvplat::debugOutputF("Cycles %d-%d", int(done), int(n - 1));
        if (separatedStage_.size() < size_t(steps))
            separatedStage_.resize(size_t(steps));
        MultiArray<double>& out = separatedStage_[size_t(s - 1)];
        // Every new read of every well and dye is written below.
        out.resizeKeeping(dyeCount, uint32_t(wells), n);
        const MultiArray<double>& raw = rawStage_[size_t(s - 1)];
        if (out.empty())
            continue;
        if (raw.empty()) {
            for (uint32_t d = 0; d < dyeCount; ++d)
                for (int32_t w = 0; w < wells; ++w)
                    std::fill(out.row(d, uint32_t(w)) + done, out.row(d, uint32_t(w)) + n, 0.0);
            continue;
        }

        // The set of matrices of each read of a block.
        std::vector<uint32_t> setOf(n - done);
        for (uint32_t first = done + 1, count = 0; first <= n; first += count) {
            // A block takes reads until one would need more sets of matrices
            // than there are slots.
            count = 0;
            uint32_t slots = 0;
            for (;;) {
                const uint32_t i = count;
                const uint32_t k = first + i;
                if (k > n)
                    break;
                const CPR& read = runData_.findPlateRead(s, int32_t(k));
                float time = read.time();
                // Samples taken after the program ended do not count.
                const int32_t samples = runData_.getRunStatusCount();
                HXCStat status;
                if (samples > 0) {
                    HXCStat firstSample, lastSample;
                    runData_.getStatus(0, firstSample);
                    runData_.getStatus(samples - 1, lastSample);
                    if (time >= lastSample.programTime)
                        time = lastSample.programTime;
                    // A read without a recorded time (or taken before the
                    // first sample) takes the first sample's temperature.
                    if (time < firstSample.programTime)
                        time = firstSample.programTime;
                }
                runData_.statusAt(time, status, samples);
                const float temperature = status.blockTemp;

                const bool sameMatrices =
                    haveSet && (std::memcmp(&temperature, &lastTemperature, sizeof temperature) == 0 ||
                                (temperatureFreeCalibrations && std::isfinite(temperature) &&
                                 std::isfinite(lastTemperature)));
                if (sameMatrices) {
                    // The matrices of the read before; at the start of a
                    // block they move to slot 0, which no read of the block
                    // builds over.
                    if (i == 0) {
                        if (lastSlot != 0) {
                            std::swap(sets[0], sets[lastSlot]);
                            std::swap(numberOf[0], numberOf[lastSlot]);
                            lastSlot = 0;
                        }
                        slots = 1;
                    }
                    setOf[i] = lastSlot;
                    ++count;
                    continue;
                }
                if (slots == kBlock)
                    break;  // the read starts the next block
                const uint32_t slot = slots++;
                std::vector<Matrix>& matrices = sets[slot];
                if (matrices.size() != dyeCount)
                    matrices.assign(dyeCount, Matrix(colours, wells));
                for (uint32_t d = 0; d < dyeCount; ++d) {
                    Matrix& m = matrices[d];
                    m.resize(colours, wells);
                    if (sharedKnots[d]) {
                        // DyeCalibration::value with the segment found once.
                        const std::vector<LinearTable>& tables = calibrations[d]->tables();
                        const int32_t calColours = calibrations[d]->getColours();
                        const int segment = tables[0].findSegment(temperature);
                        for (int32_t c = 0; c < colours; ++c)
                            for (int32_t w = 0; w < wells; ++w)
                                m(c, w) = static_cast<float>(
                                    tables[size_t(calColours) * size_t(w) + size_t(c)].interpolate(temperature, segment));
                    } else {
                        for (int32_t c = 0; c < colours; ++c)
                            for (int32_t w = 0; w < wells; ++w)
                                m(c, w) = calibrations[d]->value(w, c, temperature);
                    }
                }
                normalize_cal_data(matrices);
                haveSet = true;
                lastSlot = slot;
                lastTemperature = temperature;
                setOf[i] = slot;
                numberOf[slot] = ++built;
                ++count;
            }

            for (int32_t w = 0; w < wells; ++w) {
                const std::vector<int32_t>& used = wellDyes[size_t(w)];
                const int32_t u = int32_t(used.size());
                const bool unknownDye = std::find(used.begin(), used.end(), -1) != used.end();
                const bool square = direct && colours == u;
                double* inverse = square ? separationInverses_.data() + size_t(w) * systemSize : nullptr;
                for (int32_t c = 0; square && c < colours; ++c) {
                    aRows[c] = inverse + size_t(c) * size_t(u);
                    rawRows[c] = raw.row(uint32_t(c), uint32_t(w));
                }
                if (square && u > 0 && !unknownDye) {
                    // Runs of reads that share a set of matrices: the well's
                    // system inverted once, then each dye's series along the
                    // reads; the dyes the well lacks are zero.
                    std::fill(dyeOfWell.begin(), dyeOfWell.end(), uint8_t(0));
                    for (int32_t j = 0; j < u; ++j)
                        dyeOfWell[size_t(used[size_t(j)])] = 1;
                    for (uint32_t i = 0, e = 0; i < count; i = e) {
                        for (e = i + 1; e < count && setOf[e] == setOf[i];)
                            ++e;
                        const uint32_t r0 = first + i - 1, r1 = first + e - 1;
                        if (separationInverseSets_[size_t(w)] != numberOf[setOf[i]]) {
                            const std::vector<Matrix>& matrices = sets[setOf[i]];
                            for (int32_t c = 0; c < colours; ++c)
                                for (int32_t j = 0; j < u; ++j)
                                    aRows[c][j] = matrices[size_t(used[size_t(j)])](c, w);
                            separationInverted_[size_t(w)] = Matrix::invertRows(aRows, u);
                            separationInverseSets_[size_t(w)] = numberOf[setOf[i]];
                        }
                        const bool inverted = separationInverted_[size_t(w)];
                        if (!inverted)
                            result = kSeparationIncomplete;
                        for (uint32_t d = 0; d < dyeCount; ++d)
                            if (!inverted || !dyeOfWell[d])
                                std::fill(out.row(d, uint32_t(w)) + r0, out.row(d, uint32_t(w)) + r1, 0.0);
                        if (!inverted)
                            continue;
                        for (int32_t j = 0; j < u; ++j) {
                            double* series = out.row(uint32_t(used[size_t(j)]), uint32_t(w));
                            if (u == 4)
                                solveSeries<4>(aRows[j], rawRows, r0, r1, u, series);
                            else
                                solveSeries<0>(aRows[j], rawRows, r0, r1, u, series);
                        }
                    }
                    continue;
                }
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t r = first + i - 1;
                    for (uint32_t d = 0; d < dyeCount; ++d)
                        out.at(d, uint32_t(w), r) = 0.0;
                    if (u == 0)
                        continue;
                    if (unknownDye) {
                        result = kSeparationIncomplete;
                        continue;
                    }
                    const std::vector<Matrix>& matrices = sets[setOf[i]];
                    Matrix ym(colours, 1);
                    Matrix a(colours, u);
                    for (int32_t c = 0; c < colours; ++c) {
                        ym(c, 0) = raw.at(uint32_t(c), uint32_t(w), r);
                        for (int32_t j = 0; j < u; ++j)
                            a(c, j) = matrices[size_t(used[size_t(j)])](c, w);
                    }
                    Matrix x;
                    bool solved;
                    if (colours == u) {
                        solved = a.invert();
                        if (solved)
                            x = Matrix::multiply(a, ym);
                    } else {
                        solved = solveLeastSquares(a, ym, x);
                    }
                    if (!solved) {
                        result = kSeparationIncomplete;
                        continue;
                    }
                    for (int32_t j = 0; j < u; ++j) {
                        double v = x(j, 0);
                        // NaN (a calibration of NaN values) is stored as 0.
                        v = v > 0.0 ? std::min(v, 10.0) : 0.0;
                        out.at(uint32_t(used[size_t(j)]), uint32_t(w), r) = v;
                    }
                }
            }
        }
        kvplat::debugOutput(" - complete.\n");
    }
    return result;
}

void CRun::normalize_cal_data(std::vector<Matrix>& matrices)
{
    std::string type;
    if (runData_.machInfo().entries().count("calnormtype") == 0) {
        type = "plate";
        runData_.setMachInfoValue("calnormtype", "plate");
    } else {
        runData_.machInfo().getString("calnormtype", type);
    }
    const bool well = type == "well";
    if (!well && type != "plate") {
        if (type != "none")
            LogDiagF("CRun::normalize_cal_data:  calnormtype %s is not supported.", type.c_str());
        return;
    }
    for (Matrix& m : matrices) {
        double total = 0.0;
        for (int32_t w = 0; w < m.columnCount(); ++w) {
            double sum = 0.0;
            for (int32_t c = 0; c < m.rowCount(); ++c)
                sum += m(c, w) * m(c, w);
            const double length = std::sqrt(sum);
            if (!(length > 0.0))
                continue;
            if (well) {
                for (int32_t c = 0; c < m.rowCount(); ++c)
                    m(c, w) /= length;
            } else {
                total += length;
            }
        }
        if (!well && total > 0.0)
            m *= double(m.columnCount()) / total;
    }
}

void CRun::resetFitData()
{
    processedStage_.clear();
    const int32_t steps = runData_.getReadCount();
    std::vector<int32_t> positions;
    for (int p : config_.protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead))
        if (p < steps)
            positions.push_back(p);
    std::sort(positions.begin(), positions.end());
    fits_.clear();
    if (sigmoidFitting_)
        fits_.setup(positions, uint32_t(dyeIndex_.size()), uint32_t(std::max(runData_.getWellCount(), 0)));
}

int32_t CRun::sigmoidSmooth(bool force)
{
    const size_t steps = size_t(std::max(runData_.getReadCount(), 0));
    const PlateSet& plate = config_.plate();
    const CProtocol& protocol = config_.protocol();
    for (size_t s = 1; s <= steps && s <= separatedStage_.size(); ++s) {
        const MultiArray<double>& separated = separatedStage_[s - 1];
        const uint32_t n = separated.extent(2);
        if (separated.rank() != 3 || n == 0)
            continue;
        if (processedStage_.size() < steps)
            processedStage_.resize(steps);
        MultiArray<double>& processed = processedStage_[s - 1];
        processed = separated;
        const LumMonConfig::CStep* step = protocol.stepAt(int(s - 1));
        if (!sigmoidFitting_ || n <= 1 || !step || step->type != LumMonConfig::CStep::kPlateRead ||
            processed.empty())
            continue;
        kvplat::debugOutput("Applying Sigmoid Smooth - ");
        kvplat::debugOutputF("Step %d - ", int(s - 1));
        kvplat::debugOutputF("Cycles 0-%d", int(n - 1));
        std::vector<std::pair<uint32_t, uint32_t>> series;
        for (int32_t w = 0; w < plate.getWellCount() && uint32_t(w) < processed.extent(1); ++w)
            for (const std::string& name : plate.getUsedDyeNames(w)) {
                const auto it = dyeIndex_.find(name);
                if (it != dyeIndex_.end() && uint32_t(it->second) < processed.extent(0))
                    series.emplace_back(uint32_t(w), uint32_t(it->second));
            }
        fitSeriesOf(int32_t(s - 1), processed, series, force);
        kvplat::debugOutput(" - complete.\n");
    }
    return 0;
}

void CRun::fitSeriesOf(int32_t position, MultiArray<double>& entry,
                       const std::vector<std::pair<uint32_t, uint32_t>>& series, bool force)
{
    const uint32_t n = entry.extent(2);
    uint32_t threads = fitThreads_ ? fitThreads_ : std::max(1u, std::thread::hardware_concurrency());
    // A thread needs a fair share of work to pay for itself.
    threads = uint32_t(std::min<size_t>(threads, std::max<size_t>(1, series.size() / 8)));
    if (threads <= 1) {
        for (const auto& [well, dye] : series)
            fits_.fitSeries(position, well, dye, n, entry.row(dye, well), force);
        return;
    }
    // Each series has its own fit record and its own row of the entry, so
    // the threads share nothing but the counter; each has its own engine.
    std::atomic<size_t> next{0};
    auto work = [&]() {
        CurveFit engine;
        for (size_t i = next.fetch_add(1); i < series.size(); i = next.fetch_add(1)) {
            const auto [well, dye] = series[i];
            fits_.fitSeries(engine, position, well, dye, n, entry.row(dye, well), force);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (uint32_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // fewer threads; the work is shared all the same
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
}
