// The quantitation window's HTML report and its clipboard copies.
#include "gui/results/CFrmQuant.h"

#include "gui/documents/DocumentPaths.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/HtmlReport.h"
#include "gui/kit/Wellmap.h"
#include "gui/kit/WindowPictures.h"
#include "gui/results/ResultReports.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/app/SlotTable.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QLabel>

#include <cstdio>

namespace {

// Picture sizes of the report and of the clipboard copies.
constexpr int kCopyGraphWidth = 600, kCopyGraphHeight = 500;
constexpr int kCopyPlateWidth = 375, kCopyPlateHeight = 250;

}  // namespace

std::string CFrmQuant::ReportHead(const std::string& base) {
    const std::string b = htmlEscape(base);
    const int d = m_appliedOpts.dye;
    const bool haveDye = d >= 0 && size_t(d) < m_dyeNames.size();
    const std::string dye = haveDye ? m_dyeNames[size_t(d)] : std::string();
    const DyeOpts* opts = d >= 0 && size_t(d) < m_appliedDyeOpts.size() ? &m_appliedDyeOpts[size_t(d)] : nullptr;
    const std::string equation =
        m_graphsPane && m_graphsPane->m_equation ? m_graphsPane->m_equation->text().toStdString() : std::string();

    // The threshold is printed with six decimals, so 0.2 reads as 0.200000; when no options exist
    // for the applied dye it prints 0.000000.
    char threshold[64];
    std::snprintf(threshold, sizeof threshold, "%f", opts ? double(opts->threshold) : 0.0);

    std::string head = ReportHeadStyle() + ReportPlateAndUser(b);
    if (m_allDyes)
        head += "Active Dye: All Dyes<br>\r\n";
    else
        head += "Active Dye: (" + htmlEscape(dye) + ")<br>\r\n";
    head += std::string("C(T) Threshold: ") + threshold + "<br>\r\n";
    // Only modes 1 and 3 add an explanatory line; any other threshold mode adds nothing after the
    // value.
    if (opts && opts->thresholdMode == 1) head += "Threshold has been set manually.<br>";
    if (opts && opts->thresholdMode == 3) head += "Threshold has been set via signal to noise.<br>";
    head += "</td></tr></table><br><br>\r\n";
    head += "<table frame=void width=100% rules=none>\r\n";
    head += "<tr><td>Quantitation Graph</td>\r\n";
    head += "<td>C(T) Control Graph " + htmlEscape(equation) + "</td></tr>\r\n";
    head += "<tr align=\"center\">\r\n";
    // These image names must match the files PrintHtmlReport writes beside the page, since only
    // the bare base name is used and the pictures are found relative to the page's directory.
    head += "<td><img src=\"" + b + "_graph.bmp\"></td>\r\n";
    head += "<td><img src=\"" + b + "_ctrlgraph.bmp\"></td></tr></table><br><br>\r\n";
    head += ReportNoteBox();
    return head;
}

// The returned size holds columns as width and rows as height, so callers pass height() where a
// row count is wanted.
QSize CFrmQuant::PlateGrid() {
    int rows = 0, columns = 0;
    ReportPlateGrid(m_core, m_plate, rows, columns);
    return QSize(columns, rows);
}

// The main frame's flag (always 0) asks for nothing more.
bool CFrmQuant::PrintHtmlReport(int /*flag*/) {
    DlgHTMLExport dialog(this);
    const int d = m_appliedOpts.dye;
    dialog.SetDyeFilter(d >= 0 && size_t(d) < m_dyeNames.size() ? m_dyeNames[size_t(d)] : std::string());
    // The tables are rebuilt before the dialog receives them, so the export reflects the current
    // results.
    UpdateResultTables();
    dialog.SetTables(m_wellGrid, m_setGrid);
    // Cancelling the dialog counts as success, so the caller sees no failure.
    if (dialog.DoModal() != kvui::DialogAccepted) return true;

    const std::string page = dialog.OutputPath();
    // For a page at /out/run1.html this yields /out/ and run1, giving /out/run1_graph.bmp,
    // /out/run1_ctrlgraph.bmp and /out/run1_plate.bmp.
    const std::string dir = FTgetDir(page), base = FTgetBaseName(page);
    const std::string graphFile = dir + base + "_graph.bmp";
    const std::string ctrlGraphFile = dir + base + "_ctrlgraph.bmp";
    const std::string plateFile = dir + base + "_plate.bmp";

    // All three pictures are written before the page is touched; the first failed save returns
    // false and leaves the page as the dialog wrote it.
    if (!SaveReportGraph(graphFile, m_ampGraph, kReportGraphWidth, kReportGraphHeight)) return false;
    if (!SaveReportGraph(ctrlGraphFile, m_stdGraph, kReportGraphWidth, kReportGraphHeight)) return false;
    const QSize grid = PlateGrid();
    if (!SaveReportPlate(plateFile, m_plate, grid.height(), grid.width())) return false;

    // A page that cannot be read again or saved stays as the dialog wrote
    // it, silently; one that lost its own head is named.
    std::string text;
    if (!kvplat::readFileBounded(page, text)) return false;
    // The page must begin with the exact kReportHead text; only then is the generated head
    // inserted.
    if (text.compare(0, kReportHeadSize, kReportHead) != 0) {
        ReportSaveFailed(page);
        return false;
    }
    if (!InsertReportHead(page, ReportHead(base))) return false;

    PrintReportIfAsked(dialog, this, page);
    return true;
}

bool CFrmQuant::CopyDataGraph() {
    if (!m_ampGraph) return false;
    // CopyWindowBitmap takes the height before the width, here 500 by 600.
    return CopyWindowBitmap(m_ampGraph->control(), kCaptureGraph, kCopyGraphHeight, kCopyGraphWidth, nullptr);
}

void CFrmQuant::CopyStandardGraph() {
    if (!m_stdGraph) return;
    // The standard graph's copy is captioned with the equation text, or an empty caption when the
    // graphs pane or its equation label is absent.
    const std::string caption =
        m_graphsPane && m_graphsPane->m_equation ? m_graphsPane->m_equation->text().toStdString() : std::string();
    CopyWindowBitmap(m_stdGraph->control(), kCaptureGraph, kCopyGraphHeight, kCopyGraphWidth, caption.c_str());
}

bool CFrmQuant::CopyPlate() {
    if (!m_plate) return false;
    const QSize grid = PlateGrid();
    // The 375 by 250 box is shrunk to the plate's row and column proportions, and the copy uses
    // the fitted height and width.
    const QRect r =
        FitGridRect(QRect(0, 0, kCopyPlateWidth, kCopyPlateHeight), grid.height(), grid.width(), true, false);
    return CopyWindowBitmap(m_plate->control(), kCapturePlate, r.height(), r.width(), nullptr);
}

void CFrmQuant::CopyCalculations() {
    // The tables are refreshed first so the output pane copies current figures; without the pane
    // nothing reaches the clipboard.
    UpdateResultTables();
    if (m_outputPane) m_outputPane->OnCopyToClipboard();
}
