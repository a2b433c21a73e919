// Goto step: a loop back to the step at target (0-based index), count more times.
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

class CStepGoto : public CStep {
public:
    CStepGoto();

    std::string describe() const override;
    int readFromFile(FILE* file) override;
    std::string toText() const override;
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return false; }
    int fromText(const char* text) override;
    CStep* clone() const override { return new CStepGoto(*this); }

    int32_t target = 0;
    int32_t count = 0;
};

}  // namespace LumMonConfig
