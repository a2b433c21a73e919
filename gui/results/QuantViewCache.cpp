/*
 * Sits between the quantitation window and its panes. Each setter checks for an owner, compares
 * the value with the cached one, pushes through the owner's QuantViewSink only on a change, and
 * stores the value only when the push reports success. A failed push therefore leaves the old
 * value, and the same call made again retries it. The per-well vectors start empty, so per-well
 * setters fail until Reset has sized them, and Reset itself needs an owner. onPush sees every push
 * attempt, whether or not it succeeded.
 */
#include "gui/results/QuantViewCache.h"

#include <cstdio>

// Setting the same owner again keeps the flag. A new owner, or null, clears it but keeps every
// cached value, so the next Reset pushes them to the new panes.
void QuantViewCache::SetOwner(QuantViewSink* owner) {
    if (owner != owner_) initialised_ = false;
    owner_ = owner;
}

// `ok` is the push's result, already evaluated by the caller, so onPush hears of failed pushes
// too. The result is passed back unchanged.
bool QuantViewCache::pushed(const char* element, int well, bool ok) {
    if (onPush) onPush(element, well);
    return ok;
}

// The owner check comes first, so without an owner even an unchanged value fails. Example:
// listMode_ is 0 and SetListMode(2) is called; if PushListMode returns false, listMode_ stays 0
// and false is returned.
template <class T, class Push>
bool QuantViewCache::set(const char* element, T& cached, const T& value, Push push) {
    if (!owner_) return false;
    if (value == cached) return true;
    if (!pushed(element, -1, push())) return false;
    cached = value;
    return true;
}

template <class T, class Push>
bool QuantViewCache::setWell(const char* element, std::vector<T>& cached, int well, const T& value, Push push) {
    // A well outside the cached vector fails without pushing; before Reset every well is outside.
    if (!owner_ || well < 0 || well >= int(cached.size())) return false;
    if (cached[size_t(well)] == value) return true;
    if (!pushed(element, well, push())) return false;
    cached[size_t(well)] = value;
    return true;
}

bool QuantViewCache::SetWellList(const std::vector<ResultWellListEntry>& rows) {
    return set("wellList", wellList_, rows, [&] { return owner_->PushWellList(rows); });
}

bool QuantViewCache::SetSetList(const std::vector<ResultSetListEntry>& rows) {
    return set("setList", setList_, rows, [&] { return owner_->PushSetList(rows); });
}

bool QuantViewCache::SetWellRows(const std::vector<QuantWellRow>& rows) {
    return set("wellRows", wellRows_, rows, [&] { return owner_->PushWellRows(rows); });
}

bool QuantViewCache::SetSetRows(const std::vector<QuantSetRow>& rows) {
    return set("setRows", setRows_, rows, [&] { return owner_->PushSetRows(rows); });
}

bool QuantViewCache::SetListMode(int mode) {
    return set("listMode", listMode_, mode, [&] { return owner_->PushListMode(mode); });
}

bool QuantViewCache::SetAnalysisSets(const std::vector<std::string>& names, const std::string& current) {
    if (!owner_) return false;
    // Names and current set are compared together: a change in either one pushes and stores both.
    if (names == analysisSets_ && current == currentAnalysisSet_) return true;
    if (!pushed("analysisSets", -1, owner_->PushAnalysisSets(names, current))) return false;
    analysisSets_ = names;
    currentAnalysisSet_ = current;
    return true;
}

bool QuantViewCache::SetSelectable(int well, bool on) {
    // A bit vector has no reference to its elements: kept as values here.
    if (!owner_ || well < 0 || well >= int(selectable_.size())) return false;
    if (selectable_[size_t(well)] == on) return true;
    if (!pushed("selectable", well, owner_->PushSelectable(well, on))) return false;
    selectable_[size_t(well)] = on;
    return true;
}

bool QuantViewCache::SetPlateColour(int well, uint32_t colour) {
    return setWell("plateColour", plateColours_, well, colour, [&] { return owner_->PushPlateColour(well, colour); });
}

bool QuantViewCache::SetPlateSelection(int well, const ResultPlateMark& s) {
    return setWell("plateSelection", plateSelection_, well, s, [&] { return owner_->PushPlateSelection(well, s); });
}

