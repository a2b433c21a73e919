// The records of the melting-curve window: the plate's well sets as the
// window keeps them, the rows of the graphs pane's two lists, the rows of
// the two result tables of the "Calculations" tab with their process-wide
// sort keys, and the key of an algorithms-control well set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A well set of the plate.
struct MCWellSet {
    MCWellSet() = default;
    MCWellSet(const MCWellSet&) = default;
    MCWellSet& operator=(const MCWellSet&) = default;
    virtual ~MCWellSet() = default;

    std::string name;
    std::string description;
    // Contents kind of the set's first well, one entry per used dye.
    std::vector<int> contentsByDye;
    int type = 0;  // 2 calibrator, 3 replicate
    std::vector<bool> mask;
    int firstWell = -1;
};

// A row of the graphs pane's well list.
struct MCWellListEntry {
    bool selected = false;
    bool bold = false;
    int colour = 0;
    int well = -1;
    std::string wellName;
    std::string contents;
    std::string description;

    bool operator==(const MCWellListEntry&) const = default;
};

// A row of the graphs pane's set list.
struct MCSetListEntry {
    int colour = 0;
    std::string name;
    std::string type;  // "Calibrator", "Replicate" or empty
    std::string description;
    bool selected = false;
    bool bold = false;

    bool operator==(const MCSetListEntry&) const = default;
};

// A well's selection on the plate and its colour while selected; a well's
// corner mark (sets mode) likewise.
struct MCPlateMark {
    uint32_t colour = 0;
    bool on = false;
    bool operator==(const MCPlateMark&) const = default;
};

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

// The key of the algorithms-control well set of a dye and protocol step: "d-s".
std::string MCSetKey(int dye, int step);

// The graph key of a well or set index: "%d".
std::string MCGraphKey(int index);

// The twelve colours of the window's colour managers (0x00BBGGRR).
extern const uint32_t kMCColours[12];

// The headings of the result grids and their width weights.
extern const char* const kMCSetHeadings[12];
extern const int kMCSetWeights[12];
extern const char* const kMCWellHeadings[7];
extern const int kMCWellWeights[7];
