/*
 * Builds the opening benchmark's run, then saves, reopens and analyses it, and reduces every
 * analysed result to named 64-bit FNV-1a hashes so two builds can be compared bit for bit.
 * openBenchDigest saves each plate through saveOpenBenchRun, loads the file back, deletes it and
 * digests the loaded run. For the 384-well plate it then changes the quantitation smoothing,
 * re-analyses and digests three more times. digestText and parseDigest convert a digest to and
 * from the text file that loadPinnedDigest reads.
 */
#include "analysis/tests/support/OpenBenchRun.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kvrunkit {

bool saveOpenBenchRun(int32_t rows, int32_t columns, const std::string& path)
{
    // The large-plate spec supplies dyes, channels and cycles; only the geometry, machine type and
    // melt step are overridden here.
    SyntheticRunSpec spec = largePlateSpec();
    spec.machType = "Nullmetra4";
    spec.rows = rows;
    spec.columns = columns;
    spec.meltStep = true;
    const SyntheticRun synthetic(spec);
    CRun run;
    synthetic.fill(run);
    // Protocol step 4 is treated as the melt step, and its temperatures are set here because
    // addMeltReads reads start and increment from it.
    auto* melt = static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(4));
    melt->start = 60.0f;
    melt->end = 99.8f;
    melt->increment = 0.2f;
    kvtest::addMeltReads(run, synthetic, 4, [](size_t d, int32_t w, double t) {
        // Each dye falls from 2.2 to 0.2 around its own melting temperature, 75 + 0.01·well +
        // 2·dye with width 0.8: well 10 of dye 1 melts at 77.1.
        return 0.2 + 2.0 / (1.0 + std::exp((t - 75.0 - 0.01 * w - 2.0 * double(d)) / 0.8));
    });
    // Rebuilt and analysed before saving, so the file holds analysed results as well as reads.
    run.rebuild();
    run.reanalyze();
    return run.saveFile(path.c_str()) == 0;
}

namespace {

// 64-bit FNV-1a: each byte is xored in and then multiplied by the FNV prime, so the hash depends
// on byte order as well as content.
class Hash {
public:
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h_ ^= b[i];
            h_ *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void value(const T& v)
    {
        // Hashes the object's raw bytes, so doubles must match in every bit: 0.0 and -0.0 give
        // different hashes.
        bytes(&v, sizeof v);
    }
    // A bool is hashed as a single byte of 0 or 1.
    void value(bool v) { value(uint8_t(v ? 1 : 0)); }
    void value(const ResultValue& v)
    {
        value(v.valid);
        value(v.value);
    }
    void value(const SetStats& s)
    {
        value(s.valid);
        value(s.mean);
        value(s.minimum);
        value(s.maximum);
        value(s.sd);
    }
    void value(const FitRecord& r)
    {
        value(r.pointCount);
        value(r.asymmetry);
        value(r.width);
        value(r.midpoint);
        value(r.amplitude);
        value(r.baselineSlope);
        value(r.baselineIntercept);
        value(r.baselineEnd);
    }
    template <typename T>
    void array(const MultiArray<T>& a)
    {
        // Rank and extents go in before the data, so equal data held in a different shape hashes
        // differently.
        value(a.rank());
        for (uint32_t k = 0; k < a.rank(); ++k) value(a.extent(k));
        // An empty array adds only its shape.
        const size_t n = a.empty() ? 0 : a.size();
        for (size_t i = 0; i < n; ++i) value(a.data()[i]);
    }
    uint64_t get() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

template <typename T>
uint64_t hashOf(const MultiArray<T>& a)
{
    Hash h;
    h.array(a);
    return h.get();
}

template <typename T>
uint64_t hashOfStages(const std::vector<MultiArray<T>>& stages)
{
    Hash h;
    // The stage count goes in first, so an empty stage still changes the result.
    h.value(uint64_t(stages.size()));
    for (const auto& a : stages) h.array(a);
    return h.get();
}

uint64_t hashOfDye(const QuantDye& d)
{
    Hash h;
    const int32_t wells = d.getWellCount(), sets = d.getWellSetCount();
    h.value(wells);
    h.value(sets);
    h.value(d.getThreshold());
    h.value(d.getStandardCount());
    h.value(d.getStandardR());
    const ::StandardLine& line = d.getStandardLine();
    h.value(line.degenerate);
    h.value(line.slope);
    h.value(line.intercept);
    h.value(line.minCt);
    h.value(line.maxCt);
    // Every per-index getter is hashed for each of the wells + sets indices.
    for (int32_t w = 0; w < wells + sets; ++w) {
        h.value(d.getCt(w));
        h.value(d.getQuantity(w));
        h.value(d.getEfficiency(w));
        h.value(d.getDeltaCt(w));
        h.value(d.getDeltaDeltaCt(w));
    }
    for (int32_t k = 0; k < sets; ++k) {
        h.value(d.getCtStats(k));
        h.value(d.getQuantityStats(k));
        h.value(d.getDeltaCtStats(k));
        h.value(d.getDeltaDeltaCtStats(k));
    }
    return h.get();
}

uint64_t hashOfDye(const MCDye& d)
{
    Hash h;
    const int32_t wells = d.getWellCount(), sets = d.getWellSetCount();
    h.value(wells);
    h.value(sets);
    for (int32_t w = 0; w < wells + sets; ++w) {
        h.value(d.getPeakValue(w));
        h.value(d.getMinValue(w));
        h.value(d.getPeakIndex(w));
        h.value(d.getMinIndex(w));
        h.value(d.getLeftHalfMax(w));
        h.value(d.getRightHalfMax(w));
    }
    for (int32_t k = 0; k < sets; ++k)
        for (int s = 0; s < MCDye::kStatistics; ++s) h.value(d.getStats(MCDye::Statistic(s), k));
    return h.get();
}

}  // namespace

Digest analysedDigest(const CRun& run)
{
    Digest out;
    out.emplace_back("raw", hashOfStages(run.rawStage()));
    out.emplace_back("separated", hashOfStages(run.separatedStage()));
    out.emplace_back("processed", hashOfStages(run.processedStage()));
    out.emplace_back("fits", hashOf(run.getFits().getRecords()));
    // Entries follow the order of getAnalSetNames and getAnalysisKeys and are named
    // "set/key/part".
    for (const std::string& setName : run.getAnalSetNames()) {
        const AnalSet* set = run.findAnalSet(setName);
        for (const std::string& key : set->getAnalysisKeys()) {
            const std::string at = setName + "/" + key + "/";
            const AnalysisBase* a = set->getAnalysis(key);
            // Analyses that are neither a Quantitation nor a MeltingCurve add no entries.
            if (const auto* q = dynamic_cast<const Quantitation*>(a)) {
                out.emplace_back(at + "curves", hashOf(q->getDataBlock()));
                out.emplace_back(at + "setCurves", hashOf(q->getDataBlock2()));
                for (const std::string& dye : q->getDyeNames())
                    out.emplace_back(at + dye, hashOfDye(*q->getDye(dye)));
            } else if (const auto* m = dynamic_cast<const MeltingCurve*>(a)) {
                out.emplace_back(at + "curves", hashOf(m->getDataBlock()));
                out.emplace_back(at + "setCurves", hashOf(m->getDataBlock2()));
                out.emplace_back(at + "derivative", hashOf(m->getDerivative()));
                out.emplace_back(at + "derivativeSetCurves", hashOf(m->getDerivativeSetCurves()));
                for (const std::string& dye : m->getDyeNames())
                    out.emplace_back(at + dye, hashOfDye(*m->getDye(dye)));
            }
        }
    }
    return out;
}

std::string digestText(const Digest& digest)
{
    std::string text;
    char hex[24];
    for (const auto& [name, hash] : digest) {
        // Lowercase hex, zero-padded to 16 digits: 0x1f is written as 000000000000001f.
        std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
        text += name + " " + hex + "\n";
    }
    return text;
}

bool parseDigest(const std::string& text, Digest& digest)
{
    // The digest is cleared first; on a malformed line it keeps the entries parsed before that
    // line.
    digest.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        // Splits at the last space, so a name may itself contain spaces; exactly 16 characters
        // must follow it.
        const size_t space = line.rfind(' ');
        if (space == std::string::npos || line.size() - space - 1 != 16) return false;
        uint64_t hash = 0;
        for (size_t i = space + 1; i < line.size(); ++i) {
            const char c = line[i];
            // Only lowercase hex digits are accepted, which matches what digestText writes.
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) return false;
            hash = hash << 4 | uint64_t(v);
        }
        digest.emplace_back(line.substr(0, space), hash);
    }
    return true;
}

