// The findings file "Findings.xls" as a table: a header row naming the
// columns and one row per device, cells separated by tabs. The enumerator
// writes it and restores it; the DSP updater reads it after a scan. Both
// read it through ReadFindingsRows, so both take a column the same way.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace unitscout {

namespace findings {

// The columns in the order the enumerator writes them. The column headed
// "UNIT" carries the bay and the one headed "BAY" the unit.
enum Column : size_t {
    DeviceId,
    IdentificationReply,
    TypeOfDevice,
    TypeOfInstrument,
    DeviceSerialNumber,
    SoftwareVersion,
    OrbelSerialNumber,
    AssociatedDevice,
    ConnectionString,
    OrbelType,
    UnitHeader,
    BayHeader,
    TimeDiscovered,
    kColumnCount
};

// The header cells, in column order.
extern const char* const kHeader[kColumnCount];

using Row = std::array<std::string, kColumnCount>;

// The cells of a line split at its tabs, at most `limit` of them (the last
// cell is the text after the last tab read).
std::vector<std::string> SplitCells(const std::string& line, size_t limit);

// The rows of a findings file (its lines, the header first), each as the
// values of the columns above: the header's first 40 cells are searched for
// each column's name ("Time" for the time column), the last cell containing
// it counting; a name that no cell contains reads the first cell. Every
// following line is split into at most as many cells as the header gave and
// each cell passes CleanReply; a missing cell reads empty. Rows with an empty
// "Type of Device" are kept: the callers skip them.
std::vector<Row> ReadRows(const std::vector<std::string>& lines);

}  // namespace findings

}  // namespace unitscout
