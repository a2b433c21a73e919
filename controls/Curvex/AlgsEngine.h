// The well sets of an algorithms control in insertion order, and the one
// active set (or none). The members named like the control's dispatch
// members act on the active set: with none they do nothing and answer
// their default. A well or read index the member does not accept fails
// with the invalid-argument error (kvctl::ControlError) and changes nothing.
#pragma once

#include "controls/Curvex/AlgsWellSet.h"

#include <cstdint>
#include <list>
#include <string>

namespace curvex {

class AlgsEngine {
public:
    AlgsEngine() = default;
    AlgsEngine(const AlgsEngine&) = delete;
    AlgsEngine& operator=(const AlgsEngine&) = delete;
    virtual ~AlgsEngine() = default;

    // False when a set has the key (exact, case-sensitive); a negative count,
    // or a set too large to hold, fails. The new set is not made active.
    bool addWellSet(const std::string& key, int32_t numWells, int32_t numReads, int32_t curveKind);
    // False when no set has the key; removing the active set leaves none active.
    bool removeWellSet(const std::string& key);
    // False (and no set active) when no set has the key.
    bool setActiveWellSet(const std::string& key);
    AlgsWellSet* findWellSet(const std::string& key);
    // setRead on a well of the named set; nothing for an absent key.
    void setWellRead(const std::string& key, int32_t well, int32_t read, float value);
    void removeAllWellSets();
    AlgsWellSet* activeSet() { return active_; }
    const std::list<AlgsWellSet>& sets() const { return sets_; }

    // ---- the active set's members (dispatch ids in brackets)
    void SetActiveSetWellRead(int32_t well, int32_t read, float value);               // 4
    int32_t GetActiveSetDataPointer(int32_t well);                                     // 7
    float GetActiveSetWellCsubT(int32_t well);                                         // 8
    void CalculateActiveSetCSubT(float threshold);                                     // 9
    bool SetActiveSetWellContentType(int32_t well, int32_t type, float quantity);      // 10
    int32_t GetActiveSetWellContentType(int32_t well);                                 // 11
    float GetActiveSetWellQuantity(int32_t well);                                      // 12
    bool GetActiveSetWellActive(int32_t well);                                         // 13
    bool SetActiveSetWellActive(int32_t well, bool on);                                // 14
    void CalculateActiveSetCvsQLine();                                                 // 15
    float GetActiveSetCvsQLineX1();                                                    // 16
    float GetActiveSetCvsQLineY1();                                                    // 17
    float GetActiveSetCvsQLineX2();                                                    // 18
    float GetActiveSetCvsQLineY2();                                                    // 19
    float GetActiveSetThresholdViaSN(float sigma, int32_t from, int32_t to);           // 20
    bool CalculateActiveSetQuantities();                                               // 21
    float GetActiveSetWellRead(int32_t well, float x);                                 // 22
    float GetActiveSetWellDerivativeMax(int32_t well);                                 // 24
    float GetActiveSetWellDerivativeFWHM(int32_t well);                                // 25
    void CalcMeltingCurveStuff();                                                      // 26
    void SetActiveSetWellScaleX(int32_t well, float scaleX);                           // 27
    void SetActiveSetWellBase(int32_t well, float base);                               // 28
    float GetActiveSetWellDerivative(int32_t well, int32_t cycle);                     // 29
    bool SetActiveSetWellPeakBounds(int32_t well, float left, float right);            // 30
    bool FindActiveSetMCPeaks();                                                       // 31
    float GetActiveSetThresholdViaDD();                                                // 32
    void SetActiveSetMCSmoothWidth(float width);                                       // 33
    float GetActiveSetCvsQCorCoef();                                                   // 35
    void ApplySmooth();                                                                // 36
    void StoreActiveSetUnsmoothedData();                                               // 37
    void ApplyDataTrimming();                                                          // 38
    bool GetActiveSetPointSaturated(int32_t well, int32_t cycle);                      // 39 get
    void SetActiveSetPointSaturated(int32_t well, int32_t cycle, bool flag);           // 39 put
    float GetActiveSetWellError(int32_t well, int32_t cycle);                          // 40 get
    void SetActiveSetWellError(int32_t well, int32_t cycle, float value);              // 40 put

private:
    // The active set's well, or null for no set or a bad index.
    AlgsWell* activeWell(int32_t well);

    std::list<AlgsWellSet> sets_;
    AlgsWellSet* active_ = nullptr;
};

}  // namespace curvex
