// The findings file "Findings.xls": a header row and one row per device,
// cells separated by tabs, rows ended by CR LF.
#include "tools/unitscout/core/FindingsTable.h"
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "ui/Seams.h"

#include <cstdlib>

namespace unitscout {

namespace findings {

// Header texts in the order SaveFindingsFile writes them; ReadRows finds each column by searching
// for these names, using "Time" for the last one.
const char* const kHeader[kColumnCount] = {"Device ID",         "Identification Reply", "Type of Device",
                                           "Type of Instrument", "Device Serial Number", "Software Version",
                                           "Orbel Serial Number", "Associated Device",   "Connection String",
                                           "Orbel Type",         "UNIT",                 "BAY",
                                           "Time Discovered"};

// Splits at each tab from the left and drops the rest of the line once `limit` cells are taken, so
// "a\tb\tc" with limit 2 gives "a" and "b". A line with no tab gives one cell, an empty line one
// empty cell, and limit 0 no cells.
std::vector<std::string> SplitCells(const std::string& line, size_t limit) {
    std::vector<std::string> cells;
    size_t at = 0;
    while (cells.size() < limit) {
        const size_t tab = line.find('\t', at);
        if (tab == std::string::npos) {
            cells.push_back(line.substr(at));
            break;
        }
        cells.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    return cells;
}

std::vector<Row> ReadRows(const std::vector<std::string>& lines) {
    std::vector<Row> rows;
    if (lines.empty()) return rows;
    constexpr size_t kMaxHeaderCells = 40;
    const std::vector<std::string> header = SplitCells(lines[0], kMaxHeaderCells);
    size_t index[kColumnCount];
    for (size_t c = 0; c < kColumnCount; ++c) {
        // The time column is matched by "Time" alone, so any header cell containing that word can
        // claim it.
        const std::string name = c == TimeDiscovered ? "Time" : kHeader[c];
        index[c] = 0;  // no cell names it: the first cell
        for (size_t h = 0; h < header.size(); ++h)
            if (Contains(header[h], name)) index[c] = h;
    }
    for (size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> cells = SplitCells(lines[l], header.size());
        Row row;
        for (size_t c = 0; c < kColumnCount; ++c)
            if (index[c] < cells.size()) row[c] = CleanReply(cells[index[c]]);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace findings

namespace {

// LoadFindingsFile files at most this many data rows, however long the file is.
constexpr int kMaxRows = 254;
const char* const kFilter = "Excel File (Tab Delimited Text as *.xls)|*.xls|Text File (*.txt)|*.txt|Any File Name (*.*)|*.*";

// Reads the decimal number at the start of a cell: "3" gives 3, "2x" gives 2, and an empty or
// non-numeric cell gives 0.
int leadingNumber(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

// Writes the header, then devices 1 to DeviceCount without passing the table's end; slot 0 of
// Devices is never written. "Device ID" takes the branch label. Bay goes under "UNIT" and Unit
// under "BAY", and LoadFindingsFile reads them back the same crossed way.
bool TMainScanner::SaveFindingsFile(const std::string& path) {
    std::vector<std::string> lines;
    std::string header;
    for (size_t i = 0; i < findings::kColumnCount; ++i) {
        if (i) header += '\t';
        header += findings::kHeader[i];
    }
    lines.push_back(header);
    for (int i = 1; i <= DeviceCount && i < kDeviceTableSize; ++i) {
        const DeviceRecord& d = Devices[static_cast<size_t>(i)];
        const std::string cells[findings::kColumnCount] = {d.BranchLabel,       d.IdentificationReply, d.TypeOfDevice,
                                             d.TypeOfInstrument,  d.DeviceSerialNumber,  d.SoftwareVersion,
                                             d.OrbelSerialNumber, d.AssociatedDevice,    d.ConnectionString,
                                             d.OrbelType,         std::to_string(d.Bay), std::to_string(d.Unit),
                                             d.TimeDiscovered};
        std::string row;
        for (size_t c = 0; c < findings::kColumnCount; ++c) {
            if (c) row += '\t';
            row += cells[c];
        }
        lines.push_back(row);
    }
    const bool ok = SaveLines(path, lines);
    if (ok)
        WriteLogFile("Message", "unitscout: Saved Enumerator Findings in " + path);
    else
        WriteLogFile("Error", "unitscout: Error Saving Tree Output in " + path);
    // Set whether or not the save succeeded.
    SaveResultsFile.Enabled = true;
    return ok;
}

bool TMainScanner::LoadFindingsFile(const std::string& path) {
    using namespace findings;
    std::vector<std::string> lines;
    // An unreadable, oversized or empty file returns false and leaves the tree as it was.
    if (!LoadLines(path, lines) || lines.empty()) return false;
    const std::vector<Row> rows = ReadRows(lines);
    for (size_t r = 0; r < rows.size() && r < size_t(kMaxRows); ++r) {
        const Row& v = rows[r];
        // Rows without a device type, such as blank lines, are not filed.
        if (v[TypeOfDevice].empty()) continue;
        // Each row goes through the same filing as a live find, so a row matching a stored device
        // is dropped unless ShowDups is checked. The saved connection string already carries
        // "UNIT#", so it is not appended a second time. BayHeader holds the unit and UnitHeader
        // the bay, matching the save.
        AddFindingToTree(v[TypeOfDevice], v[IdentificationReply], v[TypeOfInstrument], v[OrbelSerialNumber],
                         v[OrbelType], v[DeviceSerialNumber], v[SoftwareVersion], v[ConnectionString],
                         leadingNumber(v[BayHeader]), leadingNumber(v[UnitHeader]));
    }
    return true;
}

void TMainScanner::SaveResultsFileClick() {
    kvui::FileDialogRequest r;
    r.kind = kvui::FileDialogRequest::Save;
    r.title = "Save Enumeration Results File";
    r.filter = kFilter;
    r.initialFolder = AppFolder_;
    const kvui::FileDialogAnswer a = kvui::fileDialog(r);
    // A cancelled dialog saves nothing and writes no log line.
    if (!a.ok) return;
    SaveFindingsFile(a.path);
    WriteLogFile("Message", "unitscout: Saved Results File in " + a.path);
}

void TMainScanner::RestoreResultsFile1Click() {
    kvui::FileDialogRequest r;
    r.kind = kvui::FileDialogRequest::Open;
    r.title = "Open Enumeration Findings File";
    r.filter = kFilter;
    r.initialFolder = AppFolder_;
    const kvui::FileDialogAnswer a = kvui::fileDialog(r);
    if (!a.ok) return;
    LoadFindingsFile(a.path);
}

}  // namespace unitscout
