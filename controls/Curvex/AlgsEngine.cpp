/*
 * Keeps the well sets in a list keyed by string, with a pointer to the one active set, and
 * forwards each dispatch member to that set or to one of its wells. A set becomes active only
 * through setActiveWellSet. Removing sets clears the pointer first whenever it would dangle, and a
 * list keeps every set's address fixed while others are added or erased. Members that reach a well
 * through activeWell answer a default for a bad index. Those that call the set's well() directly
 * leave the index check to the set.
 */
#include "controls/Curvex/AlgsEngine.h"

#include "controls/framework/Variant.h"

namespace curvex {

namespace {
// The largest set the control takes: enough for any plate and run, small
// enough that a host's wrong count cannot exhaust memory.
constexpr int64_t kMaxWells = 65536;
// Caps wells times reads: 65536 wells of 256 reads is exactly 2^24 and passes, while 257 reads do
// not.
constexpr int64_t kMaxReadsPerSet = int64_t(1) << 24;
}  // namespace

bool AlgsEngine::addWellSet(const std::string& key, int32_t numWells, int32_t numReads, int32_t curveKind) {
    // Sizes are checked before the key, so a bad size throws even when the key already exists.
    if (numWells < 0 || numReads < 0)
        kvctl::throwError(kvctl::E_INVALIDARG, "a well set cannot have a negative number of wells or reads");
    // The product is formed in 64 bits, so two int32 counts cannot overflow it. The separate
    // numReads test catches a huge read count when numWells is 0 and the product is therefore 0.
    if (numWells > kMaxWells || int64_t(numWells) * numReads > kMaxReadsPerSet || numReads > kMaxReadsPerSet)
        kvctl::throwError(kvctl::E_INVALIDARG, "a well set of " + std::to_string(numWells) + " wells x " +
                                                   std::to_string(numReads) + " reads is too large");
    if (findWellSet(key)) return false;
    // The new set goes to the end of the list and is not made active.
    sets_.emplace_back(key, std::size_t(numWells), std::size_t(numReads), curveKind);
    return true;
}

bool AlgsEngine::removeWellSet(const std::string& key) {
    for (auto it = sets_.begin(); it != sets_.end(); ++it)
        if (it->key == key) {
            // The pointer is cleared before erase, which destroys the set it points at.
            if (active_ == &*it) active_ = nullptr;
            sets_.erase(it);
            return true;
        }
    return false;
}

bool AlgsEngine::setActiveWellSet(const std::string& key) {
    // An unknown key leaves no set active, rather than keeping the previous one.
    active_ = findWellSet(key);
    return active_ != nullptr;
}

AlgsWellSet* AlgsEngine::findWellSet(const std::string& key) {
    for (AlgsWellSet& s : sets_)
        if (s.key == key) return &s;
    return nullptr;
}

void AlgsEngine::setWellRead(const std::string& key, int32_t well, int32_t read, float value) {
    if (AlgsWellSet* s = findWellSet(key)) s->well(well).setRead(read, value);
}

void AlgsEngine::removeAllWellSets() {
    active_ = nullptr;
    sets_.clear();
}

AlgsWell* AlgsEngine::activeWell(int32_t well) {
    // validWell is checked first, so the vector is indexed only with a valid well.
    return active_ && active_->validWell(well) ? &active_->wells[std::size_t(well)] : nullptr;
}

// ------------------------------------------------------------------ active-set members

void AlgsEngine::SetActiveSetWellRead(int32_t well, int32_t read, float value) {
    if (active_) active_->well(well).setRead(read, value);
}

int32_t AlgsEngine::GetActiveSetDataPointer(int32_t well) {
    return active_ ? int32_t(active_->wellHandle(well)) : 0;
}

// With no set the answer is -1, unlike the 0 default of most getters.
float AlgsEngine::GetActiveSetWellCsubT(int32_t well) { return active_ ? active_->well(well).cT : -1.0f; }

void AlgsEngine::CalculateActiveSetCSubT(float threshold) {
    if (active_) active_->calculateCt(threshold);
}

bool AlgsEngine::SetActiveSetWellContentType(int32_t well, int32_t type, float quantity) {
    AlgsWell* w = activeWell(well);
    if (!w) return false;
    w->setContentType(type, quantity);
    return true;
}

int32_t AlgsEngine::GetActiveSetWellContentType(int32_t well) {
    AlgsWell* w = activeWell(well);
    return w ? w->contentType() : -1;
}

float AlgsEngine::GetActiveSetWellQuantity(int32_t well) {
    AlgsWell* w = activeWell(well);
    return w ? w->quantity : -1.0f;
}

bool AlgsEngine::GetActiveSetWellActive(int32_t well) {
    AlgsWell* w = activeWell(well);
    return w && w->active;
}

bool AlgsEngine::SetActiveSetWellActive(int32_t well, bool on) {
    AlgsWell* w = activeWell(well);
    if (!w) return false;
    w->active = on;
    return true;
}

void AlgsEngine::CalculateActiveSetCvsQLine() {
    if (active_) active_->calculateCvsQLine();
}

float AlgsEngine::GetActiveSetCvsQLineX1() { return active_ ? active_->line.x1 : 0.0f; }
float AlgsEngine::GetActiveSetCvsQLineY1() { return active_ ? active_->line.y1 : 0.0f; }
float AlgsEngine::GetActiveSetCvsQLineX2() { return active_ ? active_->line.x2 : 0.0f; }
float AlgsEngine::GetActiveSetCvsQLineY2() { return active_ ? active_->line.y2 : 0.0f; }

float AlgsEngine::GetActiveSetThresholdViaSN(float sigma, int32_t from, int32_t to) {
    return active_ ? active_->thresholdViaSN(sigma, from, to) : 0.0f;
}

bool AlgsEngine::CalculateActiveSetQuantities() {
    if (!active_) return false;
    active_->calculateQuantities();
    return true;
}

float AlgsEngine::GetActiveSetWellRead(int32_t well, float x) {
    return active_ ? active_->well(well).readAt(x) : 0.0f;
}

float AlgsEngine::GetActiveSetWellDerivativeMax(int32_t well) {
    AlgsWell* w = activeWell(well);
    return w ? w->peakX : 0.0f;
}

float AlgsEngine::GetActiveSetWellDerivativeFWHM(int32_t well) {
    AlgsWell* w = activeWell(well);
    return w ? w->peakWidth : 0.0f;
}

void AlgsEngine::CalcMeltingCurveStuff() {
    if (!active_) return;
    // Smoothing comes first, then derivatives, then peaks, because each well's peak search starts
    // from its stored melt derivative.
    active_->applySmooth();
    active_->prepareMeltDerivatives();
    active_->findPeaks();
}

void AlgsEngine::SetActiveSetWellScaleX(int32_t well, float scaleX) {
    if (AlgsWell* w = activeWell(well)) w->scaleX = scaleX;
}

void AlgsEngine::SetActiveSetWellBase(int32_t well, float base) {
    if (AlgsWell* w = activeWell(well)) w->base = base;
}

float AlgsEngine::GetActiveSetWellDerivative(int32_t well, int32_t cycle) {
    AlgsWell* w = activeWell(well);
    // A cycle outside the derivative values answers 0.
    if (!w || cycle < 0 || std::size_t(cycle) >= w->meltDerivative.size()) return 0.0f;
    return w->meltDerivative[std::size_t(cycle)];
}

bool AlgsEngine::SetActiveSetWellPeakBounds(int32_t well, float left, float right) {
    AlgsWell* w = activeWell(well);
    if (!w) return false;
    // Bounds are stored in x units; findPeak turns them into indexes.
    w->peakLeftBound = left;
    w->peakRightBound = right;
    return true;
}

bool AlgsEngine::FindActiveSetMCPeaks() {
    if (active_) active_->findPeaks();
    return true;
}

float AlgsEngine::GetActiveSetThresholdViaDD() { return active_ ? active_->thresholdViaDD() : 0.0f; }

void AlgsEngine::SetActiveSetMCSmoothWidth(float width) {
    // The width is only stored here and takes effect at the next smoothing.
    if (active_) active_->smoothWidth = width;
}

float AlgsEngine::GetActiveSetCvsQCorCoef() { return active_ ? active_->corrCoef : 0.0f; }

void AlgsEngine::ApplySmooth() {
    if (active_) active_->applySmooth();
}

void AlgsEngine::StoreActiveSetUnsmoothedData() {
    if (active_) active_->storeUnsmoothed();
}

void AlgsEngine::ApplyDataTrimming() {
    if (active_) active_->applyTrimming();
}

bool AlgsEngine::GetActiveSetPointSaturated(int32_t well, int32_t cycle) {
    AlgsWell* w = activeWell(well);
    // Cycles beyond the flag array, including those of a well never flagged, read as false.
    if (!w || cycle < 0 || std::size_t(cycle) >= w->saturated.size()) return false;
    return w->saturated[std::size_t(cycle)] != 0;
}

void AlgsEngine::SetActiveSetPointSaturated(int32_t well, int32_t cycle, bool flag) {
    AlgsWell* w = activeWell(well);
    const std::size_t n = w ? w->reads.size() : 0;
    if (!w || cycle < 0 || std::size_t(cycle) >= n) return;
    // The flag array is made to match the read count when first needed; resize keeps existing
    // flags and adds zeros.
    if (w->saturated.size() != n) w->saturated.resize(n, 0);
    w->saturated[std::size_t(cycle)] = flag ? 1 : 0;
}

float AlgsEngine::GetActiveSetWellError(int32_t well, int32_t cycle) {
    return active_ ? active_->well(well).errorAt(float(cycle)) : 0.0f;
}

void AlgsEngine::SetActiveSetWellError(int32_t well, int32_t cycle, float value) {
    // setError ignores a cycle outside the reads.
    if (active_) active_->well(well).setError(cycle, value);
}

}  // namespace curvex
