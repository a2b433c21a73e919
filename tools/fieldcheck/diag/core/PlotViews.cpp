/*
 * Holds the fixed data of the eleven plot views: their captions, their tooltips and the colours
 * and axis formats chosen for each view. It also turns a cursor position between sample and well
 * scales. The lookups are read by view index, and madeWhole makes each conversion result fit an
 * int32_t.
 */
#include "tools/fieldcheck/diag/core/PlotViews.h"

#include <cmath>
#include <limits>

namespace fieldcheck {

// One caption per view, kPlotViews entries in view-index order.
const char* const kPlotViewCaptions[kPlotViews] = {
    "One well",    "Plate Signals", "Plate sig. errors", "wells avg.noise", "Sig. / avg.noise",    "Drift/sec",
    "Avg Drift",   "sig / avg.drift", "LED current",     "Photo diode",     "LED curr DAC profile",
};

// Tooltip texts in the same view order as the captions.
const char* const kPlotViewTooltips[kPlotViews] = {
    "Shows raw signal from choosen well",
    "Averaged signals from wells",
    "Standard deviation of samples (error of the measurement) in each well measurement",
    "St.Dev. of a series of measurements, the series' length  = the lesser of averaging depth or current scan",
    "= (Plate signal) / (Well averaged noise)",
    "Difference per sec in signals from the previous scan",
    "Average of \"Drift/sec\" for scan series, the series' length = lesser of averaging depth or current scan",
    "= (Plate signals) / (Averaged Drift)",
    "Software image of LEDs' current values for the active channel (might not be the actual currents from EPROM) ",
    "Internal Photo Diode readings (if LED(s) on, should be > 0.5 V)",
    "Displays profile  of Digital-to-Analog Converter for LED current",
};

// Starts from a default-constructed ViewLook and changes only the fields each view sets. The two
// plate views change only the point colour, and an unknown view number returns the defaults
// unchanged.
ViewLook viewLook(int view) {
    ViewLook l;
    switch (view) {
    case kOneWell:
        l.points = false;
        l.fill = false;
        l.lineColour = PlotRgb{255, 255, 255};
        break;
    case kPlateSignals:
        l.pointColour = PlotRgb{0, 0, 255};
        break;
    case kPlateSigErrors:
        l.pointColour = PlotRgb{255, 0, 0};
        break;
    case kWellsAvgNoise:
        l.points = true;
        l.fill = false;
        l.pointColour = PlotRgb{255, 128, 0};
        l.lineColour = PlotRgb{0, 255, 0};
        break;
    case kSigAvgNoise:
        l.points = true;
        l.fill = true;
        l.pointColour = PlotRgb{128, 255, 128};
        l.lineColour = PlotRgb{255, 0, 255};
        l.fillColour = PlotRgb{255, 0, 255};
        l.yFormat = kScientificAxisFormat;
        break;
    case kDriftPerSec:
        l.points = true;
        l.fill = false;
        l.pointColour = PlotRgb{0, 255, 0};
        l.lineColour = PlotRgb{0, 255, 0};
        break;
    case kAvgDrift:
        l.points = true;
        l.fill = false;
        l.pointColour = PlotRgb{255, 255, 0};
        l.lineColour = PlotRgb{0, 255, 0};
        break;
    case kSigAvgDrift:
        l.points = true;
        l.fill = false;
        l.pointColour = PlotRgb{255, 0, 255};
        l.lineColour = PlotRgb{0, 255, 0};
        l.yFormat = kScientificAxisFormat;
        break;
    case kLedCurrent:
        l.points = true;
        l.fill = true;
        l.pointColour = PlotRgb{224, 224, 224};
        l.lineColour = PlotRgb{224, 224, 224};
        l.yFormat = kAmpereFormat;
        break;
    case kPhotoDiode:
        l.points = true;
        l.fill = true;
        l.pointColour = PlotRgb{255, 255, 0};
        l.lineColour = PlotRgb{0, 0, 255};
        break;
    case kDacProfile:
        l.points = false;
        l.fill = false;
        l.lineColour = PlotRgb{0, 255, 255};
        l.yFormat = kAmpereFormat;
        break;
    default:
        break;
    }
    return l;
}

int32_t madeWhole(double v) {
    // NaN and infinities become 0. This includes the division by zero in the cursor conversions,
    // for example 0/0.
    if (!std::isfinite(v))
        return 0;
    // Under the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4.
    double r = std::nearbyint(v);
    // Values beyond the int32_t range are held at its ends instead of overflowing the cast.
    if (r > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (r < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t cursorToPoints(int32_t sel, int32_t P, int32_t Q, int32_t N) {
    // The products are formed in 64 bits before the conversion to double, so large factors cannot
    // overflow int32_t.
    double selQ = static_cast<double>(static_cast<int64_t>(sel) * Q);
    double PN = static_cast<double>(static_cast<int64_t>(P) * N);
    // With sel 50, Q 2000, P 100 and N 96, the sum is 100000 / (9600 / 100) = 1041.67, which gives
    // 1042. If P or N is 0 the result is 0.
    return madeWhole(selQ / (PN / 100.0));
}

int32_t cursorToWells(int32_t sel, int32_t P, int32_t Q, int32_t N) {
    double Psel = static_cast<double>(static_cast<int64_t>(P) * sel);
    // With P 100, sel 1042, Q 2000 and N 96, the sum is 104200 / 2000 × 96 / 100 = 50.016, which
    // gives 50. A Q of 0 yields 0 through madeWhole.
    return madeWhole(Psel / Q * N / 100.0);
}

}  // namespace fieldcheck
