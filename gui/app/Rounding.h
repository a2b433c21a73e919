// Integer powers and rounding to a multiple of decimal step units: small
// window-free helpers (the melting-curve graph pane snaps its marker with
// them).
#pragma once

#include <cstdint>

// base^exponent by repeated squaring. A negative exponent gives the integer
// quotient 1 / base^|exponent| (1 for base 1 or -1 with an even power, 0 for
// any |base| > 1). Base 0 with a negative exponent gives 0.
int64_t IntPower(int64_t base, int exponent);
// IntPower as a double.
double IntPowerAsDouble(int64_t base, int exponent);

// Rounds x to a multiple of `step` units of the `places`-th decimal place:
// v = x * 10^places cut toward zero, r = v % step; r == 0 keeps v, r <= step/2
// (integer halving) rounds down to v - r, anything else rounds up to
// v + step - r; the result is divided by 10^places. So (2.37, 5, 1) is 2.5
// and (2.22, 5, 1) is 2.0. Callers pass places >= 0 and step >= 1; other
// values give x unchanged.
double RoundToMultiple(double x, int step, int places);