bool loadPinnedDigest(Digest& digest)
{
    // The path is relative to the working directory unless KV_SOURCE_DIR is defined.
    std::string path = "analysis/tests/fixtures/open_bench_digest.txt";
#ifdef KV_SOURCE_DIR
    path = std::string(KV_SOURCE_DIR) + "/" + path;
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    // A file that holds no entries also counts as a failure.
    return parseDigest(text.str(), digest) && !digest.empty();
}

Digest openBenchDigest(const std::string& folder)
{
    Digest out;
    const auto add = [&out](const std::string& prefix, const Digest& part) {
        for (const auto& [name, hash] : part) out.emplace_back(prefix + name, hash);
    };
    // Rows 8 and 16 give plates of 8×12 = 96 and 16×24 = 384 wells.
    for (const int32_t rows : {8, 16}) {
        const int32_t columns = rows * 3 / 2;
        const std::string wells = std::to_string(rows * columns);
        // The process id in the name keeps runs that share a folder from writing the same file.
        const std::string path = folder + "/open_bench_" + std::to_string(getpid()) + "_" + wells + ".tad";
        if (!saveOpenBenchRun(rows, columns, path)) return {};
        CRun run;
        const int32_t opened = run.loadFile(path.c_str());
        // The file is deleted right after the load, whether the load succeeded or not.
        std::remove(path.c_str());
        // Any failure discards the entries gathered so far.
        if (opened != 0) return {};
        add("open" + wells + "/", analysedDigest(run));
        if (rows != 16) continue;
        // As the views do after a settings change.
        AnalSet* set = run.findAnalSet("All");
        Quantitation* q = set ? set->getQuantitation(2) : nullptr;
        if (!q) return {};
        // The original smoothing is kept so that it can be restored later, and "again384/" then
        // digests the run back in its first settings.
        const float smoothing = q->getPrefs().getSmoothing();
        q->getPrefs().setSmoothing(2.0f);
        set->analyzeAll();
        add("smooth2/", analysedDigest(run));
        q->getPrefs().setSmoothing(0.0f);
        set->analyzeAll();
        add("smooth0/", analysedDigest(run));
        q->getPrefs().setSmoothing(smoothing);
        set->analyzeAll();
        add("again384/", analysedDigest(run));
    }
    return out;
}

}  // namespace kvrunkit
