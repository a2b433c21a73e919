// The orders of the quantitation result rows and the key changes of a click
// on a table's heading.
#include "gui/results/QuantRecords.h"

#include <cmath>

int QuantWellRow::sortKey = 0;
int QuantSetRow::sortKey = 0;

void ResetQuantSortKeys() {
    QuantWellRow::sortKey = 0;
    QuantSetRow::sortKey = 0;
}

namespace {

// A numeric key with a presence flag: present values first when ascending
// and last when descending. A value that is not a number counts as absent,
// so the order stays strict and weak whatever a data file holds.
bool numberLess(double a, bool aValid, double b, bool bValid, bool descending) {
    aValid = aValid && !std::isnan(a);
    bValid = bValid && !std::isnan(b);
    if (aValid != bValid) return descending ? !aValid : aValid;
    if (!aValid) return false;
    return descending ? a > b : a < b;
}

template <class T>
bool plainLess(const T& a, const T& b, bool descending) {
    return descending ? b < a : a < b;
}

}  // namespace

bool QuantWellRow::operator<(const QuantWellRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key) {
    case 0: return row != o.row ? row < o.row : column < o.column;
    case 1: return row != o.row ? row > o.row : column > o.column;
    case 2: return column != o.column ? column < o.column : row < o.row;
    case 3: return column != o.column ? column > o.column : row > o.row;
    case 4:
    case 5: return plainLess(dye, o.dye, down);
    case 6:
    case 7: return plainLess(content, o.content, down);
    case 8:
    case 9: return plainLess(description, o.description, down);
    case 10:
    case 11: return numberLess(efficiency, efficiencyValid, o.efficiency, o.efficiencyValid, down);
    case 12:
    case 13: return numberLess(ct, ctValid, o.ct, o.ctValid, down);
    case 14:
    case 15: return numberLess(quantity, quantityValid, o.quantity, o.quantityValid, down);
    default: return false;
    }
}

bool QuantSetRow::operator<(const QuantSetRow& o) const {
    const int key = sortKey;
    const bool down = key % 2 == 1;
    switch (key / 2) {
    case 0: return plainLess(setName, o.setName, down);
    case 1: return plainLess(dye, o.dye, down);
    case 2: return plainLess(type, o.type, down);
    case 3: return plainLess(content, o.content, down);
    case 4: return plainLess(description, o.description, down);
    case 5: return numberLess(efficiency, efficiencyValid, o.efficiency, o.efficiencyValid, down);
    case 6: return numberLess(ct, ctValid, o.ct, o.ctValid, down);
    case 7: return numberLess(quantity, quantityValid, o.quantity, o.quantityValid, down);
    case 8: return numberLess(ctAvg, ctStatsValid, o.ctAvg, o.ctStatsValid, down);
    case 9: return numberLess(ctMin, ctStatsValid, o.ctMin, o.ctStatsValid, down);
    case 10: return numberLess(ctMax, ctStatsValid, o.ctMax, o.ctStatsValid, down);
    case 11: return numberLess(ctSD, ctStatsValid, o.ctSD, o.ctStatsValid, down);
    case 12: return numberLess(quantityAvg, quantityStatsValid, o.quantityAvg, o.quantityStatsValid, down);
    case 13: return numberLess(quantityMin, quantityStatsValid, o.quantityMin, o.quantityStatsValid, down);
    case 14: return numberLess(quantityMax, quantityStatsValid, o.quantityMax, o.quantityStatsValid, down);
    case 15: return numberLess(quantitySD, quantityStatsValid, o.quantitySD, o.quantityStatsValid, down);
    default: return false;
    }
}

namespace {

// The column's ascending key, or its descending key when the ascending one
// is current.
int toggled(int key, int ascending) { return key == ascending ? ascending + 1 : ascending; }

}  // namespace

int NextQuantWellKey(int key, int column) {
    if (column == 0) return key >= 0 && key < 3 ? key + 1 : 0;
    if (column >= 1 && column <= 6) return toggled(key, 2 + 2 * column);
    return key;
}

int NextQuantSetKey(int key, int column) {
    static const int ascending[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 18, 22, 24, 28, 26, 30};
    if (column < 0 || column > 15) return key;
    return toggled(key, ascending[column]);
}
