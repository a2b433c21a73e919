// Models of what the terminal window shows, without a toolkit: a memo (lines
// with the semantics of a multi-line text box), menu items, labels, timers
// and the status bar's panels. The window of the program draws from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wiretalk {

// A multi-line text box. Lines never hold CR or LF; the text joins them with
// CR LF, and ends in CR LF unless its last line is still being typed.
class Memo {
public:
    std::vector<std::string> Lines;
    bool ReadOnly = true;
    bool WordWrap = true;
    bool Visible = true;
    // The last line is still being typed: no line break follows it. Lines
    // added with Add are always ended, so the text then ends in CR LF.
    bool OpenLine = false;
    // Selection as character positions in Text().
    size_t SelStart = 0;
    size_t SelLength = 0;

    void Clear() { Lines.clear(), OpenLine = false, SelStart = 0, SelLength = 0; }
    int Count() const { return static_cast<int>(Lines.size()); }
    // Appends a text as new lines (its CR LF, CR or LF start new lines).
    void Add(const std::string& text);
    std::string Text() const;
    void SetText(const std::string& text);
    std::string SelText() const;
    void SelectAll();
    void CaretToEnd();
    // What a key typed into the box does at its end: a character is added to
    // the last line, Backspace removes the last character (joining lines when
    // it eats a line break), CR or LF ends the line.
    void TypeKey(char key);
};

struct MenuItem {
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 128, 0};

struct Label {
    std::string Caption;
    bool Visible = false;
    Colour FontColour{};
};

// A window timer. `StartedMs` is the monotonic time (kvui clock) at which
// its current interval began: when it was started, or when it last fired.
struct Timer {
    bool Enabled = false;
    int Interval = 0;
    int64_t StartedMs = 0;

    void Start(int interval, int64_t now) { Interval = interval, Enabled = true, StartedMs = now; }
    // The time of the next tick (an interval below 1 counts as 1).
    int64_t DueMs() const { return StartedMs + (Interval > 0 ? Interval : 1); }
};

// The script plot: twenty line series and the value axis.
struct PlotSeries {
    bool Active = false;
    std::string Title;
    int32_t Colour = 0;  // a colour value 0x00BBGGRR; -1: none of its own
    std::vector<double> X, Y;

    // Adds a point after the last one whose x is not greater than its own,
    // so the points stay in ascending x.
    void AddPoint(double x, double y);
    void Clear() { X.clear(), Y.clear(); }
    int Count() const { return static_cast<int>(X.size()); }
};

struct PlotModel {
    bool Visible = false;
    // The left axis: automatic at both ends, or at one; its current limits
    // (for an automatic end, the range the chart last worked out).
    bool AxisAutomatic = true;
    bool AxisAutomaticMaximum = true;
    bool AxisAutomaticMinimum = true;
    double AxisMinimum = 0;
    double AxisMaximum = 0;
    std::array<PlotSeries, 20> Series;

    PlotModel();
    // The limits, each refused (false) when it would put the minimum above
    // the maximum.
    bool SetAxisMinimum(double v);
    bool SetAxisMaximum(double v);
};

}  // namespace wiretalk
