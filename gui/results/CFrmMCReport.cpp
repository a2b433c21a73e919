// The melting-curve window's HTML report.
#include "gui/results/CFrmMC.h"

#include "gui/documents/DocumentPaths.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/HtmlReport.h"
#include "gui/kit/Wellmap.h"
#include "gui/kit/WindowPictures.h"
#include "gui/shell/SlotTable.h"
#include "ui/Seams.h"

#include <QComboBox>

namespace {

// Picture sizes of the report.
constexpr int kGraphWidth = 320, kGraphHeight = 160;
constexpr int kPlateWidth = 240, kPlateHeight = 160;

// The display-type line of a graph mode; "" for a mode without one.
std::string displayType(int graphMode, bool relative) {
    switch (graphMode) {
    case 1: return std::string(relative ? "Relative i" : "I") + "ntensity data.<br>\r\n";
    case 2: return std::string(relative ? "Relative d" : "D") + "erivative (-dI/dT).<br>\r\n";
    case 3: return std::string(relative ? "Relative i" : "I") + "ntensity and derivative (-dI/dT).<br>\r\n";
    default: return std::string();
    }
}

void saveFailed(const std::string& file) { MessageBoxf("Error saving %s;  HTML report may be incomplete", file.c_str()); }

}  // namespace

// Builds the head that PrintHtmlReport inserts into the exported page. The head refers to the
// pictures as "<base>_plate.bmp" and "<base>_graph.bmp" with no directory, so they must sit beside
// the page. With no dye selected in the combo, the dye name and the display-type line are both
// empty.
std::string CFrmMC::ReportHead(const std::string& base) {
    const std::string b = htmlEscape(base);
    const DocRecord* data = FTgetDocSlot(DocData);
    const std::string dye =
        m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? m_dyeCombo->currentText().toStdString() : std::string();
    const Prefs* prefs = m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? SelectedPrefs() : nullptr;
    std::string head;
    head += "<style type=\"text/css\">";
    head += "body {font:11px arial; margin-left: 3%; margin-right: 3%; }";
    head += "td {font:11px arial;}";
    head += "</style>\n";
    head += "<table frame=void width=100% rules=none>";
    head += "<tr><td><img src=\"" + b + "_plate.bmp\"></td>\r\n";
    head += "<td>User:" + htmlEscape(theSlotTable().userName) + "<br>\r\n";
    // A missing data document gives an empty path, which is still escaped.
    head += "Data File:" + htmlEscape(SpaceBackslashes(data ? data->path : std::string())) + "<br>\r\n";
    head += "Active dye: (" + htmlEscape(dye) + ")<br>\r\n";
    // Example: graphMode 2 with relative intensities gives "Relative derivative (-dI/dT)."; any
    // mode other than 1 to 3 leaves the line empty.
    head += "Display Type:" + (prefs ? displayType(prefs->graphMode, prefs->relativeIntensities) : std::string());
    head += "</td></tr><tr><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n";
    head += "<tr><td><img src=\"" + b + "_graph.bmp\"></td>\r\n";
    head += "<td>Melting Curve Graph</td>";
    head += "</tr></table><br><br>\r\n";
    head += "<table width=100% frame=all rules=none>";
    head += "<tr><td>Note</td>";
    head += "</tr></table><br><br>\r\n";
    return head;
}

// Returns true both when the dialog is cancelled and when the report is done. It returns false
// after showing a message as soon as one of the two pictures or the page head cannot be saved, so
// later files are not written.
bool CFrmMC::PrintHtmlReport() {
    DlgHTMLExport dialog(this);
    // The tables are refreshed before they go to the dialog, so the export sees the current
    // values.
    UpdateResultTables();
    const std::string dye =
        m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? m_dyeCombo->currentText().toStdString() : std::string();
    dialog.SetDyeFilter(dye);
    dialog.SetTables(m_wellGrid, m_setGrid);
    if (dialog.DoModal() != kvui::DialogAccepted) return true;

    // The grid size comes from the run when there is one, otherwise from the plate control; with
    // neither it stays 0 x 0.
    int rows = 0, columns = 0;
    if (m_core.hasRun()) {
        rows = m_core.getRows();
        columns = m_core.getColumns();
    } else if (m_plate) {
        rows = m_plate->Getrows();
        columns = m_plate->Getcolumns();
    }
    const std::string page = dialog.OutputPath();
    const std::string dir = FTgetDir(page), base = FTgetBaseName(page);
    const std::string graphFile = dir + base + "_graph.bmp";
    const std::string plateFile = dir + base + "_plate.bmp";

    if (!m_meltGraph || !SaveBitmap(graphFile, m_meltGraph->control(), kCaptureGraph, kGraphHeight, kGraphWidth)) {
        saveFailed(graphFile);
        return false;
    }
    // FitGridRect fits the plate picture into the 240 x 160 box for the actual rows and columns,
    // so its saved size can be smaller than the box.
    const QRect fitted = FitGridRect(QRect(0, 0, kPlateWidth, kPlateHeight), rows, columns, true, false);
    if (!m_plate || !SaveBitmap(plateFile, m_plate->control(), kCapturePlate, fitted.height(), fitted.width())) {
        saveFailed(plateFile);
        return false;
    }
    // The head is written only after both pictures exist, since the head links to them.
    if (!InsertReportHead(page, ReportHead(base))) {
        saveFailed(page);
        return false;
    }
    if (dialog.PrintFlag()) {
        DialogPrintForm form(this);
        form.SetDocument(page);
        form.DoModal();
        // The printed page is removed once the print form closes.
        RemovePrintedReport(page);
    }
    return true;
}
