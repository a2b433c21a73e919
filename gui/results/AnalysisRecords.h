// The rows of the analysis window's lists and grids: plain values, copied
// and compared member by member (strings by content, numbers exactly), so
// that the display model can tell a list that changed from one that did not.
//
// In every main-pane row `bold` is the mouse-over mark and `selected` the
// user's selection; in the two expression bar rows `flag` is the bold mark.
#pragma once

#include <cstdint>
#include <string>

// Grid 1549: a well listed beside the plate.
struct AnalysisWellListRow {
    bool selected = false;
    bool bold = false;
    int well = -1;
    std::string wellName;
    std::string contents;     // the contents word for the X dye and the Y dye, joined by ", "
    std::string description;  // the descriptions for the X and the Y dye ("<none>" when empty)
    bool operator==(const AnalysisWellListRow&) const = default;
};

// Grid 1550: a well set listed beside the plate.
struct SetListRow {
    uint32_t colour = 0;
    std::string name;
    std::string type;
    std::string description;
    bool selected = false;
    bool bold = false;
    bool operator==(const SetListRow&) const = default;
};

// Grid 1551: an ellipse group of the scatter.
struct GroupRow {
    uint32_t colour = 0;
    std::string label;
    int count = 0;  // scatter points the group's ellipse encloses
    bool selected = false;
    bool bold = false;
    bool operator==(const GroupRow&) const = default;
};

// Grid 1552: a well with its ellipse group.
struct GroupWellRow {
    std::string wellName;
    int well = -1;
    int row = -1;
    int column = -1;
    std::string groupLabel;
    std::string descriptionX;
    std::string descriptionY;
    bool selected = false;
    bool bold = false;
    bool operator==(const GroupWellRow&) const = default;
};

// Grid 1554: the relative expression of a selected well in a dye.
struct ExprWellBarRow {
    int colour = 0;
    int well = 0;
    std::string wellName;
    std::string dyeName;
    int dye = 0;
    std::string description;
    double log2Ratio = 0.0;
    bool flag = false;
    bool operator==(const ExprWellBarRow&) const = default;
};

// Grid 1553: the relative expression of a selected set in a dye.
struct ExprSetBarRow {
    int colour = 0;
    std::string setName;
    std::string dyeName;
    int dye = 0;
    int set = 0;
    double log2Ratio = 0.0;
    double log2Sd = 0.0;
    bool flag = false;
    bool operator==(const ExprSetBarRow&) const = default;
};

// Output grid 1: Genotyping, one row per well.
struct GenoWellRow {
    int wellIndex = 0;
    std::string wellColumnText;
    std::string wellRowText;
    std::string groupLabel;
    std::string descriptionX;
    std::string descriptionY;
    double ctX = 0.0, ctY = 0.0;
    double endpointX = 0.0, endpointY = 0.0;
    double efficiencyX = 0.0, efficiencyY = 0.0;
    bool effAsPercent = false;
    bool showCt = false;
    bool operator==(const GenoWellRow&) const = default;
    // The order of the current key (sortKey, 0 to 23; even ascending, odd
    // descending).
    bool operator<(const GenoWellRow& o) const;
    // The sort key every analysis window shares; 0 at start.
    static int sortKey;
};

// Output grid 2: Genotyping, one row per well set.
struct GenoSetRow {
    std::string name;
    std::string groupLabel;
    std::string description;
    double ctX = 0.0, ctY = 0.0, endpointX = 0.0, endpointY = 0.0, efficiencyX = 0.0, efficiencyY = 0.0;
    double avgCtX = 0.0, avgCtY = 0.0, avgEndpointX = 0.0, avgEndpointY = 0.0;
    double minCtX = 0.0, minCtY = 0.0, minEndpointX = 0.0, minEndpointY = 0.0;
    double maxCtX = 0.0, maxCtY = 0.0, maxEndpointX = 0.0, maxEndpointY = 0.0;
    double sdCtX = 0.0, sdCtY = 0.0, sdEndpointX = 0.0, sdEndpointY = 0.0;
    bool effAsPercent = false;
    bool showCt = false;
    bool operator==(const GenoSetRow&) const = default;
    // The order of the current key (sortKey, 0 to 49).
    bool operator<(const GenoSetRow& o) const;
    static int sortKey;
};

// Output grid 3: Expression, one row per well and dye (-42: not set).
struct ExprWellRow {
    int row = -42;
    int column = -42;
    int wellIndex = -42;
    std::string wellName;
    std::string dyeName;
    std::string contents;
    std::string description;
    double quantity = -42.0;
    double efficiency = -42.0;
    double relDiffLog2 = -42.0;
    bool effAsPercent = false;
    bool operator==(const ExprWellRow&) const = default;
    // The order of the current key (sortKey, 0 to 15).
    bool operator<(const ExprWellRow& o) const;
    static int sortKey;
};

// Output grid 4: Expression, one row per well set and dye (-42: not set).
struct ExprSetRow {
    std::string name;
    std::string dyeName;
    std::string setType;
    std::string contents;
    std::string description;
    double quantity = -42.0;
    double efficiency = -42.0;
    double relDiffLog2 = -42.0;
    double avgRelDiffLog2 = -42.0;
    double minRelDiffLog2 = -42.0;
    double maxRelDiffLog2 = -42.0;
    double sdRelDiffLog2 = -42.0;
    bool effAsPercent = false;
    bool operator==(const ExprSetRow&) const = default;
    // The order of the current key (sortKey, 0 to 23).
    bool operator<(const ExprSetRow& o) const;
    static int sortKey;
};

// The key after a click on heading `column` of a result table, from the
// current key. The C(t) and end-point columns of the Genotyping tables
// choose by the data kind (0 C(t), 1 end point). A column without a key
// keeps the key, except in the Genotyping set table, where it gives 0.
int NextGenoWellKey(int key, int column, int dataKind);
int NextGenoSetKey(int key, int column, int dataKind);
int NextExprWellKey(int key, int column);
int NextExprSetKey(int key, int column);
// The key after a click on heading `column` of the group-well grid (1552):
// column 0 cycles 1 to 4, columns 1 to 3 toggle their pair; others keep it.
int NextGroupWellKey(int key, int column);

// The order of the group-well grid by its key (1 to 10; 0 orders nothing).
bool GroupWellLess(const GroupWellRow& a, const GroupWellRow& b, int key);

// The five sort keys back to 0 (for tests).
void ResetAnalysisSortKeys();
