// The algorithms control's interface: well records, keyed sets, the
// dispatch table, defaults without a set or with a bad index, failures,
// the well handles and Test.
#include "CurvexFixture.h"

#include "controls/framework/Handles.h"

using namespace cvtest;
using kvctl::E_INVALIDARG;
using kvctl::InvokeKind;

// A fresh well has base 1, scale 1, is active and has as many reads as asked. Every derived array
// is empty, values not yet computed are -1, bounds and threshold are 0, the content type is 6 and
// the kind is 0.
TEST_F(CurvexTest, FreshWellHoldsTheRecordDefaults) {
    activeSet({{0, 0, 0}});
    const AlgsWell& w = well(0);
    EXPECT_EQ(w.base, 1.0f);
    EXPECT_EQ(w.scaleX, 1.0f);
    EXPECT_TRUE(w.active);
    EXPECT_EQ(w.reads.size(), 3u);
    EXPECT_TRUE(w.intensitySnapshot.empty() && w.unsmoothedReads.empty() && w.trimmedReads.empty());
    EXPECT_TRUE(w.derivative.empty() && w.meltDerivative.empty() && w.errors.empty());
    EXPECT_FALSE(w.showThreshold);
    EXPECT_TRUE(w.thresholdIntervals.empty() && w.saturated.empty());
    for (float v : {w.cT, w.quantity, w.peakX, w.peakWidth, w.halfHeight, w.halfLeftX, w.halfRightX}) EXPECT_EQ(v, -1.0f);
    for (float v : {w.peakLeftBound, w.peakRightBound, w.normLow, w.normHigh, w.threshold}) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(w.showIntensity);
    EXPECT_TRUE(w.showDerivative);
    EXPECT_FALSE(w.trimmed);
    EXPECT_EQ(w.contentType(), 6);
    EXPECT_EQ(w.curveKind(), 0);
    // A new set smooths by width 4 and starts with a zero coefficient and an all-zero line.
    const curvex::AlgsWellSet& s = *ctl->engine().activeSet();
    EXPECT_EQ(s.smoothWidth, 4.0f);
    EXPECT_EQ(s.corrCoef, 0.0f);
    EXPECT_EQ(s.line.x1 + s.line.y1 + s.line.x2 + s.line.y2, 0.0f);
    // The same through the dispatch.
    EXPECT_EQ(callF(GetActiveSetWellCsubT, {L(0)}), -1.0f);
    EXPECT_EQ(callF(GetActiveSetWellQuantity, {L(0)}), -1.0f);
    EXPECT_EQ(callL(GetActiveSetWellContentType, {L(0)}), 6);
    // Dispatch answers BOOL true as -1 and false as 0.
    EXPECT_EQ(callL(GetActiveSetWellActive, {L(0)}), -1);  // VARIANT_TRUE
    // The derivative maximum of a well that has none reads -1 here, as the peakX default does.
    EXPECT_EQ(callF(GetActiveSetWellDerivativeMax, {L(0)}), -1.0f);
    // A melting set's wells are of kind 1.
    ASSERT_TRUE(ctl->AddMeltingCurveWellSet("m", 2, 5));
    EXPECT_EQ(ctl->engine().findWellSet("m")->wells[1].curveKind(), 1);
}

