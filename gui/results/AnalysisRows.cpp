// The orders of the analysis window's result rows and the key changes of a
// click on a table's heading.
#include "gui/results/AnalysisRecords.h"

#include <cmath>
#include <cstdlib>

// Each key is shared by every row of its type and is read again in each comparison, so it must be
// set before a sort and left alone while one runs. A key k picks column k / 2 and runs descending
// when k is odd; for example, key 13 orders GenoWellRow by ctX, largest first.
int GenoWellRow::sortKey = 0;
int GenoSetRow::sortKey = 0;
int ExprWellRow::sortKey = 0;
int ExprSetRow::sortKey = 0;

namespace {

// Numbers compare as numbers; a value that is not a number comes after
// every number ascending and before every number descending, so both
// orders stay strict and weak whatever the rows hold.
bool numberLess(double a, double b, bool descending) {
    // With a = NaN and b = 3, ascending gives false and the swapped call gives true, so 3 sorts
    // first; descending gives true, so NaN sorts first. Two NaNs compare false both ways and count
    // as equal.
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    if (aNaN || bNaN) return descending ? aNaN && !bNaN : bNaN && !aNaN;
    return descending ? a > b : a < b;
}

// std::string compares byte by byte, so case matters and "B" comes before "a". Descending swaps
// the arguments instead of negating the result, so equal texts stay unordered both ways.
bool textLess(const std::string& a, const std::string& b, bool descending) { return descending ? b < a : a < b; }

// Two members: the first decides, the second breaks ties.
template <class A, class B>
bool pairLess(const A& a1, const A& b1, const B& a2, const B& b2, bool descending) {
    // Both members follow the same direction. Ascending, ("A", 10) comes before ("B", 2) because
    // the first members differ, and ("A", 2) comes before ("A", 10) on the second member.
    if (a1 != b1) return descending ? b1 < a1 : a1 < b1;
    return descending ? b2 < a2 : a2 < b2;
}

// The column number of a well's label ("10" of "A10").
int columnNumber(const GenoWellRow& r) { return std::atoi(r.wellColumnText.c_str()); }

// The column's ascending key, or its descending key when the ascending one
// is current.
int toggled(int key, int ascending) { return key == ascending ? ascending + 1 : ascending; }

}  // namespace

bool GenoWellRow::operator<(const GenoWellRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key / 2) {
    case 0: return down ? wellIndex > o.wellIndex : wellIndex < o.wellIndex;
    // The row letter comes first, then the column as a number, so "A2" comes before "A10"; a text
    // comparison of the labels would put them the other way round.
    case 1: return pairLess(wellRowText, o.wellRowText, columnNumber(*this), columnNumber(o), down);
    case 2: return pairLess(columnNumber(*this), columnNumber(o), wellRowText, o.wellRowText, down);
    case 3: return textLess(groupLabel, o.groupLabel, down);
    case 4: return textLess(descriptionX, o.descriptionX, down);
    case 5: return textLess(descriptionY, o.descriptionY, down);
    case 6: return numberLess(ctX, o.ctX, down);
    case 7: return numberLess(ctY, o.ctY, down);
    case 8: return numberLess(endpointX, o.endpointX, down);
    case 9: return numberLess(endpointY, o.endpointY, down);
    case 10: return numberLess(efficiencyX, o.efficiencyX, down);
    case 11: return numberLess(efficiencyY, o.efficiencyY, down);
    // Keys 24 and above make every pair equal, leaving the rows' order to the sort that is used.
    default: return false;
    }
}

bool GenoSetRow::operator<(const GenoSetRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key / 2) {
    case 0: return textLess(name, o.name, down);
    case 1: return textLess(groupLabel, o.groupLabel, down);
    case 2: return textLess(description, o.description, down);
    default: break;
    }
    // Keys 6 to 49: the doubles in their member order.
    const double GenoSetRow::*members[22] = {
        &GenoSetRow::ctX,          &GenoSetRow::ctY,          &GenoSetRow::endpointX,    &GenoSetRow::endpointY,
        &GenoSetRow::efficiencyX,  &GenoSetRow::efficiencyY,  &GenoSetRow::avgCtX,       &GenoSetRow::avgCtY,
        &GenoSetRow::avgEndpointX, &GenoSetRow::avgEndpointY, &GenoSetRow::minCtX,       &GenoSetRow::minCtY,
        &GenoSetRow::minEndpointX, &GenoSetRow::minEndpointY, &GenoSetRow::maxCtX,       &GenoSetRow::maxCtY,
        &GenoSetRow::maxEndpointX, &GenoSetRow::maxEndpointY, &GenoSetRow::sdCtX,        &GenoSetRow::sdCtY,
        &GenoSetRow::sdEndpointX,  &GenoSetRow::sdEndpointY};
    // Key 6 gives 0, ctX ascending; key 49 gives 21, sdEndpointY descending.
    const int m = key / 2 - 3;
    // Keys from 50 up fall outside the table and make every pair equal.
    if (m < 0 || m >= 22) return false;
    return numberLess(this->*members[m], o.*members[m], down);
}

