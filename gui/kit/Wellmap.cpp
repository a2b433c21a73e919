/*
 * Wraps the hosted Wellmap plate control: each getter, setter and method forwards to the host's
 * get, put or method by a fixed dispatch id and member name, with its arguments wrapped in the
 * order the caller gives them. CheckMembers compares the same id and name pairs with the control's
 * table, and the On handlers turn the control's events into plain callbacks.
 */
#include "gui/kit/Wellmap.h"

#include "controls/Wellmap/WellmapCtrl.h"

// The pairs here must match the ids and names used by the accessors below; a member added there
// needs its pair here, or it is never checked.
bool CWellmap::CheckMembers() {
    return checkMembers({
        {1, "rows"},
        {2, "columns"},
        {3, "highlightMouseOverWell"},
        {8, "handleSelections"},
        {12, "highlightedWell"},
        {16, "numSelected"},
        {18, "selectionRingWidthFrac"},
        {19, "highlightedPieSection"},
        {20, "EnableUI"},
        {23, "SetWellColor"},
        {24, "TriggerPaint"},
        {26, "SetSelectionColor"},
        {27, "ClearWellSelections"},
        {28, "SetWellTipText"},
        {31, "SetNumWellSections"},
        {32, "SetWellSectionColor"},
        {33, "SetNumSingleWellSections"},
        {34, "SetWellHighlight"},
        {35, "ResetAllWellHighlights"},
        {36, "SetWellCornerColor"},
        {38, "selection"},
        {39, "selectable"},
        {40, "highlightedWellPieSection"},
        {41, "paintCorners"},
    });
}

// A plain property is read with an empty argument list, and the control's answer is converted by
// asLong.
int32_t CWellmap::Getrows() { return asLong(get(1, "rows", {})); }
void CWellmap::Setrows(int32_t a0) { put(1, "rows", {L(a0)}); }
int32_t CWellmap::Getcolumns() { return asLong(get(2, "columns", {})); }
void CWellmap::Setcolumns(int32_t a0) { put(2, "columns", {L(a0)}); }
void CWellmap::SethighlightMouseOverWell(bool a0) { put(3, "highlightMouseOverWell", {B(a0)}); }
void CWellmap::SethandleSelections(bool a0) { put(8, "handleSelections", {B(a0)}); }
void CWellmap::SethighlightedWell(int32_t a0) { put(12, "highlightedWell", {L(a0)}); }
int32_t CWellmap::GetnumSelected() { return asLong(get(16, "numSelected", {})); }
void CWellmap::SetselectionRingWidthFrac(double a0) { put(18, "selectionRingWidthFrac", {D(a0)}); }
void CWellmap::SethighlightedPieSection(int32_t a0) { put(19, "highlightedPieSection", {L(a0)}); }
void CWellmap::SetEnableUI(bool a0) { put(20, "EnableUI", {B(a0)}); }
// Methods go through method rather than put, with the well index first and the colour last.
void CWellmap::SetWellColor(int32_t a0, uint32_t a1) { method(23, "SetWellColor", {L(a0), C(a1)}); }
void CWellmap::TriggerPaint() { method(24, "TriggerPaint", {}); }
void CWellmap::SetSelectionColor(int32_t a0, uint32_t a1) { method(26, "SetSelectionColor", {L(a0), C(a1)}); }
void CWellmap::ClearWellSelections() { method(27, "ClearWellSelections", {}); }
void CWellmap::SetWellTipText(int32_t a0, const std::string& a1) { method(28, "SetWellTipText", {L(a0), S(a1)}); }
void CWellmap::SetNumWellSections(int32_t a0) { method(31, "SetNumWellSections", {L(a0)}); }
void CWellmap::SetWellSectionColor(int32_t a0, int32_t a1, uint32_t a2) { method(32, "SetWellSectionColor", {L(a0), L(a1), C(a2)}); }
void CWellmap::SetNumSingleWellSections(int32_t a0, int32_t a1) { method(33, "SetNumSingleWellSections", {L(a0), L(a1)}); }
void CWellmap::SetWellHighlight(int32_t a0, int32_t a1, bool a2) { method(34, "SetWellHighlight", {L(a0), L(a1), B(a2)}); }
void CWellmap::ResetAllWellHighlights() { method(35, "ResetAllWellHighlights", {}); }
void CWellmap::SetWellCornerColor(int32_t a0, uint32_t a1) { method(36, "SetWellCornerColor", {L(a0), C(a1)}); }
// Indexed properties such as selection pass the well index as their one argument, both when read
// and when written.
bool CWellmap::Getselection(int32_t a0) { return asBool(get(38, "selection", {L(a0)})); }
void CWellmap::Setselection(int32_t a0, bool a1) { put(38, "selection", {L(a0), B(a1)}); }
bool CWellmap::Getselectable(int32_t a0) { return asBool(get(39, "selectable", {L(a0)})); }
void CWellmap::Setselectable(int32_t a0, bool a1) { put(39, "selectable", {L(a0), B(a1)}); }
void CWellmap::SethighlightedWellPieSection(int32_t a0, int32_t a1) { put(40, "highlightedWellPieSection", {L(a0), L(a1)}); }
void CWellmap::SetpaintCorners(int32_t a0, bool a1) { put(41, "paintCorners", {L(a0), B(a1)}); }

namespace {

// Returns 0 when the event carries no arguments, so a handler cannot tell a missing well from well
// 0.
int32_t firstLong(const kvctl::Args& args) {
    int32_t v = 0;
    // Reads the first argument into v, which starts at 0.
    if (!args.empty()) args[0].value().toLong(v);
    return v;
}

}  // namespace

// The handler is moved into the lambda, which lives as long as the connection; the returned cookie
// is connect's own.
int CWellmap::OnWellMouseOver(std::function<void(int32_t)> handler) {
    return connect(wellmap::EvWellMouseOver, [h = std::move(handler)](const kvctl::Args& a) { h(firstLong(a)); });
}

int CWellmap::OnWellSelectionChanged(std::function<void(int32_t)> handler) {
    return connect(wellmap::EvWellSelectionChanged, [h = std::move(handler)](const kvctl::Args& a) { h(firstLong(a)); });
}

// This event's arguments are ignored, and the handler is called with none.
int CWellmap::OnWellSelectionSequenceEnded(std::function<void()> handler) {
    return connect(wellmap::EvWellSelectionSequenceEnded, [h = std::move(handler)](const kvctl::Args&) { h(); });
}

