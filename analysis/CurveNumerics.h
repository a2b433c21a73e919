// Small numerical helpers the quantitation and melting-curve analyses share.
// Each works on one series of doubles, keeps no state and reports no errors:
// callers pass index ranges that lie inside the series.
#pragma once

#include <cstdint>

// Where the series crosses the level t, scanning v[from] .. v[to] (either
// way round). direction +1 looks for the start of a rise above t, -1 for the
// start of a fall below it, 0 picks the one that leaves v[from]'s side of t;
// on a backward scan the direction is mirrored. The result is a fractional
// index interpolated between the two reads around the crossing, or -1.0 when
// the scan ends without one.
double findCrossing(const double* v, double t, int32_t from, int32_t to, int32_t direction);

// Moving average of fractional width w (in reads) over v[from] .. v[to],
// replacing the values in place. Reads beyond the ends of the series (length
// n) take the first or last value; partial reads at a fractional edge are
// interpolated and weighted by the part that lies inside the window. A width
// of 1.0 or less leaves the series alone.
void movingAverage(double* v, int32_t n, int32_t from, int32_t to, float w);

// Least-squares line of y[i] against the index i over from .. to: correlation
// r, slope and intercept (each 0 when undefined).
void indexRegression(const double* y, int32_t from, int32_t to, double& r, double& slope, double& intercept);

// Mean, minimum, maximum and population standard deviation of n values;
// all 0 for n = 0.
void seriesStats(const double* x, int32_t n, double& mean, double& minimum, double& maximum, double& sd);

// Second difference of three consecutive sums of three reads, centred on
// read i - 1, divided by 27; indexes outside the series are clamped.
double blockSecondDifference(const double* v, int32_t n, int32_t i);

// Range of reads for the extrapolated (trend) baseline: from 10 % to 80 % of
// the read with the strongest upward bend, at most 15 reads apart; both -1
// when fewer than 7 reads apart.
void trendFitRange(const double* v, int32_t n, int32_t& from, int32_t& to);

// Limits v[from] .. v[to] to [low, high]; NaN stays NaN.
void clampRange(double* v, int32_t from, int32_t to, double low, double high);

// The value `m = v[from]; for each later x: if (x < m) m = x` ends with,
// bit for bit.
double firstMinimum(const double* v, int32_t from, int32_t to);

// Indexes of the first minimum and first maximum of v[from] .. v[to].
void argMinMax(const double* v, int32_t from, int32_t to, int32_t& iMin, int32_t& iMax);
