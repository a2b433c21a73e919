/*
 * Builds and stores the analyses of one named analysis set of a run. attach and buildAnalyses copy
 * the run's plate, cut it down to the set's wells and used dyes, and create one quantitation per
 * plate-read step, one melting curve per melt-curve step and one shared preferences object;
 * analyses_ owns all of them under text keys. write emits a header, one byte per well and four
 * parts (processing options, quantitation settings, melting-curve settings, groups). read takes
 * them back in the same order, reading each part only after the earlier ones succeeded.
 * analysisDeferred_ holds back per-part analysis until one analyzeAll at the end. Legacy files go
 * through loadLegacyOptions instead.
 */
#include "analysis/AnalSet.h"

#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/LegacyOptions.h"
#include "analysis/MeltingCurve.h"
#include "analysis/OptionKeys.h"
#include "analysis/Quantitation.h"
#include "analysis/SerStream.h"
#include "communication/utilities/ErrorInfo.h"
#include "core/CProtocol.h"
#include "core/CzvkFile.h"
#include "core/DyeWellTable.h"
#include "core/OptionMap.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstring>

using LumMonConfig::CStep;

namespace {

// The analyses of one kind, as their own class.
template <class T>
std::vector<T*> analysesAs(const std::vector<AnalysisBase*>& list)
{
    // Every element is cast without a type check, so the caller passes only analyses already
    // filtered to T's kind, as analysesOfType does.
    std::vector<T*> out;
    for (AnalysisBase* a : list) out.push_back(static_cast<T*>(a));
    return out;
}

// The record of every dye (outer) in every analysis (inner), at d * K + k;
// false when an analysis lacks one of the dyes.
template <class Analysis, class Dye>
bool dyeRecordGrid(const std::vector<Analysis*>& analyses, const std::vector<std::string>& names,
                   std::vector<const Dye*>& recs)
{
    // Record order is dye-major: with 2 dyes and 3 analyses, dye 1 of analysis 2 sits at 1 * 3 + 2
    // = 5, the order the settings writers and readers share. On a missing dye the loop stops early
    // and the later slots stay null.
    const size_t K = analyses.size();
    recs.assign(names.size() * K, nullptr);
    for (size_t d = 0; d < names.size(); ++d)
        for (size_t k = 0; k < K; ++k) {
            recs[d * K + k] = analyses[k]->getDye(names[d]);
            if (!recs[d * K + k]) return false;
        }
    return true;
}

// Bytes the names take as terminated texts.
size_t textBytes(const std::vector<std::string>& names)
{
    // Each name counts its length plus one terminator byte: "ab" and "c" give 3 + 2 = 5.
    size_t n = 0;
    for (const std::string& name : names) n += name.size() + 1;
    return n;
}

// The dye-name list of a settings stream (version 2 on; older streams hold
// four unnamed dyes). D answers the dye count.
void readDyeNames(serstream::Reader& r, uint32_t version, size_t& D, std::vector<std::string>& names)
{
    D = 4;
    names.clear();
    if (version >= 2) {
        D = r.u32();
        // Each name takes at least its terminator byte, so a count above the bytes left cannot be
        // valid and fails the stream before any name is read.
        if (D > r.remaining()) throw serstream::kStreamFailure;
        for (size_t d = 0; d < D; ++d) names.push_back(r.text());
    }
}

// The analysis count word of each of the D dyes: K from the first (0 without
// dyes), Dv the dyes before the first zero word.
void readAnalysisCounts(serstream::Reader& r, size_t D, size_t& K, size_t& Dv)
{
    // All D words must be present before any is read. Words 3, 3, 0, 3 give K = 3 and Dv = 2, so
    // only the first two dyes' records are laid out and read.
    r.need(4 * D);
    std::vector<uint32_t> words(D);
    for (uint32_t& word : words) word = r.u32();
    K = D ? words[0] : 0;
    if (K > AnalSet::kMaxStreamAnalyses) throw serstream::kStreamFailure;
    Dv = 0;
    while (Dv < D && words[Dv] != 0) ++Dv;
}

}  // namespace

AnalSet::AnalSet() : selection_(1, 1) {}

// Destruction releases the analyses and the plate copy through clear.
AnalSet::~AnalSet() { clear(); }

void AnalSet::attach(CRun* run)
{
    // A null run only detaches; the previous plate copy stays until the next build or clear.
    run_ = run;
    if (run_) buildPlate(run_->getConfig().plate());
}

