// The LED current table of the controller board and the arithmetic around
// it: the least-squares line, the nearest-entry searches that turn a sense
// voltage into a DAC code and a current into a DAC code, and the text of
// "curr_tbl.txt".
//
// Everything here works on the arrays it is given, so the hardware module and
// the tests use the same routines.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fieldcheck {

// Entries of the current table: one per DAC code 0..255.
constexpr int kCurrentTableSize = 256;

// Least-squares line y = slope x + intercept over the entries start .. n,
// where n is the smaller of the two arrays' last indexes. `start` is moved to
// n - 1 when it lies beyond (and to 0 when negative); the caller sees the
// value used. Results: slope, intercept, correlation coefficient; all three
// stay 0 when the x values do not spread (D = 0), and the correlation stays 0
// when the y values do not spread.
std::array<double, 3> LinearFit(std::span<const float> x, std::span<const float> y, int16_t& start);

// The code whose table voltage lies nearest to `v`: candidates are searched
// up to 1 V below and above; on equal distance within a side the higher code
// wins, and the side below wins a tie between the sides. A voltage more than
// 1 V away from every entry gives 0.
int16_t FindVoltageIndex(float v, std::span<const float> tableVoltage);

// The DAC code for a current in mA. A negative current is set to 0 (the
// caller's value changes). Currents at or above the maximum give 255. With
// `linearOnly` the code is (I x 255 / max + 0.45) rounded half to even;
// otherwise the code whose table current lies nearest (as FindVoltageIndex,
// over the table currents).
uint8_t CurrentToDacCode(float& current, float maxLedCurrent, bool linearOnly,
                         std::span<const float> tableCurrent);

// The text of "curr_tbl.txt": 259 lines ending in CR LF, fields separated by
// one TAB. Line 1 "index", "meas V", "set curr."; one line per code with the
// code, the voltage with 6 decimals and the set current; "m", "b",
// "correlation"; and the fit. Numbers are written in the C locale whatever
// the environment: codes as plain decimals, currents with at most 7
// significant digits (SingleText), and the fit with 4
// decimals (slope, intercept) and 6 decimals (correlation).
std::string CurrentTableText(std::span<const float> voltage, std::span<const float> setCurrent,
                             const std::array<double, 3>& fit);

// Number texts of the table (C locale).
std::string FixedText(double value, int decimals);  // "-0.000" comes out as "0.000"
// A single-precision number with at most 7 significant digits, trailing
// zeros dropped: 0.2f -> "0.2", 51 -> "51", 50.8f -> "50.8".
std::string SingleText(float value);

}  // namespace fieldcheck