bool ExprWellRow::operator<(const ExprWellRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key / 2) {
    // Keys 0 and 1 order by row then column, and keys 2 and 3 by column then row, both compared as
    // numbers.
    case 0: return pairLess(row, o.row, column, o.column, down);
    case 1: return pairLess(column, o.column, row, o.row, down);
    case 2: return textLess(dyeName, o.dyeName, down);
    case 3: return textLess(contents, o.contents, down);
    case 4: return textLess(description, o.description, down);
    case 5: return numberLess(quantity, o.quantity, down);
    case 6: return numberLess(efficiency, o.efficiency, down);
    case 7: return numberLess(relDiffLog2, o.relDiffLog2, down);
    default: return false;
    }
}

bool ExprSetRow::operator<(const ExprSetRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key / 2) {
    case 0: return textLess(name, o.name, down);
    case 1: return textLess(dyeName, o.dyeName, down);
    case 2: return textLess(setType, o.setType, down);
    case 3: return textLess(contents, o.contents, down);
    case 4: return textLess(description, o.description, down);
    case 5: return numberLess(quantity, o.quantity, down);
    case 6: return numberLess(efficiency, o.efficiency, down);
    case 7: return numberLess(relDiffLog2, o.relDiffLog2, down);
    case 8: return numberLess(avgRelDiffLog2, o.avgRelDiffLog2, down);
    case 9: return numberLess(minRelDiffLog2, o.minRelDiffLog2, down);
    case 10: return numberLess(maxRelDiffLog2, o.maxRelDiffLog2, down);
    case 11: return numberLess(sdRelDiffLog2, o.sdRelDiffLog2, down);
    default: return false;
    }
}

// Unlike the row operators, this key is not halved: each value from 1 to 10 names one order
// directly, with odd keys ascending and even keys descending. Both members of the row and column
// pairs turn together.
bool GroupWellLess(const GroupWellRow& a, const GroupWellRow& b, int key) {
    switch (key) {
    case 1: return pairLess(a.row, b.row, a.column, b.column, false);
    case 2: return pairLess(a.row, b.row, a.column, b.column, true);
    case 3: return pairLess(a.column, b.column, a.row, b.row, false);
    case 4: return pairLess(a.column, b.column, a.row, b.row, true);
    case 5:
    case 6: return textLess(a.groupLabel, b.groupLabel, key == 6);
    case 7:
    case 8: return textLess(a.descriptionX, b.descriptionX, key == 8);
    case 9:
    case 10: return textLess(a.descriptionY, b.descriptionY, key == 10);
    default: return false;
    }
}

// Column 0 steps through keys 2 to 5 and wraps from 5 back to 2. From 0, 1 or a key of another
// column it starts at 2, so a click never reaches key 0. For example, key 3 gives 4.
int NextGenoWellKey(int key, int column, int dataKind) {
    const bool ct = dataKind == 0;
    switch (column) {
    case 0: return key >= 2 && key < 5 ? key + 1 : 2;
    case 1: return toggled(key, 6);
    case 2: return toggled(key, 8);
    case 3: return toggled(key, 10);
    // With dataKind 0, columns 4 and 5 order by ctX and ctY (keys 12 and 14); any other kind
    // orders by endpointX and endpointY (16 and 18). A second click toggles, so key 12 gives 13
    // and key 13 gives 12.
    case 4: return toggled(key, ct ? 12 : 16);
    case 5: return toggled(key, ct ? 14 : 18);
    case 6: return toggled(key, 20);
    case 7: return toggled(key, 22);
    default: return key;
    }
}

int NextGenoSetKey(int key, int column, int dataKind) {
    // The ascending keys of the columns for C(t) and for end points.
    static const int ctKeys[15] = {0, 2, 4, 6, 8, 14, 16, 18, 20, 26, 28, 34, 36, 42, 44};
    // Entry c is column c's ascending key. Column 3 gives 6 (ctX) for C(t) and 10 (endpointX) for
    // end points, while columns 0 to 2 and 5 and 6 have the same key in both tables.
    static const int endpointKeys[15] = {0, 2, 4, 10, 12, 14, 16, 22, 24, 30, 32, 38, 40, 46, 48};
    if (column < 0 || column >= 15) return 0;
    return toggled(key, (dataKind == 0 ? ctKeys : endpointKeys)[column]);
}

int NextExprWellKey(int key, int column) {
    // Column 0 runs 0, 1, 2, 3 and back to 0, and the key of any other column restarts it at 0.
    // Columns c from 1 to 6 get 2 + 2c: column 1, the dye, gives 4, and column 6 gives 14,
    // relDiffLog2.
    if (column == 0) return key >= 0 && key < 3 ? key + 1 : 0;
    if (column >= 1 && column <= 6) return toggled(key, 2 + 2 * column);
    return key;
}

int NextExprSetKey(int key, int column) {
    // Column 9 shows the maximum (keys 20/21), column 10 the minimum (18/19).
    static const int ascending[12] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 18, 22};
    if (column < 0 || column >= 12) return key;
    return toggled(key, ascending[column]);
}

int NextGroupWellKey(int key, int column) {
    // From 4, from 0 or from a key of columns 1 to 3, column 0 restarts at 1. Columns 1, 2 and 3
    // start at 5, 7 and 9: the label, the X description and the Y description.
    if (column == 0) return key >= 1 && key < 4 ? key + 1 : 1;
    if (column >= 1 && column <= 3) return toggled(key, 3 + 2 * column);
    return key;
}
