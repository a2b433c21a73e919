// The eleven views of the diagnostics window's graph: captions, tooltips,
// the plot look of each view and the conversion of the graph cursor between
// wells (plate views) and points (the "One well" and DAC-profile views).
#pragma once

#include <cstdint>
#include <optional>

namespace fieldcheck {

enum PlotView {
    kOneWell = 0,
    kPlateSignals = 1,
    kPlateSigErrors = 2,
    kWellsAvgNoise = 3,
    kSigAvgNoise = 4,
    kDriftPerSec = 5,
    kAvgDrift = 6,
    kSigAvgDrift = 7,
    kLedCurrent = 8,
    kPhotoDiode = 9,
    kDacProfile = 10,
};
constexpr int kPlotViews = 11;

extern const char* const kPlotViewCaptions[kPlotViews];
extern const char* const kPlotViewTooltips[kPlotViews];

// The format of the LED-current axes: milliamperes shown as amperes.
inline constexpr const char* kAmpereFormat = "*.001k\"A\"";
inline constexpr const char* kScientificAxisFormat = ".0E";

struct PlotRgb {
    int r, g, b;
};

// What a view sets on top of the common look (nullopt: left as the common
// look has it). Points are option 7, the fill option 8; colours: line
// (14), points (16), fill (17).
struct ViewLook {
    std::optional<bool> points;
    std::optional<bool> fill;
    std::optional<PlotRgb> pointColour;
    std::optional<PlotRgb> lineColour;
    std::optional<PlotRgb> fillColour;
    const char* yFormat = nullptr;  // nullptr: the designed format
};
ViewLook viewLook(int view);

// "Made whole": to the nearest whole number, halves to even.
int32_t madeWhole(double v);
// Cursor from wells into points: sel x Q / (P x N / 100).
int32_t cursorToPoints(int32_t sel, int32_t P, int32_t Q, int32_t N);
// Cursor from points into wells: P x sel / Q x N / 100.
int32_t cursorToWells(int32_t sel, int32_t P, int32_t Q, int32_t N);

}  // namespace fieldcheck