void AnalSet::buildPlate(const PlateSet& runPlate)
{
    // Works on a copy, so the run's plate is not changed here. Without an analysis set named name_
    // the copy stays whole, with every dye and well set.
    plate_ = runPlate;
    const WellSet* set = plate_.findAnalysisSet(name_);
    if (!set) return;
    selection_ = *set;

    // Wells outside the selection (mask 0) lose their dye contents in every table; the loop stops
    // at whichever of the table or the selection is shorter.
    for (int i = 0; i < plate_.getDyeCount(); ++i) {
        DyeWellTable* table = plate_.getTable(i);
        if (!table) continue;
        for (int32_t w = 0; w < table->cellCount() && w < selection_.getWellCount(); ++w)
            if (selection_.getMask(w) == 0) table->at(w) = DyeWell();
    }

    const std::vector<std::string> used = plate_.getUsedDyeNames(-1);
    // The index advances only when the dye stays, since removing dye i moves the next dye into
    // slot i.
    for (int i = 0; i < plate_.getDyeCount();) {
        if (std::find(used.begin(), used.end(), plate_.getDyeName(i)) == used.end())
            plate_.removeDye(i);
        else
            ++i;
    }

    // Each well set is cut down to the selected wells and dropped when nothing is left of it.
    for (const std::string& name : plate_.getWellSetNames()) {
        WellSet* ws = plate_.findWellSet(name);
        if (!ws) continue;
        *ws = WellSet::intersectionOf(*ws, selection_);
        if (ws->getSelectedWells().empty()) plate_.removeWellSet(name);
    }

    // The copy keeps no analysis sets, since it already stands for this one.
    for (const std::string& name : plate_.getAnalysisSetNames()) plate_.removeAnalysisSet(name);
}

std::vector<int> AnalSet::stepsOfType(int32_t type) const
{
    if (!run_) return {};
    return run_->getConfig().protocol().findStepsOfType(type);
}

void AnalSet::buildAnalyses()
{
    if (run_) buildPlate(run_->getConfig().plate());
    // createAnalysis answers null for a key already present, so a second call leaves existing
    // analyses and their settings untouched and only sets up analyses for new steps. Keys come
    // from protocol step indices: step 3 gives "Q3".
    for (int n : stepsOfType(CStep::kPlateRead)) {
        auto* q = static_cast<Quantitation*>(createAnalysis(quantKey(n), AnalysisBase::kQuantitation));
        if (!q) continue;
        q->setStepIndex(n);
        q->setUpDyes();
    }
    for (int n : stepsOfType(CStep::kMeltCurve)) {
        auto* mc = static_cast<MeltingCurve*>(createAnalysis(meltKey(n), AnalysisBase::kMeltingCurve));
        if (!mc) continue;
        mc->setStepIndex(n);
        mc->setUpDyes();
    }
    if (auto* prefs = static_cast<AnalysisPrefs*>(createAnalysis(groupsKey(), AnalysisBase::kAnalysisPrefs)))
        prefs->init();
}

void AnalSet::refresh()
{
    // The plate is rebuilt first so each analysis resyncs against the current selection and dyes.
    if (run_) buildPlate(run_->getConfig().plate());
    for (auto& [key, analysis] : analyses_) {
        switch (analysis->getType()) {
        case AnalysisBase::kQuantitation:
            static_cast<Quantitation*>(analysis.get())->resync();
            break;
        case AnalysisBase::kMeltingCurve:
            static_cast<MeltingCurve*>(analysis.get())->resync();
            break;
        case AnalysisBase::kAnalysisPrefs:
            static_cast<AnalysisPrefs*>(analysis.get())->refresh();
            break;
        default:
            break;
        }
    }
}

void AnalSet::analyzeAll()
{
    // Preferences objects are skipped; only the two kinds that compute results are analyzed.
    for (auto& [key, analysis] : analyses_) {
        if (analysis->getType() == AnalysisBase::kQuantitation)
            static_cast<Quantitation*>(analysis.get())->analyze(std::string());
        else if (analysis->getType() == AnalysisBase::kMeltingCurve)
            static_cast<MeltingCurve*>(analysis.get())->analyze(std::string());
    }
}

std::string AnalSet::quantKey(int32_t step) { return FormatString("Q%d", step); }
std::string AnalSet::meltKey(int32_t step) { return FormatString("MC%d", step); }
// The step argument is ignored: every call gives the same key, so a set holds at most one
// preferences object.
std::string AnalSet::groupsKey(int32_t) { return "a"; }

AnalysisBase* AnalSet::getAnalysis(const std::string& key) const
{
    const auto it = analyses_.find(key);
    return it == analyses_.end() ? nullptr : it->second.get();
}

Quantitation* AnalSet::getQuantitation(int32_t step) const
{
    AnalysisBase* a = getAnalysis(quantKey(step));
    // A key that holds another kind of analysis answers null rather than a wrong cast.
    return a && a->getType() == AnalysisBase::kQuantitation ? static_cast<Quantitation*>(a) : nullptr;
}

