/*
 * Forwards each member of the algorithms control by its dispatch id and name, passing the C++
 * arguments in their declared order and unpacking results with asBool, asLong or asFloat.
 * CheckMembers lists the same id-name pairs that the wrappers send, so a pair changed in one place
 * must be changed in the other. Ids missing from the sequence, such as 2, 5 and 6, are members no
 * wrapper here calls.
 */
#include "gui/kit/CurvexAlgs.h"

// Each pair repeats exactly the id and name passed by one wrapper below. The last two use the
// property names ActiveSetPointSaturated and ActiveSetWellError, not the C++ names that start with
// Set.
bool CCurvexAlgs::CheckMembers() {
    return checkMembers({
        {1, "AddWellSet"},
        {3, "SetActiveWellSet"},
        {4, "SetActiveSetWellRead"},
        {7, "GetActiveSetDataPointer"},
        {8, "GetActiveSetWellCsubT"},
        {9, "CalculateActiveSetCSubT"},
        {10, "SetActiveSetWellContentType"},
        {12, "GetActiveSetWellQuantity"},
        {13, "GetActiveSetWellActive"},
        {14, "SetActiveSetWellActive"},
        {15, "CalculateActiveSetCvsQLine"},
        {16, "GetActiveSetCvsQLineX1"},
        {17, "GetActiveSetCvsQLineY1"},
        {18, "GetActiveSetCvsQLineX2"},
        {19, "GetActiveSetCvsQLineY2"},
        {21, "CalculateActiveSetQuantities"},
        {22, "GetActiveSetWellRead"},
        {23, "AddMeltingCurveWellSet"},
        {26, "CalcMeltingCurveStuff"},
        {27, "SetActiveSetWellScaleX"},
        {28, "SetActiveSetWellBase"},
        {30, "SetActiveSetWellPeakBounds"},
        {31, "FindActiveSetMCPeaks"},
        {33, "SetActiveSetMCSmoothWidth"},
        {34, "RemoveAllWellSets"},
        {35, "GetActiveSetCvsQCorCoef"},
        {37, "StoreActiveSetUnsmoothedData"},
        {39, "ActiveSetPointSaturated"},
        {40, "ActiveSetWellError"},
    });
}

// Methods go through method with their id and name; a bool, int32_t or float result is unpacked
// from the control's answer.
bool CCurvexAlgs::AddWellSet(const std::string& a0, int32_t a1, int32_t a2) { return asBool(method(1, "AddWellSet", {S(a0), L(a1), L(a2)})); }
bool CCurvexAlgs::SetActiveWellSet(const std::string& a0) { return asBool(method(3, "SetActiveWellSet", {S(a0)})); }
// Void wrappers drop whatever the control answers, so the caller gets no result to check.
void CCurvexAlgs::SetActiveSetWellRead(int32_t a0, int32_t a1, float a2) { method(4, "SetActiveSetWellRead", {L(a0), L(a1), F(a2)}); }
// The handle is returned as the signed 32-bit value the control gives, with no check here.
int32_t CCurvexAlgs::GetActiveSetDataPointer(int32_t a0) { return asLong(method(7, "GetActiveSetDataPointer", {L(a0)})); }
float CCurvexAlgs::GetActiveSetWellCsubT(int32_t a0) { return asFloat(method(8, "GetActiveSetWellCsubT", {L(a0)})); }
void CCurvexAlgs::CalculateActiveSetCSubT(float a0) { method(9, "CalculateActiveSetCSubT", {F(a0)}); }
// This setter reports a bool, unlike SetActiveSetWellRead, which returns nothing; callers that
// need the outcome must use the bool form.
bool CCurvexAlgs::SetActiveSetWellContentType(int32_t a0, int32_t a1, float a2) { return asBool(method(10, "SetActiveSetWellContentType", {L(a0), L(a1), F(a2)})); }
float CCurvexAlgs::GetActiveSetWellQuantity(int32_t a0) { return asFloat(method(12, "GetActiveSetWellQuantity", {L(a0)})); }
bool CCurvexAlgs::GetActiveSetWellActive(int32_t a0) { return asBool(method(13, "GetActiveSetWellActive", {L(a0)})); }
bool CCurvexAlgs::SetActiveSetWellActive(int32_t a0, bool a1) { return asBool(method(14, "SetActiveSetWellActive", {L(a0), B(a1)})); }
void CCurvexAlgs::CalculateActiveSetCvsQLine() { method(15, "CalculateActiveSetCvsQLine", {}); }
float CCurvexAlgs::GetActiveSetCvsQLineX1() { return asFloat(method(16, "GetActiveSetCvsQLineX1", {})); }
float CCurvexAlgs::GetActiveSetCvsQLineY1() { return asFloat(method(17, "GetActiveSetCvsQLineY1", {})); }
float CCurvexAlgs::GetActiveSetCvsQLineX2() { return asFloat(method(18, "GetActiveSetCvsQLineX2", {})); }
float CCurvexAlgs::GetActiveSetCvsQLineY2() { return asFloat(method(19, "GetActiveSetCvsQLineY2", {})); }
bool CCurvexAlgs::CalculateActiveSetQuantities() { return asBool(method(21, "CalculateActiveSetQuantities", {})); }
float CCurvexAlgs::GetActiveSetWellRead(int32_t a0, float a1) { return asFloat(method(22, "GetActiveSetWellRead", {L(a0), F(a1)})); }
bool CCurvexAlgs::AddMeltingCurveWellSet(const std::string& a0, int32_t a1, int32_t a2) { return asBool(method(23, "AddMeltingCurveWellSet", {S(a0), L(a1), L(a2)})); }
void CCurvexAlgs::CalcMeltingCurveStuff() { method(26, "CalcMeltingCurveStuff", {}); }
void CCurvexAlgs::SetActiveSetWellScaleX(int32_t a0, float a1) { method(27, "SetActiveSetWellScaleX", {L(a0), F(a1)}); }
void CCurvexAlgs::SetActiveSetWellBase(int32_t a0, float a1) { method(28, "SetActiveSetWellBase", {L(a0), F(a1)}); }
bool CCurvexAlgs::SetActiveSetWellPeakBounds(int32_t a0, float a1, float a2) { return asBool(method(30, "SetActiveSetWellPeakBounds", {L(a0), F(a1), F(a2)})); }
bool CCurvexAlgs::FindActiveSetMCPeaks() { return asBool(method(31, "FindActiveSetMCPeaks", {})); }
void CCurvexAlgs::SetActiveSetMCSmoothWidth(float a0) { method(33, "SetActiveSetMCSmoothWidth", {F(a0)}); }
void CCurvexAlgs::RemoveAllWellSets() { method(34, "RemoveAllWellSets", {}); }
float CCurvexAlgs::GetActiveSetCvsQCorCoef() { return asFloat(method(35, "GetActiveSetCvsQCorCoef", {})); }
void CCurvexAlgs::StoreActiveSetUnsmoothedData() { method(37, "StoreActiveSetUnsmoothedData", {}); }
// Unlike the members above, these two are property writes through put. The C++ names add a Set
// prefix, but the id and name sent are those of the property without it. Two integers come before
// the value.
void CCurvexAlgs::SetActiveSetPointSaturated(int32_t a0, int32_t a1, bool a2) { put(39, "ActiveSetPointSaturated", {L(a0), L(a1), B(a2)}); }
void CCurvexAlgs::SetActiveSetWellError(int32_t a0, int32_t a1, float a2) { put(40, "ActiveSetWellError", {L(a0), L(a1), F(a2)}); }

