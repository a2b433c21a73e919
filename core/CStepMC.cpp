/*
 * A melting-curve step ramps from start to end in increment steps, holding and reading the plate
 * at each. Its protocol line is "M0 start end increment hold"; on the cycler it becomes TEMP, INC,
 * HOLD 0 and a GOTO back to the TEMP line. Matching the listing adds its two extra program steps
 * to the running count that later goto steps use to find their targets.
 */
#include "core/CStepMC.h"

#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace LumMonConfig {

CStepMC::CStepMC()
    : CStep(kMeltCurve)
{
}

int32_t CStepMC::cycles() const
{
    // Example: start 60, end 95, increment 0.5 gives (95.001 - 60) / 0.5 = 70.002, so 70 cycles
    // and 71 reads; the 0.001 lets a quotient that lands just below a whole number still count
    // that pass.
    const double n = (static_cast<double>(end) + 0.001 - static_cast<double>(start)) / static_cast<double>(increment);
    // An increment of 0 (or a result no loop count can hold) gives no passes.
    if (!std::isfinite(n) || n >= static_cast<double>(std::numeric_limits<int32_t>::max()) ||
        n <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return 0;
    return static_cast<int32_t>(n);
}

std::string CStepMC::describe() const
{
    kvcore::CLocaleScope c;
    return FormatString("%d. Melting Curve from %3.1f C to %3.1f C, read every %2.1f C, hold %s", index + 1, start,
                        end, increment, hms(hold).c_str());
}

std::string CStepMC::toText() const
{
    kvcore::CLocaleScope c;
    return FormatString("M0 %.1f %.1f %.1f %i\r\n", start, end, increment, hold);
}

int CStepMC::readFromFile(FILE* file)
{
    kvcore::CLocaleScope c;
    char buffer[kFileLineSize];
    readFileLine(file, buffer);
    // %*i skips the option count after the step letter; fields that do not parse keep their
    // previous values.
    std::sscanf(buffer, "%*i %f %f %f %i", &start, &end, &increment, &hold);
    return 0;
}

int CStepMC::toCyclerLines(CyclerLine* lines, int firstLine, int /*gotoOffset*/) const
{
    kvcore::CLocaleScope c;
    std::snprintf(lines[0], kCyclerLineSize, "TEMP %.2f, %i", start, hold);
    std::snprintf(lines[1], kCyclerLineSize, "INC %.2f", increment);
    std::snprintf(lines[2], kCyclerLineSize, "HOLD 0");
    // Back to the curve's own TEMP line, the program step firstLine + 1.
    std::snprintf(lines[3], kCyclerLineSize, "GOTO %i, %i", firstLine + 1, cycles());
    // Four text lines but three program steps, since the INC line belongs to the TEMP step.
    return 4;
}

bool CStepMC::matchesCyclerListing(const char*& cursor, int& extraSteps) const
{
    kvcore::CLocaleScope c;
    float f = 0.0f;
    int i = 0;
    // start and increment are compared with ==, so the listed values must parse to exactly the
    // stored floats.
    if (std::sscanf(cursor, "TEMP %f, %i;", &f, &i) != 2 || f != start || i != hold)
        return false;
    skipItem(cursor);
    if (std::sscanf(cursor, "INC %f;", &f) != 1 || f != increment)
        return false;
    skipItem(cursor);
    if (!matchHold0(cursor))
        return false;
    int n = 0;
    // Only the loop count is compared; the GOTO target read into i is not checked against
    // firstLine.
    if (std::sscanf(cursor, "GOTO %i, %i;", &i, &n) != 2 || n != cycles())
        return false;
    skipItem(cursor);
    // Example: a curve is three program steps where every other kind takes one, so each curve adds
    // 2 and a later goto expects its target shifted by 2.
    extraSteps += 2;
    return true;
}

int CStepMC::fromText(const char* text)
{
    kvcore::CLocaleScope c;
    return std::sscanf(text, "M0 %f %f %f %i", &start, &end, &increment, &hold) == 4 ? 0 : -1;
}

}  // namespace LumMonConfig
