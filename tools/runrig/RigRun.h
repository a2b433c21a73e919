// runrig's run: the GUI's side of a run, played through the run-in-progress
// store against benchrun and the simulated instruments of the run rig
// (sim/runrig). The rig sets up its root and simulators, writes the master
// file and starts benchrun; this follows "stats" and the plate reads to
// "ended", builds the data file from the run directory (master, status
// history, reads, "instrparams" as machine information, dye calibrations
// from the plate model's dye vectors), saves it, and reopens and analyses it
// with the analysis library: C(t) and Tm per well and per well set (one set
// of replicates per plate row), and the standard line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/runrig/RunRig.h"

class CProtocol;

namespace kvrunrig {

// The reads a protocol takes at each of its steps that read, by the step
// number the reads carry (its index from 1): a plate-read step once a pass
// of the loops around it, a melting curve once a temperature.
std::map<int, int> protocolReads(const CProtocol& protocol);

// The plate reads of a run (the step number of each) against its
// protocol: one line a step that reads or holds reads, "step 4: 12 reads
// (12 in the protocol)", a step whose count differs named with "MISMATCH".
// True when every count is the protocol's.
bool checkReadCounts(const CProtocol& protocol, const std::vector<int>& readSteps, std::vector<std::string>& lines);

// The tab-separated fields of one of LM's printed lines ("" between two
// tabs is a field; a line without a tab is one field).
std::vector<std::string> tabFields(const std::string& line);

// LM's line of its run-control panel after a played run ("panel", the
// status text, then "Run enabled" or "Run disabled" and the same for Stop,
// Pause and Skip, tab-separated) as a sentence: "Panel after the run:
// Ready; Run disabled; Stop, Pause, Skip disabled" (the enabled buttons
// named before the disabled ones). True when the panel shows what an ended
// run gives: the instrument ready again, and no run button live (Run waits
// for a new set-up; Stop, Pause and Skip live only while a run is watched).
bool checkPanelAfterRun(const std::string& line, std::string& sentence);

// Puts a copy of `source` at `target`, replacing a file already there whole
// (a later run's file takes the earlier one's place; a failed copy leaves the
// earlier one as it was). False, with the reason in `why`, on any failure.
bool keepFile(const std::string& source, const std::string& target, std::string* why);

// C(t) counts read cycles (the first read is taken in cycle 1).
struct WellResult {
    int well = 0;        // 0-based detector well
    double ct = -1;      // threshold cycle, -1 when the curve never crosses
    double tm = -1;      // melting temperature
    double modelCt = -1; // where the plate model's curve crosses the same threshold
    double modelTm = -1; // the plate model's melting temperature
};

struct SetResult {
    int row = 0;         // the well set of a plate row
    double ct = -1;      // C(t) of the set's mean curve, -1 when it never crosses
    double tm = -1;      // melting temperature of the set's mean curve
};

struct RigResult {
    bool ok = false;
    std::string error;
    std::string dataFile;
    bool reopened = false;
    int reads = 0;
    int statusRecords = 0;
    double threshold = 0;
    std::vector<WellResult> wells;  // wells that hold the amplified dye
    std::vector<SetResult> sets;    // rows that hold the amplified dye
    double slope = 0, intercept = 0;  // standard line: C(t) = slope x log10(q) + intercept
    // FAM's analysed curves of every detector well, for display: the
    // amplification curves as the analysis prepared them (read i at cycle
    // i + 1) and the melting reads (read i at meltStart + i x meltStep C).
    std::vector<std::vector<float>> amplification, melting;
    double meltStart = 0, meltStep = 0;
    double meanPassMs = 0;                      // mean time between status records
    double wallSeconds = 0;
    std::vector<std::string> summary;           // lines to print
};

class RigRun {
public:
    explicit RigRun(kvsim::RigConfig config);

    // The whole run: simulators up, run, data file, analysis, simulators down.
    RigResult run();

    // The data file and the analysis of a finished run left in the root.
    RigResult rebuild();

    kvsim::RunRig& rig() { return rig_; }

private:
    bool buildDataFile(const std::string& master, const std::string& ripDir, RigResult& result);
    bool analyse(RigResult& result);

    kvsim::RunRig rig_;
};

}  // namespace kvrunrig
