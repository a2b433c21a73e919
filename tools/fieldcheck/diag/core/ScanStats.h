// The scan data of the diagnostics window and the statistics each LED scan
// keeps per well (0 = the dark reading, 1..96 the wells) and channel: the
// raw-signal history, the spread of the samples, the noise and mean over a
// series of scans, the scan-to-scan drift and their extremes.
//
// Times are seconds of the steady clock, so the time step between two scans
// is right across midnight too.
#pragma once

namespace fieldcheck {

struct ScanStats {
    static constexpr int kWells = 98;    // 0..97
    static constexpr int kHistory = 51;  // column 0 is the newest scan

    float SignalHistory1[kWells][kHistory] = {};
    float SignalHistory2[kWells][kHistory] = {};
    float SignalError[kWells][2] = {};
    float SeriesMean[kWells][2] = {};
    float SeriesNoise[kWells][2] = {};
    float SignalToNoise[kWells][2] = {};
    float DriftRate[kWells][2] = {};
    float AvgDrift[kWells][2] = {};
    float SignalToDrift[kWells][2] = {};

    double ScanStartTime[2] = {};
    double PrevScanTime[2] = {};
    float MaxError[2] = {};
    float MinError[2] = {};
    float MaxDrift[2] = {};
    float MinDrift[2] = {};
    int MaxErrorWell[2] = {};
    int MinErrorWell[2] = {};
    int MaxDriftWell[2] = {};
    int MinDriftWell[2] = {};

    // SignalHistory1 for channel 0, SignalHistory2 for channel 1.
    float (*history(int ch))[kHistory] { return ch == 1 ? SignalHistory2 : SignalHistory1; }

    // Mean, noise, drift and drift rate back to 0 and the history of
    // channel 0 emptied, for wells 0..96 (what a new series starts with).
    void clear_arrays();
    // The extremes of channel ch start again (maxima -1E10, minima +1E10).
    void resetExtremes(int ch);
    // The scan's start: its time, and for scan number 1 a previous time one
    // second later (no drift for the first scan anyway).
    void startScan(int ch, int scanNumber, double nowSeconds);
    // One well's reading: s the mean of its samples, e their standard
    // deviation; c the scan number, avgDepth the series length, scanOn
    // whether continuous scanning runs.
    void recordWell(int i, int ch, int c, int avgDepth, bool scanOn, float s, double e);
    // After the last well: this scan becomes the previous one.
    void endScan(int ch) { PrevScanTime[ch] = ScanStartTime[ch]; }
};

}  // namespace fieldcheck