MeltingCurve* AnalSet::getMeltingCurve(int32_t step) const
{
    AnalysisBase* a = getAnalysis(meltKey(step));
    return a && a->getType() == AnalysisBase::kMeltingCurve ? static_cast<MeltingCurve*>(a) : nullptr;
}

AnalysisPrefs* AnalSet::getAnalysisPrefs() const
{
    AnalysisBase* a = getAnalysis(groupsKey());
    return a && a->getType() == AnalysisBase::kAnalysisPrefs ? static_cast<AnalysisPrefs*>(a) : nullptr;
}

AnalysisBase* AnalSet::createAnalysis(const std::string& key, int32_t type)
{
    // A duplicate key answers null and leaves the existing analysis in place; an unknown type also
    // answers null. The map owns each new analysis, and the returned pointer stays valid until
    // removeAnalysis, clear or destruction.
    if (analyses_.count(key)) return nullptr;
    std::unique_ptr<AnalysisBase> a;
    switch (type) {
    case AnalysisBase::kQuantitation: {
        auto q = std::make_unique<Quantitation>();
        q->setOwner(this);
        a = std::move(q);
        break;
    }
    case AnalysisBase::kMeltingCurve: {
        auto mc = std::make_unique<MeltingCurve>();
        mc->setOwner(this);
        a = std::move(mc);
        break;
    }
    case AnalysisBase::kAnalysisPrefs: {
        auto prefs = std::make_unique<AnalysisPrefs>();
        prefs->setOwner(this);
        a = std::move(prefs);
        break;
    }
    default:
        return nullptr;
    }
    AnalysisBase* raw = a.get();
    analyses_.emplace(key, std::move(a));
    return raw;
}

void AnalSet::removeAnalysis(const std::string& key) { analyses_.erase(key); }

std::vector<std::string> AnalSet::getAnalysisKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, analysis] : analyses_) keys.push_back(key);
    return keys;
}

void AnalSet::clear()
{
    // run_ stays attached; the next attach, buildAnalyses or refresh rebuilds the plate from it.
    name_.clear();
    analyses_.clear();
    selection_.resize(0, 0);
    plate_.clear();
}

std::vector<AnalysisBase*> AnalSet::analysesOfType(int32_t type) const
{
    std::vector<AnalysisBase*> out;
    for (const auto& [key, analysis] : analyses_)
        if (analysis->getType() == type) out.push_back(analysis.get());
    return out;
}

int32_t AnalSet::optionMapPosition(int32_t step) const
{
    if (!run_) return -1;
    const CProtocol& protocol = run_->getConfig().protocol();
    // p counts the steps that carry options (plate read or melt curve) seen so far, giving the
    // step's index among them. For steps ramp, plate read, hold, melt curve, step 3 maps to 1 and
    // step 0 to -1. Steps past the end also answer -1.
    int32_t p = 0;
    for (int i = 0; i < protocol.getStepCount(); ++i) {
        const CStep* s = protocol.stepAt(i);
        const bool options = s && (s->type == CStep::kPlateRead || s->type == CStep::kMeltCurve);
        if (i == step) return options ? p : -1;
        if (options) ++p;
    }
    return -1;
}

// ------------------------------------------------------------ option texts

bool AnalSet::collectOptionTexts(std::vector<std::string>& texts, size_t& total) const
{
    if (!run_) return false;
    const CProtocol& protocol = run_->getConfig().protocol();
    texts.clear();
    // texts gets one entry per protocol step, empty for steps without options. total is only added
    // to, so the caller starts it at zero; each non-empty text adds its length plus a terminator.
    // A plate-read or melt step without its analysis fails the whole collection.
    for (int i = 0; i < protocol.getStepCount(); ++i) {
        const CStep* s = protocol.stepAt(i);
        OptionMap map;
        if (s && s->type == CStep::kPlateRead) {
            const Quantitation* q = getQuantitation(i);
            if (!q) return false;
            q->getPrefs().writeOptions(map);
        } else if (s && s->type == CStep::kMeltCurve) {
            const MeltingCurve* mc = getMeltingCurve(i);
            if (!mc) return false;
            mc->getPrefs().writeOptions(map);
        }
        std::string text;
        if (!map.empty()) map.toText(text);
        if (!text.empty()) total += text.size() + 1;
        texts.push_back(text);
    }
    return true;
}

// ---------------------------------------------------------- analysis set

