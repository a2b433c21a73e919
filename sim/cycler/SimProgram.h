// The simulated cycler's stored programs, the state of a running program and
// the flash loader's state.
//
// A program is a list of program lines: TEMP, GRAD, HOLD and GOTO lines, each
// with the option lines (RATE, INC, EXT, BEEP) that followed it; an option
// line belongs to the line before it and is no program line of its own.
// Program lines are numbered from 1, as "snumber?" and "GOTO" count them.
//
// The listing ("PROGRAM?") is one line of items each closed by ';': the
// method, the volume and the lid as the program set them ("HOTLID" with two
// integers), then every program line with its options in the order INC, EXT,
// RATE, BEEP, then "END". The vessel is not listed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kvsim {

struct SimProgramLine {
    enum class Kind { Temp, Grad, Hold, Goto };
    Kind kind = Kind::Temp;
    double temp = 0.0;   // TEMP temperature, GRAD low end
    double high = 0.0;   // GRAD high end
    int time = 0;        // hold seconds, 0 = until PROCEED
    int target = 0;      // GOTO target line (from 1)
    int count = 0;       // GOTO further passes
    bool hasRate = false, hasInc = false, hasExt = false, beep = false;
    double rate = 0.0, inc = 0.0;
    int ext = 0;

    // The line as stored and as "step?" reports it ("TEMP 95.00, 30").
    std::string text() const;
    // Its listing items, options included, each closed by ';'.
    std::string listingItems() const;
};

struct SimProgram {
    std::string name;         // upper case
    std::string method = "BLOCK";
    bool hasVolume = false;
    int volume = 0;
    bool hasLid = false;
    double lidTemp = 0.0, lidOff = 0.0;
    bool lidTracking = false;
    std::vector<SimProgramLine> lines;

    // Takes one line of the program body (keyword upper case, arguments as
    // sent). False when the line is not a program line or an option.
    bool addLine(const std::string& keyword, const std::string& args);
    std::string listing() const;
};

// A running program.
struct SimRun {
    enum class Phase { Ramp, Hold, Wait };
    bool running = false;
    bool paused = false;
    SimProgram program;
    int index = 0;               // current line, from 0
    Phase phase = Phase::Ramp;
    double target = 25.0;        // block target of the current line
    double rate = 3.0;
    double holdLeft = 0.0;       // timed hold left (Phase::Hold)
    double programTime = 0.0, stepTime = 0.0;
    std::map<int, int> loopsLeft;  // GOTO line index -> further passes left
    int countingLoop = -1;         // the GOTO closing the first outermost loop
    int cyclesDone = 0;            // passes of that loop completed
};

// The flash loader: "flash 0" enters it, the erase command clears the flash,
// the flash mask unlocks page writes, "flash..." lines open pages whose
// records follow until the last one.
struct SimFlashLoader {
    bool active = false;
    bool erased = false;
    bool unlocked = false;
    bool pageOpen = false;
    int pageRecords = 0;     // records of the open page so far
    int pagesWritten = 0;
    int recordsWritten = 0;
    std::vector<std::string> pageCommands;
};

// Parses a decimal number with a point whatever the locale; false when the
// text does not start with one (leading blanks skipped).
bool simParseNumber(const std::string& text, size_t& pos, double& out);
bool simParseInt(const std::string& text, size_t& pos, int& out);
// "%.2f" in the C locale.
std::string simFixed(double value, int decimals);

}  // namespace kvsim
