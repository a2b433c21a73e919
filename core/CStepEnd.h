// End step: closes every protocol. The uploader sends "END" itself.
#pragma once

#include "core/CStep.h"

namespace LumMonConfig {

// The class adds no fields; it differs from the other kinds only by the type code kEnd and by
// these overrides.
class CStepEnd : public CStep {
public:
    CStepEnd();

    // Unlike the other kinds, the description carries no step number.
    std::string describe() const override { return "END"; }
    int writeToFile(FILE* file) const override;
    int readFromFile(FILE* file) override;
    // Empty text, so even the base writeToFile would write nothing for this step.
    std::string toText() const override { return std::string(); }
    int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const override;
    bool matchesCyclerListing(const char*& cursor, int& extraSteps) const override;
    bool isPlateRead() const override { return false; }
    int fromText(const char* text) override;
    // The copy leaves line at 0, so the clone takes its line only when the protocol renumbers.
    CStep* clone() const override { return new CStepEnd(*this); }
};

}  // namespace LumMonConfig
