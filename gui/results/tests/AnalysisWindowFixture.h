// The analysis window's tests: the quantitation window of the quantitation
// tests (real Wellmap and Curvex controls, kvrunkit's synthetic runs) with
// an analysis window reading it.
#pragma once

#include "gui/kit/GridCtrl.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "ui/qt/ControlId.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/ColorPicker.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "gui/results/tests/QuantWindowFixture.h"

#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

namespace analysistest {

using quanttest::addWellSet;
using quanttest::setKind;
using quanttest::smallSpec;

class AnalysisWindowTest : public quanttest::QuantWindowTest {
protected:
    void SetUp() override {
        QuantWindowTest::SetUp();
        ResetAnalysisSortKeys();
    }
    void TearDown() override {
        ana.reset();
        ResetAnalysisSortKeys();
        QuantWindowTest::TearDown();
    }

    // The quantitation window on the run, then the analysis window on it.
    void openAnalysis() {
        open();
        ana = std::make_unique<CFrmAnalysis>();
        ana->m_core = core;
        ana->m_pQuant = win.get();
        ASSERT_TRUE(ana->InitDialog());
        ana->LoadRun();
    }

    DialogAnalysisMain& pane() { return *ana->m_pMain; }

    // The display's pushes from now on.
    void recordDisplay() {
        shown.clear();
        ana->m_display.onPush = [this](const std::string& what) { shown.push_back(what); };
    }
    bool pushed(const std::string& what) const {
        for (const std::string& p : shown)
            if (p == what) return true;
        return false;
    }

    static std::vector<std::string> items(const QComboBox* c) {
        std::vector<std::string> out;
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
        return out;
    }

    std::unique_ptr<CFrmAnalysis> ana;
    std::vector<std::string> shown;
};

}  // namespace analysistest
