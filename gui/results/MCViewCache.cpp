/*
 * Caches the state shown by the melting-curve window and passes only changes to the owning CFrmMC.
 * Scalar setters go through setScalar, which skips unchanged or reentrant calls, stores the value,
 * then with an owner pushes it to the window and copies it into the window's Opts or Prefs
 * records. List and per-well setters store nothing and return false without an owner. Init sizes
 * the per-well arrays and, with an owner, lays out the grids and replays everything through
 * PushAll. Each push is reported to onPush by name.
 */
#include "gui/results/MCViewCache.h"

#include "gui/results/CFrmMC.h"

namespace {

// One reentrancy flag per scalar setter, shared by every cache.
enum Setter {
    kStep, kDye, kCursor, kBlanks, kBaseline, kMethod, kFirst, kLast, kMode, kRelative, kLeft, kRight, kSmoothing,
    kZoomX, kZoomY, kScrollX, kScrollY, kSetterCount
};
// The flags are global, so while a setter runs in one cache the same setter in every other cache
// does nothing until it returns.
bool g_running[kSetterCount] = {};

// Holds one setter's flag while it runs.
class Running {
public:
    // The destructor clears the flag even when push or copy throws, and copying is deleted so no
    // second object clears it.
    explicit Running(Setter s) : s_(s) { g_running[s_] = true; }
    ~Running() { g_running[s_] = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    Setter s_;
};


// The scalar rule: unchanged or already running, nothing; else store, and
// with an owner push and copy into the records.
template <class T, class Push, class Copy>
void setScalar(Setter s, T& field, const T& value, bool owned, Push push, Copy copy) {
    // When push or copy calls back into the same setter, the inner call returns without storing,
    // so the outer value stands. The field is stored before push, so reads made during the push
    // see the new value.
    if (value == field || g_running[s]) return;
    Running running(s);
    field = value;
    // Without an owner the value is still stored, and PushAll sends it once an owner exists and
    // Init runs.
    if (!owned) return;
    push();
    copy();
}

}  // namespace

void MCViewCache::ResetReentrancy() {
    // Clears every setter's flag for all caches at once.
    for (bool& f : g_running) f = false;
}

void MCViewCache::pushed(const char* element, int well) {
    if (onPush) onPush(element, well);
}

void MCViewCache::SetStepIndex(int v) {
    // The step index has no record to copy into.
    setScalar(kStep, stepIndex_, v, owner_ != nullptr, [&] { owner_->PushStepIndex(v); pushed("stepIndex"); }, [] {});
}

void MCViewCache::SetSelectedDye(int v) {
    setScalar(
        kDye, selectedDye_, v, owner_ != nullptr, [&] { owner_->PushSelectedDye(v); pushed("selectedDye"); },
        [&] { owner_->m_selDye.Set(v); });
}

void MCViewCache::SetCursorIndex(int v) {
    setScalar(
        kCursor, cursorIndex_, v, owner_ != nullptr, [&] { owner_->PushCursorIndex(v); pushed("cursorIndex"); },
        [&] {
            // The read index is turned into a temperature through ReadToTemp before it is stored;
            // without selected Prefs nothing is copied.
            if (CFrmMC::Prefs* p = owner_->SelectedPrefs()) p->SetCursorTemp(owner_->ReadToTemp(v));
        });
}

void MCViewCache::SetSubtractBlanks(bool v) {
    setScalar(
        kBlanks, subtractBlanks_, v, owner_ != nullptr, [&] { owner_->PushOptions(); pushed("subtractBlanks"); },
        [&] {
            // The options go into every Opts entry, not just the selected dye's.
            for (CFrmMC::Opts& o : owner_->m_opts) o.SetSubtractBlanks(v);
        });
}

void MCViewCache::SetSubtractBaseline(bool v) {
    setScalar(
        kBaseline, subtractBaseline_, v, owner_ != nullptr,
        [&] { owner_->PushOptions(); pushed("subtractBaseline"); },
        [&] {
            for (CFrmMC::Opts& o : owner_->m_opts) o.SetSubtractBaseline(v);
        });
}

void MCViewCache::SetBaselineMethod(int v) {
    setScalar(
        kMethod, baselineMethod_, v, owner_ != nullptr, [&] { owner_->PushOptions(); pushed("baselineMethod"); },
        [&] {
            for (CFrmMC::Opts& o : owner_->m_opts) o.SetBaselineMethod(v);
        });
}

void MCViewCache::SetBaselineFirst(int v) {
    setScalar(
        kFirst, baselineFirst_, v, owner_ != nullptr, [&] { owner_->PushBaselineRange(); pushed("baselineFirst"); },
        [&] {
            for (CFrmMC::Opts& o : owner_->m_opts) o.SetBaselineFirst(v);
        });
}

void MCViewCache::SetBaselineLast(int v) {
    setScalar(
        kLast, baselineLast_, v, owner_ != nullptr, [&] { owner_->PushBaselineRange(); pushed("baselineLast"); },
        [&] {
            for (CFrmMC::Opts& o : owner_->m_opts) o.SetBaselineLast(v);
        });
}

void MCViewCache::SetGraphMode(int v) {
    setScalar(
        kMode, graphMode_, v, owner_ != nullptr, [&] { owner_->PushGraphMode(v); pushed("graphMode"); },
        [&] {
            // The graph mode goes only into the selected Prefs, whereas smoothing below goes into
            // every Prefs entry.
            if (CFrmMC::Prefs* p = owner_->SelectedPrefs()) p->SetGraphMode(v);
        });
}

void MCViewCache::SetRelativeIntensities(bool v) {
    setScalar(
        kRelative, relativeIntensities_, v, owner_ != nullptr,
        [&] { owner_->PushRelativeIntensities(v); pushed("relativeIntensities"); },
        [&] {
            if (CFrmMC::Prefs* p = owner_->SelectedPrefs()) p->SetRelativeIntensities(v);
        });
}

void MCViewCache::SetLeftBoundIndex(int v) {
    setScalar(
        kLeft, leftBoundIndex_, v, owner_ != nullptr, [&] { owner_->PushBounds(); pushed("leftBoundIndex"); },
        [&] {
            // Bounds are kept in the records as temperatures, converted the same way as the
            // cursor.
            if (CFrmMC::Prefs* p = owner_->SelectedPrefs()) p->SetLeftBoundTemp(owner_->ReadToTemp(v));
        });
}

void MCViewCache::SetRightBoundIndex(int v) {
    setScalar(
        kRight, rightBoundIndex_, v, owner_ != nullptr, [&] { owner_->PushBounds(); pushed("rightBoundIndex"); },
        [&] {
            if (CFrmMC::Prefs* p = owner_->SelectedPrefs()) p->SetRightBoundTemp(owner_->ReadToTemp(v));
        });
}

void MCViewCache::SetSmoothing(float v) {
    setScalar(
        kSmoothing, smoothing_, v, owner_ != nullptr, [&] { owner_->PushSmoothing(v); pushed("smoothing"); },
        [&] {
            for (CFrmMC::Prefs& p : owner_->m_prefs) p.SetSmoothing(v);
        });
}

void MCViewCache::SetZoomX(int v) {
    // Zoom and scroll have no record copy, and each of them pushes the whole zoom and scroll
    // state.
    setScalar(kZoomX, zoomX_, v, owner_ != nullptr, [&] { owner_->PushZoomScroll(); pushed("zoomX"); }, [] {});
}
void MCViewCache::SetZoomY(int v) {
    setScalar(kZoomY, zoomY_, v, owner_ != nullptr, [&] { owner_->PushZoomScroll(); pushed("zoomY"); }, [] {});
}
void MCViewCache::SetScrollX(int v) {
    setScalar(kScrollX, scrollX_, v, owner_ != nullptr, [&] { owner_->PushZoomScroll(); pushed("scrollX"); }, [] {});
}
void MCViewCache::SetScrollY(int v) {
    setScalar(kScrollY, scrollY_, v, owner_ != nullptr, [&] { owner_->PushZoomScroll(); pushed("scrollY"); }, [] {});
}

bool MCViewCache::SetShowSets(bool v) {
    // An unchanged value returns true even without an owner. A change needs an owner whose push
    // succeeds; on refusal the old value stays, so the next call tries again.
    if (v == showSets_) return true;
    if (!owner_ || !owner_->PushShowSets(v)) return false;
    pushed("showSets");
    showSets_ = v;
    return true;
}

bool MCViewCache::SetGroupName(const std::string& v) {
    if (v == groupName_) return true;
    if (!owner_ || !owner_->PushGroupName(v)) return false;
    pushed("groupName");
    groupName_ = v;
    return true;
}

bool MCViewCache::SetWellList(const std::vector<ResultWellListEntry>& rows) {
    if (rows == wellList_) return true;
    if (!owner_) return false;
    // While holdWellList_ is set the list is stored but not pushed or reported, and PushAll skips
    // it as well.
    if (!holdWellList_) {
        owner_->PushWellList(rows);
        pushed("wellList");
    }
    wellList_ = rows;
    return true;
}

bool MCViewCache::SetSetList(const std::vector<ResultSetListEntry>& rows) {
    if (rows == setList_) return true;
    if (!owner_) return false;
    owner_->PushSetList(rows);
    pushed("setList");
    setList_ = rows;
    return true;
}

bool MCViewCache::SetGroupNames(const std::vector<std::string>& names) {
    if (names == groupNames_) return true;
    if (!owner_) return false;
    owner_->PushGroupNames(names);
    pushed("groupNames");
    groupNames_ = names;
    return true;
}

bool MCViewCache::SetSelectable(int well, bool on) {
    // Each per-well setter checks the range first, then returns true when unchanged, then false
    // without an owner.
    if (!inRange(well)) return false;
    if (selectable_[size_t(well)] == on) return true;
    if (!owner_) return false;
    owner_->PushSelectable(well, on);
    pushed("selectable", well);
    selectable_[size_t(well)] = on;
    return true;
}

bool MCViewCache::SetWellColor(int well, uint32_t colour) {
    if (!inRange(well)) return false;
    if (wellColor_[size_t(well)] == colour) return true;
    if (!owner_) return false;
    owner_->PushWellColor(well, colour);
    pushed("wellColor", well);
    wellColor_[size_t(well)] = colour;
    return true;
}

bool MCViewCache::SetWellSelection(int well, const ResultPlateMark& mark) {
    if (!inRange(well)) return false;
    if (wellSelection_[size_t(well)] == mark) return true;
    if (!owner_) return false;
    owner_->PushWellSelection(well, mark);
    pushed("wellSelection", well);
    wellSelection_[size_t(well)] = mark;
    return true;
}

bool MCViewCache::SetWellCorner(int well, const ResultPlateMark& mark) {
    if (!inRange(well)) return false;
    if (wellCorner_[size_t(well)] == mark) return true;
    if (!owner_) return false;
    owner_->PushWellCorner(well, mark);
    pushed("wellCorner", well);
    wellCorner_[size_t(well)] = mark;
    return true;
}

bool MCViewCache::SetSetRows(const std::vector<MCSetRow>& rows) {
    if (rows == setRows_) return true;
    if (!owner_) return false;
    owner_->PushSetRows(rows);
    pushed("setRows");
    setRows_ = rows;
    return true;
}

bool MCViewCache::SetWellRows(const std::vector<MCWellRow>& rows) {
    if (rows == wellRows_) return true;
    if (!owner_) return false;
    owner_->PushWellRows(rows);
    pushed("wellRows");
    wellRows_ = rows;
    return true;
}

// Out-of-range wells read as not selectable, colour 0 and a default mark.
bool MCViewCache::selectable(int well) const { return inRange(well) && selectable_[size_t(well)]; }
uint32_t MCViewCache::wellColor(int well) const { return inRange(well) ? wellColor_[size_t(well)] : 0; }
ResultPlateMark MCViewCache::wellSelection(int well) const {
    return inRange(well) ? wellSelection_[size_t(well)] : ResultPlateMark();
}
ResultPlateMark MCViewCache::wellCorner(int well) const { return inRange(well) ? wellCorner_[size_t(well)] : ResultPlateMark(); }

void MCViewCache::Init(int wells) {
    // A negative well count is taken as zero wells.
    const size_t n = size_t(wells > 0 ? wells : 0);
    // Every well starts selectable, with colour 0 and default marks.
    selectable_.assign(n, true);
    wellColor_.assign(n, 0);
    wellSelection_.assign(n, ResultPlateMark());
    wellCorner_.assign(n, ResultPlateMark());
    // The result rows are cleared without a push; the set list and group names are kept.
    setRows_.clear();
    wellRows_.clear();
    // The graphed wells of another run are no rows of this one.
    wellList_.clear();
    // Without an owner initialised_ is left as it was.
    if (!owner_) return;
    owner_->LayoutResultGrids();
    // LayoutResultGrids runs before anything is pushed, and relative intensities are pushed here
    // once more, ahead of the full replay.
    owner_->PushRelativeIntensities(relativeIntensities_);
    PushAll();
    initialised_ = true;
}

void MCViewCache::PushAll() {
    if (!owner_) return;
    owner_->PushStepIndex(stepIndex_);
    // The dye is pushed only when one is selected, meaning a non-negative index.
    if (selectedDye_ >= 0) owner_->PushSelectedDye(selectedDye_);
    owner_->PushCursorIndex(cursorIndex_);
    owner_->PushOptions();
    owner_->PushBaselineRange();
    owner_->PushGraphMode(graphMode_);
    owner_->PushRelativeIntensities(relativeIntensities_);
    owner_->PushBounds();
    owner_->PushSmoothing(smoothing_);
    owner_->PushZoomScroll();
    if (!holdWellList_) owner_->PushWellList(wellList_);
    owner_->PushSetList(setList_);
    owner_->PushShowSets(showSets_);
    owner_->PushGroupNames(groupNames_);
    owner_->PushGroupName(groupName_);
    for (int w = 0; w < wellCount(); ++w) {
        owner_->PushSelectable(w, selectable_[size_t(w)]);
        owner_->PushWellColor(w, wellColor_[size_t(w)]);
        owner_->PushWellSelection(w, wellSelection_[size_t(w)]);
        owner_->PushWellCorner(w, wellCorner_[size_t(w)]);
    }
    // A single "all" report for the whole replay, not one per element.
    pushed("all");
}
