// The records of the melting-curve window: the rows of the two result
// tables of the "Calculations" tab with their process-wide sort keys, the
// contents words and the graph keys. The records it keeps as the
// quantitation window does are in ResultRecords.h.
#pragma once

#include "gui/results/ResultRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the per-set result table. -42.0 marks a number not filled.
struct MCSetRow {
    std::string set;
    std::string dye;
    std::string type;
    std::string content;
    std::string description;
    double fwhm = -42.0;
    bool hasFwhm = true;
    double peakHeight = -42.0;
    double tm = -42.0;
    double avgTm = -42.0;
    double maxTm = -42.0;
    double minTm = -42.0;
    double sdTm = -42.0;

    bool operator==(const MCSetRow&) const = default;
    // Orders by the current set key (SortKey).
    bool operator<(const MCSetRow& other) const;

    // The process-wide sort key of the per-set tables (0 to 23), 0 at start.
    static int& SortKey();
    // The key after a click on heading `column` (0 to 11).
    static int NextKey(int key, int column);
};

// One row of the per-well result table.
struct MCWellRow {
    int index = -42;
    int row = -42;
    int column = -42;
    std::string dye;
    std::string content;
    std::string description;
    double fwhm = -42.0;
    bool hasFwhm = true;
    double peakHeight = -42.0;
    double tm = -42.0;

    bool operator==(const MCWellRow&) const = default;
    bool operator<(const MCWellRow& other) const;

    // The process-wide sort key of the per-well tables (0 to 15), 0 at start.
    static int& SortKey();
    // The key after a click on heading `column` (0 to 6).
    static int NextKey(int key, int column);
};

// Stable sorts by the current keys.
void SortMCRows(std::vector<MCSetRow>& rows);
void SortMCRows(std::vector<MCWellRow>& rows);

// The contents word of a kind: "Empty", "Blank", "Sample", "Standard",
// "Unknown" for any other.
std::string MCContentsName(int kind);

// The graph key of a well or set index: "%d".
std::string MCGraphKey(int index);

// The headings of the result grids and their width weights.
extern const char* const kMCSetHeadings[12];
extern const int kMCSetWeights[12];
extern const char* const kMCWellHeadings[7];
extern const int kMCWellWeights[7];
