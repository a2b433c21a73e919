// The analysis window's HTML report: the page of the export dialog with the
// window's head, the plate and graph pictures and (Genotyping) one colour
// dot per group colour in the page's "_files" folder beside it.
#include "gui/results/CFrmAnalysis.h"

#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "gui/documents/DocumentPaths.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/HtmlReport.h"
#include "gui/kit/Wellmap.h"
#include "gui/kit/WindowPictures.h"
#include "gui/shell/SlotTable.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QWidget>

#include <filesystem>

namespace {

// The plate picture is fitted into this box.
constexpr int kPlateWidth = 240, kPlateHeight = 160;
// The graph's width in the page when the bar graph is shown alone.
constexpr int kGraphOnlyWidth = 620;

// Tells the user which file failed; the report may be left part-written.
void saveFailed(const std::string& file) { MessageBoxf("Error saving %s;  HTML report may be incomplete", file.c_str()); }

}  // namespace

// Genotyping (type 0) reports the scatter, every other type the bar graph.
CCurvexgraphctrl1* CFrmAnalysis::ReportGraph() const { return m_display.analysisType == 0 ? m_pScatter : m_pBars; }

QSize CFrmAnalysis::ReportGraphSize() const {
    const CCurvexgraphctrl1* graph = ReportGraph();
    const QWidget* w = graph ? graph->widget() : nullptr;
    // An empty size when there is no graph or widget.
    return w ? w->size() : QSize();
}

std::string CFrmAnalysis::ReportHead(const std::string& base, const std::string& filesFolder,
                                     std::string* failedFile) {
    // Every value put into the page is escaped; pictures are referenced relative to the page as
    // "<base>_files/...".
    const std::string b = htmlEscape(base);
    const DocRecord* data = FTgetDocSlot(DocData);
    const bool geno = m_display.analysisType == 0;
    const QSize graph = ReportGraphSize();
    // The bar graph shown alone gets a fixed width; its height still comes from the widget.
    const int graphWidth = !geno && m_display.graphOnly ? kGraphOnlyWidth : graph.width();
    // Without a run the plate name is empty.
    const std::string plateName = m_core.hasRun() ? m_core.getPlateName() : std::string();

    std::string head;
    head += "<style type=\"text/css\">";
    head += "body {font:11px arial; margin-left: 3%; margin-right: 3%; }";
    head += "td {font:11px arial;}";
    head += "</style>\n";
    head += "<table frame=void width=100% rules=none>";
    head += "<tr><td>User:" + htmlEscape(theSlotTable().userName) + "<br></td></tr><tr><td></td></tr>\r\n";
    head += "<tr><td>Data File:" + htmlEscape(SpaceBackslashes(data ? data->path : std::string())) +
            "<br></td></tr>\r\n";
    head += "<tr><td align=\"center\"><img src=\"" + b + "_files/plate.bmp\"></td></tr>\r\n";
    head += "<tr><td align=\"center\">Dye: " + htmlEscape(GetDyeName(m_update.dyeX)) + " (X Axis) " +
            htmlEscape(GetDyeName(m_update.dyeY)) + " (Y Axis)<br></td></tr>\r\n";
    head += "<tr><td align=\"center\">Plate: " + htmlEscape(plateName) + "<br></td></tr>\r\n";
    head += "<tr><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n";
    head += "<tr><td align=\"center\"><img src=\"" + b + "_files/graph.bmp\"width=" + std::to_string(graphWidth) +
            " height=" + std::to_string(graph.height()) + "></td></tr>\r\n";
    if (geno) {
        head += "<tr><td align=\"center\">C(T) Analysis Graph<br></td></tr>\r\n";
        head += "</table><br><br>\r\n";
        head += "<table width=70% frame=all rules=all>\r\n";
        head += "<tr align=\"center\"><td width=\"1px\">Color</td><td>Group Name</td><td>Group Size</td></tr>\r\n";
        const int list = GroupList();
        if (list >= 0) {
            const GroupPalette& palette = m_pGroupSet->getPalette(list);
            for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j) {
                const AnalysisGroup& g = m_pGroupSet->getGroup(list, j);
                const uint32_t colour = palette.getEntry(g.getColorIndex());
                // With a folder each group's colour dot is saved as its row is built; the first
                // failure sets *failedFile (when given) and returns an empty head. With an empty
                // folder no dot is written.
                if (!filesFolder.empty() && SaveColorDot(filesFolder, colour).empty()) {
                    if (failedFile) *failedFile = filesFolder + DotFileName(colour);
                    return std::string();
                }
                // Group size is the number of scatter points the group's ellipse encloses.
                const int count = m_pScatter ? m_pScatter->GetEllipseNumContained(g.getKey()) : 0;
                // The dot's size in plain pixels ("15px" is no size to the
                // print path, which would show the dot 1 pixel wide).
                head += "  <tr align=\"center\">\n    <td width=\"1px\"><img src=\"" + b + "_files/" +
                        DotFileName(colour) + "\" height=15 width=50/></td>\n    <td>" +
                        htmlEscape(g.getName()) + "</td>\n    <td>" + std::to_string(count) + "</td>\n  </tr>\n";
            }
        }
        head += "</table><br><br>\r\n";
    } else {
        head += "</tr><tr><td align=\"center\">Gene Expression<br>\r\n";
        head += "</td></tr></table><br><br>\r\n";
    }
    head += "<table width=100% frame=all rules=none>";
    head += "<tr><td>Note</td>";
    head += "</tr></table><br><br>\r\n";
    return head;
}

