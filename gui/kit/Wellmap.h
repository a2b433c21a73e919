// CWellmap: the panes' wrapper of the Wellmap plate control. Wells are
// numbered row by row from 0; colours are 0x00BBGGRR.
#pragma once

#include "gui/kit/HostedControl.h"

#include <functional>
#include <cstdint>
#include <string>

class CWellmap : public HostedControl {
public:
    static constexpr const char* kProgId = "WELLMAP.WellmapCtrl.1";
    CWellmap() : HostedControl(kProgId) {}

    // Events handed on (connected after Create; the cookie, 0 when not made).
    int OnWellMouseOver(std::function<void(int32_t well)> handler);
    int OnWellSelectionChanged(std::function<void(int32_t well)> handler);
    int OnWellSelectionSequenceEnded(std::function<void()> handler);

    // Checks every member this wrapper calls against the control's table;
    // false (each wrong one logged) when any id names another member.
    bool CheckMembers();

    // Members by dispatch id (the results as the control gives them).
    int32_t Getrows();
    void Setrows(int32_t a0);
    int32_t Getcolumns();
    void Setcolumns(int32_t a0);
    void SethighlightMouseOverWell(bool a0);
    void SethandleSelections(bool a0);
    void SethighlightedWell(int32_t a0);
    int32_t GetnumSelected();
    void SetselectionRingWidthFrac(double a0);
    void SethighlightedPieSection(int32_t a0);
    void SetEnableUI(bool a0);
    void SetWellColor(int32_t a0, uint32_t a1);
    void TriggerPaint();
    void SetSelectionColor(int32_t a0, uint32_t a1);
    void ClearWellSelections();
    void SetWellTipText(int32_t a0, const std::string& a1);
    void SetNumWellSections(int32_t a0);
    void SetWellSectionColor(int32_t a0, int32_t a1, uint32_t a2);
    void SetNumSingleWellSections(int32_t a0, int32_t a1);
    void SetWellHighlight(int32_t a0, int32_t a1, bool a2);
    void ResetAllWellHighlights();
    void SetWellCornerColor(int32_t a0, uint32_t a1);
    bool Getselection(int32_t a0);
    void Setselection(int32_t a0, bool a1);
    bool Getselectable(int32_t a0);
    void Setselectable(int32_t a0, bool a1);
    void SethighlightedWellPieSection(int32_t a0, int32_t a1);
    void SetpaintCorners(int32_t a0, bool a1);
};

