// Protocol steps. A protocol is an ordered list of steps of six kinds; every
// step renders itself for people (describe), for the protocol text file, for
// the thermal cycler's program language, and matches the program listing the
// cycler reports back.
//
// Two different line counts meet here and must not be confused:
//  - text lines: what toCyclerLines writes into the caller's buffers (a
//    temperature step with all options writes five, a melting curve four);
//  - program steps: how the cycler numbers its program. Only TEMP, GRAD,
//    HOLD and GOTO lines are program steps; an option line (RATE, INC, EXT,
//    BEEP) belongs to the step line before it. A melting curve is three
//    program steps, every other kind one (programStepCount).
// Line numbers of steps and goto offsets count program steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace LumMonConfig {

// Hold time of temperature and gradient steps.
class HmsTime {
public:
    int32_t get() const { return seconds; }
    // Stores the value; false (old value kept) when a limit is set and exceeded.
    bool set(int32_t value);

    int32_t seconds = 0;
    int32_t limit = 0;
    bool limited = false;
};

class CStep {
public:
    enum Type : int32_t {
        kEnd = 1,
        kGradient = 2,
        kTemperature = 3,
        kGoto = 4,
        kMeltCurve = 5,
        kPlateRead = 6,
    };

    // One line buffer of the cycler program; the instrument server passes
    // kMaxCyclerLines of them.
    static constexpr int kCyclerLineSize = 1000;
    static constexpr int kMaxCyclerLines = 5;
    using CyclerLine = char[kCyclerLineSize];

    // Line buffer of readFromFile.
    static constexpr int kFileLineSize = 999;

    explicit CStep(int32_t stepType);
    // A copy takes type, index and the kind's fields; line is left to the
    // protocol's renumbering.
    CStep(const CStep& other);
    CStep& operator=(const CStep& other);
    virtual ~CStep();

    // Text for people; the step number is index + 1.
    virtual std::string describe() const = 0;
    // Writes toText() to an open file: 0; the end step writes nothing, -1.
    virtual int writeToFile(FILE* file) const;
    // Reads the step from a file whose step letter was already taken: 0; the
    // end step reads nothing, -1. Throws int 0 at end of file and, for
    // temperature and gradient steps, int 1 for an option line without 'O'.
    virtual int readFromFile(FILE* file) = 0;
    // The step's protocol-file lines, each ended by CR LF.
    virtual std::string toText() const = 0;
    // Writes the step's cycler program lines (no terminators) into lines,
    // which must hold kMaxCyclerLines buffers. firstLine is the 0-based
    // program step at which the step starts, gotoOffset the program steps
    // before it minus the protocol steps before it. Answers the number of
    // text lines written (the end step reports one and writes nothing).
    virtual int toCyclerLines(CyclerLine* lines, int firstLine, int gotoOffset) const = 0;
    // Matches the step against the cycler's listing at cursor, moving the
    // cursor past every matched item. extraSteps counts the extra program
    // steps of the melting curves met so far (in and out).
    virtual bool matchesCyclerListing(const char*& cursor, int& extraSteps) const = 0;
    virtual bool isPlateRead() const = 0;
    // Parses the step from its first line inside the protocol text (option
    // lines follow it): 0, or -1 when the text does not parse.
    virtual int fromText(const char* text) = 0;

    // A fresh copy of the same kind (line not copied).
    virtual CStep* clone() const = 0;

    // Number of cycler program steps the step takes: 3 for a melting curve,
    // 1 for every other kind.
    int programStepCount() const;

    // A step of type code 1 to 6 with its defaults; null for other codes.
    static CStep* create(int32_t stepType);

    int32_t type;
    int32_t index = 0;
    int32_t line = 0;

protected:
    // "hh:mm:ss" of a number of seconds.
    static std::string hms(int32_t seconds);
    // Moves the cursor just past the next ';' (to the end when there is none).
    static void skipItem(const char*& cursor);
    // "HOLD 0;" in either case.
    static bool matchHold0(const char*& cursor);
    // "BEEP;" or "BEEP ;" in either case.
    static bool matchBeep(const char*& cursor);
    // The start of the line behind the next CR LF, or null.
    static const char* nextCrLfLine(const char* text);
    // Reads one line into buffer; throws int 0 at end of file.
    static void readFileLine(FILE* file, char* buffer);
    // Description texts of the extend-time and beep options.
    static std::string extendText(int32_t extend);
};

}  // namespace LumMonConfig