// The main frame's flag (always 0) asks for nothing more.
bool CFrmAnalysis::PrintHtmlReport(int /*flag*/) {
    const bool geno = m_display.analysisType == 0;
    DlgHTMLExport dialog(this);
    dialog.SetDyeFilter(std::string());
    // Tables are refreshed before the dialog takes the grids, so it gets the current rows.
    UpdateCalculationTables();
    if (geno)
        dialog.SetTables(m_pOutWellGrid, m_pOutGroupGrid);
    else
        dialog.SetTables(m_pOutExprWellGrid, m_pOutExprSetGrid);
    // Cancelling is not a failure and returns true; every later failure shows a message and
    // returns false.
    if (dialog.DoModal() != kvui::DialogAccepted) return true;

    // Plate size comes from the run when there is one, else from the plate control, and stays 0 by
    // 0 without either.
    int rows = 0, columns = 0;
    if (m_core.hasRun()) {
        rows = m_core.getRows();
        columns = m_core.getColumns();
    } else if (m_pPlate) {
        rows = m_pPlate->Getrows();
        columns = m_pPlate->Getcolumns();
    }
    const std::string page = dialog.OutputPath();
    const std::string base = FTgetBaseName(page);
    // The folder sits beside the page and matches the image paths ReportHead writes.
    const std::string folder = FTgetDir(page) + base + "_files/";
    const std::string graphFile = folder + "graph.bmp";
    const std::string plateFile = folder + "plate.bmp";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as the graph's

    CCurvexgraphctrl1* graph = ReportGraph();
    const QSize graphSize = ReportGraphSize();
    if (!graph || !SaveBitmap(graphFile, graph->control(), kCaptureGraph, graphSize.height(), graphSize.width())) {
        saveFailed(graphFile);
        return false;
    }
    // The plate picture is fitted to the plate's rows and columns inside the 240 by 160 box.
    const QRect fitted = FitGridRect(QRect(0, 0, kPlateWidth, kPlateHeight), rows, columns, true, false);
    if (!m_pPlate || !SaveBitmap(plateFile, m_pPlate->control(), kCapturePlate, fitted.height(), fitted.width())) {
        saveFailed(plateFile);
        return false;
    }
    // The page must still be the dialog's before the dots are written.
    std::string text;
    // The page must begin with kReportHead, the head the dialog writes.
    if (!kvplat::readFileBounded(page, text) || text.compare(0, kReportHeadSize, kReportHead) != 0) {
        saveFailed(page);
        return false;
    }
    std::string failedDot;
    // Passing the folder makes ReportHead write the dots now; a failed dot stops the report before
    // the page is touched.
    const std::string head = ReportHead(base, folder, &failedDot);
    if (!failedDot.empty()) {
        saveFailed(failedDot);
        return false;
    }
    if (!InsertReportHead(page, head)) {
        saveFailed(page);
        return false;
    }
    if (dialog.PrintFlag()) {
        DialogPrintForm form(this);
        form.SetDocument(page);
        form.DoModal();
        // A printed page is removed again after the print form closes.
        RemovePrintedReport(page);
    }
    return true;
}
