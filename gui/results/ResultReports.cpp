/*
 * Builds the HTML pieces that the result windows' report heads share, and saves the graph and
 * plate pictures written beside a page. Each save failure shows one message box and returns false,
 * so a caller can go on and write an incomplete report. ReportHeadStyle opens the head's table,
 * and ReportPlateAndUser opens a row and a cell that the caller must close. ReportNoteBox is
 * appended after that. The plate grid is taken from the run first, and a finished page is printed
 * and then removed only when the export dialog's print flag is set.
 */
#include "gui/results/ResultReports.h"

#include "analysis/interface/CoreInterface.h"
#include "gui/app/SlotTable.h"
#include "gui/documents/DocumentPaths.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/HtmlReport.h"
#include "gui/kit/Wellmap.h"
#include "gui/kit/WindowPictures.h"
#include "ui/Seams.h"

void ReportSaveFailed(const std::string& file) {
    MessageBoxf("Error saving %s;  HTML report may be incomplete", file.c_str());
}

std::string ReportHeadStyle() {
    std::string head;
    head += "<style type=\"text/css\">";
    head += "body {font:11px arial; margin-left: 3%; margin-right: 3%; }";
    head += "td {font:11px arial;}";
    head += "</style>\n";
    head += "<table frame=void width=100% rules=none>";
    return head;
}

std::string ReportPlateAndUser(const std::string& escapedBase) {
    const DocRecord* data = FTgetDocSlot(DocData);
    std::string head;
    head += "<tr><td><img src=\"" + escapedBase + "_plate.bmp\"></td>\r\n";
    head += "<td>User:" + htmlEscape(theSlotTable().userName) + "<br>\r\n";
    // Without a document record, the data-file line is written empty instead of failing.
    head += "Data File:" + htmlEscape(SpaceBackslashes(data ? data->path : std::string())) + "<br>\r\n";
    return head;
}

std::string ReportNoteBox() {
    std::string head;
    head += "<table width=100% frame=all rules=none>";
    head += "<tr><td>Note</td>";
    head += "</tr></table><br><br>\r\n";
    return head;
}

void ReportPlateGrid(CoreInterface& core, CWellmap* plate, int& rows, int& columns) {
    rows = columns = 0;
    // A loaded run's grid wins even when the plate control shows another size.
    if (core.hasRun()) {
        rows = core.getRows();
        columns = core.getColumns();
    } else if (plate) {
        rows = plate->Getrows();
        columns = plate->Getcolumns();
    }
}

bool SaveReportGraph(const std::string& file, CCurvexgraphctrl1* graph, int width, int height) {
    // The short-circuit keeps a null graph from being dereferenced, and both kinds of failure give
    // the same message. Height is passed before width, in the order SaveBitmap takes them.
    if (!graph || !SaveBitmap(file, graph->control(), kCaptureGraph, height, width)) {
        ReportSaveFailed(file);
        return false;
    }
    return true;
}

bool SaveReportPlate(const std::string& file, CWellmap* plate, int rows, int columns) {
    // Only the fitted rectangle's size is used, so the picture's proportions follow the grid's
    // rows and columns.
    const QRect fitted = FitGridRect(QRect(0, 0, kReportPlateWidth, kReportPlateHeight), rows, columns, true, false);
    if (!plate || !SaveBitmap(file, plate->control(), kCapturePlate, fitted.height(), fitted.width())) {
        ReportSaveFailed(file);
        return false;
    }
    return true;
}

void PrintReportIfAsked(DlgHTMLExport& dialog, QWidget* parent, const std::string& page) {
    // When printing is not asked for, the written page and its pictures stay on disk.
    if (!dialog.PrintFlag()) return;
    DialogPrintForm form(parent);
    form.SetDocument(page);
    form.DoModal();
    // Removal waits until the modal print form has returned, so the form is done with the page.
    RemovePrintedReport(page);
}
