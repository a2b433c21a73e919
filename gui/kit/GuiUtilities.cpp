/*
 * Carries out the declarations of GuiUtilities.h. Message boxes are formatted in the C locale and
 * shown on the GUI thread over an owner kept behind a mutex. Run-event receivers live in a
 * per-slot map behind a second mutex; NotifyRunEvent copies a slot's pair under the lock and calls
 * them outside it. The colour-matrix export builds one CSV text in a Sheet whose line count
 * supplies the row numbers its formulas name. It then turns every LF into CR LF and saves the
 * file.
 */
#include "gui/kit/GuiUtilities.h"

#include "analysis/interface/CoreInterface.h"
#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/CPR.h"
#include "core/StringUtils.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Function-local statics, so the mutex and the owner exist from the first call on any thread.
std::mutex& ownerMutex() {
    static std::mutex m;
    return m;
}

// A QPointer, so a destroyed owner widget reads back as null rather than dangling.
QPointer<QWidget>& owner() {
    static QPointer<QWidget> w;
    return w;
}

// printf into a text of any length, in the C locale.
std::string vformat(const char* format, va_list args) {
    // The length is measured on a copy because vsnprintf consumes a va_list; the second call uses
    // the original. A length of 0 or an encoding error both give an empty text. The buffer has one
    // extra byte for the terminator, which the resize then drops.
    if (!format) return std::string();
    kvcore::CLocaleScope cLocale;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

int showBox(unsigned type, const std::string& text) {
    int answer = 0;
    // Capturing by reference is sound because RunOnGuiThread returns only after the lambda has
    // run.
    RunOnGuiThread([&] { answer = kvui::messageBox(text, kMessageBoxCaption, type, GetMessageBoxOwner()); });
    return answer;
}

struct Receivers {
    RunEventReceiver panel;
    RunEventReceiver masterView;
};

std::mutex& receiversMutex() {
    static std::mutex m;
    return m;
}

std::map<int, Receivers>& receivers() {
    static std::map<int, Receivers> r;
    return r;
}

// The spreadsheet's name of the column of `index` (from 0).
std::string column(int index) { return SpreadsheetColumnName(index + 1); }

// For example, cellRange(0, 5, 3, 9) gives "A5:D9"; columns count from 0 and rows from 1.
std::string cellRange(int col0, int row0, int col1, int row1) {
    return column(col0) + std::to_string(row0) + ":" + column(col1) + std::to_string(row1);
}

// The text with its line count kept, so formulas can name the rows they
// refer to.
struct Sheet {
    std::string text;
    int lines = 0;  // complete lines so far
    // Counting every '\n' keeps nextRow equal to the 1-based spreadsheet row the next line starts
    // on: after two complete lines it is 3.
    void put(const std::string& s) {
        text += s;
        for (char c : s)
            if (c == '\n') ++lines;
    }
    int nextRow() const { return lines + 1; }
};

}  // namespace

int MessageBoxf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    return showBox(kvui::MB_OK, text);
}

int MessageBoxType(unsigned type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    return showBox(type, text);
}

// The previous owner is returned so the caller can put it back afterwards.
QWidget* SetMessageBoxOwner(QWidget* window) {
    std::lock_guard<std::mutex> lock(ownerMutex());
    QWidget* previous = owner().data();
    owner() = window;
    return previous;
}

QWidget* GetMessageBoxOwner() {
    std::lock_guard<std::mutex> lock(ownerMutex());
    return owner().data();
}

void RunOnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    // BlockingQueuedConnection makes the caller wait until `work` has run, which is why `work` can
    // be captured by reference. If the GUI thread is itself waiting on this caller, the call
    // deadlocks.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool CopyTextToClipboard(const std::string& text, QWidget* window) {
    // Only a null window is refused; the window is not passed on to the clipboard call.
    if (!window) return false;
    RunOnGuiThread([&] { kvui::setClipboardText(text); });
    return true;
}

std::string FormatDouble(double value, int digits) {
    if (std::isnan(value)) return "Not a Number";
    if (std::isinf(value)) return stringPrintf("%cInfinity", value < 0 ? '-' : '+');
    // With digits 6 this builds "%.6g", so 1.0/3 comes out as "0.333333".
    const std::string format = stringPrintf("%%.%dg", digits);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return stringPrintf(format.c_str(), value);
#pragma GCC diagnostic pop
}

// The cell side is the smaller of height/rows and width/columns, and only the limiting side is
// cut. For a 300x200 rect with 4 rows and 5 columns, fromHeight is 50 and fromWidth is 60, so the
// width becomes 250. When centred, the left edge moves by 25.
QRect FitGridRect(const QRect& rect, int rows, int columns, bool headers, bool centred) {
    if (headers) {
        ++rows;
        ++columns;
    }
    if (rows <= 0 || columns <= 0) return rect;
    const int fromHeight = rect.height() / rows;
    const int fromWidth = rect.width() / columns;
    QRect out = rect;
    if (fromHeight < fromWidth) {
        const int used = fromHeight * columns;
        int left = rect.left();
        if (centred) left += (rect.width() - used) / 2;
        out.setLeft(left);
        out.setWidth(used);
    } else {
        const int used = fromWidth * rows;
        int top = rect.top();
        if (centred) top += (rect.height() - used) / 2;
        out.setTop(top);
        out.setHeight(used);
    }
    return out;
}

