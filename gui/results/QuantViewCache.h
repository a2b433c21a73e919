// What the quantitation window's panes currently show. Every element the
// window fills goes through one setter here: a value equal to the cached one
// does nothing and succeeds; any other is pushed to the pane (through the
// owner's QuantViewSink) and kept when the push succeeded. Every setter
// fails while the cache has no owner, so a window without panes pushes
// nothing.
#pragma once

#include "gui/results/QuantRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The pane elements the cache feeds; implemented by the window over its
// panes. Each push answers whether the element took the value.
class QuantViewSink {
public:
    virtual ~QuantViewSink() = default;
    virtual bool PushWellList(const std::vector<ResultWellListEntry>& rows) = 0;
    virtual bool PushSetList(const std::vector<ResultSetListEntry>& rows) = 0;
    virtual bool PushListMode(int mode) = 0;
    virtual bool PushAnalysisSets(const std::vector<std::string>& names, const std::string& current) = 0;
    virtual bool PushSelectable(int well, bool on) = 0;
    virtual bool PushPlateColour(int well, uint32_t colour) = 0;
    virtual bool PushPlateSelection(int well, const ResultPlateMark& s) = 0;
    virtual bool PushSetOverlay(int well, const ResultPlateMark& s) = 0;
    virtual bool PushSmooth(bool on) = 0;
    virtual bool PushAutoMode(int mode) = 0;
    virtual bool PushSmoothWidth(double width) = 0;
    virtual bool PushUseReplicates(bool on) = 0;
    // The result tables (writes the grid).
    virtual bool PushWellRows(const std::vector<QuantWellRow>& rows) {
        (void)rows;
        return false;
    }
    virtual bool PushSetRows(const std::vector<QuantSetRow>& rows) {
        (void)rows;
        return false;
    }
    // Lays out the two lists (columns, widths, header row).
    virtual void LayoutLists() = 0;
    virtual void EnablePanes(bool on) = 0;
    virtual void RepaintPlate() = 0;
    virtual void RedrawList(int mode) = 0;
};

class QuantViewCache {
public:
    QuantViewCache() = default;

    // The owning window; a change of owner clears the initialised flag.
    void SetOwner(QuantViewSink* owner);
    QuantViewSink* owner() const { return owner_; }
    bool initialised() const { return initialised_; }

    bool SetWellList(const std::vector<ResultWellListEntry>& rows);
    bool SetSetList(const std::vector<ResultSetListEntry>& rows);
    bool SetListMode(int mode);
    bool SetAnalysisSets(const std::vector<std::string>& names, const std::string& current);
    bool SetSelectable(int well, bool on);
    bool SetPlateColour(int well, uint32_t colour);
    bool SetPlateSelection(int well, const ResultPlateMark& s);
    bool SetSetOverlay(int well, const ResultPlateMark& s);
    bool SetSmooth(bool on);
    bool SetAutoMode(int mode);
    bool SetSmoothWidth(double width);
    bool SetUseReplicates(bool on);
    // The result rows: a list equal to the one shown last does nothing.
    bool SetWellRows(const std::vector<QuantWellRow>& rows);
    bool SetSetRows(const std::vector<QuantSetRow>& rows);

    // Lays out the lists, sizes the per-well values to `wells` (cleared,
    // plate colours 0), pushes every cached value once and marks the cache
    // initialised. False without an owner.
    bool Reset(int wells);
    bool Enable(bool on);
    bool RepaintPlate();
    bool RedrawList(int mode);

    const std::vector<ResultWellListEntry>& wellList() const { return wellList_; }
    const std::vector<ResultSetListEntry>& setList() const { return setList_; }
    const std::vector<QuantWellRow>& wellRows() const { return wellRows_; }
    const std::vector<QuantSetRow>& setRows() const { return setRows_; }
    int listMode() const { return listMode_; }
    const std::vector<std::string>& analysisSets() const { return analysisSets_; }
    const std::string& currentAnalysisSet() const { return currentAnalysisSet_; }
    bool selectable(int well) const;
    // A well's plate-selection and set-overlay records (empty ones outside).
    ResultPlateMark plateSelection(int well) const;
    ResultPlateMark setOverlay(int well) const;
    uint32_t plateColour(int well) const;
    bool smooth() const { return smooth_; }
    int autoMode() const { return autoMode_; }
    double smoothWidth() const { return smoothWidth_; }
    bool useReplicates() const { return useReplicates_; }
    int wellCount() const { return int(plateColours_.size()); }

    // Sees every push made (the element's name and, for per-well elements,
    // the well): tests record them.
    std::function<void(const std::string& element, int well)> onPush;

private:
    bool pushed(const char* element, int well, bool ok);
    // The setters' rule for one value and for one well's value.
    template <class T, class Push>
    bool set(const char* element, T& cached, const T& value, Push push);
    template <class T, class Push>
    bool setWell(const char* element, std::vector<T>& cached, int well, const T& value, Push push);

    QuantViewSink* owner_ = nullptr;
    bool initialised_ = false;
    std::vector<ResultWellListEntry> wellList_;
    std::vector<ResultSetListEntry> setList_;
    std::vector<QuantWellRow> wellRows_;
    std::vector<QuantSetRow> setRows_;
    int listMode_ = 0;
    std::vector<std::string> analysisSets_;
    std::string currentAnalysisSet_;
    std::vector<bool> selectable_;
    std::vector<uint32_t> plateColours_;
    std::vector<ResultPlateMark> plateSelection_;
    std::vector<ResultPlateMark> setOverlay_;
    bool smooth_ = false;
    int autoMode_ = 0;
    double smoothWidth_ = 0.0;
    bool useReplicates_ = true;
};
