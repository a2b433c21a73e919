// The records of the quantitation window: the display and baseline options
// of a plate-read step, the change flags of a redraw and the rows of the
// two result tables. Plain values, compared field by field. The records it
// keeps as the melting-curve window does are in ResultRecords.h.
#pragma once

#include "gui/results/ResultRecords.h"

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

// The nine change flags of a redraw (see CFrmQuant::RefreshViews).
struct QuantChangeFlags {
    bool flag[9] = {};
    bool operator==(const QuantChangeFlags& o) const {
        for (int i = 0; i < 9; ++i)
            if (flag[i] != o.flag[i]) return false;
        return true;
    }
};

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
