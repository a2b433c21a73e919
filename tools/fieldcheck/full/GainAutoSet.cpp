/*
 * Adjusts the PMT gain automatically. adjust_Vref repeats LED scans of a calibration plate, takes
 * the brightest well of the active channel and moves that channel's PMTVref toward the target
 * until five scans in a row fall within tolerance. The cwAdjustVref switch is both the start
 * control, hooked by installGainAutoSet to cwAdjustVref_Click, and the run flag read at the top of
 * every pass. Switching it off or an Abort therefore ends the loop. References out of range are
 * put to the technician with Abort, Retry or Ignore.
 */
#include "tools/fieldcheck/full/GainAutoSet.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/core/NumText.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <QLabel>
#include <QLocale>

#include <cmath>
#include <string>
#include <vector>

namespace fieldcheck {

namespace {

// Relative error above which the reference moves in coarse 20 mV steps instead of fine 2 mV ones.
constexpr float kCoarseThreshold = 0.2f;
constexpr float kCoarseStep = 0.02f;
constexpr float kFineStep = 0.002f;
// Relative error counted as on target; kScansInTolerance such scans in a row end the adjustment.
constexpr float kTolerance = 0.04f;
constexpr int kScansInTolerance = 5;
constexpr float kLowerLimit = 0.3f;
constexpr float kUpperLimit = 1.0f;
constexpr float kRetryAfterUpper = 0.9f;
const std::string kGainAutoSetCr(1, '\r');

// Writes to the info label when the window has one and repaints it at once, so the text shows
// while the loop runs.
void info(FrmMain& diag, const std::string& text) {
    if (!diag.lblDisplayInfo) return;
    diag.lblDisplayInfo->setText(QString::fromStdString(text));
    diag.lblDisplayInfo->repaint();
}

}  // namespace

// SystemKind 0 gives 4.1 V on any channel; otherwise, e.g. SystemKind 1 with ChannelNumber 1 gives
// 3.1 V.
float gainTarget(const FieldCheck& fc) {
    if (fc.SystemKind == 0) return 4.1f;
    return fc.ChannelNumber == 0 ? 2.1f : 3.1f;
}

// Does nothing unless the switch is now on. Software current control is switched off before the
// adjustment starts.
void cwAdjustVref_Click(FieldCheck& fc, FrmMain& diag) {
    if (!diag.cwAdjustVref || !diag.cwAdjustVref->value()) return;
    fc.LastStatus = fc.message("Please, put calibration plate", kvui::MB_OK | kvui::MB_ICONEXCLAMATION,
                               "PMT GAIN adjustment");
    diag.cwSoftwareControl->setValue(false);
    fc.frmDigitalOutput().software_curr_control(false);
    float target = gainTarget(fc);
    adjust_Vref(fc, diag, target);
}

void adjust_Vref(FieldCheck& fc, FrmMain& diag, float& target) {
    // Any nonzero ChannelNumber selects column 1 of the two-entry arrays.
    const size_t ch = fc.ChannelNumber != 0 ? 1 : 0;
    fc.LedOperationActive = true;
    diag.cwContinuousScan->setValue(false);
    diag.ContinuousScanCount[ch] = 0;
    int count = 0;
    float step = 0;
    for (;;) {
        // The window's controls may be made anew while the scans let it
        // serve its events: the switch is looked up each time.
        if (!diag.cwAdjustVref || !diag.cwAdjustVref->value()) {
            diag.ScanOn = false;
            return;
        }
        diag.setPMT_Vref();
        diag.ScanOn = true;
        diag.ScanLED();
        fc.yield();

        // Wells 1 to 96 of the scan go to indices 0 to 95, and NumWells is passed to FindMinMax as
        // the count.
        std::vector<double> values(98, 0.0);
        for (size_t w = 1; w <= 96; ++w) values[w - 1] = fc.ScanSignal[w][ch];
        int32_t n = fc.NumWells;
        double mx = 0, mn = 0;
        FindMinMax(values, n, mx, mn, diag.OneWellMaxIndex, diag.OneWellMinIndex);
        diag.OneWellMax = float(mx);
        diag.OneWellMin = float(mn);
        const float max = float(mx);
        // With target 2.1 V: a max of 1.5 gives d ≈ 0.29 and a +20 mV step, and 2.0 gives d ≈
        // 0.048 and +2 mV. A max of 2.05 gives d ≈ 0.024, no step, and the in-tolerance count
        // rises. A scan outside tolerance resets the count to 0.
        const float d = std::fabs(target - max) / target;
        if (max >= target)
            step = d > kCoarseThreshold ? -kCoarseStep : -kFineStep;
        else
            step = d > kCoarseThreshold ? kCoarseStep : kFineStep;
        if (d <= kTolerance) {
            step = 0;
            ++count;
        } else {
            count = 0;
        }
        if (diag.lblCurrentScan) diag.lblCurrentScan->setText(QString::number(count));
        float& v = fc.PMTVref[ch];
        // On the fifth scan in a row the switch is turned off and the result reported; the loop
        // then returns at its next check of the switch.
        if (count >= kScansInTolerance) {
            diag.cwAdjustVref->setValue(false);
            info(diag, "PMT GAIN has been adjusted successfully to " +
                           QLocale().toString(qlonglong(std::lround(double(v) * 1000.0))).toStdString() + " mV");
        } else {
            info(diag, "V ref delta = " + FormatNumber(double(step) * 1000.0, "0.000") + " mV");
        }
        v += step;
        // The channel 2 slider is updated only when SystemKind is above 0.
        if (ch == 0)
            diag.cwSlide1->setValue(v);
        else if (fc.SystemKind > 0)
            diag.cwSlide2->setValue(v);

        const std::string required = "Required PMT V reference (GAIN) = " + FormatNumber(double(v) * 1000.0, "####.# mV") +
                                     " for channel " + std::to_string(ch + 1) + kGainAutoSetCr;
        const unsigned box = kvui::MB_ABORTRETRYIGNORE | kvui::MB_ICONEXCLAMATION | kvui::MB_DEFBUTTON2;
        // Below 300 mV: Abort clamps a negative reference to 0 and leaves, Retry restarts from 300
        // mV, and Ignore keeps the value.
        if (v < kLowerLimit) {
            const int a = fc.message(required + ", probably light leak or wrong calibration plate" + kGainAutoSetCr +
                                         "ABORT - leave this procedure" + kGainAutoSetCr +
                                         "RETRY - check system and try again from 300 mV" + kGainAutoSetCr +
                                         "IGNORE - allow PMT Vreference voltage be lower than 300 mV",
                                     box, "Required PMT Vref (GAIN)is less than 300 mV");
            fc.LastStatus = a;
            if (a == kvui::IDABORT) {
                // The reference is never left negative.
                if (v < 0) v = 0;
                diag.cwAdjustVref->setValue(false);
                diag.ScanOn = false;
                return;
            }
            if (a == kvui::IDRETRY) v = kLowerLimit;
        }
        // Above 1000 mV: Abort sets exactly 1000 mV and leaves, Retry restarts from 900 mV, and
        // any other answer sets 1000 mV.
        if (v > kUpperLimit) {
            const int a = fc.message(required + ", probably bad PMT or wrong/no calibration plate" + kGainAutoSetCr +
                                         "ABORT - leave this procedure" + kGainAutoSetCr +
                                         "RETRY - check system and try again from 900 mV" + kGainAutoSetCr +
                                         "IGNORE - allow PMT Vreference voltage be exactly 1000 mV",
                                     box, "Required PMT Vref (GAIN)is bigger than 1000 mV");
            fc.LastStatus = a;
            if (a == kvui::IDABORT) {
                v = kUpperLimit;
                diag.cwAdjustVref->setValue(false);
                diag.ScanOn = false;
                return;
            }
            v = a == kvui::IDRETRY ? kRetryAfterUpper : kUpperLimit;
        }
        // Reached only when a low reference got an answer other than Abort or Retry; the negative
        // value is reported and set to 0.
        if (v < 0) {
            fc.LastStatus = fc.message("PMT Vref became negative = " + scientificText(v) + kGainAutoSetCr +
                                           "Possible bad PMT, its GAIN has been set to 0 mV",
                                       kvui::MB_OK,
                                       "Negative PMT V ref detected when adjusting GAIN for channel # " +
                                           std::to_string(ch + 1));
            v = 0;
        }
        step = 0;
    }
}

// Binds the switch instance the window has now; it is called again whenever the window's controls
// are made anew. The lambda holds references to fc and diag, which must outlive the switch.
void installGainAutoSet(FieldCheck& fc, FrmMain& diag) {
    if (!diag.cwAdjustVref) return;
    diag.cwAdjustVref->onClick = [&fc, &diag] { cwAdjustVref_Click(fc, diag); };
}

}  // namespace fieldcheck
