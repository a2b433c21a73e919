// What the melting-curve window's panes show. A scalar setter returns at
// once when the value is unchanged or while the same setter is already
// running (one reentrancy flag per setter, shared by every window: a copy
// into a record calls the same setter of the record's owner again, which
// must stop there); otherwise it stores the value, pushes it to its control
// when the cache has an owner, and copies it into the window's records.
// Vector values are compared, pushed and stored; equal contents push
// nothing. Without an owner nothing is pushed or copied.
#pragma once

#include "gui/results/MCRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CFrmMC;

class MCViewCache {
public:
    MCViewCache() = default;

    void SetOwner(CFrmMC* owner) { owner_ = owner; }
    CFrmMC* owner() const { return owner_; }
    bool initialised() const { return initialised_; }

    // ---- scalars
    void SetStepIndex(int v);
    void SetSelectedDye(int v);
    void SetCursorIndex(int v);
    void SetSubtractBlanks(bool v);
    void SetSubtractBaseline(bool v);
    void SetBaselineMethod(int v);
    void SetBaselineFirst(int v);
    void SetBaselineLast(int v);
    void SetGraphMode(int v);
    void SetRelativeIntensities(bool v);
    void SetLeftBoundIndex(int v);
    void SetRightBoundIndex(int v);
    void SetSmoothing(float v);
    void SetZoomX(int v);
    void SetZoomY(int v);
    void SetScrollX(int v);
    void SetScrollY(int v);
    // Push first, store only when the push succeeded.
    bool SetShowSets(bool v);
    bool SetGroupName(const std::string& v);

    // ---- vectors and per-well values
    bool SetWellList(const std::vector<ResultWellListEntry>& rows);
    bool SetSetList(const std::vector<ResultSetListEntry>& rows);
    bool SetGroupNames(const std::vector<std::string>& names);
    bool SetSelectable(int well, bool on);
    bool SetWellColor(int well, uint32_t colour);
    bool SetWellSelection(int well, const ResultPlateMark& mark);
    bool SetWellCorner(int well, const ResultPlateMark& mark);
    bool SetSetRows(const std::vector<MCSetRow>& rows);
    bool SetWellRows(const std::vector<MCWellRow>& rows);
    void SetHoldWellList(bool on) { holdWellList_ = on; }

    // Lays out the lists and the result grids, sizes the per-well values to
    // `wells` (cleared; every well selectable), empties the well list and
    // the result rows, pushes every value once and marks the cache
    // initialised.
    void Init(int wells);
    // Pushes every value to the panes again.
    void PushAll();

    // Clears every setter's reentrancy flag (tests).
    static void ResetReentrancy();

    int stepIndex() const { return stepIndex_; }
    int selectedDye() const { return selectedDye_; }
    int cursorIndex() const { return cursorIndex_; }
    bool subtractBlanks() const { return subtractBlanks_; }
    bool subtractBaseline() const { return subtractBaseline_; }
    int baselineMethod() const { return baselineMethod_; }
    int baselineFirst() const { return baselineFirst_; }
    int baselineLast() const { return baselineLast_; }
    int graphMode() const { return graphMode_; }
    bool relativeIntensities() const { return relativeIntensities_; }
    int leftBoundIndex() const { return leftBoundIndex_; }
    int rightBoundIndex() const { return rightBoundIndex_; }
    float smoothing() const { return smoothing_; }
    int zoomX() const { return zoomX_; }
    int zoomY() const { return zoomY_; }
    int scrollX() const { return scrollX_; }
    int scrollY() const { return scrollY_; }
    bool showSets() const { return showSets_; }
    const std::string& groupName() const { return groupName_; }
    const std::vector<std::string>& groupNames() const { return groupNames_; }
    const std::vector<ResultWellListEntry>& wellList() const { return wellList_; }
    const std::vector<ResultSetListEntry>& setList() const { return setList_; }
    const std::vector<MCSetRow>& setRows() const { return setRows_; }
    const std::vector<MCWellRow>& wellRows() const { return wellRows_; }
    bool holdWellList() const { return holdWellList_; }
    int wellCount() const { return int(selectable_.size()); }
    bool selectable(int well) const;
    uint32_t wellColor(int well) const;
    ResultPlateMark wellSelection(int well) const;
    ResultPlateMark wellCorner(int well) const;
    bool wellSelected(int well) const { return wellSelection(well).on; }

    // Sees every push made (the element's name and, for per-well elements,
    // the well; -1 otherwise): tests record them.
    std::function<void(const std::string& element, int well)> onPush;

private:
    void pushed(const char* element, int well = -1);
    bool inRange(int well) const { return well >= 0 && well < wellCount(); }

    CFrmMC* owner_ = nullptr;
    bool initialised_ = false;
    int stepIndex_ = 0;
    int selectedDye_ = -1;
    int cursorIndex_ = 0;
    bool subtractBlanks_ = false;
    bool subtractBaseline_ = false;
    int baselineMethod_ = 0;
    int baselineFirst_ = 0;
    int baselineLast_ = 0;
    int graphMode_ = 0;
    bool relativeIntensities_ = true;
    int leftBoundIndex_ = 0;
    int rightBoundIndex_ = 0;
    float smoothing_ = 0.0f;
    int zoomX_ = 0, zoomY_ = 0, scrollX_ = 0, scrollY_ = 0;
    std::vector<ResultWellListEntry> wellList_;
    std::vector<ResultSetListEntry> setList_;
    bool showSets_ = false;
    std::vector<std::string> groupNames_;
    std::string groupName_;
    std::vector<bool> selectable_;
    std::vector<uint32_t> wellColor_;
    std::vector<ResultPlateMark> wellSelection_;
    std::vector<ResultPlateMark> wellCorner_;
    std::vector<MCSetRow> setRows_;
    std::vector<MCWellRow> wellRows_;
    bool holdWellList_ = false;
};
