/*
 * A plate-read step has no fields: it writes "P0" to the protocol text, reads and discards one
 * file line, and becomes a single HOLD 0 on the cycler, matched in the listing by the same item.
 */
#include "core/CStepPR.h"

#include "communication/utilities/ErrorInfo.h"

namespace LumMonConfig {

CStepPR::CStepPR()
    : CStep(kPlateRead)
{
}

std::string CStepPR::describe() const
{
    return FormatString("%d. Plate Read", index + 1);
}

std::string CStepPR::toText() const
{
    return "P0\r\n";
}

int CStepPR::readFromFile(FILE* file)
{
    char buffer[kFileLineSize];
    // The rest of the step's line is consumed so that the next step starts on the following line.
    readFileLine(file, buffer);
    return 0;
}

int CStepPR::toCyclerLines(CyclerLine* lines, int /*firstLine*/, int /*gotoOffset*/) const
{
    std::snprintf(lines[0], kCyclerLineSize, "HOLD 0");
    return 1;
}

bool CStepPR::matchesCyclerListing(const char*& cursor, int& /*extraSteps*/) const
{
    return matchHold0(cursor);
}

int CStepPR::fromText(const char* text)
{
    // A plate read announces no option lines.
    int options = 0;
    // Example: "P0" parses; "P1" announces an option line and is rejected.
    if (std::sscanf(text, "P%i", &options) != 1 || options > 0)
        return -1;
    return 0;
}

}  // namespace LumMonConfig
