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
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/app/SlotTable.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QLabel>

#include <cstdio>

namespace {

// Picture sizes of the report and of the clipboard copies.
constexpr int kGraphWidth = 320, kGraphHeight = 160;
constexpr int kPlateWidth = 240, kPlateHeight = 160;
constexpr int kCopyGraphWidth = 600, kCopyGraphHeight = 500;
constexpr int kCopyPlateWidth = 375, kCopyPlateHeight = 250;

void saveFailed(const std::string& file) { MessageBoxf("Error saving %s;  HTML report may be incomplete", file.c_str()); }

}  // namespace

std::string CFrmQuant::ReportHead(const std::string& base) {
    const std::string b = htmlEscape(base);
    const DocRecord* data = FTgetDocSlot(DocData);
    const int d = m_appliedOpts.dye;
    const bool haveDye = d >= 0 && size_t(d) < m_dyeNames.size();
    const std::string dye = haveDye ? m_dyeNames[size_t(d)] : std::string();
    const DyeOpts* opts = d >= 0 && size_t(d) < m_appliedDyeOpts.size() ? &m_appliedDyeOpts[size_t(d)] : nullptr;
    const std::string equation =
        m_graphsPane && m_graphsPane->m_equation ? m_graphsPane->m_equation->text().toStdString() : std::string();

    char threshold[64];
    std::snprintf(threshold, sizeof threshold, "%f", opts ? double(opts->threshold) : 0.0);

    std::string head;
    head += "<style type=\"text/css\">";
    head += "body {font:11px arial; margin-left: 3%; margin-right: 3%; }";
    head += "td {font:11px arial;}";
    head += "</style>\n";
    head += "<table frame=void width=100% rules=none>";
    head += "<tr><td><img src=\"" + b + "_plate.bmp\"></td>\r\n";
    head += "<td>User:" + htmlEscape(theSlotTable().userName) + "<br>\r\n";
    head += "Data File:" + htmlEscape(SpaceBackslashes(data ? data->path : std::string())) + "<br>\r\n";
    if (m_allDyes)
        head += "Active Dye: All Dyes<br>\r\n";
    else
        head += "Active Dye: (" + htmlEscape(dye) + ")<br>\r\n";
    head += std::string("C(T) Threshold: ") + threshold + "<br>\r\n";
    if (opts && opts->thresholdMode == 1) head += "Threshold has been set manually.<br>";
    if (opts && opts->thresholdMode == 3) head += "Threshold has been set via signal to noise.<br>";
    head += "</td></tr></table><br><br>\r\n";
    head += "<table frame=void width=100% rules=none>\r\n";
    head += "<tr><td>Quantitation Graph</td>\r\n";
    head += "<td>C(T) Control Graph " + htmlEscape(equation) + "</td></tr>\r\n";
    head += "<tr align=\"center\">\r\n";
    head += "<td><img src=\"" + b + "_graph.bmp\"></td>\r\n";
    head += "<td><img src=\"" + b + "_ctrlgraph.bmp\"></td></tr></table><br><br>\r\n";
    head += "<table width=100% frame=all rules=none>";
    head += "<tr><td>Note</td>";
    head += "</tr></table><br><br>\r\n";
    return head;
}

QSize CFrmQuant::PlateGrid() {
    if (m_core.hasRun()) return QSize(m_core.getColumns(), m_core.getRows());
    if (m_plate) return QSize(m_plate->Getcolumns(), m_plate->Getrows());
    return QSize();
}

// The main frame's flag (always 0) asks for nothing more.
bool CFrmQuant::PrintHtmlReport(int /*flag*/) {
    DlgHTMLExport dialog(this);
    const int d = m_appliedOpts.dye;
    dialog.SetDyeFilter(d >= 0 && size_t(d) < m_dyeNames.size() ? m_dyeNames[size_t(d)] : std::string());
    UpdateResultTables();
    dialog.SetTables(m_wellGrid, m_setGrid);
    if (dialog.DoModal() != kvui::DialogAccepted) return true;

    const std::string page = dialog.OutputPath();
    const std::string dir = FTgetDir(page), base = FTgetBaseName(page);
    const std::string graphFile = dir + base + "_graph.bmp";
    const std::string ctrlGraphFile = dir + base + "_ctrlgraph.bmp";
    const std::string plateFile = dir + base + "_plate.bmp";

    if (!m_ampGraph || !SaveBitmap(graphFile, m_ampGraph->control(), kCaptureGraph, kGraphHeight, kGraphWidth)) {
        saveFailed(graphFile);
        return false;
    }
    if (!m_stdGraph || !SaveBitmap(ctrlGraphFile, m_stdGraph->control(), kCaptureGraph, kGraphHeight, kGraphWidth)) {
        saveFailed(ctrlGraphFile);
        return false;
    }
    const QSize grid = PlateGrid();
    const QRect fitted = FitGridRect(QRect(0, 0, kPlateWidth, kPlateHeight), grid.height(), grid.width(), true, false);
    if (!m_plate || !SaveBitmap(plateFile, m_plate->control(), kCapturePlate, fitted.height(), fitted.width())) {
        saveFailed(plateFile);
        return false;
    }

    // A page that cannot be read again or saved stays as the dialog wrote
    // it, silently; one that lost its own head is named.
    std::string text;
    if (!kvplat::readFileBounded(page, text)) return false;
    if (text.compare(0, kReportHeadSize, kReportHead) != 0) {
        saveFailed(page);
        return false;
    }
    if (!InsertReportHead(page, ReportHead(base))) return false;

    if (dialog.PrintFlag()) {
        DialogPrintForm form(this);
        form.SetDocument(page);
        form.DoModal();
        RemovePrintedReport(page);
    }
    return true;
}

bool CFrmQuant::CopyDataGraph() {
    if (!m_ampGraph) return false;
    return CopyWindowBitmap(m_ampGraph->control(), kCaptureGraph, kCopyGraphHeight, kCopyGraphWidth, nullptr);
}

void CFrmQuant::CopyStandardGraph() {
    if (!m_stdGraph) return;
    const std::string caption =
        m_graphsPane && m_graphsPane->m_equation ? m_graphsPane->m_equation->text().toStdString() : std::string();
    CopyWindowBitmap(m_stdGraph->control(), kCaptureGraph, kCopyGraphHeight, kCopyGraphWidth, caption.c_str());
}

bool CFrmQuant::CopyPlate() {
    if (!m_plate) return false;
    const QSize grid = PlateGrid();
    const QRect r =
        FitGridRect(QRect(0, 0, kCopyPlateWidth, kCopyPlateHeight), grid.height(), grid.width(), true, false);
    return CopyWindowBitmap(m_plate->control(), kCapturePlate, r.height(), r.width(), nullptr);
}

void CFrmQuant::CopyCalculations() {
    UpdateResultTables();
    if (m_outputPane) m_outputPane->OnCopyToClipboard();
}
