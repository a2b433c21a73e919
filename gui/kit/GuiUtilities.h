// Small functions for the whole of LM: message boxes with one caption,
// the clipboard, number formats, fitting a grid of square cells, routing run
// and instrument events to the run-control panel and the master view, well
// names, and the spreadsheet dump of a run's colour-matrix formulas.
//
// Message boxes, the clipboard and run events may be asked for from any
// thread: a call from another thread is carried out on the GUI thread, and
// the caller waits for it there.
//
// Texts that come from outside (cell contents, device names, file texts)
// reach a message box as one "%s" argument, never as the format.
#pragma once

#include <QRect>

#include <functional>
#include <string>

class CoreInterface;
class QWidget;

// The caption of LM's message boxes.
constexpr const char* kMessageBoxCaption = "Lumetra Monitor";

// A printf-formatted text (the C locale, any length) in a box with an OK
// button, shown over the message-box owner (the active window when none).
int MessageBoxf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the caller's box type (kvui::MB_YESNOCANCEL | icon ...):
// the button pressed (kvui::IDYES 6, IDNO 7, IDCANCEL 2 ...).
int MessageBoxType(unsigned type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The window boxes are shown over (none: the active window); the previous one.
QWidget* SetMessageBoxOwner(QWidget* window);
QWidget* GetMessageBoxOwner();

// Runs `work` on the GUI thread: at once on it (or when there is no
// application), else queued there while the caller waits (as a message sent
// to a window of another thread: the GUI thread must not be waiting for the
// caller meanwhile).
void RunOnGuiThread(const std::function<void()>& work);

// Puts a copy of `text` on the clipboard as plain text: false (and nothing
// done) without a window.
bool CopyTextToClipboard(const std::string& text, QWidget* window);

// The value with `digits` significant digits ("%.<digits>g", C locale);
// "Not a Number" for NaN, "+Infinity" / "-Infinity" for infinities.
std::string FormatDouble(double value, int digits);

// The largest rectangle of square cells for rows x columns (and a header row
// and column when asked) inside `rect`, centred across or down when asked.
// `rect` itself when rows or columns are not positive.
QRect FitGridRect(const QRect& rect, int rows, int columns, bool headers, bool centred);

// The well name "A1" of a well index on a plate of `columns` columns (row
// letter from "A", column from 1); "" for a negative index or no columns.
std::string WellNameFromIndex(int index, int columns);

// The spreadsheet's name of column `number` (from 1): "A" to "Z", then "AA"
// to "ZZ", then "AAA" ...; "" below 1.
std::string SpreadsheetColumnName(int number);

// Run and instrument events. The run-control panel and the master view of a
// slot register a receiver each (an empty one unregisters); NotifyRunEvent
// hands the code to them in the order of the code:
//   0x2001, 0x2102, 0x2103            master view, then panel
//   0x2002 to 0x2006                  panel, then panel with 0x3005
//   0x3000                            panel, master view, panel with 0x3005
//   0x3002 to 0x3005, 0x4000, 0x400f,
//   0x5000, 0x5001, 0x6000, 0x600f    panel
//   0xf000                            master view, then panel
// A receiver that is not registered is left out; a code not in the table is
// logged as a diagnostic and goes nowhere.
using RunEventReceiver = std::function<void(int code)>;
void SetRunEventPanel(int slot, RunEventReceiver receiver);
void SetRunEventMasterView(int slot, RunEventReceiver receiver);
void NotifyRunEvent(int code, int slot);

// The plate reads of the run as a comma-separated file for a spreadsheet,
// with the formulas that work out the colour contribution and separation
// matrices from them (CR LF lines). 0; -10 when the run has no status
// history; -20 when the file cannot be written.
int ExportColorMatrixFormulas(CoreInterface& run, const std::string& path);
