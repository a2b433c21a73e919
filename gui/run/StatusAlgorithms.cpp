/*
 * Status-view rules with no window: dye ordering, plate sections and grey levels, temperature
 * interpolation, read marks, step navigation, well and curve labels, and the control text as RTF.
 * All functions are free and hold no state of their own. The only state is the caller-owned
 * TemperatureTrack, which must be passed to interpolateTemperatures on every batch of one run so
 * that the points continue each other. wellLabel/wellOfLabel, curveKey/parseCurveKey and
 * rtfDocument/rtfPlainText are inverse pairs.
 */
#include "gui/run/StatusAlgorithms.h"

#include "core/CProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvstatus {

std::vector<std::string> sortedDyeList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
    return names;
}

// Example: {true, false, true} gives {0, -1, 1}.
std::vector<int> dyeSlots(const std::vector<bool>& hasContents) {
    std::vector<int> ordinals(hasContents.size(), -1);
    int next = 0;
    for (size_t j = 0; j < hasContents.size(); ++j)
        if (hasContents[j]) ordinals[j] = next++;
    return ordinals;
}

// Example: no fixed sections and 0 dyes gives 1, so later modulo steps never divide by 0.
int sectionCount(bool fixedWellSections, int colourCount, int dyeCount) {
    return std::max(1, fixedWellSections ? colourCount : dyeCount);
}

int sectionOfSlot(int slot, int sections) {
    if (sections < 1) return 0;
    // The second modulo brings negative slots into range. Slot 1 of 3 gives 0, slot 0 gives 2, and
    // slot -4 gives (-2 + 3) % 3 = 1.
    return ((slot - 1 + sections) % sections + sections) % sections;
}

// The minimum maps to 110 and the maximum to 255. Values beyond the range are masked to 8 bits, so
// a ratio of 2 gives 400 & 0xFF = 144.
int greyLevel(double value, double minimum, double maximum) {
    const double range = maximum - minimum;
    const double ratio = range > 0.0 ? (value - minimum) / range : 0.0;
    const double grey = ratio * 145.0 + 110.0;
    // A NaN or infinite value or bound gives the minimum's level.
    if (!std::isfinite(grey)) return 110;
    return static_cast<int>(static_cast<int64_t>(grey) & 0xFF);
}

bool isSaturatedRead(double value) { return value > 9.9; }

void interpolateTemperatures(TemperatureTrack& track, const std::vector<HXCStat>& samples,
                             std::vector<TemperaturePoint>& out) {
    if (samples.empty()) return;
    // lastTime starts at -0.1 so that a first sample at time 0 still yields a point for second 0:
    // ceil(-0.1) is 0, and the fraction (0 + 0.1) / (0 + 0.1) is 1.
    if (!track.started) {
        track.started = true;
        track.lastTime = -0.1;
        track.lastBlock = samples[0].blockTemp;
        track.lastCalc = samples[0].sampleTemp;
        track.lastLid = samples[0].lidTemp;
    }
    for (const HXCStat& sample : samples) {
        const double t = sample.programTime;
        // A damaged sample (no number, or weeks past the last one) has no
        // place on the time axis: it would add a point for every second.
        if (!std::isfinite(t) || t - track.lastTime > kMaxSampleGapSeconds) continue;
        const double last = track.lastTime;
        // A sample at or before the last time adds no points but still replaces the remembered
        // temperatures.
        if (t > last) {
            // Example: last 0.0 and t 2.5 give first 1 and end 2, so points come at seconds 1 and
            // 2 with fractions 0.4 and 0.8.
            long first = static_cast<long>(std::ceil(last));
            if (std::floor(last) == last) ++first;  // a whole second already plotted
            const long end = static_cast<long>(std::floor(t));
            for (long s = first; s <= end; ++s) {
                const double fraction = (static_cast<double>(s) - last) / (t - last);
                auto along = [fraction](float from, float to) {
                    return static_cast<float>(from + (to - from) * fraction);
                };
                out.push_back({static_cast<int>(s), along(track.lastBlock, sample.blockTemp),
                               along(track.lastCalc, sample.sampleTemp), along(track.lastLid, sample.lidTemp)});
            }
        }
        // The maximum keeps the time from going backwards when a sample arrives out of order.
        track.lastTime = std::max(last, t);
        track.lastBlock = sample.blockTemp;
        track.lastCalc = sample.sampleTemp;
        track.lastLid = sample.lidTemp;
    }
}

bool readMarkPosition(double readTime, const std::vector<float>& values, int& x, float& y) {
    // The negated comparison also rejects a NaN read time.
    if (values.empty() || !(readTime >= 0.0)) return false;
    const double whole = std::floor(readTime);
    const int last = static_cast<int>(values.size()) - 1;
    // Example: read time 3.7 on three values gives x 2, the last point.
    x = whole >= last ? last : static_cast<int>(whole);
    y = std::max(values[static_cast<size_t>(x)], 0.0f);
    return true;
}

int nextPlateReadStep(int from, bool up, int stepCount) {
    if (stepCount <= 0) return -1;
    // Up from -1 or from the last step wraps to 0; with 4 steps, 3 goes to 0.
    if (up) return from < 0 || from >= stepCount - 1 ? 0 : from + 1;
    // Down from 0, -1 or anything out of range goes to the last step; with 4 steps, 0 goes to 3.
    return from <= 0 || from >= stepCount ? stepCount - 1 : from - 1;
}

