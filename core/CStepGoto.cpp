/*
 * A goto step loops back to an earlier step a set number of times. It is stored as "G0 target
 * count", shown to people with 1-based step numbers, and sent to the cycler as a GOTO whose target
 * is shifted by the extra program steps of the melting curves before it.
 */
#include "core/CStepGoto.h"

#include "communication/utilities/ErrorInfo.h"

namespace LumMonConfig {

CStepGoto::CStepGoto()
    : CStep(kGoto)
{
}

std::string CStepGoto::describe() const
{
    return FormatString("%d. Goto line %lld for %d more times", index + 1, static_cast<long long>(target) + 1, count);
}

std::string CStepGoto::toText() const
{
    return FormatString("G0 %i %i\r\n", target, count);
}

int CStepGoto::readFromFile(FILE* file)
{
    char buffer[kFileLineSize];
    readFileLine(file, buffer);
    // %*i skips the option count that follows the step letter; fields that do not parse keep their
    // previous values.
    std::sscanf(buffer, "%*i %i %i", &target, &count);
    return 0;
}

int CStepGoto::toCyclerLines(CyclerLine* lines, int /*firstLine*/, int gotoOffset) const
{
    // The target's program step, from 1: its index plus the extra program
    // steps of the melting curves before this goto.
    std::snprintf(lines[0], kCyclerLineSize, "GOTO %lld, %i", static_cast<long long>(target) + gotoOffset + 1, count);
    return 1;
}

bool CStepGoto::matchesCyclerListing(const char*& cursor, int& extraSteps) const
{
    int to = 0;
    int n = 0;
    // Example: target 1 behind one melting curve (extraSteps 2) expects "GOTO 4, n;" with n equal
    // to count.
    if (std::sscanf(cursor, "GOTO %i, %i;", &to, &n) != 2 || to != static_cast<long long>(target) + extraSteps + 1 ||
        n != count)
        return false;
    skipItem(cursor);
    return true;
}

int CStepGoto::fromText(const char* text)
{
    // Any number after the 'G' is accepted, since it is skipped.
    return std::sscanf(text, "G%*i %i %i", &target, &count) == 2 ? 0 : -1;
}

}  // namespace LumMonConfig
