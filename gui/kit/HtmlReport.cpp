#include "gui/kit/HtmlReport.h"

#include "communication/utilities/OSUtils.h"
#include "platform/AtomicSave.h"

namespace {

const char* const kTableStart = "<table width=100% border=\"1\" rules=all>";

bool keepRow(const ReportTable& t, size_t row, const std::string& dye) {
    if (row == 0 || dye.empty()) return true;
    const std::vector<std::string>& headings = t.rows[0];
    const std::vector<std::string>& cells = t.rows[row];
    for (size_t c = 0; c < headings.size() && c < cells.size(); ++c)
        if (headings[c].find("Dye") != std::string::npos && cells[c].find(dye) != std::string::npos) return true;
    return false;
}

void appendTable(std::string& out, const ReportTable& t, const std::string& dye) {
    for (size_t r = 0; r < t.rows.size(); ++r) {
        if (!keepRow(t, r, dye)) continue;
        std::string line = "<tr align=\"center\">";
        const std::vector<std::string>& cells = t.rows[r];
        for (size_t c = 0; c < t.checked.size(); ++c) {
            if (!t.checked[c]) continue;
            const std::string cell = c < cells.size() ? cells[c] : std::string();
            line += "<td>" + (cell.empty() || cell == "%" ? std::string("-") : htmlEscape(cell)) + "</td>";
        }
        out += line + "</tr>\r\n";
    }
}

}  // namespace

std::string htmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

std::string htmlReport(const ReportTable& sets, const ReportTable& wells, const std::string& dye) {
    std::string out = "<html><body>\r\n";
    out += std::string(kTableStart) + "\r\n";
    appendTable(out, sets, dye);
    out += "</table>\r\n";
    out += "<br><br>" + std::string(kTableStart) + "\n";
    appendTable(out, wells, dye);
    out += "</table>\r\n";
    out += "</body></html>\r\n";
    return out;
}

bool writeReportFile(const std::string& path, const std::string& page, std::string* error) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) OSUTMakePath(path.substr(0, slash + 1).c_str());
    return kvplat::saveFile(path, page, error);
}

