// The status view's rules that need no window: dye ordering and slots,
// plate sections and grey levels, the temperature graph's interpolation and
// read marks, step navigation, the sample grid's texts and the control text.
// CFrmStatus (FrmStatus.h) applies them to its controls.
#pragma once

#include "core/HXCStat.h"

#include <cstdint>
#include <string>
#include <vector>

class CProtocol;

namespace kvstatus {

// The dye names sorted ascending by byte value.
std::vector<std::string> sortedDyeList(std::vector<std::string> names);

// The dye slots of one well: for each dye of the list, -1 when the well has
// no contents for it, else its ordinal among the dyes with contents in that
// well (dye-list order). hasContents[j] tells whether dye j has contents.
std::vector<int> dyeSlots(const std::vector<bool>& hasContents);

// Sections per well: the colour count with "fixed_well_sections", else the
// dye count; at least 1.
int sectionCount(bool fixedWellSections, int colourCount, int dyeCount);
// The plate section a dye of slot `slot` paints: (slot - 1 + S) mod S.
int sectionOfSlot(int slot, int sections);

// The grey level of a read between the dye's minimum and maximum: ratio x 145
// + 110 cut to a whole number, low 8 bits; the ratio is 0 when the range is
// not above 0.
int greyLevel(double value, double minimum, double maximum);
// Whether a read counts as saturated (above 9.9).
bool isSaturatedRead(double value);

// The temperature graph's interpolation: one point per whole second of
// program time between status samples.
struct TemperaturePoint {
    int second;
    float block, calc, lid;
};
struct TemperatureTrack {
    bool started = false;
    double lastTime = -0.1;
    float lastBlock = 0.0f, lastCalc = 0.0f, lastLid = 0.0f;
};
// The largest step in program time between two samples that is plotted.
constexpr double kMaxSampleGapSeconds = 7.0 * 24 * 3600;
// Appends to `out` the points that the samples add after `track`'s state
// and moves the state on to the last sample. A sample whose time is not a
// number or lies more than kMaxSampleGapSeconds after the last one is
// skipped.
void interpolateTemperatures(TemperatureTrack& track, const std::vector<HXCStat>& samples,
                             std::vector<TemperaturePoint>& out);

// A read mark: its point x on a curve of `pointCount` points whose values are
// `values`, for a read taken at `readTime` seconds: x = floor(t), at most the
// last point; y the curve's value there, raised to 0 when negative. False
// (no mark) for a negative read time or an empty curve.
bool readMarkPosition(double readTime, const std::vector<float>& values, int& x, float& y);

// The step arrows: from plate-read step `from` (-1: none shown) one up
// (next) or down (previous), wrapping; -1 when there are no steps.
int nextPlateReadStep(int from, bool up, int stepCount);

// "Empty", "Blank", "Sample", "Standard", else "Unknown".
const char* contentsText(int kind);
// "%c%d": the row letter from "A" and the column number from 1.
std::string wellLabel(int well, int columns);
// The well of a label parsed as "%c%d": (letter - 'A') x columns + number - 1;
// -1 when the text does not parse.
int wellOfLabel(const std::string& label, int columns);
// A curve key "%d-%d" split at "-": well and dye; (-1, -1) for an empty key.
void parseCurveKey(const std::string& key, int& well, int& dye);
std::string curveKey(int well, int dye);

// The control text: the temperature-control line and the lid line, each
// ended by "\par ".
std::string controlText(int controlMode, int lidMode, float lidTemperature, float lidShutoff);
std::string controlText(const CProtocol& protocol);
// The whole RTF document the control text box is given.
std::string rtfDocument(const std::string& text);
// The lines of an RTF document of rtfDocument's form as plain text.
std::string rtfPlainText(const std::string& text);

}  // namespace kvstatus
