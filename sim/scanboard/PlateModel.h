// The plate a simulated scan detector looks at: per well, the dyes in it,
// each with its channel vector and its amplification and melting curve.
//
// File format (text, C locale, '#' starts a comment, blank lines ignored),
// one dye of one well per line, fields separated by blanks or tabs:
//
//   <well> <dye> <baseline> <amplitude> <mid> <tm> <ch1> <ch2> <ch3> <ch4>
//
//   well       "a01" .. "h12" (row letter, two-digit column), or "*" for
//              every well of rows a-h, columns 01-12
//   dye        a name (informational)
//   baseline   signal before amplification, volts at a channel weight of 1
//   amplitude  signal gained at the plateau, volts
//   mid        the thermal cycle at half the plateau
//   tm         melting temperature, degrees C
//   ch1..ch4   the dye's weight in each detector channel (0 to 1)
//
// A well's signal in channel c is the sum over its dyes of
//   ch[c] x (baseline + amplitude x 1 / (1 + exp(-(cycles - mid))))
//         x 1 / (1 + exp((block - tm) / 1.0))
// where cycles are the thermal cycles completed and block the block
// temperature of the bench; counts are volts x 6553.5 (0-65535 for 0-10 V),
// clipped. Wells without a dye read the background (kBackgroundCounts).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace kvsim {

struct PlateDye {
    std::string name;
    double baseline = 0;
    double amplitude = 0;
    double mid = 0;
    double tm = 0;
    std::array<double, 4> channels{};
};

class PlateModel {
public:
    static constexpr unsigned kBackgroundCounts = 200;
    static constexpr double kMeltWidth = 1.0;  // degrees C

    // Parses the text; false (with the line number in `error`) on a line
    // that does not read. Lines before it are kept.
    bool parse(const std::string& text, std::string* error = nullptr);
    bool load(const std::string& path, std::string* error = nullptr);
    void clear() { wells_.clear(); }
    void addDye(int row, int column, const PlateDye& dye);  // row 0-7 (a-h), column 1-12

    // Counts of a well in channel 0-3 at the given cycles and block temperature.
    unsigned counts(int row, int column, int channel, double cycles, double block) const;
    // The dyes of a well (none: empty).
    std::vector<PlateDye> dyes(int row, int column) const;
    bool empty() const { return wells_.empty(); }

private:
    std::map<int, std::vector<PlateDye>> wells_;  // row x 16 + column
};

}  // namespace kvsim
