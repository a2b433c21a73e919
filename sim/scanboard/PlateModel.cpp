/*
 * Holds the dyes of each well and turns them into detector counts. parse reads one dye per line
 * into a map keyed row x 16 + column. counts sums, over a well's dyes, the channel weight times
 * logistic growth over cycles times a logistic melt over block temperature. load replaces the
 * model only after the file was read.
 */
#include "sim/scanboard/PlateModel.h"

#include <cmath>
#include <sstream>

#include "platform/AtomicSave.h"

namespace kvsim {

namespace {

// Accepts "a01" to "h12" only; "a00", "a13" and "A01" fail. Columns stop at 12, so the key row x
// 16 + column never collides: d03 gives 51.
bool parseWell(const std::string& text, int& row, int& column) {
    if (text.size() != 3 || text[0] < 'a' || text[0] > 'h' || !std::isdigit(static_cast<unsigned char>(text[1])) ||
        !std::isdigit(static_cast<unsigned char>(text[2])))
        return false;
    row = text[0] - 'a';
    column = (text[1] - '0') * 10 + (text[2] - '0');
    return column >= 1 && column <= 12;
}

}  // namespace

void PlateModel::addDye(int row, int column, const PlateDye& dye) { wells_[row * 16 + column].push_back(dye); }

bool PlateModel::parse(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    lines.imbue(std::locale::classic());
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string well;
        if (!(in >> well)) continue;
        PlateDye dye;
        in >> dye.name >> dye.baseline >> dye.amplitude >> dye.mid >> dye.tm;
        for (double& c : dye.channels) in >> c;
        int row = 0, column = 0;
        // in.fail catches missing or non-numeric fields, while text after the fourth channel is
        // ignored. Wells added from earlier lines remain.
        if (in.fail() || (well != "*" && !parseWell(well, row, column))) {
            if (error) *error = "line " + std::to_string(number);
            return false;
        }
        if (well == "*") {
            for (int r = 0; r < 8; ++r)
                for (int c = 1; c <= 12; ++c) addDye(r, c, dye);
        } else {
            addDye(row, column, dye);
        }
    }
    return true;
}

bool PlateModel::load(const std::string& path, std::string* error) {
    std::string text;
    // Files over 4 MiB fail to read. The model is cleared only after a successful read, so a
    // failed read keeps the old wells, while a parse error leaves the lines read so far.
    if (!kvplat::readFileBounded(path, text, 4u << 20)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    clear();
    return parse(text, error);
}

std::vector<PlateDye> PlateModel::dyes(int row, int column) const {
    auto it = wells_.find(row * 16 + column);
    return it == wells_.end() ? std::vector<PlateDye>() : it->second;
}

unsigned PlateModel::counts(int row, int column, int channel, double cycles, double block) const {
    auto it = wells_.find(row * 16 + column);
    // A well with no dye, or a channel outside 0-3, reads the fixed background.
    if (it == wells_.end() || channel < 0 || channel > 3) return kBackgroundCounts;
    double volts = 0;
    for (const PlateDye& d : it->second) {
        // Example: baseline 0.2, amplitude 3, mid 6 and tm 84, weight 1, at cycle 6 and 84 C.
        // Growth is 1.7 and the unmelted fraction 0.5, giving 0.85 V, and 0.85 x 6553.5 rounds to
        // 5570 counts.
        const double grown = d.baseline + d.amplitude / (1.0 + std::exp(-(cycles - d.mid)));
        const double unmelted = 1.0 / (1.0 + std::exp((block - d.tm) / kMeltWidth));
        volts += d.channels[static_cast<size_t>(channel)] * grown * unmelted;
    }
    const double c = std::round(volts * 6553.5);
    return c <= 0 ? 0u : c >= 65535 ? 65535u : static_cast<unsigned>(c);
}

}  // namespace kvsim
