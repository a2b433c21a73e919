/*
 * A temperature step holds the block at one temperature for a time, or forever when the time is 0,
 * with four options: ramp rate, temperature increment per cycle, time extension per cycle and
 * beep. It converts between a "T" protocol line with O0 to O3 option lines, a TEMP cycler line
 * followed by RATE, INC, EXT and BEEP lines, and the cycler's listing, which must show the options
 * in its own order. The count on the first line, from optionCount, tells readers how many option
 * lines follow.
 */
#include "core/CStepTemp.h"

#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"

#include <cmath>
#include <cstring>

namespace LumMonConfig {

CStepTemp::CStepTemp()
    : CStep(kTemperature)
{
}

int CStepTemp::optionCount() const
{
    // At most 4, so TEMP plus its options fill at most the kMaxCyclerLines (5) buffers.
    return (rateEnabled ? 1 : 0) + (incrementEnabled ? 1 : 0) + (extendEnabled ? 1 : 0) + (beep ? 1 : 0);
}

std::string CStepTemp::describe() const
{
    kvcore::CLocaleScope c;
    // Example: a temperature of 95 is described as "95.0".
    std::string s = FormatString("%d. Incubate at %3.1f C", index + 1, temperature);
    if (forever)
        s += " forever";
    else
        s += " for " + hms(time.get());
    if (rateEnabled)
        s += FormatString("\nManual ramp rate of %1.1f C per second", rate);
    if (incrementEnabled)
        s += FormatString("\n%s temperature by %2.1f C per cycle", increment < 0 ? "Decrease" : "Increase",
                          std::fabs(increment));
    if (extendEnabled)
        s += extendText(extend);
    if (beep)
        s += "\nBeep after step";
    return s;
}

std::string CStepTemp::toText() const
{
    kvcore::CLocaleScope c;
    // Example: 95 degrees for 30 seconds with increment -0.5 and beep gives "T2 95.0 30\r\nO1
    // -0.5\r\nO3\r\n"; options are always written in the order O0 to O3.
    std::string s = FormatString("T%i %.1f %i\r\n", optionCount(), temperature, sentTime());
    if (rateEnabled)
        s += FormatString("O0 %.1f\r\n", rate);
    if (incrementEnabled)
        s += FormatString("O1 %.1f\r\n", increment);
    if (extendEnabled)
        s += FormatString("O2 %i\r\n", extend);
    if (beep)
        s += "O3\r\n";
    return s;
}

int CStepTemp::readFromFile(FILE* file)
{
    kvcore::CLocaleScope c;
    char buffer[kFileLineSize];
    readFileLine(file, buffer);
    int count = 0;
    int seconds = 0;
    // The step letter is already taken, so the line starts with the option count.
    std::sscanf(buffer, "%i %f %i", &count, &temperature, &seconds);
    // set may refuse a value over the limit and keep the old time, while forever still follows the
    // value read.
    time.set(seconds);
    forever = seconds == 0;
    // Options are only switched on here, so reading into a step that already has options keeps
    // them; option lines may come in any order.
    for (int i = 0; i < count; ++i) {
        readFileLine(file, buffer);
        if (buffer[0] != 'O')
            throw 1;
        switch (buffer[1]) {
        case '0':
            rateEnabled = true;
            std::sscanf(buffer, "O%*i %f", &rate);
            break;
        case '1':
            incrementEnabled = true;
            std::sscanf(buffer, "O%*i %f", &increment);
            break;
        case '2':
            extendEnabled = true;
            std::sscanf(buffer, "O%*i %i", &extend);
            break;
        case '3':
            beep = true;
            break;
        // Unknown option digits are skipped here, whereas fromText rejects them.
        default:
            break;
        }
    }
    return 0;
}

int CStepTemp::toCyclerLines(CyclerLine* lines, int /*firstLine*/, int /*gotoOffset*/) const
{
    kvcore::CLocaleScope c;
    int n = 0;
    // With all four options on, this writes exactly five lines, every buffer there is.
    std::snprintf(lines[n++], kCyclerLineSize, "TEMP %.2f, %i", temperature, sentTime());
    if (rateEnabled)
        std::snprintf(lines[n++], kCyclerLineSize, "RATE %.2f", rate);
    if (incrementEnabled)
        std::snprintf(lines[n++], kCyclerLineSize, "INC %.2f", increment);
    if (extendEnabled)
        std::snprintf(lines[n++], kCyclerLineSize, "EXT %i", extend);
    if (beep)
        std::snprintf(lines[n++], kCyclerLineSize, "BEEP");
    return n;
}

bool CStepTemp::matchesCyclerListing(const char*& cursor, int& /*extraSteps*/) const
{
    kvcore::CLocaleScope c;
    float f = 0.0f;
    int i = 0;
    // The listing is matched in the order INC, EXT, RATE, BEEP, not in the order RATE, INC, EXT,
    // BEEP that toCyclerLines writes; floats are compared with ==, so a listed value must parse to
    // exactly the stored float.
    if (std::sscanf(cursor, "TEMP %f, %i;", &f, &i) != 2 || f != temperature || i != sentTime())
        return false;
    skipItem(cursor);
    if (incrementEnabled) {
        if (std::sscanf(cursor, "INC %f;", &f) != 1 || f != increment)
            return false;
        skipItem(cursor);
    }
    if (extendEnabled) {
        if (std::sscanf(cursor, "EXT %i;", &i) != 1 || i != extend)
            return false;
        skipItem(cursor);
    }
    if (rateEnabled) {
        if (std::sscanf(cursor, "RATE %f;", &f) != 1 || f != rate)
            return false;
        skipItem(cursor);
    }
    if (beep && !matchBeep(cursor))
        return false;
    return true;
}

int CStepTemp::fromText(const char* text)
{
    kvcore::CLocaleScope c;
    // Flags are cleared first so that the options come only from this text.
    rateEnabled = incrementEnabled = extendEnabled = beep = false;
    int count = 0;
    int seconds = 0;
    if (std::sscanf(text, "T%i %f %i", &count, &temperature, &seconds) != 3)
        return -1;
    time.set(seconds);
    forever = seconds == 0;
    const char* pos = text;
    for (int k = 0; k < count; ++k) {
        pos = nextCrLfLine(pos);
        // Unlike the gradient step, each option line must start with 'O'.
        if (!pos || pos[0] != 'O')
            return -1;
        switch (pos[1]) {
        case '0':
            rateEnabled = true;
            if (std::sscanf(pos, "O%*i %f", &rate) != 1)
                return -1;
            break;
        case '1':
            incrementEnabled = true;
            if (std::sscanf(pos, "O%*i %f", &increment) != 1)
                return -1;
            break;
        case '2':
            extendEnabled = true;
            if (std::sscanf(pos, "O%*i %i", &extend) != 1)
                return -1;
            break;
        case '3':
            beep = true;
            break;
        // An unknown option digit makes the whole text fail.
        default:
            return -1;
        }
    }
    return 0;
}

}  // namespace LumMonConfig
