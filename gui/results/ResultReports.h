// What the HTML reports of the quantitation, melting-curve and analysis
// windows share: the head's style and note box, the plate and user lines,
// the pictures saved beside the page (a failure named as "Error saving %s;
// HTML report may be incomplete"), the plate's grid and the printing of a
// page the export dialog asked to print. Each window writes the rest of its
// head itself.
#pragma once

#include <string>

class CCurvexgraphctrl1;
class CoreInterface;
class CWellmap;
class DlgHTMLExport;
class QWidget;

// The picture sizes of the reports.
constexpr int kReportGraphWidth = 320, kReportGraphHeight = 160;
constexpr int kReportPlateWidth = 240, kReportPlateHeight = 160;

// "Error saving <file>;  HTML report may be incomplete".
void ReportSaveFailed(const std::string& file);

// The head's style (11-pixel Arial, 3% margins) and the opening of its first
// table.
std::string ReportHeadStyle();
// The first row's plate picture ("<base>_plate.bmp", `base` escaped) and the
// user and data-file lines of the cell beside it, left open.
std::string ReportPlateAndUser(const std::string& escapedBase);
// The "Note" box that ends every head.
std::string ReportNoteBox();

// The plate's rows and columns: the run's, else the plate control's; 0 x 0
// without either.
void ReportPlateGrid(CoreInterface& core, CWellmap* plate, int& rows, int& columns);

// The graph's picture of width x height in `file`; false, the failure
// named, when there is no graph or it cannot be saved.
bool SaveReportGraph(const std::string& file, CCurvexgraphctrl1* graph, int width, int height);
// The plate's picture fitted into 240 x 160 with square cells; false, the
// failure named, when there is no plate or it cannot be saved.
bool SaveReportPlate(const std::string& file, CWellmap* plate, int rows, int columns);

// The written page printed through the print form, then removed with its
// pictures, when the export dialog asked to print it.
void PrintReportIfAsked(DlgHTMLExport& dialog, QWidget* parent, const std::string& page);
