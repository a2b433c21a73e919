// The findings file "Findings.xls": a header row and one row per device,
// cells separated by tabs, rows ended by CR LF.
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "ui/Seams.h"

#include <cstdlib>

namespace unitscout {

namespace {

const char* const kHeader[] = {"Device ID",         "Identification Reply", "Type of Device",
                               "Type of Instrument", "Device Serial Number", "Software Version",
                               "Orbel Serial Number", "Associated Device",   "Connection String",
                               "Orbel Type",         "UNIT",                 "BAY",
                               "Time Discovered"};
constexpr size_t kColumns = 13;
constexpr size_t kMaxCells = 40;
constexpr int kMaxRows = 254;
const char* const kFilter = "Excel File (Tab Delimited Text as *.xls)|*.xls|Text File (*.txt)|*.txt|Any File Name (*.*)|*.*";

// A line's cells, at most `limit` of them (the last cell is the text after
// the last tab read).
std::vector<std::string> splitCells(const std::string& line, size_t limit) {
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

int leadingNumber(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

bool TMainScanner::SaveFindingsFile(const std::string& path) {
    std::vector<std::string> lines;
    std::string header;
    for (size_t i = 0; i < kColumns; ++i) {
        if (i) header += '\t';
        header += kHeader[i];
    }
    lines.push_back(header);
    for (int i = 1; i <= DeviceCount && i < kDeviceTableSize; ++i) {
        const DeviceRecord& d = Devices[static_cast<size_t>(i)];
        const std::string cells[kColumns] = {d.BranchLabel,       d.IdentificationReply, d.TypeOfDevice,
                                             d.TypeOfInstrument,  d.DeviceSerialNumber,  d.SoftwareVersion,
                                             d.OrbelSerialNumber, d.AssociatedDevice,    d.ConnectionString,
                                             d.OrbelType,         std::to_string(d.Bay), std::to_string(d.Unit),
                                             d.TimeDiscovered};
        std::string row;
        for (size_t c = 0; c < kColumns; ++c) {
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
    SaveResultsFile.Enabled = true;
    return ok;
}

bool TMainScanner::LoadFindingsFile(const std::string& path) {
    std::vector<std::string> lines;
    if (!LoadLines(path, lines) || lines.empty()) return false;
    const std::vector<std::string> header = splitCells(lines[0], kMaxCells);
    size_t index[kColumns];
    for (size_t c = 0; c < kColumns; ++c) {
        const std::string name = c == 12 ? "Time" : kHeader[c];
        index[c] = 0;
        for (size_t h = 0; h < header.size(); ++h)
            if (Contains(header[h], name)) index[c] = h;
    }
    int rows = 0;
    for (size_t l = 1; l < lines.size() && rows < kMaxRows; ++l, ++rows) {
        std::vector<std::string> cells = splitCells(lines[l], header.size());
        for (std::string& c : cells) c = CleanReply(c);
        auto cell = [&](size_t column) {
            const size_t i = index[column];
            return i < cells.size() ? cells[i] : std::string();
        };
        const std::string type = cell(2);
        if (type.empty()) continue;
        AddFindingToTree(type, cell(1), cell(3), cell(6), cell(9), cell(4), cell(5), cell(8), leadingNumber(cell(11)),
                         leadingNumber(cell(10)));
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