const char* contentsText(int kind) {
    switch (kind) {
    case 0: return "Empty";
    case 1: return "Blank";
    case 2: return "Sample";
    case 3: return "Standard";
    default: return "Unknown";
    }
}

std::string wellLabel(int well, int columns) {
    if (well < 0 || columns <= 0) return std::string();
    char text[32];
    // Example: well 13 with 12 columns gives "B2".
    std::snprintf(text, sizeof text, "%c%d", static_cast<char>('A' + well / columns), well % columns + 1);
    return text;
}

int wellOfLabel(const std::string& label, int columns) {
    char letter = 0;
    int number = 0;
    if (std::sscanf(label.c_str(), "%c%d", &letter, &number) != 2) return -1;
    // Example: "B2" with 12 columns gives 1 x 12 + 2 - 1 = 13.
    return (letter - 'A') * columns + number - 1;
}

void parseCurveKey(const std::string& key, int& well, int& dye) {
    well = -1;
    dye = -1;
    if (key.empty()) return;
    // A leading '-' belongs to a negative well number, so the search starts after it: "-1-2" gives
    // well -1, dye 2.
    const size_t dash = key.find('-', key[0] == '-' ? 1 : 0);
    well = std::atoi(key.substr(0, dash).c_str());
    // A key with no dash, such as "5", gives dye 0.
    dye = dash == std::string::npos ? 0 : std::atoi(key.substr(dash + 1).c_str());
}

std::string curveKey(int well, int dye) { return std::to_string(well) + "-" + std::to_string(dye); }

std::string controlText(int controlMode, int lidMode, float lidTemperature, float lidShutoff) {
    std::string text = controlMode == 0 ? "Temperature Control: Sample Calculation \\par "
                                        : "Temperature Control: Block Calculation \\par ";
    // Values are truncated toward zero and non-finite ones show as 0.
    auto whole = [](float v) { return std::isfinite(v) ? static_cast<int>(std::trunc(v)) : 0; };
    char line[128];
    // Lid modes other than 1 and 2 all show as Off.
    if (lidMode == 1 || lidMode == 2) {
        std::snprintf(line, sizeof line, lidMode == 1 ? "Lid Control: Constant %dC; Shutoff < %dC \\par "
                                                      : "Lid Control: Tracking %dC; Shutoff < %dC \\par ",
                      whole(lidTemperature), whole(lidShutoff));
        text += line;
    } else {
        text += "Lid Control: Off \\par ";
    }
    return text;
}

std::string controlText(const CProtocol& protocol) {
    return controlText(protocol.getControlMode(), protocol.getLidMode(), protocol.getLidTemperature(),
                       protocol.getLidShutoff());
}

namespace {

const char kRtfHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033\\deflangfe1033"
    "{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Times New Roman;}"
    "{\\f1\\froman\\fcharset238\\fprq2 Times New Roman CE;}"
    "{\\f2\\froman\\fcharset204\\fprq2 Times New Roman Cyr;}"
    "{\\f3\\froman\\fcharset161\\fprq2 Times New Roman Greek;}"
    "{\\f4\\froman\\fcharset162\\fprq2 Times New Roman Tur;}"
    "{\\f5\\froman\\fcharset177\\fprq2 Times New Roman (Hebrew);}"
    "{\\f6\\froman\\fcharset178\\fprq2 Times New Roman (Arabic);}"
    "{\\f7\\froman\\fcharset186\\fprq2 Times New Roman Baltic;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;"
    "\\red0\\green255\\blue0;\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;"
    "\\red255\\green255\\blue255;\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;"
    "\\red128\\green0\\blue128;\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;}"
    "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs16 \\snext0 Normal;}}"
    "{\\pard\\plain \\ql \\li0\\ri0\\widctlpar\\f0\\fs16 {\\fs20 ";
const char kRtfTrailer[] = "\\par }}}";

}  // namespace

std::string rtfDocument(const std::string& text) { return kRtfHeader + text + kRtfTrailer; }

// The header is dropped only at the very start and the trailer only at the very end, so text of
// another form keeps them.
std::string rtfPlainText(const std::string& document) {
    std::string body = document;
    const std::string header = kRtfHeader, trailer = kRtfTrailer;
    if (body.compare(0, header.size(), header) == 0) body.erase(0, header.size());
    if (body.size() >= trailer.size() && body.compare(body.size() - trailer.size(), trailer.size(), trailer) == 0)
        body.erase(body.size() - trailer.size());
    std::string plain;
    for (size_t i = 0; i < body.size();) {
        if (body.compare(i, 5, "\\par ") == 0) {
            plain += '\n';
            i += 5;
        } else if (body.compare(i, 4, "\\par") == 0 && i + 4 == body.size()) {
            plain += '\n';
            i += 4;
        } else {
            plain += body[i++];
        }
    }
    while (!plain.empty() && plain.back() == '\n') plain.pop_back();
    // Trailing newlines are dropped, so the control text comes back as its two lines with no final
    // newline.
    return plain;
}

}  // namespace kvstatus