bool AnalSet::write(std::vector<uint8_t>& out) const
{
    // Every part is built before anything is written, so a failing part leaves out untouched.
    std::vector<uint8_t> parts[4];
    if (!writeProcessingOptions(parts[0]) || !writeQuantPrefs(parts[1]) || !writeMCPRefs(parts[2]) ||
        !writeGroups(parts[3]))
        return false;
    const int32_t wells = plate_.getWellCount() > 0 ? plate_.getWellCount() : 0;
    // The 10 fixed bytes are the identifier's terminator, the version and total words and the
    // name's terminator; the well bytes follow the name, one per well.
    size_t total = std::strlen(kStreamId) + name_.size() + size_t(wells) + 10;
    for (const auto& p : parts) total += p.size();
    std::vector<uint8_t> stream;
    stream.reserve(total);
    serstream::Writer w(stream);
    w.text(kStreamId);
    w.u32(kStreamVersion);
    w.u32(uint32_t(total));
    w.text(name_);
    // Every well is written as 1, whatever the selection; read uses these bytes as masks only when
    // the run has no analysis set of this name yet.
    stream.insert(stream.end(), size_t(wells), uint8_t(1));
    for (const auto& p : parts) w.bytes(p);
    // The stream is appended, so several sets can follow each other in one buffer.
    out.insert(out.end(), stream.begin(), stream.end());
    return true;
}

bool AnalSet::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    // The well count must be taken before clear, which empties plate_; it has to match the count
    // the stream was written with, because the stream does not hold it.
    const int32_t wells = plate_.getWellCount() > 0 ? plate_.getWellCount() : 0;
    clear();
    serstream::Reader r(bytes, bytes ? length : 0);
    // Streams without the identifier start at the total word. A newer version stops here with the
    // analyses already cleared and consumed left at 0.
    if (serstream::Reader::startsWith(bytes, length, kStreamId)) {
        r.skip(std::strlen(kStreamId) + 1);
        if (r.u32() > kStreamVersion) return true;
    }
    const uint32_t total = r.u32();
    name_ = r.text();
    const size_t wellBytes = r.position();
    // wellBytes keeps where the mask bytes start so they can be read straight from the buffer
    // below.
    r.skip(size_t(wells));

    if (run_) {
        PlateSet& runPlate = run_->getConfig().plate();
        // An analysis set of this name that already exists in the run wins over the stored masks.
        if (!runPlate.findAnalysisSet(name_)) {
            WellSet* set = runPlate.getAnalysisSet(name_);
            for (int32_t i = 0; set && i < wells && i < set->getWellCount(); ++i)
                set->setMask(i, bytes[wellBytes + size_t(i)]);
        }
    }
    // buildAnalyses rebuilds the plate from the run, so the masks set above decide the selection;
    // it then creates the analyses that the settings parts are read into.
    buildAnalyses();

    // The settings readers leave the analyses to the run at the end, which
    // gives the same results once.
    struct Deferral {
        bool& flag;
        explicit Deferral(bool& f) : flag(f) { flag = true; }
        ~Deferral() { flag = false; }
        void end() { flag = false; }
    } deferred(analysisDeferred_);
    // Each part reports its own declared total in used; skipping at most the remaining bytes keeps
    // r inside the buffer.
    std::vector<OptionMap> maps;
    size_t used = 0;
    const bool options = readProcessingOptions(r.here(), r.remaining(), used, maps);
    r.skip(std::min(used, r.remaining()));
    // A later part is read only after every earlier one succeeded, so a failure leaves the later
    // settings at their defaults; the groups result is not checked.
    bool quant = false, melt = false;
    if (options) {
        quant = readQuantPrefs(r.here(), r.remaining(), used, maps);
        r.skip(std::min(used, r.remaining()));
    }
    if (options && quant) {
        melt = readMCPRefs(r.here(), r.remaining(), used, maps);
        r.skip(std::min(used, r.remaining()));
    }
    if (options && quant && melt) readGroups(r.here(), r.remaining(), used);
    // The flag is cleared before the single analyzeAll, which runs whether or not the parts were
    // read.
    deferred.end();
    analyzeAll();
    // consumed is the declared total, not how far r got.
    consumed = total;
    // True means at least one settings part was not read.
    return !(options && quant && melt);
}

// ---------------------------------------------------- processing options

