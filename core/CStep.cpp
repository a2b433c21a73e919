/*
 * Implements the shared parts of protocol steps: the factory that turns a type code into one of
 * the six step kinds, copying, writing a step's protocol text to a file, and small helpers the
 * kinds use to format text and to parse. The parsing helpers move a cursor through the cycler's
 * semicolon-separated listing. readFileLine signals end of file by throwing int 0, which reaches
 * the caller of each readFromFile.
 */
#include "core/CStep.h"

#include "communication/utilities/ErrorInfo.h"
#include "core/CStepEnd.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepPR.h"
#include "core/CStepTemp.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace LumMonConfig {

bool HmsTime::set(int32_t value)
{
    // Without a limit every value is stored, including 0 and negative ones.
    if (limited && value > limit)
        return false;
    seconds = value;
    return true;
}

CStep::CStep(int32_t stepType)
    : type(stepType)
{
}

CStep::CStep(const CStep& other)
    : type(other.type), index(other.index), line(0)
{
}

// Unlike the copy constructor, assignment keeps the target's own line.
CStep& CStep::operator=(const CStep& other)
{
    type = other.type;
    index = other.index;
    return *this;
}

CStep::~CStep() = default;

int CStep::writeToFile(FILE* file) const
{
    const std::string s = toText();
    std::fwrite(s.data(), 1, s.size(), file);
    return 0;
}

int CStep::programStepCount() const
{
    return type == kMeltCurve ? 3 : 1;
}

CStep* CStep::create(int32_t stepType)
{
    switch (stepType) {
    case kEnd: return new CStepEnd();
    case kGradient: return new CStepGrad();
    case kTemperature: return new CStepTemp();
    case kGoto: return new CStepGoto();
    case kMeltCurve: return new CStepMC();
    case kPlateRead: return new CStepPR();
    default: return nullptr;
    }
}

std::string CStep::hms(int32_t seconds)
{
    // Example: 3725 seconds gives hours 1, minutes (3725 - 3600) / 60 = 2 and rest 5, so
    // "01:02:05".
    const int32_t hours = seconds / 3600;
    const int32_t minutes = (seconds - hours * 3600) / 60;
    const int32_t rest = seconds - hours * 3600 - minutes * 60;
    return FormatString("%02d:%02d:%02d", hours, minutes, rest);
}

void CStep::skipItem(const char*& cursor)
{
    const char* semicolon = std::strchr(cursor, ';');
    // Without a ';' the cursor lands on the terminating NUL, so every later match sees an empty
    // string and fails.
    cursor = semicolon ? semicolon + 1 : cursor + std::strlen(cursor);
}

bool CStep::matchHold0(const char*& cursor)
{
    // The seven compared characters include the ';', so a final "HOLD 0" with no separator does
    // not match.
    if (strncasecmp(cursor, "HOLD 0;", 7) != 0)
        return false;
    skipItem(cursor);
    return true;
}

bool CStep::matchBeep(const char*& cursor)
{
    if (strncasecmp(cursor, "BEEP;", 5) != 0 && strncasecmp(cursor, "BEEP ;", 6) != 0)
        return false;
    skipItem(cursor);
    return true;
}

const char* CStep::nextCrLfLine(const char* text)
{
    const char* p = std::strstr(text, "\r\n");
    return p ? p + 2 : nullptr;
}

void CStep::readFileLine(FILE* file, char* buffer)
{
    // fgets stops at kFileLineSize - 1 characters, so a longer line is split and its rest is read
    // as the next line.
    if (!std::fgets(buffer, kFileLineSize, file))
        throw 0;
}

std::string CStep::extendText(int32_t extend)
{
    // Example: extend -5 gives "Decrease time by 5 seconds per cycle", and 0 reads as "Increase".
    // Taking the absolute value as long long keeps INT32_MIN from overflowing.
    return FormatString("\n%s time by %lld seconds per cycle", extend < 0 ? "Decrease" : "Increase",
                        std::llabs(static_cast<long long>(extend)));
}

}  // namespace LumMonConfig
