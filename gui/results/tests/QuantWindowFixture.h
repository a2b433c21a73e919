// The quantitation window's tests: a window made offscreen with the real
// Wellmap and Curvex controls, and runs built from kvrunkit's synthetic
// runs with the plate contents each test writes by hand.
#pragma once

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/Quantitation.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/PlateSet.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/results/CFrmQuant.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quanttest {

inline void setKind(PlateSet& plate, const char* dye, int32_t well, DyeWell::WellContents kind, float quantity = 0.0f) {
    DyeWellTable* t = plate.findTable(dye);
    ASSERT_NE(t, nullptr) << dye;
    t->at(well).contents = kind;
    t->at(well).quantity = quantity;
}

inline WellSet* addWellSet(PlateSet& plate, const std::string& name, int32_t type, std::initializer_list<int32_t> wells,
                           const std::string& description = "") {
    WellSet* s = plate.getWellSet(name, type);
    for (int32_t w = 0; w < s->getWellCount(); ++w) s->setMask(w, 0);
    for (int32_t w : wells) s->setMask(w, 1);
    s->setType(type);
    s->setDescription(description);
    return s;
}

// The plate of 2 x 6 wells with FAM and ROX apart in two channels, 40
// cycles; the curves by well and dye.
inline kvrunkit::SyntheticRunSpec smallSpec(std::function<kvrunkit::Curve(int32_t, size_t)> curve = {}) {
    kvrunkit::SyntheticRunSpec s;
    s.rows = 2;
    s.columns = 6;
    s.colours = 2;
    s.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}};
    s.cycles = 40;
    if (curve) s.curve = std::move(curve);
    return s;
}

class QuantWindowTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        core.newRun();
    }
    void TearDown() override {
        win.reset();
        core.release();
        OffscreenTest::TearDown();
    }

    CRun& run() { return *core.getRun(); }
    PlateSet& plate() { return run().getConfig().plate(); }

    // Fills the run from its description, lets `edit` change the set-up, and
    // processes it as a loaded data file is.
    void makeRun(const kvrunkit::SyntheticRunSpec& spec, const std::function<void(CRun&)>& edit = {}) {
        const kvrunkit::SyntheticRun synthetic(spec);
        synthetic.fill(run());
        if (edit) edit(run());
        run().rebuild();
        ASSERT_EQ(run().reanalyze(), 0);
    }
    AnalSet* analysisSet() { return run().findAnalSet("All"); }
    Quantitation* quant(int step = 2) { return analysisSet()->getQuantitation(step); }

    void open() {
        win = std::make_unique<CFrmQuant>();
        win->InitDialog();
        win->SetRun(core);
        win->SetAnalysisSetSource([this]() { return run().findAnalSet("All"); });
        win->LoadRun();
    }

    // The pushes of the view cache from now on, "element" or "element:well".
    std::vector<std::string>& recordPushes() {
        pushes.clear();
        win->m_view.onPush = [this](const std::string& element, int well) {
            pushes.push_back(well < 0 ? element : element + ":" + std::to_string(well));
        };
        return pushes;
    }

    CoreInterface core;
    std::unique_ptr<CFrmQuant> win;
    std::vector<std::string> pushes;
};

}  // namespace quanttest
