/*
 * Builds the report page as one string from two ReportTables and writes it and the colour-dot
 * images through kvplat::saveFile; later functions edit or remove a written page. htmlReport runs
 * appendTable on the set table and then on the well table; each row must pass keepRow, and each
 * ticked column's cell goes through htmlEscape. InsertReportHead relies on the page beginning with
 * the same "<html><body>\r\n" that htmlReport writes first.
 */
#include "gui/kit/HtmlReport.h"

#include "communication/utilities/OSUtils.h"
#include "platform/AtomicSave.h"
#include "platform/Settings.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

const char* const kTableStart = "<table width=100% border=\"1\" rules=all>";

// Matching is by substring: with dye "FAM", a cell "FAM/ROX" under the heading "Dye 1" keeps its
// row.
bool keepRow(const ReportTable& t, size_t row, const std::string& dye) {
    if (row == 0 || dye.empty()) return true;
    const std::vector<std::string>& headings = t.rows[0];
    const std::vector<std::string>& cells = t.rows[row];
    // Only the columns present in both the heading row and this row are looked at.
    for (size_t c = 0; c < headings.size() && c < cells.size(); ++c)
        if (headings[c].find("Dye") != std::string::npos && cells[c].find(dye) != std::string::npos) return true;
    return false;
}

void appendTable(std::string& out, const ReportTable& t, const std::string& dye) {
    for (size_t r = 0; r < t.rows.size(); ++r) {
        if (!keepRow(t, r, dye)) continue;
        std::string line = "<tr align=\"center\">";
        const std::vector<std::string>& cells = t.rows[r];
        // The columns follow `checked`, not the row: a short row gives "-" for its missing ticked
        // cells, and cells past checked.size() are dropped.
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
    // This table start ends with "\n" alone, unlike the page's other lines.
    out += "<br><br>" + std::string(kTableStart) + "\n";
    appendTable(out, wells, dye);
    out += "</table>\r\n";
    out += "</body></html>\r\n";
    return out;
}

bool writeReportFile(const std::string& path, const std::string& page, std::string* error) {
    const size_t slash = path.find_last_of('/');
    // The folder part keeps its trailing slash; a path with no slash, or only a leading one, makes
    // no folders, and saveFile alone reports the outcome.
    if (slash != std::string::npos && slash > 0) OSUTMakePath(path.substr(0, slash + 1).c_str());
    return kvplat::saveFile(path, page, error);
}


bool InsertReportHead(const std::string& page, const std::string& head) {
    std::string text;
    if (!kvplat::readFileBounded(page, text)) return false;
    // A page shorter than the head fails this comparison too.
    if (text.compare(0, kReportHeadSize, kReportHead) != 0) return false;
    // The head goes between the first 14 bytes and the rest; no error text is asked for here.
    return kvplat::saveFile(page, text.substr(0, kReportHeadSize) + head + text.substr(kReportHeadSize));
}

std::string SpaceBackslashes(const std::string& path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char ch : path) {
        out += ch;
        if (ch == '\\') out += ' ';
    }
    return out;
}

std::string DotFileName(uint32_t colour) {
    // 32 bytes hold "dot_", six hex digits and ".jpg" with room to spare.
    char name[32];
    // The colour is kept blue-green-red; the name reads red-green-blue.
    std::snprintf(name, sizeof name, "dot_%02X%02X%02X.jpg", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
                  unsigned((colour >> 16) & 0xFF));
    return name;
}

std::string SaveColorDot(const std::string& folder, uint32_t colour) {
    QImage dot(1, 1, QImage::Format_RGB888);
    // The channels are taken in the same order as in DotFileName, so the file's colour matches its
    // name.
    dot.setPixelColor(0, 0, QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded in memory first, so a failed encoding writes no file.
    if (!dot.save(&buffer, "JPG", 100)) return std::string();
    const std::string name = DotFileName(colour);
    // Saving the same colour again rewrites the same file.
    if (!kvplat::saveFile(folder + name, std::string(bytes.constData(), size_t(bytes.size())))) return std::string();
    return name;
}

bool RemovePrintedReport(const std::string& page) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path own = fs::path(kvplat::appDir() + "/data/LM_HTML_REPORT").lexically_normal();
    const fs::path folder = fs::path(page).parent_path().lexically_normal();
    // Both paths are normalized only lexically ("a/./b" equals "a/b"); links are judged by the
    // symlink_status check below.
    if (folder != own) return false;
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(st) || fs::is_symlink(st)) return false;
    // remove_all returns -1 on failure, which this test turns into false.
    return fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec;
}
