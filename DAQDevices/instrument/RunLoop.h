// The run loop of the instrument server: supervises the program "LMRUN" on the
// cycler until it ends, records every status sample, follows the GUI's marks
// in the run directory (stop, pause, proceed, error) and reads the plate at
// every plate-read line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/HXCStat.h"

class CCycler;
class Instrument;
class RIP;

struct RunLoopContext {
    RIP* rip = nullptr;
    std::string programName = "benchrun";
    // Time increment of the system clock in 100 ns units.
    int64_t clockPeriod = 156250;
    // The loop's waits and the system tick count, in milliseconds; empty:
    // real time. Tests run the loop on a clock of their own.
    std::function<void(long ms)> sleep;
    std::function<int64_t()> tickCount;
    // The error code that ended the loop (the table of codes), 0 when none.
    int errorCode = 0;
    // The status the loop last read (set before each plate read): a read
    // whose own status query fails is filed under its step and cycle.
    HXCStat lastStatus;
};

// 0 after a normal end or a lost detector, -1 after another error code.
int work(CCycler* cycler, Instrument* detector, RunLoopContext& context);
// -1 when a read was stored, -3 when the detector failed.
int plateRead(Instrument* detector, CCycler* cycler, int number, RunLoopContext& context);