bool AnalSet::writeProcessingOptions(std::vector<uint8_t>& out) const
{
    std::vector<std::string> texts;
    size_t textBytes = 0;
    if (!collectOptionTexts(texts, textBytes)) return false;
    // The 13 fixed bytes are the identifier's terminator and the version, total and count words;
    // then come one flag byte per step and the texts with terminators. Texts of length 3, 0 and 3
    // give flags 0, 1, 0 and 8 text bytes.
    const size_t total = std::strlen(kProcessingOptionsId) + texts.size() + 13 + textBytes;
    out.clear();
    out.reserve(total);
    serstream::Writer w(out);
    w.text(kProcessingOptionsId);
    w.u32(kProcessingOptionsVersion);
    w.u32(uint32_t(total));
    w.u32(uint32_t(texts.size()));
    for (const std::string& t : texts) w.u8(t.empty() ? 1 : 0);
    for (const std::string& t : texts)
        if (!t.empty()) w.text(t);
    return true;
}

bool AnalSet::readProcessingOptions(const uint8_t* bytes, size_t length, size_t& consumed,
                                    std::vector<OptionMap>& maps)
{
    consumed = 0;
    serstream::Reader r(bytes, bytes ? length : 0);
    uint32_t version = 1;
    // Without the identifier the stream is version 1 and starts at the total word.
    if (serstream::Reader::startsWith(bytes, length, kProcessingOptionsId)) {
        r.skip(std::strlen(kProcessingOptionsId) + 1);
        version = r.u32();
        if (version > kProcessingOptionsVersion) return false;
    }
    const uint32_t total = r.u32();
    const uint32_t steps = r.u32();
    // All flag bytes must be present; the texts start right after them and are read by a second
    // reader in flag order.
    r.need(steps);
    serstream::Reader texts(bytes, length, r.position() + steps);
    maps.clear();
    for (uint32_t i = 0; i < steps; ++i) {
        // A nonzero flag marks a step without text and adds no map, so maps holds only the steps
        // that had texts, in step order.
        if (r.u8() != 0) continue;
        const std::string text = texts.text();
        OptionMap map;
        map.parseText(text.c_str(), true);
        if (version <= 1) upgradeVersion1Map(map);
        maps.push_back(map);
    }
    // consumed is the declared total; the texts are not checked against it.
    consumed = total;
    return true;
}

// ------------------------------------------------- quantitation settings

bool AnalSet::writeQuantPrefs(std::vector<uint8_t>& out) const
{
    const std::vector<Quantitation*> quants = analysesAs<Quantitation>(analysesOfType(AnalysisBase::kQuantitation));
    // Without quantitations no dye names are written, so D and N are zero and the part is only its
    // header, zero bytes and size fields.
    const size_t K = quants.size();
    const std::vector<std::string> names = K ? plate_.dyeNames() : std::vector<std::string>();
    const size_t D = names.size(), N = D * K;
    const size_t W = size_t(plate_.getWellCount() > 0 ? plate_.getWellCount() : 0);

    std::vector<const QuantDye*> recs;
    if (!dyeRecordGrid(quants, names, recs)) return false;

    const size_t nameBytes = textBytes(names);
    // The sections are 13 header bytes; the names; 2D+5 zero bytes and D count words (6D+5); then
    // per record a manual flag, threshold, sigma, 8 zero bytes, smoothing, W well flags and a
    // replicates flag (22+W); then one log-scale flag per quantitation.
    const size_t total = std::strlen(kQuantPrefsId) + 13 + nameBytes + 6 * D + 5 + N * (22 + W) + K;
    out.clear();
    out.reserve(total);
    serstream::Writer w(out);
    w.text(kQuantPrefsId);
    w.u32(kQuantPrefsVersion);
    w.u32(uint32_t(total));
    w.u32(uint32_t(D));
    for (const std::string& n : names) w.text(n);
    w.zeros(2 * D + 5);
    // Every dye gets the same count K; a reader takes K from the first word and counts dyes up to
    // the first zero.
    for (size_t d = 0; d < D; ++d) w.u32(uint32_t(K));
    for (const QuantDye* rec : recs) w.flag(rec->getThresholdMode() == QuantDye::kThresholdManual);
    for (const QuantDye* rec : recs) w.f32(rec->getThreshold());
    for (const QuantDye* rec : recs) w.f32(rec->getSNSigma());
    w.zeros(8 * N);
    // i % K is the analysis index k of record d * K + k, so each dye repeats its quantitation's
    // smoothing.
    for (size_t i = 0; i < N; ++i) w.f32(quants[i % K]->getPrefs().getSmoothing());
    // Wells beyond the record's own count are written as included.
    for (const QuantDye* rec : recs)
        for (size_t x = 0; x < W; ++x)
            w.flag(int32_t(x) < rec->getWellCount() ? rec->isWellIncluded(int32_t(x)) : true);
    for (const QuantDye* rec : recs) w.flag(rec->getUseReplicates());
    for (const Quantitation* q : quants) w.flag(q->getPrefs().getLogScale());
    return true;
}

