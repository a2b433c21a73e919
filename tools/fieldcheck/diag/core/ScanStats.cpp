/*
 * Keeps the per-well, per-channel statistics of LED scans. startScan stamps the scan's time.
 * recordWell then runs once per well to shift that well's raw-signal history and update the series
 * mean and noise, the drift and the error and drift extremes. endScan makes this scan the previous
 * one. resetExtremes sets sentinels so the first recorded well replaces each extreme, and
 * clear_arrays zeroes the series state a new series builds on.
 */
#include "tools/fieldcheck/diag/core/ScanStats.h"

#include "tools/fieldcheck/diag/core/Stats.h"

#include <cmath>

namespace fieldcheck {

void ScanStats::clear_arrays() {
    // Covers wells 0..96 only; the last row and SignalHistory2 are not touched here.
    for (int i = 0; i <= 96; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            SeriesMean[i][ch] = 0.0f;
            AvgDrift[i][ch] = 0.0f;
            DriftRate[i][ch] = 0.0f;
            SeriesNoise[i][ch] = 0.0f;
        }
        for (int k = 0; k < kHistory; ++k)
            SignalHistory1[i][k] = 0.0f;
    }
}

void ScanStats::resetExtremes(int ch) {
    MaxError[ch] = -1E10f;
    MinError[ch] = 1E10f;
    MaxDrift[ch] = -1E10f;
    MinDrift[ch] = 1E10f;
}

void ScanStats::startScan(int ch, int scanNumber, double nowSeconds) {
    ScanStartTime[ch] = nowSeconds;
    if (scanNumber == 1)
        PrevScanTime[ch] = ScanStartTime[ch] + 1.0;
}

void ScanStats::recordWell(int i, int ch, int c, int avgDepth, bool scanOn, float s, double e) {
    float (*H)[kHistory] = history(ch);
    const float ef = static_cast<float>(e);
    SignalError[i][ch] = ef;

    // Shifts one column older: the oldest value, in column 50, drops off and column 0 takes the
    // new reading.
    for (int k = kHistory - 2; k >= 0; --k)
        H[i][k + 1] = H[i][k];
    H[i][0] = s;

    // n is how many of the newest scans the series spans. With avgDepth 25, scan 2 uses 2, scan 30
    // uses 25, and scan 1 (or 0) just takes s as the mean with noise 0.
    int n = 0;
    if (c >= avgDepth) {
        n = avgDepth;
    } else if (c <= 1) {
        SeriesNoise[i][ch] = 0.0f;
        SeriesMean[i][ch] = s;
    } else {
        n = c;
    }
    if (n > 0) {
        n = n > kHistory ? kHistory : n;
        SeriesNoise[i][ch] = static_cast<float>(seriesStdDeviation(H[i], n));
        SeriesMean[i][ch] = static_cast<float>(seriesMean(H[i], n));
    }
    // With no noise the ratio is set to 1 rather than divided by zero.
    SignalToNoise[i][ch] = SeriesNoise[i][ch] == 0.0f ? 1.0f : SeriesMean[i][ch] / SeriesNoise[i][ch];

    // Strict comparisons: the first well wins a tie.
    if (ef > MaxError[ch]) {
        MaxError[ch] = ef;
        MaxErrorWell[ch] = i;
    }
    if (ef < MinError[ch]) {
        MinError[ch] = ef;
        MinErrorWell[ch] = i;
    }

    // On the first scan startScan put the previous time one second after the start, so t is -1 and
    // d is 0, giving a rate of 0.
    const float d = c == 1 ? 0.0f : s - H[i][1];
    const float t = static_cast<float>(ScanStartTime[ch] - PrevScanTime[ch]);
    const float rate = t != 0.0f ? d / t : 0.0f;
    DriftRate[i][ch] = rate;
    if (rate > MaxDrift[ch]) {
        MaxDrift[ch] = rate;
        MaxDriftWell[ch] = i;
    }
    if (rate < MinDrift[ch]) {
        MinDrift[ch] = rate;
        MinDriftWell[ch] = i;
    }

    // Running mean of the drift over c scans. For example, c = 2, old 0 and d = 0.5 give (0 x 1 +
    // 0.5) / 2 = 0.25. It is only updated while continuous scanning runs.
    if (c > 1 && scanOn)
        AvgDrift[i][ch] = (AvgDrift[i][ch] * static_cast<float>(c - 1) + d) / static_cast<float>(c);
    SignalToDrift[i][ch] = AvgDrift[i][ch] == 0.0f ? 0.0f : std::fabs(s / AvgDrift[i][ch]);
}

}  // namespace fieldcheck
