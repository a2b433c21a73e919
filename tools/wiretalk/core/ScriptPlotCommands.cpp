// The script buttons and the plot: //BUTTON, //PLOT and its series forms,
// and the plot's click read-out.
#include "tools/wiretalk/core/ScriptHandlers.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "ui/Seams.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace wiretalk {

namespace {

using text::trimmed;
using text::upper;

// The part of s from index at on. It is empty when at is at or past the end, so a short line never
// makes substr throw.
std::string scriptPlotCommandsTail(const std::string& s, size_t at) { return at < s.size() ? s.substr(at) : std::string(); }

// A floating-point number (blanks around it, a sign, a point, an exponent).
bool scriptPlotCommandsReadNumber(const std::string& s, double& v) { return text::readWholeNumber(s, v) && std::isfinite(v); }

// Prints v with the given count of decimals. It gives an empty string when to_chars fails, for
// example when the 400-byte buffer is too small.
std::string fixed(double v, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

// Maps "Button1" to "Button8" to 0..7 and any other name to -1. Case and surrounding blanks do not
// matter, and variables are replaced first. For example, " button3 " gives 2.
int TTerminalForm::FindUserButton(const std::string& name) {
    const std::string n = SubstituteVariables(trimmed(upper(name)));
    for (int i = 0; i < 8; ++i)
        if (n == "BUTTON" + std::to_string(i + 1)) return i;
    return -1;
}

// Maps "Series1" to "Series20" to 0..19, and -1 otherwise. It replaces no variables, because
// PlotSeriesCommand has already done that on the whole text.
int TTerminalForm::FindPlotSeries(const std::string& name) {
    const std::string n = trimmed(upper(name));
    for (int i = 0; i < 20; ++i)
        if (n == "SERIES" + std::to_string(i + 1)) return i;
    return -1;
}

// Reads "name, keyword[, rest]". The keyword ON, OFF, CLEAR or TITLE changes the series. A number
// adds a point: "SERIES2, 4.5" uses the series' point count as X, and "SERIES2, 2, 7" adds (2, 7).
ScriptFlow TTerminalForm::PlotSeriesCommand(const std::string& source) {
    const std::string t = SubstituteVariables(source);
    const size_t comma = t.find(',');
    if (comma == std::string::npos)
        return ScriptError("Error: Plot Function Missing Parameter(s)", "wiretalk: Error->Plot Function Missing Parameter(s)");
    const std::string name = trimmed(t.substr(0, comma));
    const std::string rest = t.substr(comma + 1);
    const size_t next = rest.find(',');
    const std::string keyword = trimmed(next == std::string::npos ? rest : rest.substr(0, next));
    auto invalid = [&] {
        return ScriptError("Error: Plot Function Invalid Series Name (" + name + ")",
                           "wiretalk: Error->Plot Function Invalid Series Name (" + name + ")");
    };
    auto valueError = [&](const char* axis, const std::string& value) {
        const std::string message = std::string("Error->") + axis + " Value for Plot is not a number (" + value + ")";
        return ScriptError(message, "wiretalk: " + message);
    };
    // For TITLE, the title is the trimmed text after the second comma. With no second comma the
    // title is empty.
    if (keyword == "ON" || keyword == "OFF" || keyword == "CLEAR" || keyword == "TITLE") {
        const int i = FindPlotSeries(name);
        if (i < 0) return invalid();
        PlotSeries& s = Plot.Series[static_cast<size_t>(i)];
        if (keyword == "ON")
            s.Active = true;
        else if (keyword == "OFF")
            s.Active = false;
        else if (keyword == "CLEAR")
            s.Clear();
        else
            s.Title = next == std::string::npos ? std::string() : trimmed(rest.substr(next + 1));
        return ScriptFlow::Next;
    }
    // The text NOPE marks a missing third field. A line whose third field is itself "NOPE" is
    // therefore read like "name, value".
    const std::string yText = next == std::string::npos ? std::string("NOPE") : trimmed(rest.substr(next + 1));
    const bool hasY = yText != "NOPE";
    double x = 0, y = 0;
    // With one value, a bad number is reported as Y, because that value becomes the point's Y.
    if (!scriptPlotCommandsReadNumber(keyword, x)) return valueError(hasY ? "X" : "Y", keyword);
    if (hasY && !scriptPlotCommandsReadNumber(yText, y)) return valueError("Y", yText);
    // The series name is checked only after the numbers, so a bad number is reported before a bad
    // name.
    const int i = FindPlotSeries(name);
    if (i < 0) return invalid();
    PlotSeries& s = Plot.Series[static_cast<size_t>(i)];
    s.Active = true;
    if (hasY)
        s.AddPoint(x, y);
    else
        s.AddPoint(static_cast<double>(s.Count()), x);
    // Any added point turns the series on and shows the plot.
    Plot.Visible = true;
    return ScriptFlow::Next;
}

void TTerminalForm::PlotClickSeries(int series, int index) {
    // The hide timer stops first, even when the click is then ignored as out of range.
    ClearDetailTimer.Enabled = false;
    if (series < 0 || series >= 20) return;
    const PlotSeries& s = Plot.Series[static_cast<size_t>(series)];
    if (index < 0 || index >= s.Count()) return;
    // X is truncated toward zero and printed as an integer when it fits in int32, otherwise with
    // fixed notation. For example, -2.7 prints as "-2".
    const double x = std::trunc(s.X[static_cast<size_t>(index)]);
    const float y = static_cast<float>(s.Y[static_cast<size_t>(index)]);
    // Max and Min cover every Y of the series, not only the clicked point.
    const auto [lo, hi] = std::minmax_element(s.Y.begin(), s.Y.end());
    const std::string xs = std::fabs(x) < 2147483648.0 ? std::to_string(static_cast<int32_t>(x)) : fixed(x, 0);
    // For example, title "Temp", point (3, 21.5) and Y values from 10 to 30 in 4 points give "Temp
    // [3] = 21.5 Max = 30.00  Min = 10.00  N=4".
    SeriesDetail.Caption = s.Title + " [" + xs + "] = " + fixed(y, 1) + " Max = " + fixed(*hi, 2) +
                           "  Min = " + fixed(*lo, 2) + "  N=" + std::to_string(s.Count());
    SeriesDetail.Visible = true;
    // ServeTimers calls ClearDetailTimerTimer once 5000 ms have passed, and that hides the
    // read-out.
    ClearDetailTimer.Start(5000, kvui::monotonicMs());
}

void TTerminalForm::ClearDetailTimerTimer() {
    ClearDetailTimer.Enabled = false;
    SeriesDetail.Visible = false;
}

namespace handlers {

ScriptFlow button(TTerminalForm& f, ScriptRun& r) {
    const std::string params = scriptPlotCommandsTail(r.Upper, 9);
    const size_t comma = params.find(',');
    // The name is the text between index 9 and the first comma after it. It is empty when there is
    // no such comma, and FindUserButton then rejects it.
    const std::string name = comma == std::string::npos ? std::string() : params.substr(0, comma);
    const size_t first = r.Upper.find(',');
    const std::string after = first == std::string::npos ? r.Upper : r.Upper.substr(first + 1);
    // The action is the field between the first and second commas of the whole line, compared
    // exactly. "ENABLE" with blanks around it therefore matches nothing.
    const std::string action = after.substr(0, after.find(','));
    // An unknown action makes the line do nothing, with no error.
    if (action != "ENABLE" && action != "DISABLE" && action != "CAPTION") return ScriptFlow::Next;
    const int i = f.FindUserButton(name);
    if (i < 0) {
        const std::string message = "Error->Invalid Button Specified (" + name + "). Step Ignored.";
        return f.ScriptError(message, "wiretalk: " + message);
    }
    Label& b = f.Button[static_cast<size_t>(i)];
    if (action == "ENABLE") {
        b.Visible = true;
    } else if (action == "DISABLE") {
        b.Visible = false;
    } else {
        // "CAPTION" with nothing behind it gives an empty caption.
        const size_t at = r.Upper.find("CAPTION,");
        // The position of "CAPTION," is found in the upper-cased copy, but the caption is cut from
        // Text, so it keeps its written case. This relies on Upper having Text's length.
        b.Caption = at == std::string::npos ? std::string() : f.SubstituteVariables(r.Text.substr(at + 8));
    }
    return ScriptFlow::Next;
}

ScriptFlow plot(TTerminalForm& f, ScriptRun& r) {
    const std::string& u = r.Upper;
    PlotModel& p = f.Plot;
    // These three forms match only when the whole upper-cased line is exactly this text.
    if (u == "//PLOT OFF") {
        p.Visible = false;
    } else if (u == "//PLOT ON") {
        p.Visible = true;
    } else if (u == "//PLOT AUTOSCALE") {
        p.AxisAutomaticMinimum = p.AxisAutomaticMaximum = p.AxisAutomatic = true;
    } else if (u.starts_with("//PLOT MAX") || u.starts_with("//PLOT MIN")) {
        const size_t comma = u.find(',');
        // Without a comma the whole line is parsed, so it fails as not a number.
        const std::string valueText = trimmed(comma == std::string::npos ? u : u.substr(comma + 1));
        double v = 0;
        if (!scriptPlotCommandsReadNumber(valueText, v)) {
            const std::string message = "Error->New Limit Type for Plot is not a number (" + valueText + ")";
            return f.ScriptError(message, "wiretalk: " + message);
        }
        if (u.starts_with("//PLOT MAX")) {
            // If the new maximum is below the current minimum, the minimum moves first to keep it
            // below. With minimum 10, "MAX,5" gives minimum 4 and maximum 5.
            if (v < p.AxisMinimum) p.SetAxisMinimum(v - 1);
            p.AxisAutomatic = false;
            p.AxisAutomaticMaximum = false;
            p.SetAxisMaximum(v);
        } else {
            p.AxisAutomatic = false;
            p.AxisAutomaticMinimum = false;
            // This mirrors the MAX case: with maximum 10, "MIN,20" gives maximum 21 and minimum
            // 20.
            if (v > p.AxisMaximum) p.SetAxisMaximum(v + 1);
            p.SetAxisMinimum(v);
        }
    } else {
        // Dropping 7 characters removes "//PLOT ", so "//PLOT SERIES1,ON" passes "SERIES1,ON".
        return f.PlotSeriesCommand(scriptPlotCommandsTail(u, 7));
    }
    return ScriptFlow::Next;
}

}  // namespace handlers

}  // namespace wiretalk
