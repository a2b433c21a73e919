// Plate-read step: one read of the whole plate (HOLD 0 on the cycler).
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

class CStepPR : public CStep {
public:
    CStepPR();

    std::string describe() const override;
    int readFromFile(FILE* file) override;
    std::string toText() const override;
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return true; }
    int fromText(const char* text) override;
    CStep* clone() const override { return new CStepPR(*this); }
};

}  // namespace LumMonConfig
