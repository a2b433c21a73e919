// The small routines every fieldcheck window shares: a wait that keeps the
// windows alive, the mean, standard deviation and extremes of an acquired
// array, a floor remainder and the bit text of a byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fieldcheck {

class FieldCheck;

// Waits more than `seconds` on the steady clock of the clock seam, letting
// the windows handle their events (fc.pump) at least once.
void WaitSeconds(FieldCheck& fc, float seconds);

// The mean of data[0..N-1]. N 0 becomes the array's upper bound (its size
// less one), written back.
double ArrayMean(const std::vector<double>& data, int32_t& N);
// The sample standard deviation of data[0..N-1]; 0 when it cannot be formed.
double StdDeviation(const std::vector<double>& data, int32_t N);
// Extremes of data[0..N-1] and their first positions. N above the array's
// upper bound becomes that bound (written back). 0 (outputs untouched) when
// N < 1, else 1.
int16_t FindMinMax(const std::vector<double>& data, int32_t& N, double& max, double& min, int32_t& imax,
                   int32_t& imin);
// a - floor(a / b) x b: the sign of b.
int32_t FloorMod(int32_t a, int32_t b);
// The byte's eight bits, most significant first, each as a blank and 0 or 1.
std::string ByteToBits(int32_t b);

// Digit-placeholder formatting as the program's texts use it: "0" always
// prints a digit, "#" only where it is significant, the first "." is the
// decimal point, every other character prints unchanged; the value is
// rounded (half away from zero) to the placeholders after the point. The
// C locale's point. Formatting "V(#)=" with 0 gives "V()=".
std::string FormatNumber(double value, const std::string& pattern);

// Upper-case hexadecimal without leading zeros ("B0", "0").
std::string HexText(int64_t value);

}  // namespace fieldcheck
