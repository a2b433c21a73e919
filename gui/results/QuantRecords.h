// The records of the quantitation window: the display and baseline options
// of a plate-read step, the plate's well sets as the window keeps them, the
// rows of the graphs pane's two lists and the key of an algorithms-control
// well set. Plain values, compared field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The options of one plate-read step being edited or last applied.
struct QuantViewOpts {
    int step = 0;        // index into the window's read steps
    int dye = 0;         // index into the window's dye names
    int cycle = 0;       // 0-based cycle of the cycle cursor
    int cycleCount = 0;  // reads of the step
    int field0 = 0;      // the two integer options the step's prefs keep
    int field1 = 0;
    bool subtractBlanks = false;
    bool subtractBaseline = false;
    int baselineMethod = 0;  // 0 global minimum, 1 range minimum, 2 range average, 3 trend
    int avgCycleFirst = 0;   // 1-based
    int avgCycleLast = 0;
    float smoothing = 0.0f;  // 0.0: smoothing off
    bool trimPreAmp = false;
    float trimCycles = 0.0f;
    bool logScale = false;

    bool operator==(const QuantViewOpts&) const = default;
};

// A well set of the plate.
struct QuantWellSet {
    std::string name;
    std::string description;
    // Contents kind of the set's first well, one entry per used dye.
    std::vector<int> contentsByDye;
    int type = 0;  // 2 calibrator, 3 replicate
    std::vector<bool> mask;
    int firstWell = -1;

    bool operator==(const QuantWellSet&) const = default;
};

// A row of the well-set list.
struct QuantSetListEntry {
    int colour = 0;
    std::string name;
    std::string type;  // "Calibrator", "Replicate" or empty
    std::string description;
    bool selected = false;
    bool flag2 = false;

    bool operator==(const QuantSetListEntry&) const = default;
};

// A row of the selected-wells list.
struct QuantWellListEntry {
    bool flag1 = false;
    bool flag2 = false;
    int colour = 0;
    int well = -1;
    std::string wellName;
    std::string contents;
    std::string description;

    bool operator==(const QuantWellListEntry&) const = default;
};

// A well's colour on the plate while it is selected.
struct QuantPlateSelection {
    uint32_t colour = 0;
    bool selected = false;
    bool operator==(const QuantPlateSelection&) const = default;
};

// A well's marking as a member of a set shown in sets mode.
struct QuantSetOverlay {
    uint32_t colour = 0;
    bool marked = false;
    bool operator==(const QuantSetOverlay&) const = default;
};

// The nine change flags of a redraw (see CFrmQuant::RefreshViews).
struct QuantChangeFlags {
    bool flag[9] = {};
    bool operator==(const QuantChangeFlags& o) const {
        for (int i = 0; i < 9; ++i)
            if (flag[i] != o.flag[i]) return false;
        return true;
    }
};

// The key of the algorithms-control well set of dye d and read step i: "d-i".
std::string QuantSetKey(int dye, int step);

// The twelve colours of wells and sets (0x00BBGGRR).
extern const uint32_t kQuantColours[12];

// A row of the per-well result table: one well in one dye. -42 and -42.0
// mark a field nothing has filled yet.
struct QuantWellRow {
    int well = -42;
    int row = -42;
    int column = -42;
    std::string dye;
    std::string content;
    std::string description;
    double efficiency = -42.0;  // factor per cycle
    bool efficiencyAsPercent = true;
    bool efficiencyValid = true;
    double ct = -42.0;  // cycles from 1
    bool ctValid = true;
    double quantity = -42.0;
    bool quantityValid = true;

    bool operator==(const QuantWellRow&) const = default;
    // The order of the current key (sortKey, 0 to 15; even ascending, odd
    // descending).
    bool operator<(const QuantWellRow& o) const;

    // The sort key every quantitation window shares; 0 at start.
    static int sortKey;
};

// A row of the per-set result table: one well set in one dye.
struct QuantSetRow {
    std::string setName;
    std::string dye;
    std::string type;
    std::string content;
    std::string description;
    double efficiency = -42.0;
    bool efficiencyValid = false;
    bool efficiencyAsPercent = true;
    double ct = -42.0;
    bool ctValid = true;
    double quantity = -42.0;
    bool quantityValid = true;
    double ctAvg = -42.0;
    bool ctStatsValid = true;
    double ctMin = -42.0, ctMax = -42.0;
    double ctSD = -42.0;
    double quantityAvg = -42.0;
    bool quantityStatsValid = true;
    double quantityMin = -42.0, quantityMax = -42.0;
    double quantitySD = -42.0;

    bool operator==(const QuantSetRow&) const = default;
    // The order of the current key (sortKey, 0 to 31).
    bool operator<(const QuantSetRow& o) const;

    static int sortKey;
};

// Both sort keys back to 0, as at the program's start (tests).
void ResetQuantSortKeys();
// The keys after a click on a heading of the per-well (per-set) table.
int NextQuantWellKey(int key, int column);
int NextQuantSetKey(int key, int column);