bool QuantViewCache::SetSetOverlay(int well, const ResultPlateMark& s) {
    return setWell("setOverlay", setOverlay_, well, s, [&] { return owner_->PushSetOverlay(well, s); });
}

bool QuantViewCache::SetSmooth(bool on) {
    return set("smooth", smooth_, on, [&] { return owner_->PushSmooth(on); });
}

bool QuantViewCache::SetAutoMode(int mode) {
    return set("autoMode", autoMode_, mode, [&] { return owner_->PushAutoMode(mode); });
}

bool QuantViewCache::SetSmoothWidth(double width) {
    return set("smoothWidth", smoothWidth_, width, [&] { return owner_->PushSmoothWidth(width); });
}

bool QuantViewCache::SetUseReplicates(bool on) {
    return set("useReplicates", useReplicates_, on, [&] { return owner_->PushUseReplicates(on); });
}

// A negative `wells` counts as 0.
bool QuantViewCache::Reset(int wells) {
    if (!owner_) return false;
    // Lays out the lists before anything is pushed into them.
    owner_->LayoutLists();
    const size_t n = size_t(wells > 0 ? wells : 0);
    // Every well starts unselectable with colour 0 and empty marks, whatever was cached before.
    selectable_.assign(n, false);
    plateColours_.assign(n, 0);
    plateSelection_.assign(n, ResultPlateMark{});
    setOverlay_.assign(n, ResultPlateMark{});
    // Unlike the setters, Reset pushes without comparing and ignores each push's result. The cache
    // keeps its values even when a pane refuses one.
    pushed("wellList", -1, owner_->PushWellList(wellList_));
    pushed("setList", -1, owner_->PushSetList(setList_));
    pushed("listMode", -1, owner_->PushListMode(listMode_));
    pushed("analysisSets", -1, owner_->PushAnalysisSets(analysisSets_, currentAnalysisSet_));
    // Four pushes per well, in well order. For 96 wells onPush is called 392 times: 8 single
    // pushes plus 384 per-well pushes.
    for (size_t w = 0; w < n; ++w) {
        pushed("selectable", int(w), owner_->PushSelectable(int(w), false));
        pushed("plateColour", int(w), owner_->PushPlateColour(int(w), 0));
        pushed("plateSelection", int(w), owner_->PushPlateSelection(int(w), plateSelection_[w]));
        pushed("setOverlay", int(w), owner_->PushSetOverlay(int(w), setOverlay_[w]));
    }
    pushed("smooth", -1, owner_->PushSmooth(smooth_));
    pushed("autoMode", -1, owner_->PushAutoMode(autoMode_));
    pushed("smoothWidth", -1, owner_->PushSmoothWidth(smoothWidth_));
    pushed("useReplicates", -1, owner_->PushUseReplicates(useReplicates_));
    // The cache is marked initialised even when some pushes failed.
    initialised_ = true;
    return true;
}

// These three only pass the call on to the owner; they fail only when there is no owner.
bool QuantViewCache::Enable(bool on) {
    if (!owner_) return false;
    owner_->EnablePanes(on);
    return true;
}

bool QuantViewCache::RepaintPlate() {
    if (!owner_) return false;
    owner_->RepaintPlate();
    return true;
}

bool QuantViewCache::RedrawList(int mode) {
    if (!owner_) return false;
    owner_->RedrawList(mode);
    return true;
}

// The readers do not need an owner. Outside the sized range they give false, 0 or an empty mark.
bool QuantViewCache::selectable(int well) const {
    return well >= 0 && well < int(selectable_.size()) && selectable_[size_t(well)];
}

uint32_t QuantViewCache::plateColour(int well) const {
    return well >= 0 && well < int(plateColours_.size()) ? plateColours_[size_t(well)] : 0;
}

ResultPlateMark QuantViewCache::plateSelection(int well) const {
    return well >= 0 && well < int(plateSelection_.size()) ? plateSelection_[size_t(well)] : ResultPlateMark{};
}

ResultPlateMark QuantViewCache::setOverlay(int well) const {
    return well >= 0 && well < int(setOverlay_.size()) ? setOverlay_[size_t(well)] : ResultPlateMark{};
}