bool AnalSet::readQuantPrefs(const uint8_t* bytes, size_t length, size_t& consumed, const std::vector<OptionMap>& maps)
{
    consumed = 0;
    try {
        serstream::Reader r(bytes, bytes ? length : 0);
        uint32_t version = 1;
        // Without the identifier the stream counts as version 1; with it, version 0 or anything
        // above the known version is rejected.
        if (serstream::Reader::startsWith(bytes, length, kQuantPrefsId)) {
            r.skip(std::strlen(kQuantPrefsId) + 1);
            version = r.u32();
            if (version < 1 || version > kQuantPrefsVersion) {
                kvplat::debugOutput("Unknown QuantPrefs serialization version.\n");
                return false;
            }
        }
        const uint32_t total = r.u32();
        // A total of 4 is taken as an empty part: it answers true and leaves consumed at 0.
        if (total == 4) return true;

        size_t D = 0;
        std::vector<std::string> names;
        readDyeNames(r, version, D, names);
        // Skips the 2D+5 zero bytes the writer puts after the names.
        r.skip(2 * D + 5);
        size_t K = 0, Dv = 0;
        readAnalysisCounts(r, D, K, Dv);

        const size_t W = size_t(plate_.getWellCount() > 0 ? plate_.getWellCount() : 0);
        // Offsets follow the writer's layout with Dv dyes. For N = 6 and W = 96 starting at p,
        // thresholds start at p+6, sigmas at p+30, smoothing at p+102 (past the 8N zero bytes) and
        // well flags at p+126. end is then p+702, before the version 3 replicate flags and the
        // version 4 log flags.
        const size_t N = Dv * K;
        const size_t manualAt = r.position();
        const size_t thresholdAt = manualAt + N;
        const size_t sigmaAt = thresholdAt + 4 * N;
        const size_t smoothingAt = sigmaAt + 4 * N + 8 * N;
        const size_t includedAt = smoothingAt + 4 * N;
        size_t end = includedAt + N * W;
        const size_t replicatesAt = end;
        if (version >= 3) end += N;
        const size_t logAt = end;
        if (version >= 4) end += K;
        // Every byte up to end is checked present here, so the direct bytes[] reads below stay
        // inside the buffer.
        r.need(end - r.position());

        serstream::Reader at(bytes, length);
        // Reads a float at an absolute position through a fresh reader, so lookups need not follow
        // stream order.
        auto real = [&](size_t pos) {
            at = serstream::Reader(bytes, length, pos);
            return at.f32();
        };
        const std::vector<Quantitation*> quants = analysesAs<Quantitation>(analysesOfType(AnalysisBase::kQuantitation));
        // Analyses are matched by position, in the same order analysesOfType gives the writer;
        // extra stream records or extra analyses are ignored.
        const size_t count = std::min(K, quants.size());
        for (size_t k = 0; k < count; ++k) {
            Quantitation* q = quants[k];
            // Version 1 streams hold no names, so dye d is the analysis's own d-th dye.
            const std::vector<std::string> list = version >= 2 ? names : q->getDyeNames();
            for (size_t d = 0; d < Dv && d < list.size(); ++d) {
                QuantDye* rec = q->getDye(list[d]);
                if (!rec) continue;
                // Record index i = d * K + k, the writer's dye-major order.
                const size_t i = d * K + k;
                rec->setThresholdMode(bytes[manualAt + i] ? QuantDye::kThresholdManual : QuantDye::kThresholdSignalToNoise);
                rec->setThreshold(real(thresholdAt + 4 * i));
                rec->setSNSigma(real(sigmaAt + 4 * i));
                for (size_t x = 0; x < W && int32_t(x) < rec->getWellCount(); ++x)
                    rec->setWellIncluded(int32_t(x), bytes[includedAt + i * W + x] != 0);
                // Before version 3, replicates are turned off.
                rec->setUseReplicates(version >= 3 && bytes[replicatesAt + i] != 0);
            }
            // Stream smoothing and log scale are set only when the step has an option map, and
            // applyOptions runs after them.
            const int32_t p = optionMapPosition(q->getStepIndex());
            if (p >= 0 && size_t(p) < maps.size()) {
                QuantPrefs& prefs = q->getPrefs();
                // Smoothing comes from dye 0's record of analysis k, at index k; without dyes it
                // is 0.
                prefs.setSmoothing(Dv ? real(smoothingAt + 4 * k) : 0.0f);
                prefs.setLogScale(version >= 4 && bytes[logAt + k] != 0);
                prefs.applyOptions(maps[size_t(p)]);
            }
        }
        // During read the analyses wait for the single analyzeAll at the end.
        if (!analysisDeferred_)
            for (Quantitation* q : quants) q->analyze(std::string());
        // A total that differs from the computed end fails the part after the settings were
        // already applied.
        if (end != total) return false;
        consumed = end;
        return true;
    } catch (int) {
        return false;
    }
}

