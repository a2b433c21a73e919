// The HTML tables of a printed or saved report: the ticked columns of a
// view's set table and well table, rows filtered by dye.
#pragma once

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