// The copy constructor takes reads, scaling, results, flags, quantity, content type and kind, but
// starts with no threshold intervals and a zero normalisation range. Copy assignment keeps the
// target's own intervals and range while taking the reads.
TEST_F(CurvexTest, CopyOfAWellLeavesIntervalsAndNormalisationRangeToTheTarget) {
    AlgsWell a = wellOf({0, 4, 4, 0}, 5.0f, 0.5f);
    // Computing intervals at 2 also stores 2 as the threshold, which the copy keeps.
    a.computeThresholdIntervals(2);
    a.normLow = 3;
    a.normHigh = 9;
    a.cT = 7.5f;
    a.saturated = {0, 1, 0, 0};
    // setContentType(3, 12) stores the quantity 12, which the copy carries.
    a.setContentType(3, 12.0f);
    a.setCurveKind(1);
    AlgsWell copy(a);
    EXPECT_EQ(copy.reads.values(), a.reads.values());
    EXPECT_EQ(copy.base, 5.0f);
    EXPECT_EQ(copy.scaleX, 0.5f);
    EXPECT_EQ(copy.cT, 7.5f);
    EXPECT_EQ(copy.threshold, 2.0f);
    EXPECT_EQ(copy.saturated, a.saturated);
    EXPECT_EQ(copy.quantity, 12.0f);
    EXPECT_EQ(copy.contentType(), 3);
    EXPECT_EQ(copy.curveKind(), 1);
    EXPECT_TRUE(copy.thresholdIntervals.empty());
    EXPECT_EQ(copy.normLow, 0.0f);
    EXPECT_EQ(copy.normHigh, 0.0f);
    AlgsWell target;
    target.normLow = -4;
    target.normHigh = 4;
    target.thresholdIntervals = {{1, 2}, {3, 4}};
    // The target keeps normLow -4, normHigh 4 and its two intervals; only the copied fields
    // change.
    target = a;
    EXPECT_EQ(target.normLow, -4.0f);
    EXPECT_EQ(target.normHigh, 4.0f);
    ASSERT_EQ(target.thresholdIntervals.size(), 2u);
    EXPECT_EQ(target.thresholdIntervals[1].endX, 4.0f);
    EXPECT_EQ(target.reads.size(), 4u);
}

TEST_F(CurvexTest, KeysCompareExactlyAndOnlySetActiveWellSetOrRemovalChangesTheActiveSet) {
    // AddWellSet returns -1 for a new key and 0 for a duplicate. A duplicate leaves the first
    // set's size of 2 wells unchanged.
    EXPECT_EQ(callL(AddWellSet, {S("Run"), L(2), L(3)}), -1);
    EXPECT_EQ(callL(AddWellSet, {S("run"), L(4), L(3)}), -1);  // another set: case counts
    EXPECT_EQ(callL(AddWellSet, {S("Run"), L(9), L(9)}), 0);   // duplicate
    EXPECT_EQ(ctl->engine().findWellSet("Run")->numWells(), 2);  // untouched
    EXPECT_EQ(ctl->engine().activeSet(), nullptr);  // adding makes nothing active

    // Activation looks the key up exactly; "run" is the set of 4 wells.
    EXPECT_EQ(callL(SetActiveWellSet, {S("run")}), -1);
    EXPECT_EQ(ctl->engine().activeSet()->numWells(), 4);
    EXPECT_EQ(callL(AddWellSet, {S("third"), L(1), L(1)}), -1);
    EXPECT_EQ(ctl->engine().activeSet()->key, "run");  // a new set leaves the active one

    // An absent key clears the active set.
    EXPECT_EQ(callL(SetActiveWellSet, {S("RUN")}), 0);
    EXPECT_EQ(ctl->engine().activeSet(), nullptr);
    EXPECT_EQ(callF(GetActiveSetWellCsubT, {L(0)}), -1.0f);

    // Removal: absent key FALSE; the active set's removal leaves none active.
    EXPECT_EQ(callL(SetActiveWellSet, {S("Run")}), -1);
    // An absent key answers 0 and leaves the active set alone.
    EXPECT_EQ(callL(RemoveWellSet, {S("nope")}), 0);
    EXPECT_EQ(ctl->engine().activeSet()->key, "Run");
    // Removing another set keeps the active one active.
    EXPECT_EQ(callL(RemoveWellSet, {S("run")}), -1);  // not the active one
    EXPECT_EQ(ctl->engine().activeSet()->key, "Run");
    EXPECT_EQ(callL(RemoveWellSet, {S("Run")}), -1);
    EXPECT_EQ(ctl->engine().activeSet(), nullptr);
    EXPECT_EQ(callF(GetActiveSetWellCsubT, {L(0)}), -1.0f);
    // Without an active set the data pointer is 0.
    EXPECT_EQ(callL(GetActiveSetDataPointer, {L(0)}), 0);
    EXPECT_EQ(ctl->engine().sets().size(), 1u);  // "third"

    // SetWellRead reaches a set that is not active; an absent key does nothing.
    call(SetWellRead, {S("third"), L(0), L(0), F(2.5f)});
    call(SetWellRead, {S("fourth"), L(0), L(0), F(2.5f)});
    EXPECT_EQ(ctl->engine().findWellSet("third")->wells[0].reads[0], 2.5f);

    call(SetActiveWellSet, {S("third")});
    call(RemoveAllWellSets);
    EXPECT_TRUE(ctl->engine().sets().empty());
    EXPECT_EQ(ctl->engine().activeSet(), nullptr);
}

