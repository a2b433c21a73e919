// The state of a simulated bench: what the simulated cycler is doing, read by
// the simulated detectors of the same bench (a well's fluorescence follows the
// thermal cycles completed and the block temperature).
//
// One small text file per bench, "<sim root>/bench/<bench name>.state", lines
// "key=value" with numbers in the C locale. The cycler replaces it whole
// through the atomic save helper, so a reader never sees half a file. Keys a
// reader does not know are ignored; missing keys keep their defaults.
#pragma once

#include <string>

namespace kvsim {

struct BenchState {
    double block = 25.0;    // block temperature, degrees C
    double sample = 25.0;   // calculated sample temperature
    double lid = 25.0;      // lid temperature
    int line = 0;           // running program line, 0 when idle
    int pass = 0;           // loop pass of the innermost running loop
    int cycles = 0;         // thermal cycles completed (passes of the outermost loop taken)
    int lidType = 0;        // the lid type last set ("lidtype N")
    bool running = false;   // a program is running
};

// "<sim root>/bench/<bench>.state"; the folder is made on save.
std::string benchStatePath(const std::string& bench);

// Replaces the bench's file. False when it could not be saved.
bool saveBenchState(const std::string& bench, const BenchState& state);
// Reads it; false (state left at its defaults) when the file is missing or
// unreadable.
bool loadBenchState(const std::string& bench, BenchState& state);

// The file's text, and its parse (for tests and for readers of other files).
std::string formatBenchState(const BenchState& state);
BenchState parseBenchState(const std::string& text);

}  // namespace kvsim
