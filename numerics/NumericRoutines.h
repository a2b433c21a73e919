// Small statistical and arithmetic routines used by the curve fit and the
// analyses. All in double precision.
#pragma once

#include <cstdint>

// Returned by the regression routines when they have no data.
constexpr double kNoRegression = 1.7e308;

// New array (delete[]) of n integers 1, 2, ..., n; null for n <= 0 or when
// memory is short.
int32_t* indexVector(int32_t n);
// New array (delete[]) of n doubles, all 0.0; null for n <= 0 or when memory is short.
double* zeroVector(int32_t n);

double safeDivide(double a, double b);  // 0.0 when a or b is 0, else a / b
double absOf(double x);
double squareOf(double x);
double sumOf(const double* v, int32_t n);  // 0.0 without array or for n <= 0
double pow10Of(double x);
double powerOf(double b, double e);  // pow10Of(e) when b is exactly 10.0

// Least-squares slope of y over integer x; 0.0 when numerator or denominator
// is 0; kNoRegression without arrays or for n <= 0.
double slopeOf(const int32_t* x, const double* y, int32_t n);
// (sum y - slope * sum x) / n; 0.0 when that numerator is 0; kNoRegression
// without arrays or for n <= 0.
double interceptOf(const int32_t* x, const double* y, double slope, int32_t n);
// Squared correlation coefficient; 0.0 when the root is not positive or the
// numerator is 0; kNoRegression without arrays or for n <= 0.
double rSquaredOf(const int32_t* x, const double* y, int32_t n);
// log10(x) for x >= 0.0001, else -4.0.
double safeLog10(double x);