// ------------------------------------------------ melting-curve settings

bool AnalSet::writeMCPRefs(std::vector<uint8_t>& out) const
{
    const std::vector<MeltingCurve*> curves = analysesAs<MeltingCurve>(analysesOfType(AnalysisBase::kMeltingCurve));
    const size_t K = curves.size();
    const std::vector<std::string> names = K ? plate_.dyeNames() : std::vector<std::string>();
    const size_t D = names.size(), N = D * K;
    const size_t W = size_t(plate_.getWellCount() > 0 ? plate_.getWellCount() : 0);

    std::vector<const MCDye*> recs;
    if (!dyeRecordGrid(curves, names, recs)) return false;

    const size_t nameBytes = textBytes(names);
    // The sections are 13 header bytes plus D+5 zero bytes and D count words (5D+18 with the
    // header); the names; then per record 4 smoothing bytes and W left and W right threshold
    // floats.
    const size_t total = std::strlen(kMCPRefsId) + 18 + 5 * D + nameBytes + N * (8 * W + 4);
    out.clear();
    out.reserve(total);
    serstream::Writer w(out);
    w.text(kMCPRefsId);
    w.u32(kMCPRefsVersion);
    w.u32(uint32_t(total));
    w.u32(uint32_t(D));
    for (const std::string& n : names) w.text(n);
    w.zeros(D + 5);
    for (size_t d = 0; d < D; ++d) w.u32(uint32_t(K));
    // Each dye repeats its melting curve's smoothing, with k = i % K.
    for (size_t i = 0; i < N; ++i) w.f32(curves[i % K]->getPrefs().getSmoothing());
    for (const MCDye* rec : recs)
        for (size_t x = 0; x < W; ++x) w.f32(rec->getLeftPeakThreshold());
    for (const MCDye* rec : recs)
        for (size_t x = 0; x < W; ++x) w.f32(rec->getRightPeakThreshold());
    return true;
}

bool AnalSet::readMCPRefs(const uint8_t* bytes, size_t length, size_t& consumed, const std::vector<OptionMap>& maps)
{
    consumed = 0;
    try {
        serstream::Reader r(bytes, bytes ? length : 0);
        uint32_t version = 1;
        // Without the identifier the stream counts as version 1 and starts at the total word.
        if (serstream::Reader::startsWith(bytes, length, kMCPRefsId)) {
            r.skip(std::strlen(kMCPRefsId) + 1);
            version = r.u32();
            if (version > kMCPRefsVersion) {
                kvplat::debugOutput("Unknown MCPrefs serialization version.\n");
                return false;
            }
        }
        const uint32_t total = r.u32();
        if (total == 4) return true;

        size_t D = 0;
        std::vector<std::string> names;
        readDyeNames(r, version, D, names);
        const std::vector<MeltingCurve*> curves = analysesAs<MeltingCurve>(analysesOfType(AnalysisBase::kMeltingCurve));
        // With no dyes nothing follows the names; the analyses still run below when not deferred.
        if (D > 0) {
            r.skip(D + 5);
            size_t K = 0, Dv = 0;
            readAnalysisCounts(r, D, K, Dv);

            const size_t W = size_t(plate_.getWellCount() > 0 ? plate_.getWellCount() : 0);
            const size_t N = Dv * K;
            const size_t smoothingAt = r.position();
            const size_t leftAt = smoothingAt + 4 * N;
            // Each record holds W floats per side; for N = 4 and W = 96 the right thresholds start
            // 1536 bytes after the left ones.
            const size_t rightAt = leftAt + 4 * N * W;
            r.need(rightAt + 4 * N * W - r.position());

            auto real = [&](size_t pos) {
                serstream::Reader at(bytes, length, pos);
                return at.f32();
            };
            const size_t count = std::min(K, curves.size());
            for (size_t k = 0; k < count; ++k) {
                MeltingCurve* mc = curves[k];
                const std::vector<std::string> list = version >= 2 ? names : mc->getDyeNames();
                // With no wells there are no threshold values to read.
                for (size_t d = 0; d < Dv && d < list.size() && W > 0; ++d) {
                    MCDye* rec = mc->getDye(list[d]);
                    if (!rec) continue;
                    // Only the first well's value of record d * K + k is read. With K = 2 and W =
                    // 96, dye 1 of analysis 0 is element 192, which is 768 bytes past the side's
                    // start.
                    const size_t element = (d * K + k) * W;
                    rec->setLeftPeakThreshold(real(leftAt + 4 * element));
                    rec->setRightPeakThreshold(real(rightAt + 4 * element));
                }
                const int32_t p = optionMapPosition(mc->getStepIndex());
                if (p >= 0 && size_t(p) < maps.size()) {
                    // Smoothing is read from dye 0's record of curve k, and only when the step has
                    // an option map.
                    if (Dv) mc->getPrefs().setSmoothing(real(smoothingAt + 4 * k));
                    mc->getPrefs().applyOptions(maps[size_t(p)]);
                }
            }
        }
        if (!analysisDeferred_)
            for (MeltingCurve* mc : curves) mc->analyze(std::string());
        // Unlike the quantitation part, consumed is the declared total, with no check against the
        // computed end.
        consumed = total;
        return true;
    } catch (int) {
        return false;
    }
}