std::string SpreadsheetColumnName(int number) {
    std::string name;
    // Bijective base 26, with no zero digit. For 28: (27 % 26) gives 'B', n becomes 1, then 'A',
    // so the result is "AB". A number below 1 never enters the loop.
    for (int n = number; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

std::string WellNameFromIndex(int index, int columns) {
    if (index < 0 || columns <= 0) return std::string();
    // Index 13 on a 12-column plate gives row 'B' and column 2, so "B2".
    return stringPrintf("%c%d", char('A' + index / columns), index % columns + 1);
}

void SetRunEventPanel(int slot, RunEventReceiver receiver) {
    std::lock_guard<std::mutex> lock(receiversMutex());
    // operator[] creates the slot's entry when it is new; the other receiver of that slot stays
    // empty.
    receivers()[slot].panel = std::move(receiver);
}

void SetRunEventMasterView(int slot, RunEventReceiver receiver) {
    std::lock_guard<std::mutex> lock(receiversMutex());
    receivers()[slot].masterView = std::move(receiver);
}

void NotifyRunEvent(int code, int slot) {
    enum Target { Panel, Master };
    // Each entry pairs a receiver with the code it is handed; some codes also send 0x3005 to the
    // panel afterwards.
    std::vector<std::pair<Target, int>> route;
    switch (code) {
    case 0x2001:
    case 0x2102:
    case 0x2103:
    case 0xf000: route = {{Master, code}, {Panel, code}}; break;
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006: route = {{Panel, code}, {Panel, 0x3005}}; break;
    case 0x3000: route = {{Panel, code}, {Master, code}, {Panel, 0x3005}}; break;
    case 0x3002:
    case 0x3003:
    case 0x3004:
    case 0x3005:
    case 0x4000:
    case 0x400f:
    case 0x5000:
    case 0x5001:
    case 0x6000:
    case 0x600f: route = {{Panel, code}}; break;
    default: LogDiagF("NotifyRunEvent: unknown event code 0x%x for slot %d\n", unsigned(code), slot); return;
    }
    // The receivers are copied under the lock and called after it is released. A receiver may
    // therefore register or unregister without locking receiversMutex twice.
    Receivers r;
    {
        std::lock_guard<std::mutex> lock(receiversMutex());
        auto it = receivers().find(slot);
        if (it != receivers().end()) r = it->second;
    }
    RunOnGuiThread([&] {
        for (const auto& [target, value] : route) {
            const RunEventReceiver& to = target == Panel ? r.panel : r.masterView;
            if (to) to(value);
        }
    });
}

int ExportColorMatrixFormulas(CoreInterface& run, const std::string& path) {
    // Both a missing run and a missing status history give -10.
    if (!run.getRun() || !run.hasStatusHistory()) return -10;
    const int colours = run.getColorCount();
    const int rows = run.getRows();
    const int columns = run.getColumns();
    std::vector<int> steps;
    run.getPlateReadSteps(steps);

    // Reads per plate-read step (the reads carry the step's number from 1).
    std::vector<int> reads(steps.size(), 0);
    // Reads are fetched by index until getRead answers null, and each one is counted against the
    // step it names.
    for (int32_t n = 0; const LumMonConfig::CPR* read = run.getRead(n); ++n)
        for (size_t s = 0; s < steps.size(); ++s)
            if (read->step() == steps[s] + 1) ++reads[s];

    Sheet sheet;
    const int blockWidth = columns + 2;  // row letter, the values, an empty cell
    const int readLines = rows + 2;      // header, the rows, an empty line

    // 1. The raw reads.
    std::vector<int> rawStart(steps.size(), 0);
    // rawStart keeps each step's first raw row, which section 2 uses as the top of that step's
    // DMAX/DMIN database.
    for (size_t s = 0; s < steps.size(); ++s) {
        rawStart[s] = sheet.nextRow();
        for (int r = 1; r <= reads[s]; ++r) {
            std::string line;
            for (int c = 1; c <= colours; ++c) {
                if (c > 1) line += ",,";
                // Each colour block is a header cell, the column numbers, and one empty cell. The
                // ",," separator gives that gap, so block k starts at sheet column k x blockWidth.
                line += stringPrintf("pr:%i clr:%i,", r, c);
                for (int j = 1; j <= columns; ++j) {
                    if (j > 1) line += ',';
                    line += std::to_string(j);
                }
            }
            sheet.put(line + "\n");
            for (int i = 0; i < rows; ++i) {
                line.clear();
                for (int c = 0; c < colours; ++c) {
                    if (c > 0) line += ",";
                    line += stringPrintf("%c,", 'A' + i);
                    // The colour-matrix entry of step s, colour c, well
                    // i x columns + j and read r (the run answers 0.0 for every one).
                    for (int j = 0; j < columns; ++j) line += stringPrintf("%f,", run.getColorMatrixEntry());
                }
                sheet.put(line + "\n");
            }
            sheet.put("\n");
        }
    }

    // 2. The intermediate values: per plate column, for every colour and
    // plate row, the ratio of the colours' spans over the reads. Colour k's
    // database is its block of the step's raw reads (the row letter is its
    // first field, headed "pr:1 clr:k"); the criteria are the two cells of
    // the column for colour k and the plate row above the values.
    int firstValues = 0;
    for (size_t s = 0; s < steps.size(); ++s) {
        if (reads[s] == 0) continue;
        sheet.put("\nIntermediate Data\n");
        const int headerRow = sheet.nextRow();
        std::string line;
        for (int c = 1; c <= colours; ++c)
            for (int i = 0; i < rows; ++i) line += stringPrintf("pr:1 clr:%i,", c);
        sheet.put(line + "\n");
        line.clear();
        for (int c = 1; c <= colours; ++c)
            for (int i = 0; i < rows; ++i) line += stringPrintf("%c,", 'A' + i);
        sheet.put(line + "\n");
        // Only the first step with reads sets firstValues, so section 3 averages that step's
        // intermediate values alone.
        if (!firstValues) firstValues = sheet.nextRow();
        // A step takes readLines rows per read. With 8 plate rows, 2 reads and rawStart 1, rawLast
        // is 1 + 10 x 2 - 1 = 20.
        const int rawFirst = rawStart[s], rawLast = rawStart[s] + readLines * reads[s] - 1;
        for (int j = 0; j < columns; ++j) {
            line.clear();
            for (int c = 0; c < colours; ++c)
                for (int i = 0; i < rows; ++i) {
                    // Each cell is one quoted formula: its own colour's span first, divided by
                    // each other colour's span. Field j + 2 is plate column j because the row
                    // letter is field 1.
                    std::string cell = "\"=(";
                    for (int n = 0; n < colours; ++n) {
                        const int k = (c + n) % colours;  // the cell's own colour first
                        const std::string db = cellRange(k * blockWidth, rawFirst, k * blockWidth + columns, rawLast);
                        const int crit = k * rows + i;
                        const std::string criteria = cellRange(crit, headerRow, crit, headerRow + 1);
                        if (n > 0) cell += ")/(";
                        cell += stringPrintf("DMAX(%s,%d,%s)-DMIN(%s,%d,%s)", db.c_str(), j + 2, criteria.c_str(),
                                             db.c_str(), j + 2, criteria.c_str());
                    }
                    line += cell + ")\",";
                }
            sheet.put(line + "\n");
        }
        sheet.put("End Intermediate\n\n");
    }

    // 3. The contribution of colour c in colour k: the geometric mean of the
    // averaged ratios of colour c in plate row k and of colour k in row c.
    sheet.put("\nColor Cont. Matrix\n");
    const int matrixRow = sheet.nextRow();
    for (int c = 0; c < colours; ++c) {
        std::string line;
        for (int k = 0; k < colours; ++k) {
            // The diagonal is 1. Off-diagonal cells stay empty when no step had reads or the plate
            // has no rows.
            if (c == k || !firstValues || rows <= 0) {
                line += c == k ? "1," : ",";
                continue;
            }
            // Column c x rows + k holds the intermediate values of colour c in plate row k. k %
            // rows wraps when there are more colours than rows.
            const std::string a = column(c * rows + k % rows), b = column(k * rows + c % rows);
            const int last = firstValues + columns - 1;
            line += stringPrintf("\"=SQRT(AVERAGE(%s%d:%s%d)*AVERAGE(%s%d:%s%d))\",", a.c_str(), firstValues, a.c_str(),
                                 last, b.c_str(), firstValues, b.c_str(), last);
        }
        sheet.put(line + "\n");
    }

    // 4. The separation matrix: the inverse of the contribution matrix.
    sheet.put("\nColor Sep. Matrix (currently a guess for > 2 colors)\n");
    for (int r = 1; r <= colours; ++r) {
        std::string line;
        for (int c = 1; c <= colours; ++c) {
            // The contribution matrix starts in column A at matrixRow, and each cell takes entry
            // (r, c) of its inverse.
            const std::string range = cellRange(0, matrixRow, colours - 1, matrixRow + colours - 1);
            line += stringPrintf("\"=INDEX(MINVERSE(%s),%d,%d)\",", range.c_str(), r, c);
        }
        sheet.put(line + "\n");
    }

    std::string bytes;
    // One extra byte per counted line feed covers the CR that goes before each of them.
    bytes.reserve(sheet.text.size() + size_t(sheet.lines));
    for (char ch : sheet.text) {
        if (ch == '\n') bytes += '\r';
        bytes += ch;
    }
    // 0 when the file is saved, -20 when saving fails.
    return kvplat::saveFile(path, bytes) ? 0 : -20;
}