// Each case calls a member with no active set while "idle" exists but is inactive, and compares
// the answer with the listed default.
TEST_F(CurvexTest, EveryActiveSetMemberAnswersItsDefaultWithoutASetOrForAWellThatIsNotThere) {
    struct Case {
        int id;
        kvctl::Args args;
        double expected;  // a BOOL as -1/0
    };
    const std::vector<Case> noSet = {
        {GetActiveSetDataPointer, {L(0)}, 0},       {GetActiveSetWellCsubT, {L(0)}, -1},
        {SetActiveSetWellContentType, {L(0), L(3), F(5)}, 0}, {GetActiveSetWellContentType, {L(0)}, -1},
        {GetActiveSetWellQuantity, {L(0)}, -1},     {GetActiveSetWellActive, {L(0)}, 0},
        {SetActiveSetWellActive, {L(0), B(true)}, 0}, {GetActiveSetCvsQLineX1, {}, 0},
        {GetActiveSetCvsQLineY1, {}, 0},            {GetActiveSetCvsQLineX2, {}, 0},
        {GetActiveSetCvsQLineY2, {}, 0},            {GetActiveSetThresholdViaSN, {F(3), L(1), L(10)}, 0},
        {CalculateActiveSetQuantities, {}, 0},      {GetActiveSetWellRead, {L(0), F(1)}, 0},
        {GetActiveSetWellDerivativeMax, {L(0)}, 0}, {GetActiveSetWellDerivativeFWHM, {L(0)}, 0},
        {GetActiveSetWellDerivative, {L(0), L(0)}, 0}, {SetActiveSetWellPeakBounds, {L(0), F(1), F(2)}, 0},
        {FindActiveSetMCPeaks, {}, -1},             {GetActiveSetThresholdViaDD, {}, 0},
        {GetActiveSetCvsQCorCoef, {}, 0},
    };
    ASSERT_TRUE(ctl->AddWellSet("idle", 2, 3));  // present, but not active
    for (const Case& c : noSet) {
        Variant v = call(c.id, c.args);
        // The comparison reads d for float results and i for the rest.
        EXPECT_EQ(v.vt == kvctl::VT_R4 ? v.d : double(v.i), c.expected) << "member " << c.id << " without a set";
    }
    // Members that only act do nothing, and fail nowhere, without a set.
    for (int id : {CalculateActiveSetCSubT, SetActiveSetWellScaleX, SetActiveSetWellBase, SetActiveSetMCSmoothWidth}) {
        // CalculateActiveSetCSubT and SetActiveSetMCSmoothWidth take a single float; the others
        // take a well index then a float.
        kvctl::Args a = id == CalculateActiveSetCSubT || id == SetActiveSetMCSmoothWidth ? kvctl::Args{F(0.5f)}
                                                                                         : kvctl::Args{L(0), F(0.5f)};
        call(id, a);
    }
    for (int id : {CalculateActiveSetCvsQLine, CalcMeltingCurveStuff, ApplySmooth, StoreActiveSetUnsmoothedData, ApplyDataTrimming})
        call(id);
    call(SetActiveSetWellRead, {L(5), L(5), F(1)});
    EXPECT_EQ(call(ActiveSetPointSaturated, {L(0), L(0)}, InvokeKind::PropGet).i, 0);
    call(ActiveSetPointSaturated, {L(0), L(0), B(true)}, InvokeKind::PropPut);
    EXPECT_EQ(call(ActiveSetWellError, {L(0), L(0)}, InvokeKind::PropGet).d, 0.0);
    call(ActiveSetWellError, {L(9), L(0), F(1)}, InvokeKind::PropPut);
    const AlgsWell& idle = ctl->engine().findWellSet("idle")->wells[0];
    // The idle set keeps its scale 1, no saturation flags and width 4, so nothing above wrote to
    // it.
    EXPECT_EQ(idle.scaleX, 1.0f);
    EXPECT_TRUE(idle.saturated.empty());
    EXPECT_EQ(ctl->engine().findWellSet("idle")->smoothWidth, 4.0f);

    // Bad wells where the table gives a default: -1 and numWells.
    activeSet({{1, 2, 3}, {4, 5, 6}});
    // With 2 wells, the bad indices are -1 and 2 (numWells); each such call answers the default
    // instead of failing.
    const std::vector<Case> badWell = {
        {SetActiveSetWellContentType, {L(2), L(3), F(5)}, 0}, {GetActiveSetWellContentType, {L(-1)}, -1},
        {GetActiveSetWellQuantity, {L(2)}, -1},         {GetActiveSetWellActive, {L(-1)}, 0},
        {SetActiveSetWellActive, {L(2), B(false)}, 0},  {GetActiveSetWellDerivativeMax, {L(2)}, 0},
        {GetActiveSetWellDerivativeFWHM, {L(-1)}, 0},   {GetActiveSetWellDerivative, {L(2), L(0)}, 0},
        {GetActiveSetWellDerivative, {L(0), L(0)}, 0},  // no derivative yet
        {SetActiveSetWellPeakBounds, {L(-1), F(1), F(2)}, 0},
    };
    for (const Case& c : badWell) {
        Variant v = call(c.id, c.args);
        EXPECT_EQ(v.vt == kvctl::VT_R4 ? v.d : double(v.i), c.expected) << "member " << c.id << " with a bad index";
    }
    // Puts with a bad index store nothing, so both wells keep their defaults below.
    call(SetActiveSetWellScaleX, {L(2), F(3)});
    call(SetActiveSetWellBase, {L(-1), F(3)});
    EXPECT_EQ(call(ActiveSetPointSaturated, {L(2), L(0)}, InvokeKind::PropGet).i, 0);
    call(ActiveSetPointSaturated, {L(-1), L(0), B(true)}, InvokeKind::PropPut);
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(well(w).scaleX, 1.0f);
        EXPECT_EQ(well(w).base, 1.0f);
        EXPECT_TRUE(well(w).active);
        EXPECT_EQ(well(w).contentType(), 6);
    }
}

