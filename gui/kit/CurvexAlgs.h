// CCurvexAlgs: the wrapper of the Curvex algorithms control, kept without a
// window. Well sets of entries by reads, one set active at a time;
// GetActiveSetDataPointer gives the handle of an entry's record, from which a
// graph draws a curve (CCurvexgraphctrl1::AddGraph).
#pragma once

#include "gui/kit/HostedControl.h"

#include <cstdint>
#include <string>

class CCurvexAlgs : public HostedControl {
public:
    static constexpr const char* kProgId = "CURVEX.CurvexAlgsCtrl.1";
    CCurvexAlgs() : HostedControl(kProgId) {}

    // Checks every member this wrapper calls against the control's table;
    // false (each wrong one logged) when any id names another member.
    bool CheckMembers();

    // Members by dispatch id (the results as the control gives them).
    bool AddWellSet(const std::string& a0, int32_t a1, int32_t a2);
    bool SetActiveWellSet(const std::string& a0);
    void SetActiveSetWellRead(int32_t a0, int32_t a1, float a2);
    int32_t GetActiveSetDataPointer(int32_t a0);
    float GetActiveSetWellCsubT(int32_t a0);
    void CalculateActiveSetCSubT(float a0);
    bool SetActiveSetWellContentType(int32_t a0, int32_t a1, float a2);
    float GetActiveSetWellQuantity(int32_t a0);
    bool GetActiveSetWellActive(int32_t a0);
    bool SetActiveSetWellActive(int32_t a0, bool a1);
    void CalculateActiveSetCvsQLine();
    float GetActiveSetCvsQLineX1();
    float GetActiveSetCvsQLineY1();
    float GetActiveSetCvsQLineX2();
    float GetActiveSetCvsQLineY2();
    bool CalculateActiveSetQuantities();
    float GetActiveSetWellRead(int32_t a0, float a1);
    bool AddMeltingCurveWellSet(const std::string& a0, int32_t a1, int32_t a2);
    void CalcMeltingCurveStuff();
    void SetActiveSetWellScaleX(int32_t a0, float a1);
    void SetActiveSetWellBase(int32_t a0, float a1);
    bool SetActiveSetWellPeakBounds(int32_t a0, float a1, float a2);
    bool FindActiveSetMCPeaks();
    void SetActiveSetMCSmoothWidth(float a0);
    void RemoveAllWellSets();
    float GetActiveSetCvsQCorCoef();
    void StoreActiveSetUnsmoothedData();
    void SetActiveSetPointSaturated(int32_t a0, int32_t a1, bool a2);
    void SetActiveSetWellError(int32_t a0, int32_t a1, float a2);
};

