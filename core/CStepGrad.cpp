/*
 * A gradient step holds the block over a range from low to high for a time, or forever when the
 * time is 0, with optional extend-per-cycle and beep. It converts between an "R" protocol line
 * with O2 and O3 option lines, a GRAD cycler line with EXT and BEEP lines, and the cycler's
 * listing. Each method doing numeric conversions holds a kvcore::CLocaleScope for its whole run.
 */
#include "core/CStepGrad.h"

#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"

namespace LumMonConfig {

CStepGrad::CStepGrad()
    : CStep(kGradient)
{
}

std::string CStepGrad::describe() const
{
    kvcore::CLocaleScope c;
    // %3.0f shows whole degrees, so a stored 60.4 is described as " 60".
    std::string s = FormatString("%d. Gradient from %3.0f C to %3.0f C for ", index + 1, low, high);
    s += forever ? std::string("forever") : hms(time.get());
    if (extendEnabled)
        s += extendText(extend);
    if (beep)
        s += "\nBeep after step";
    return s;
}

std::string CStepGrad::toText() const
{
    kvcore::CLocaleScope c;
    // Example: time 600, low 60, high 65, with extend 5 and beep on, gives "R2 600 60.0 65.0\r\nO2
    // 5\r\nO3\r\n"; the 2 tells readers how many option lines follow.
    std::string s = FormatString("R%i %i %.1f %.1f\r\n", optionCount(), sentTime(), low, high);
    if (extendEnabled)
        s += FormatString("O2 %i\r\n", extend);
    if (beep)
        s += "O3\r\n";
    return s;
}

int CStepGrad::readFromFile(FILE* file)
{
    kvcore::CLocaleScope c;
    char buffer[kFileLineSize];
    readFileLine(file, buffer);
    int count = 0;
    int seconds = 0;
    // The step letter is already taken, so the line starts with the option count.
    std::sscanf(buffer, "%i %i %f %f", &count, &seconds, &low, &high);
    // set may refuse a value over the limit and keep the old time, while forever still follows the
    // value read.
    time.set(seconds);
    forever = seconds == 0;
    // Options are only switched on here, so reading into a step that already has options keeps
    // them; option lines other than O2 and O3 are skipped.
    for (int i = 0; i < count; ++i) {
        readFileLine(file, buffer);
        if (buffer[0] != 'O')
            throw 1;
        if (buffer[1] == '2') {
            extendEnabled = true;
            std::sscanf(buffer, "O%*i %i", &extend);
        } else if (buffer[1] == '3') {
            beep = true;
        }
    }
    return 0;
}

int CStepGrad::toCyclerLines(CyclerLine* lines, int /*firstLine*/, int /*gotoOffset*/) const
{
    kvcore::CLocaleScope c;
    int n = 0;
    // With only EXT and BEEP as options, at most three of the five buffers are filled.
    std::snprintf(lines[n++], kCyclerLineSize, "GRAD %.2f, %.2f, %i", low, high, sentTime());
    if (extendEnabled)
        std::snprintf(lines[n++], kCyclerLineSize, "EXT %i", extend);
    if (beep)
        std::snprintf(lines[n++], kCyclerLineSize, "BEEP");
    return n;
}

bool CStepGrad::matchesCyclerListing(const char*& cursor, int& /*extraSteps*/) const
{
    kvcore::CLocaleScope c;
    float lo = 0.0f;
    float hi = 0.0f;
    int i = 0;
    // The floats are compared with ==, so a listed temperature matches only when it parses to
    // exactly the stored float.
    if (std::sscanf(cursor, "GRAD %f, %f, %i;", &lo, &hi, &i) != 3 || lo != low || hi != high || i != sentTime())
        return false;
    skipItem(cursor);
    // EXT must come before BEEP, the same order toCyclerLines writes.
    if (extendEnabled) {
        if (std::sscanf(cursor, "EXT %i;", &i) != 1 || i != extend)
            return false;
        skipItem(cursor);
    }
    if (beep && !matchBeep(cursor))
        return false;
    return true;
}

int CStepGrad::fromText(const char* text)
{
    kvcore::CLocaleScope c;
    // Flags are cleared first so that the options come only from this text.
    extendEnabled = beep = false;
    int count = 0;
    int seconds = 0;
    if (std::sscanf(text, "R%i %i %f %f", &count, &seconds, &low, &high) != 4)
        return -1;
    time.set(seconds);
    forever = seconds == 0;
    const char* pos = text;
    for (int k = 0; k < count; ++k) {
        pos = nextCrLfLine(pos);
        // Text that ends before every announced option line is present fails.
        if (!pos || pos[0] == '\0')
            return -1;
        // The leading 'O' is not tested for gradient option lines.
        if (pos[1] == '2') {
            extendEnabled = true;
            if (std::sscanf(pos, "O%*i %i", &extend) != 1)
                return -1;
        } else if (pos[1] == '3') {
            beep = true;
        } else {
            return -1;
        }
    }
    return 0;
}

}  // namespace LumMonConfig
