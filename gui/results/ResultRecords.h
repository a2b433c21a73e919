// The records the quantitation and melting-curve windows keep alike: the
// plate's well sets as a window keeps them, the rows of the graphs pane's
// two lists, a well's mark on the plate, the key of an algorithms-control
// well set and the twelve colours of wells and sets. Plain values, compared
// field by field. What differs between the two windows (their options and
// the rows of their result tables) is in QuantRecords.h and MCRecords.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A well set of the plate.
struct ResultWellSet {
    std::string name;
    std::string description;
    // Contents kind of the set's first well, one entry per used dye.
    std::vector<int> contentsByDye;
    int type = 0;  // 2 calibrator, 3 replicate
    std::vector<bool> mask;
    int firstWell = -1;

    bool operator==(const ResultWellSet&) const = default;
};

// A row of the graphs pane's well list (the selected wells).
struct ResultWellListEntry {
    bool selected = false;
    bool bold = false;  // highlighted
    int colour = 0;
    int well = -1;
    std::string wellName;
    std::string contents;
    std::string description;

    bool operator==(const ResultWellListEntry&) const = default;
};

// A row of the graphs pane's set list.
struct ResultSetListEntry {
    int colour = 0;
    std::string name;
    std::string type;  // "Calibrator", "Replicate" or empty
    std::string description;
    bool selected = false;
    bool bold = false;  // highlighted

    bool operator==(const ResultSetListEntry&) const = default;
};

// A well's mark on the plate and its colour while marked: its selection, or
// its corner mark as a member of a set shown in sets mode.
struct ResultPlateMark {
    uint32_t colour = 0;
    bool on = false;
    bool operator==(const ResultPlateMark&) const = default;
};

// The key of the algorithms-control well set of a dye and a step (the
// quantitation's read-step index, the melting curve's protocol step): "d-s".
std::string ResultSetKey(int dye, int step);

// The twelve colours of the windows' colour managers (0x00BBGGRR).
extern const uint32_t kResultColours[12];
