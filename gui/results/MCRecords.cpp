/*
 * Orders the melting-curve result rows by a process-wide sort key per row type: key / 2 picks the
 * column compared and the key's parity picks the direction. NextKey turns a heading click into the
 * next key, and SortMCRows stable-sorts with it, so rows that compare equal under the key keep
 * their earlier order. The heading and width tables and the contents words live here as well.
 */
#include "gui/results/MCRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// -1, 0 or 1 for a < b, equal, a > b.
template <class T>
int compare(const T& a, const T& b) {
    // Only operator< is used, so strings and ints compare the same way.
    return a < b ? -1 : b < a ? 1 : 0;
}

// Numbers: a NaN orders like a missing value, after every number.
int compareNumber(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    // Two NaNs give 0; NaN against 1.0 gives 1, so the NaN sorts after the number.
    if (na || nb) return na == nb ? 0 : na ? 1 : -1;
    return compare(a, b);
}

// A width with its presence flag: present before missing (ascending).
int compareWidth(bool hasA, double a, bool hasB, double b) {
    // A missing width sorts after a present one whatever the two values are.
    if (hasA != hasB) return hasA ? -1 : 1;
    return compareNumber(a, b);
}

// The comparison of a key pair: even keys ascending, odd descending. For the
// widths the descending order puts the missing ones first, which is the
// reversed ascending order.
bool ordered(int c, int key) { return (key % 2 == 0) ? c < 0 : c > 0; }

}  // namespace

// The set table has 12 headings for its 12 key pairs; the well table has 7 headings for 8 key
// pairs, because "Well" owns both the row-major and the column-major pair.
const char* const kMCSetHeadings[12] = {"Set",  "Dye",        "Type", "Content", "Description", "FWHM",
                                        "-dI/dT max", "Tm", "Avg Tm", "Max Tm",  "Min Tm",      "SD Tm"};
const int kMCSetWeights[12] = {15, 15, 10, 20, 20, 10, 10, 10, 10, 10, 10, 10};
const char* const kMCWellHeadings[7] = {"Well", "Dye", "Content", "Description", "FWHM", "-dI/dT max", "Tm"};
const int kMCWellWeights[7] = {10, 15, 12, 23, 12, 12, 12};

int& MCSetRow::SortKey() {
    // A function-local static, so one key is shared by every set table, and the returned reference
    // lets callers store a new key.
    static int key = 0;
    return key;
}

int& MCWellRow::SortKey() {
    static int key = 0;
    return key;
}

// A click on the column already sorted ascending (key 2c) turns it descending (2c + 1); any other
// key gives ascending. Column 3: key 6 gives 7, key 7 gives 6, key 0 gives 6.
int MCSetRow::NextKey(int key, int column) { return key == 2 * column ? 2 * column + 1 : 2 * column; }

int MCWellRow::NextKey(int key, int column) {
    // The "Well" heading cycles 0 → 1 → 2 → 3 → 0 (row-major up, down, column-major up, down), and
    // any other key starts at 0. Every other column is shifted by two pairs: column 6 gives 14,
    // which is case 7, Tm.
    if (column == 0) return key == 0 ? 1 : key == 1 ? 2 : key == 2 ? 3 : 0;
    return key == 2 * column + 2 ? 2 * column + 3 : 2 * column + 2;
}

bool MCSetRow::operator<(const MCSetRow& o) const {
    const int key = SortKey();
    int c = 0;
    switch (key / 2) {
    case 0: c = compare(set, o.set); break;
    case 1: c = compare(dye, o.dye); break;
    case 2: c = compare(type, o.type); break;
    case 3: c = compare(content, o.content); break;
    case 4: c = compare(description, o.description); break;
    case 5: c = compareWidth(hasFwhm, fwhm, o.hasFwhm, o.fwhm); break;
    case 6: c = compareNumber(peakHeight, o.peakHeight); break;
    case 7: c = compareNumber(tm, o.tm); break;
    case 8: c = compareNumber(avgTm, o.avgTm); break;
    case 9: c = compareNumber(maxTm, o.maxTm); break;
    case 10: c = compareNumber(minTm, o.minTm); break;
    case 11: c = compareNumber(sdTm, o.sdTm); break;
    // A key beyond the cases makes every pair equivalent, so the stable sort leaves the order as
    // it is.
    default: return false;
    }
    return ordered(c, key);
}

bool MCWellRow::operator<(const MCWellRow& o) const {
    const int key = SortKey();
    int c = 0;
    switch (key / 2) {
    case 0:
        // Row first, with the column breaking ties; case 1 swaps the two.
        c = compare(row, o.row);
        if (c == 0) c = compare(column, o.column);
        break;
    case 1:
        c = compare(column, o.column);
        if (c == 0) c = compare(row, o.row);
        break;
    case 2: c = compare(dye, o.dye); break;
    case 3: c = compare(content, o.content); break;
    case 4: c = compare(description, o.description); break;
    case 5: c = compareWidth(hasFwhm, fwhm, o.hasFwhm, o.fwhm); break;
    case 6: c = compareNumber(peakHeight, o.peakHeight); break;
    case 7: c = compareNumber(tm, o.tm); break;
    default: return false;
    }
    return ordered(c, key);
}

// operator< reads SortKey at every comparison, so the key must stay fixed while a sort runs.
void SortMCRows(std::vector<MCSetRow>& rows) { std::stable_sort(rows.begin(), rows.end()); }
void SortMCRows(std::vector<MCWellRow>& rows) { std::stable_sort(rows.begin(), rows.end()); }

std::string MCContentsName(int kind) {
    switch (kind) {
    case 0: return "Empty";
    case 1: return "Blank";
    case 2: return "Sample";
    case 3: return "Standard";
    default: return "Unknown";
    }
}

// A plain decimal with no padding: 7 gives "7".
std::string MCGraphKey(int index) { return std::to_string(index); }
