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
#include "gui/results/ResultReports.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"

#include <QComboBox>

namespace {

// The display-type line of a graph mode; "" for a mode without one.
std::string displayType(int graphMode, bool relative) {
    switch (graphMode) {
    case 1: return std::string(relative ? "Relative i" : "I") + "ntensity data.<br>\r\n";
    case 2: return std::string(relative ? "Relative d" : "D") + "erivative (-dI/dT).<br>\r\n";
    case 3: return std::string(relative ? "Relative i" : "I") + "ntensity and derivative (-dI/dT).<br>\r\n";
    default: return std::string();
    }
}

}  // namespace

std::string CFrmMC::ReportHead(const std::string& base) {
    const std::string b = htmlEscape(base);
    const std::string dye =
        m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? m_dyeCombo->currentText().toStdString() : std::string();
    const Prefs* prefs = m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? SelectedPrefs() : nullptr;
    std::string head = ReportHeadStyle() + ReportPlateAndUser(b);
    head += "Active dye: (" + htmlEscape(dye) + ")<br>\r\n";
    head += "Display Type:" + (prefs ? displayType(prefs->graphMode, prefs->relativeIntensities) : std::string());
    head += "</td></tr><tr><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n";
    head += "<tr><td><img src=\"" + b + "_graph.bmp\"></td>\r\n";
    head += "<td>Melting Curve Graph</td>";
    head += "</tr></table><br><br>\r\n";
    head += ReportNoteBox();
    return head;
}

bool CFrmMC::PrintHtmlReport() {
    DlgHTMLExport dialog(this);
    UpdateResultTables();
    const std::string dye =
        m_dyeCombo && m_dyeCombo->currentIndex() >= 0 ? m_dyeCombo->currentText().toStdString() : std::string();
    dialog.SetDyeFilter(dye);
    dialog.SetTables(m_wellGrid, m_setGrid);
    if (dialog.DoModal() != kvui::DialogAccepted) return true;

    int rows = 0, columns = 0;
    ReportPlateGrid(m_core, m_plate, rows, columns);
    const std::string page = dialog.OutputPath();
    const std::string dir = FTgetDir(page), base = FTgetBaseName(page);
    const std::string graphFile = dir + base + "_graph.bmp";
    const std::string plateFile = dir + base + "_plate.bmp";

    if (!SaveReportGraph(graphFile, m_meltGraph, kReportGraphWidth, kReportGraphHeight)) return false;
    if (!SaveReportPlate(plateFile, m_plate, rows, columns)) return false;
    if (!InsertReportHead(page, ReportHead(base))) {
        ReportSaveFailed(page);
        return false;
    }
    PrintReportIfAsked(dialog, this, page);
    return true;
}
