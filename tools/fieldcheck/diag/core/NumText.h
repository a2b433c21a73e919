// The named number forms the diagnostics window shows besides the digit
// placeholder patterns (FormatNumber): "Scientific" (0.00E+00) and the plain
// text of a single float.
#pragma once

#include <string>

namespace fieldcheck {

// The mantissa with `decimals` decimals (rounded as FormatNumber rounds),
// "E", the exponent's sign and at least two exponent digits: 0.005 ->
// "5.00E-03", 150 -> "1.50E+02", 0 -> "0.00E+00".
std::string scientificText(double value, int decimals = 2);
// A single float as plain text: up to seven significant digits, no
// trailing zeros ("0.5", "1.234568", "1E-05").
std::string singleText(float value);

}  // namespace fieldcheck