TEST_F(CurvexTest, ContentTypeSetsTheQuantityOnlyForAStandard) {
    activeSet({{0, 0}, {0, 0}});
    // Content type 2 leaves the quantity at -1. Type 3 stores the given 5 as the quantity, and the
    // setter returns TRUE either way.
    EXPECT_EQ(callL(SetActiveSetWellContentType, {L(0), L(2), F(5)}), -1);
    EXPECT_EQ(callL(GetActiveSetWellContentType, {L(0)}), 2);
    EXPECT_EQ(callF(GetActiveSetWellQuantity, {L(0)}), -1.0f);
    EXPECT_EQ(callL(SetActiveSetWellContentType, {L(1), L(3), F(5)}), -1);
    EXPECT_EQ(callF(GetActiveSetWellQuantity, {L(1)}), 5.0f);
    EXPECT_EQ(callL(SetActiveSetWellActive, {L(1), B(false)}), -1);
    EXPECT_EQ(callL(GetActiveSetWellActive, {L(1)}), 0);
}

// Each case must answer E_INVALIDARG and change nothing: no "neg" set appears, the reads and
// errors of set "s" stay as they were, and "s" stays active.
TEST_F(CurvexTest, FailingMembersAnswerInvalidArgumentAndChangeNothing) {
    activeSet({{1, 2, 3}, {4, 5, 6}});
    ASSERT_TRUE(ctl->AddWellSet("empty", 1, 0));
    ASSERT_TRUE(ctl->AddMeltingCurveWellSet("melt0", 2, 0));
    struct Case {
        const char* what;
        int id;
        kvctl::Args args;
        InvokeKind kind = InvokeKind::Method;
    };
    const Case cases[] = {
        {"negative well count", AddWellSet, {S("neg"), L(-1), L(5)}},
        {"negative read count", AddMeltingCurveWellSet, {S("neg"), L(5), L(-1)}},
        {"a set too large to hold", AddWellSet, {S("neg"), L(65536), L(65536)}},
        {"read of a bad well", SetActiveSetWellRead, {L(2), L(0), F(9)}},
        {"bad read index", SetActiveSetWellRead, {L(0), L(3), F(9)}},
        {"negative read index", SetActiveSetWellRead, {L(0), L(-1), F(9)}},
        {"keyed read of a bad well", SetWellRead, {S("s"), L(-1), L(0), F(9)}},
        {"keyed read past the reads", SetWellRead, {S("s"), L(1), L(3), F(9)}},
        {"pointer to a bad well", GetActiveSetDataPointer, {L(2)}},
        {"C(t) of well numWells", GetActiveSetWellCsubT, {L(2)}},
        {"read of a bad well at x", GetActiveSetWellRead, {L(-1), F(1)}},
        {"error of a bad well", ActiveSetWellError, {L(2), L(0)}, InvokeKind::PropGet},
        {"error put on a bad well", ActiveSetWellError, {L(-1), L(0), F(9)}, InvokeKind::PropPut},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.id, c.args, c.kind), E_INVALIDARG) << c.what;
    EXPECT_EQ(ctl->engine().findWellSet("neg"), nullptr);
    EXPECT_EQ(well(0).reads.values(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(well(1).reads.values(), (std::vector<float>{4, 5, 6}));
    EXPECT_TRUE(well(0).errors.empty() && well(1).errors.empty());
    EXPECT_EQ(ctl->engine().activeSet()->key, "s");

    // A well without reads has no read at any x.
    call(SetActiveWellSet, {S("empty")});
    // A set made with 0 reads gives wells with no read at any x, so the read fails rather than
    // answering a default.
    EXPECT_EQ(code(GetActiveSetWellRead, {L(0), F(1)}), E_INVALIDARG);
    // A melting well without reads has no range for its derivative.
    call(SetActiveWellSet, {S("melt0")});
    // CalcMeltingCurveStuff fails on a melting well with no reads, while with no set at all it
    // does nothing.
    EXPECT_EQ(code(CalcMeltingCurveStuff), E_INVALIDARG);

    // A dispatch failure carries a text for the caller.
    std::string error;
    Variant out;
    // invoke returns the code directly and fills the error text the caller passes in.
    EXPECT_EQ(ctl->invoke(AddWellSet, InvokeKind::Method, {S("x"), L(-3), L(1)}, &out, &error), E_INVALIDARG);
    EXPECT_FALSE(error.empty());
}

TEST_F(CurvexTest, EmptySetComputesNothing) {
    EXPECT_EQ(callL(AddWellSet, {S("none"), L(0), L(10)}), -1);
    call(SetActiveWellSet, {S("none")});
    for (int id : {CalculateActiveSetCvsQLine, CalcMeltingCurveStuff, ApplySmooth, StoreActiveSetUnsmoothedData,
                   ApplyDataTrimming, FindActiveSetMCPeaks, CalculateActiveSetQuantities})
        call(id);
    call(CalculateActiveSetCSubT, {F(1)});
    EXPECT_EQ(callF(GetActiveSetThresholdViaSN, {F(10), L(3), L(15)}), 0.5f);
    EXPECT_EQ(callF(GetActiveSetThresholdViaDD), 0.0f);
    EXPECT_EQ(callF(GetActiveSetCvsQLineX2), 0.0f);
}

// Handles are 0 without a set, nonzero and distinct per well, and stable when asked again. They
// resolve to the well record only under the kAlgsWellHandle kind.
TEST_F(CurvexTest, DataPointerIsAHandleOfTheWellRecordUntilItsSetGoes) {
    EXPECT_EQ(callL(GetActiveSetDataPointer, {L(0)}), 0);
    activeSet({{1, 2}, {3, 4}});
    const uint32_t h0 = uint32_t(callL(GetActiveSetDataPointer, {L(0)}));
    const uint32_t h1 = uint32_t(callL(GetActiveSetDataPointer, {L(1)}));
    ASSERT_NE(h0, 0u);
    ASSERT_NE(h1, 0u);
    EXPECT_NE(h0, h1);
    EXPECT_EQ(uint32_t(callL(GetActiveSetDataPointer, {L(0)})), h0);  // the same number again
    auto* rec = kvctl::findHandleAs<AlgsWell>(h1, curvex::kAlgsWellHandle);
    ASSERT_EQ(rec, &well(1));
    EXPECT_EQ(rec->reads.values(), (std::vector<float>{3, 4}));
    EXPECT_EQ(kvctl::findHandle(h1, "QPainter"), nullptr);  // another kind does not resolve

    // Another set and its removal leave these handles alone.
    ASSERT_TRUE(ctl->AddWellSet("other", 1, 1));
    ASSERT_TRUE(ctl->SetActiveWellSet("other"));
    const uint32_t hOther = uint32_t(callL(GetActiveSetDataPointer, {L(0)}));
    EXPECT_EQ(callL(RemoveWellSet, {S("other")}), -1);
    // Removing a set revokes the handles of its wells only; h0 still finds well 0 of "s".
    EXPECT_EQ(kvctl::findHandle(hOther, curvex::kAlgsWellHandle), nullptr);
    EXPECT_EQ(kvctl::findHandle(h0, curvex::kAlgsWellHandle), &ctl->engine().findWellSet("s")->wells[0]);

    EXPECT_EQ(callL(RemoveWellSet, {S("s")}), -1);
    EXPECT_EQ(kvctl::findHandle(h0, curvex::kAlgsWellHandle), nullptr);
    EXPECT_EQ(kvctl::findHandle(h1, curvex::kAlgsWellHandle), nullptr);

    // RemoveAllWellSets and the control's end revoke them too.
    activeSet({{5}});
    const uint32_t hA = uint32_t(callL(GetActiveSetDataPointer, {L(0)}));
    // RemoveAllWellSets revokes every handle it held.
    call(RemoveAllWellSets);
    EXPECT_EQ(kvctl::findHandle(hA, curvex::kAlgsWellHandle), nullptr);
    activeSet({{6}});
    const uint32_t hB = uint32_t(callL(GetActiveSetDataPointer, {L(0)}));
    ASSERT_NE(kvctl::findHandle(hB, curvex::kAlgsWellHandle), nullptr);
    // Destroying the control revokes the handles still live.
    ctl.reset();
    EXPECT_EQ(kvctl::findHandle(hB, curvex::kAlgsWellHandle), nullptr);
}

TEST_F(CurvexTest, TestShowsYesOnceForEveryPositiveReadOfEverySet) {
    // One "Yes." box appears for each read above 0 in each set: {0, 1, 2} gives 2.
    activeSet({{0, 1, 2}});
    call(cvtest::Test);
    auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 2u);
    for (const auto& box : q) EXPECT_EQ(box.text, "Yes.");
    // Every set counts, active or not; negative reads and 0.0 do not.
    ASSERT_TRUE(ctl->AddWellSet("other", 2, 2));
    ctl->SetWellRead("other", 0, 1, 0.25f);
    ctl->SetWellRead("other", 1, 0, -3.0f);
    // The second run counts 2 + 1 and adds them to the 2 already shown, making 5; the reads of 0
    // and -3 count for nothing.
    call(cvtest::Test);
    EXPECT_EQ(fake.ui->questions().size(), 5u);
}

