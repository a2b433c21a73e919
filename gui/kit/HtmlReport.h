// The HTML tables of a printed or saved report: the ticked columns of a
// view's set table and well table, rows filtered by dye.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ReportTable {
    // The cells by row; row 0 holds the headings.
    std::vector<std::vector<std::string>> rows;
    // Whether each column goes into the report (a missing entry: no).
    std::vector<bool> checked;
};

// & < > and " as entities, so a cell shows as it was typed.
std::string htmlEscape(const std::string& text);

// The page: "<html><body>", the set table, the well table,
// "</body></html>", with the line ends the report has always had. A row is
// kept when it is the heading row, when `dye` is empty, or when a column
// headed with a text holding "Dye" has a cell holding `dye`. An empty cell
// and a cell of exactly "%" show as "-".
std::string htmlReport(const ReportTable& sets, const ReportTable& wells, const std::string& dye);

// Writes the page whole, creating the missing folders of the path. False
// (with the reason) when it cannot be written; the previous file then stays.
bool writeReportFile(const std::string& path, const std::string& page, std::string* error = nullptr);


// ---- the head a view inserts into the page the export dialog wrote

// The page's own head, which every page of the export dialog begins with.
constexpr const char* kReportHead = "<html><body>\r\n";
constexpr std::size_t kReportHeadSize = 14;

// Writes `head` into the page right after its 14-byte head, the rest of the
// page following it, and saves the page whole. False, with the page as it
// was, when it cannot be read, does not begin with the head, or cannot be
// saved.
bool InsertReportHead(const std::string& page, const std::string& head);

// The path with a blank after every backslash (so that a long path wraps).
std::string SpaceBackslashes(const std::string& path);

// The 1 x 1 JPEG dot of a group colour (0x00BBGGRR) in `folder` (with its
// trailing separator): "dot_RRGGBB.jpg". Its file name, or "" when it cannot
// be written. Groups of one colour share the file.
std::string DotFileName(uint32_t colour);
std::string SaveColorDot(const std::string& folder, uint32_t colour);

// Removes the folder that holds a printed page, with everything in it, when
// that folder is the program's own report folder ("data/LM_HTML_REPORT" in
// the application folder) and a real folder (never through a link); links
// inside are removed, not followed. False when nothing was removed.
bool RemovePrintedReport(const std::string& page);
