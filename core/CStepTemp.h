// Temperature (incubate) step: hold the block at a temperature, with the
// options ramp rate, increment per cycle, extend time per cycle and beep.
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

class CStepTemp : public CStep {
public:
    CStepTemp();

    std::string describe() const override;
    int readFromFile(FILE* file) override;
    std::string toText() const override;
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return false; }
    int fromText(const char* text) override;
    CStep* clone() const override { return new CStepTemp(*this); }

    // Number of option lines that are on.
    int optionCount() const;
    // The time as written and sent: 0 for an endless hold.
    int32_t sentTime() const { return forever ? 0 : time.get(); }

    float temperature = 0.0f;
    HmsTime time;
    bool forever = false;
    bool rateEnabled = false;
    float rate = 0.0f;
    bool incrementEnabled = false;
    float increment = 0.0f;
    bool extendEnabled = false;
    int32_t extend = 0;
    bool beep = false;
};

}  // namespace LumMonConfig
