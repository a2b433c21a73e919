// Melting-curve step: from start to end every increment degrees, holding at
// each temperature and reading the plate. On the cycler it is a loop of
// three program steps: TEMP (with its INC line), HOLD 0 (the read) and a
// GOTO back to the TEMP line.
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

class CStepMC : public CStep {
public:
    CStepMC();

    std::string describe() const override;
    int readFromFile(FILE* file) override;
    std::string toText() const override;
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return false; }
    int fromText(const char* text) override;
    CStep* clone() const override { return new CStepMC(*this); }

    // Passes of the loop after the first: the whole part of
    // (end + 0.001 - start) / increment; the curve reads cycles() + 1 times.
    int32_t cycles() const;

    float start = 0.0f;
    float end = 0.0f;
    float increment = 0.0f;
    int32_t hold = 0;
};

}  // namespace LumMonConfig
