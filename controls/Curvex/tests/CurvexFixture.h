// Shared pieces of the algorithms control's tests: a control with fake ui
// seams, calls by dispatch id, and wells filled from literal reads.
#pragma once

#include "controls/Curvex/TableShorthands.h"
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace cvtest {

using curvex::AlgsWell;
using curvex::CCurvexAlgsCtrl;
using kvctl::Variant;

// Dispatch ids of _DCurvexAlgs.
enum Id {
    AddWellSet = 1, RemoveWellSet, SetActiveWellSet, SetActiveSetWellRead, SetWellRead, Test,
    GetActiveSetDataPointer, GetActiveSetWellCsubT, CalculateActiveSetCSubT, SetActiveSetWellContentType,
    GetActiveSetWellContentType, GetActiveSetWellQuantity, GetActiveSetWellActive, SetActiveSetWellActive,
    CalculateActiveSetCvsQLine, GetActiveSetCvsQLineX1, GetActiveSetCvsQLineY1, GetActiveSetCvsQLineX2,
    GetActiveSetCvsQLineY2, GetActiveSetThresholdViaSN, CalculateActiveSetQuantities, GetActiveSetWellRead,
    AddMeltingCurveWellSet, GetActiveSetWellDerivativeMax, GetActiveSetWellDerivativeFWHM, CalcMeltingCurveStuff,
    SetActiveSetWellScaleX, SetActiveSetWellBase, GetActiveSetWellDerivative, SetActiveSetWellPeakBounds,
    FindActiveSetMCPeaks, GetActiveSetThresholdViaDD, SetActiveSetMCSmoothWidth, RemoveAllWellSets,
    GetActiveSetCvsQCorCoef, ApplySmooth, StoreActiveSetUnsmoothedData, ApplyDataTrimming, ActiveSetPointSaturated,
    ActiveSetWellError,
};

// One set of shorthands for every fixture, so that tests using several
// fixtures' namespaces see the same functions.
using curvex::tables::B;
using curvex::tables::F;
using curvex::tables::L;
using curvex::tables::S;

inline std::vector<float> values(const curvex::ValueArray& a) { return a.values(); }

class CurvexTest : public ::testing::Test {
protected:
    void SetUp() override {
        seams_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        ctl = std::make_unique<CCurvexAlgsCtrl>();
    }
    void TearDown() override {
        ctl.reset();
        seams_.reset();
    }

    // A call that must succeed; its result.
    Variant call(int id, const kvctl::Args& args = {}, kvctl::InvokeKind kind = kvctl::InvokeKind::Method) {
        Variant out;
        std::string error;
        kvctl::HRESULT hr = ctl->invoke(id, kind, args, &out, &error);
        EXPECT_EQ(hr, kvctl::S_OK) << "member " << id << ": " << error;
        return out;
    }
    float callF(int id, const kvctl::Args& args = {}) { return float(call(id, args).d); }
    int32_t callL(int id, const kvctl::Args& args = {}) { return call(id, args).i; }
    // The result code of a call.
    kvctl::HRESULT code(int id, const kvctl::Args& args = {}, kvctl::InvokeKind kind = kvctl::InvokeKind::Method) {
        Variant out;
        return ctl->invoke(id, kind, args, &out);
    }

    // An active amplification (or melting) set "s" whose wells hold the reads given.
    void activeSet(const std::vector<std::vector<float>>& wells, bool melting = false, const std::string& key = "s") {
        std::size_t n = wells.empty() ? 0 : wells[0].size();
        ASSERT_TRUE(melting ? ctl->AddMeltingCurveWellSet(key, int32_t(wells.size()), int32_t(n))
                            : ctl->AddWellSet(key, int32_t(wells.size()), int32_t(n)));
        ASSERT_TRUE(ctl->SetActiveWellSet(key));
        for (std::size_t w = 0; w < wells.size(); ++w)
            for (std::size_t i = 0; i < wells[w].size(); ++i)
                ctl->engine().SetActiveSetWellRead(int32_t(w), int32_t(i), wells[w][i]);
    }
    AlgsWell& well(int w) { return ctl->engine().activeSet()->wells.at(std::size_t(w)); }

    kvui::FakeSeams fake;
    std::unique_ptr<CCurvexAlgsCtrl> ctl;

private:
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

// A lone well record with the reads given.
inline AlgsWell wellOf(std::initializer_list<float> reads, float base = 1.0f, float scaleX = 1.0f) {
    AlgsWell w;
    w.reads.assign(std::vector<float>(reads));
    w.base = base;
    w.scaleX = scaleX;
    return w;
}

}  // namespace cvtest
