// Gradient step: the block holds a temperature gradient from low to high,
// with the options extend time per cycle and beep.
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

class CStepGrad : public CStep {
public:
    CStepGrad();

    std::string describe() const override;
    int readFromFile(FILE* file) override;
    std::string toText() const override;
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return false; }
    int fromText(const char* text) override;
    CStep* clone() const override { return new CStepGrad(*this); }

    int optionCount() const { return (extendEnabled ? 1 : 0) + (beep ? 1 : 0); }
    int32_t sentTime() const { return forever ? 0 : time.get(); }

    float low = 0.0f;
    float high = 0.0f;
    HmsTime time;
    bool forever = false;
    bool extendEnabled = false;
    int32_t extend = 0;
    bool beep = false;
};

}  // namespace LumMonConfig