// ---------------------------------------------------------------- groups

bool AnalSet::writeGroups(std::vector<uint8_t>& out) const
{
    const AnalysisPrefs* prefs = getAnalysisPrefs();
    if (!prefs) return false;
    out = prefs->write();
    // An empty group stream counts as a failure.
    return !out.empty();
}

bool AnalSet::readGroups(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    AnalysisPrefs* prefs = getAnalysisPrefs();
    // False without a preferences object.
    return prefs && prefs->read(bytes, length, consumed);
}

// ---------------------------------------------------------------- legacy

int32_t AnalSet::loadLegacyOptions(CzvkFile& file)
{
    int32_t result = 0;
    try {
        OptionMap map;
        // Negative means failure, zero means no option map (the readers then get null), positive
        // means a map to pass on.
        const int32_t found = readLegacyOptionMap(file, map);
        if (found < 0) throw legacycode::kFailure;
        const OptionMap* legacy = found > 0 ? &map : nullptr;
        // Melting-curve options are read only after the quantitation options were read.
        if (readLegacyQuantOptions(file, legacy) == legacycode::kRead) readLegacyMeltOptions(file, legacy);
    } catch (...) {
        // Any failure thrown in this block gives 1.
        result = 1;
    }
    // Analysis runs whether or not the options were read.
    analyzeAll();
    return result;
}

int32_t AnalSet::readLegacyQuantOptions(CzvkFile& file, const OptionMap* map)
{
    try {
        const std::vector<int> steps = stepsOfType(CStep::kPlateRead);
        LegacyQuantOptions options;
        const int32_t code = ::readLegacyQuantOptions(file, map, int32_t(steps.size()), options);
        if (code != legacycode::kRead) return code;
        // Legacy entry i belongs to the i-th plate-read step; only the dye named "Unknown" gets
        // the threshold and well settings.
        for (size_t i = 0; i < steps.size(); ++i) {
            Quantitation* q = getQuantitation(steps[i]);
            if (!q) continue;
            options.applyTo(i, q->getPrefs());
            QuantDye* rec = q->getDye("Unknown");
            if (!rec) continue;
            rec->setThreshold(options.threshold[i]);
            rec->setThresholdMode(options.manualThreshold[i] ? QuantDye::kThresholdManual
                                                             : QuantDye::kThresholdSignalToNoise);
            rec->setSNSigma(options.snSigma[i]);
            // A list may hold more flags than the plate has wells.
            const std::vector<bool>& flags = options.includedWells[i];
            // A negative well count is treated as zero.
            const size_t wells = std::min(flags.size(), size_t(std::max(rec->getWellCount(), 0)));
            for (size_t w = 0; w < wells; ++w) rec->setWellIncluded(int32_t(w), flags[w]);
        }
        return legacycode::kRead;
    } catch (...) {
        return legacycode::kFailure;
    }
}

int32_t AnalSet::readLegacyMeltOptions(CzvkFile& file, const OptionMap* map)
{
    try {
        const std::vector<int> steps = stepsOfType(CStep::kMeltCurve);
        LegacyMeltOptions options;
        const int32_t code = ::readLegacyMeltOptions(file, map, int32_t(steps.size()), options);
        // With no melt steps, a successful read returns kRead without applying anything.
        if (code != legacycode::kRead || steps.empty()) return code;
        // Only the first melt-curve step takes options, from entry 0.
        if (MeltingCurve* mc = getMeltingCurve(steps.front())) {
            options.applyTo(0, mc->getPrefs());
            if (MCDye* rec = mc->getDye("Unknown")) {
                rec->setLeftPeakThreshold(options.leftPeakThreshold[0]);
                rec->setRightPeakThreshold(options.rightPeakThreshold[0]);
            }
        }
        return legacycode::kRead;
    } catch (...) {
        return legacycode::kFailure;
    }
}