// The interface as the hosts know it: id, name, argument types, result type.
TEST_F(CurvexTest, DispatchTableMatchesTheInterface) {
    using namespace kvctl;
    // These are short names for the variant type codes used in the rows.
    const uint16_t I4 = VT_I4, R4 = VT_R4, BO = VT_BOOL, BS = VT_BSTR, NO = VT_EMPTY;
    struct Row {
        int id;
        const char* name;
        std::vector<uint16_t> params;
        uint16_t result;
        bool property = false;
    };
    // Ids run 1 to 40 without gaps, and only 39 and 40 are properties, each taking a well and a
    // cycle.
    const std::vector<Row> rows = {
        {1, "AddWellSet", {BS, I4, I4}, BO},
        {2, "RemoveWellSet", {BS}, BO},
        {3, "SetActiveWellSet", {BS}, BO},
        {4, "SetActiveSetWellRead", {I4, I4, R4}, NO},
        {5, "SetWellRead", {BS, I4, I4, R4}, NO},
        {6, "Test", {}, NO},
        {7, "GetActiveSetDataPointer", {I4}, I4},
        {8, "GetActiveSetWellCsubT", {I4}, R4},
        {9, "CalculateActiveSetCSubT", {R4}, NO},
        {10, "SetActiveSetWellContentType", {I4, I4, R4}, BO},
        {11, "GetActiveSetWellContentType", {I4}, I4},
        {12, "GetActiveSetWellQuantity", {I4}, R4},
        {13, "GetActiveSetWellActive", {I4}, BO},
        {14, "SetActiveSetWellActive", {I4, BO}, BO},
        {15, "CalculateActiveSetCvsQLine", {}, NO},
        {16, "GetActiveSetCvsQLineX1", {}, R4},
        {17, "GetActiveSetCvsQLineY1", {}, R4},
        {18, "GetActiveSetCvsQLineX2", {}, R4},
        {19, "GetActiveSetCvsQLineY2", {}, R4},
        {20, "GetActiveSetThresholdViaSN", {R4, I4, I4}, R4},
        {21, "CalculateActiveSetQuantities", {}, BO},
        {22, "GetActiveSetWellRead", {I4, R4}, R4},
        {23, "AddMeltingCurveWellSet", {BS, I4, I4}, BO},
        {24, "GetActiveSetWellDerivativeMax", {I4}, R4},
        {25, "GetActiveSetWellDerivativeFWHM", {I4}, R4},
        {26, "CalcMeltingCurveStuff", {}, NO},
        {27, "SetActiveSetWellScaleX", {I4, R4}, NO},
        {28, "SetActiveSetWellBase", {I4, R4}, NO},
        {29, "GetActiveSetWellDerivative", {I4, I4}, R4},
        {30, "SetActiveSetWellPeakBounds", {I4, R4, R4}, BO},
        {31, "FindActiveSetMCPeaks", {}, BO},
        {32, "GetActiveSetThresholdViaDD", {}, R4},
        {33, "SetActiveSetMCSmoothWidth", {R4}, NO},
        {34, "RemoveAllWellSets", {}, NO},
        {35, "GetActiveSetCvsQCorCoef", {}, R4},
        {36, "ApplySmooth", {}, NO},
        {37, "StoreActiveSetUnsmoothedData", {}, NO},
        {38, "ApplyDataTrimming", {}, NO},
        {39, "ActiveSetPointSaturated", {I4, I4}, BO, true},
        {40, "ActiveSetWellError", {I4, I4}, R4, true},
    };
    // The table holds exactly these members and nothing at 41. The control fires no events and has
    // no widget.
    const DispatchTable& t = CCurvexAlgsCtrl::table();
    ASSERT_EQ(t.members().size(), rows.size());
    EXPECT_EQ(t.find(41), nullptr);
    EXPECT_TRUE(CCurvexAlgsCtrl::events().events().empty());
    EXPECT_EQ(ctl->classId(), "{94DE666C-E5ED-4ED8-A5A4-8D11E49D9F05}");
    EXPECT_EQ(ctl->widget(), nullptr);

    // Each member called by id with arguments of its types answers a value
    // of the result type, on a melting set of 2 wells x 3 reads.
    activeSet({{3, 2, 1}, {3, 2, 1}}, true);
    // String arguments are "other", so AddWellSet (id 1) creates that set and RemoveWellSet (id 2)
    // removes it before later keyed calls run.
    auto sample = [](uint16_t type) {
        switch (type) {
        case VT_BSTR: return S("other");
        case VT_R4: return F(1.0f);
        case VT_BOOL: return B(true);
        default: return L(1);
        }
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Member* m = t.find(r.id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->name, r.name);
        EXPECT_EQ(t.idOf(r.name), r.id);
        EXPECT_EQ(m->params, r.params);
        EXPECT_EQ(m->kind == MemberKind::Property, r.property);
        Args args;
        for (uint16_t p : r.params) args.push_back(sample(p));
        if (r.id == SetActiveWellSet) args[0] = S("s");  // keeps the set active
        if (r.id == RemoveAllWellSets) continue;  // keeps the set for the rest
        Variant out = call(r.id, args, r.property ? InvokeKind::PropGet : InvokeKind::Method);
        EXPECT_EQ(out.vt, r.result);
        // A property is read first, then written with one more argument of its result type.
        if (r.property) {
            EXPECT_EQ(m->type, r.result);
            args.push_back(sample(r.result));
            call(r.id, args, InvokeKind::PropPut);
        }
    }
    // Wrong argument counts and types are the dispatch's errors.
    EXPECT_EQ(code(AddWellSet, {S("k"), L(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(code(GetActiveSetWellCsubT, {S("zero")}), DISP_E_TYPEMISMATCH);
}
