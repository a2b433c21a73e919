/*
 * Memo keeps a multi-line text box as Lines plus OpenLine, and Text builds the CR LF text from
 * them; every selection position counts in that text. Add and SetText fill Lines from raw text,
 * and TypeKey edits only its end. PlotSeries keeps its points in ascending x, and PlotModel keeps
 * its axis minimum at or below its maximum.
 */
#include "tools/wiretalk/core/TerminalModel.h"

namespace wiretalk {

void Memo::Add(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each CR, LF or CR LF ends the current piece, so a break at the very end leaves an empty
        // last line: "x\n" gives "x" and "".
        if (c == '\r' || c == '\n') {
            Lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    Lines.push_back(line);
    OpenLine = false;
}

std::string Memo::Text() const {
    std::string out;
    for (size_t i = 0; i < Lines.size(); ++i) {
        out += Lines[i];
        // With OpenLine set, the last line gets no CR LF. ["a","b"] gives "a\r\nb" when open and
        // "a\r\nb\r\n" when ended.
        if (i + 1 < Lines.size() || !OpenLine) out += "\r\n";
    }
    return out;
}

void Memo::SetText(const std::string& text) {
    Lines.clear();
    OpenLine = false;
    if (text.empty()) return;
    Add(text);
    // A trailing line break ends the last line rather than starting an empty one.
    if (text.back() == '\n' || text.back() == '\r')
        Lines.pop_back();
    else
        OpenLine = true;
}

std::string Memo::SelText() const {
    const std::string t = Text();
    if (SelStart >= t.size()) return std::string();
    return t.substr(SelStart, SelLength);
}

void Memo::SelectAll() {
    SelStart = 0;
    SelLength = Text().size();
}

void Memo::CaretToEnd() {
    SelStart = Text().size();
    SelLength = 0;
}

void Memo::TypeKey(char key) {
    if (key == '\r' || key == '\n') {
        if (OpenLine)
            OpenLine = false;
        else
            Lines.emplace_back();
    } else if (key == 8) {
        // Removes the typed character. A line emptied this way goes with its line, which leaves
        // the previous line ended.
        if (OpenLine) {
            Lines.back().pop_back();
            if (Lines.back().empty()) Lines.pop_back(), OpenLine = false;
        } else if (!Lines.empty()) {
            OpenLine = true;  // the line break goes
            if (Lines.back().empty()) Lines.pop_back(), OpenLine = false;
        }
    } else if (key != 0) {
        if (!OpenLine) Lines.emplace_back();
        Lines.back() += key;
        OpenLine = true;
    }
    // Every key, code 0 included, leaves the caret at the end with nothing selected.
    CaretToEnd();
}

void PlotSeries::AddPoint(double x, double y) {
    size_t at = X.size();
    while (at > 0 && X[at - 1] > x) --at;
    X.insert(X.begin() + static_cast<std::ptrdiff_t>(at), x);
    Y.insert(Y.begin() + static_cast<std::ptrdiff_t>(at), y);
}

PlotModel::PlotModel() {
    // The series' colours (0x00BBGGRR): red, dark green, lime, blue, none,
    // gray, fuchsia, orange, plum, maroon, lime, olive, purple, silver, aqua,
    // black and red for the last four.
    const int32_t colours[20] = {0x0000FF, 0x004000, 0x00FF00, 0xFF0000, -1,       0x808080, 0xFF00FF,
                                 0x4080FF, 0x400080, 0x000080, 0x00FF00, 0x008080, 0x800080, 0xC0C0C0,
                                 0xFFFF00, 0x000000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
    for (size_t i = 0; i < Series.size(); ++i) Series[i].Colour = colours[i];
}

bool PlotModel::SetAxisMinimum(double v) {
    // Equal limits are allowed. With the maximum at 10, a minimum of 10 is taken and 11 is
    // refused.
    if (v > AxisMaximum) return false;
    AxisMinimum = v;
    return true;
}

bool PlotModel::SetAxisMaximum(double v) {
    if (v < AxisMinimum) return false;
    AxisMaximum = v;
    return true;
}

}  // namespace wiretalk
