/*
 * The end step keeps no data: it writes no file text, reads nothing from a file, fills no cycler
 * buffer, and only matches a literal "END" in the listing.
 */
#include "core/CStepEnd.h"

#include <strings.h>

namespace LumMonConfig {

CStepEnd::CStepEnd()
    : CStep(kEnd)
{
}

int CStepEnd::writeToFile(FILE* /*file*/) const
{
    return -1;
}

int CStepEnd::readFromFile(FILE* /*file*/)
{
    return -1;
}

int CStepEnd::toCyclerLines(CyclerLine* /*lines*/, int /*firstLine*/, int /*gotoOffset*/) const
{
    return 1;
}

bool CStepEnd::matchesCyclerListing(const char*& cursor, int& /*extraSteps*/) const
{
    // The check ignores case and consumes only the three letters, so anything after them stays at
    // the cursor.
    if (strncasecmp(cursor, "END", 3) != 0)
        return false;
    cursor += 3;
    return true;
}

int CStepEnd::fromText(const char* /*text*/)
{
    return 0;
}

}  // namespace LumMonConfig
