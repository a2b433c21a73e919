/*
 * Builds the LED current matrix of the diagnostics window. Repeated LED scans of a calibration
 * plate scale each well's LedCurrent so that every LED gives the plate's mean signal, optionally
 * averaged over several plates, and the run ends with an offer of the gain adjustment. The LED
 * Matrix switch starts a run through cwGetLEDMatrix_Click and, during a run, ends the current
 * plate. running_ and the window's PlateCount keep runs from nesting. WriteLed_Current stores the
 * currents and calibration bytes in the board memory, and cmdResetLEDmatrix_Click restores the
 * default currents.
 */
#include "tools/fieldcheck/full/LedMatrix.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/core/NumText.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/full/GainAutoSet.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fieldcheck {

namespace {

// How long the PMT is left to settle after a plate change.
constexpr int64_t kPlateWaitMs = 15000;

std::string numberText(float v) { return singleText(v); }

// A byte for the current memory: nearest whole number (halves to even),
// clamped to 0-254 (255 marks a value never saved).
uint8_t storedByte(double v) {
    if (!std::isfinite(v)) return 0;
    const double r = std::nearbyint(v);
    return static_cast<uint8_t>(std::clamp(r, 0.0, 254.0));
}

}  // namespace

LedMatrix::LedMatrix(FieldCheck& fc, FrmMain& diag)
    : fc_(fc), diag_(diag), switch_(new SwitchControl("LED Matrix", "ON", "OFF")) {
    switch_->setObjectName(QStringLiteral("cwGetLEDMatrix"));
    switch_->setToolTip(QStringLiteral("Initiates / stops automatic current adjustment process"));
    switch_->onClick = [this] { cwGetLEDMatrix_Click(); };
}

LedMatrix::~LedMatrix() {
    // The window's panel may have taken (and deleted) the switch.
    if (switch_ && !switch_->parent()) delete switch_.data();
}

void LedMatrix::info(const std::string& text) {
    if (!diag_.lblDisplayInfo) return;
    diag_.lblDisplayInfo->setText(QString::fromStdString(text));
    diag_.lblDisplayInfo->repaint();
}

void LedMatrix::cwGetLEDMatrix_Click() {
    // The switch operated during a run only ends the plate; a run never
    // starts inside another.
    if (running_ || diag_.PlateCount != 1) return;
    // Software control is disabled during the run and enabled afterwards only if the control still
    // exists.
    diag_.cwSoftwareControl->setEnabled(false);
    GetLEDMatrix();
    if (diag_.cwSoftwareControl) diag_.cwSoftwareControl->setEnabled(true);
}

// Each plate starts from the default currents under software current control, and the pass count
// restarts at 0.
void LedMatrix::plateStart() {
    fc_.frmDigitalOutput().Set_default_current();
    diag_.cwSoftwareControl->setValue(true);
    fc_.frmDigitalOutput().software_curr_control(true);
    passes_ = 0;
    info("Calibration plate(s) used : " + std::to_string(diag_.PlateCount));
}

// PMTOff is set only while the plate-change message is shown. The wait then runs past 15 s on the
// monotonic clock, adding one star per elapsed second (at most 15) and yielding between checks.
void LedMatrix::waitForPlate() {
    fc_.PMTOff = true;
    fc_.LastStatus = fc_.message(
        "You can change plate now - do not forget to close the door.\rAfter closing the door system will wait and "
        "stabilize PMT for 15 sec");
    fc_.PMTOff = false;
    std::string text = "Stabilizing PMT ";
    info(text);
    // The steady clock: the wait ends after 15 s whatever the time of day.
    std::shared_ptr<kvui::Clock> clock = kvui::seams().clock;
    const int64_t start = clock->monotonicMs();
    int64_t stars = 0;
    clock->waitUntil(
        [&] {
            const int64_t elapsed = clock->monotonicMs() - start;
            while (stars < elapsed / 1000 && stars < kPlateWaitMs / 1000) {
                ++stars;
                text += " *";
                info(text);
            }
            return elapsed > kPlateWaitMs;
        },
        -1, [&] { fc_.yield(); }, 10);
}

void LedMatrix::GetLEDMatrix() {
    const size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    diag_.cwContinuousScan->setValue(false);
    diag_.ContinuousScanCount[ch] = 0;
    // With the switch off, software control is just enabled again. A board switch check returning
    // -1 turns the switch off and stops.
    if (!switch_->value()) {
        diag_.cwSoftwareControl->setEnabled(true);
        return;
    }
    if (fc_.hooks.CheckBoardSwitches && fc_.hooks.CheckBoardSwitches() == -1) {
        switch_->setValue(false);
        return;
    }
    if (diag_.cwHardwareDiagView->value() && diag_.cwMaxCurrent51->onClick) diag_.cwMaxCurrent51->onClick();

    // End resets running_ on every return, including the Abort return and an exception.
    running_ = true;
    struct End {
        LedMatrix& m;
        ~End() { m.running_ = false; }
    } end{*this};
    // At least one well, so the mean below never divides by zero; at most 96.
    const int wells = std::clamp(int(fc_.NumWells), 1, 96);
    std::array<float, 98> plateMean{};
    bool asked = false;
    for (;;) {  // one plate
        plateStart();
        while (switch_->value()) {
            ++passes_;
            if (diag_.lblCurrentScan) diag_.lblCurrentScan->setText(QString::number(passes_));
            float scale = 1.0f;
            Choice choice = Retry;
            diag_.ScanOn = true;
            diag_.ScanLED();
            fc_.yield();

            // Index 0 temporarily takes well 1's signal for the search over indices 0 to wells,
            // then goes back to 0. A minimum found at index 0 is reported as well 1.
            fc_.ScanSignal[0][ch] = fc_.ScanSignal[1][ch];
            std::vector<double> values(size_t(wells) + 2, 0.0);
            for (int n = 0; n <= wells; ++n) values[size_t(n)] = fc_.ScanSignal[size_t(n)][ch];
            int32_t count = wells + 1;
            double mx = 0, mn = 0;
            FindMinMax(values, count, mx, mn, diag_.OneWellMaxIndex, diag_.OneWellMinIndex);
            diag_.OneWellMax = float(mx);
            diag_.OneWellMin = float(mn);
            if (diag_.OneWellMinIndex == 0) diag_.OneWellMinIndex = 1;
            fc_.ScanSignal[0][ch] = 0;

            // Above 5 V the gain is first brought toward a 4.5 V target; the currents below still
            // use the signals read in this pass.
            if (diag_.OneWellMax > 5.0f) {
                diag_.cwAdjustVref->setValue(true);
                float target = 4.5f;
                adjust_Vref(fc_, diag_, target);
            }
            float sum = 0;
            for (int n = 1; n <= wells; ++n) sum += float(values[size_t(n)]);
            const float mean = sum / float(wells);

            for (int n = 1; n <= wells; ++n) {
                float& current = fc_.LedCurrent[size_t(n)][ch];
                const float s = fc_.ScanSignal[size_t(n)][ch];
                // Each current is scaled by mean/signal; e.g. a mean of 2.0 V, a signal of 4.0 V
                // and 10 mA give 5 mA. A zero signal leaves the current unchanged.
                if (s != 0) current = mean * current / s;
                // scale becomes the smallest MaxLedCurrent/current of the pass; e.g. a 20 mA
                // maximum with 25 and 40 mA required gives 0.5. asked is never reset, so the
                // question is shown at most once per run.
                if (current > fc_.MaxLedCurrent) {
                    scale = std::min(scale, fc_.MaxLedCurrent / current);
                    if (!asked) {
                        const std::string max = numberText(fc_.MaxLedCurrent);
                        const int a = fc_.message(
                            "Required current = " + FormatNumber(current, "0.00") + " mA, Scale DOWN = " +
                                FormatNumber(scale, "0.000") +
                                "\r\rABORT - leave this mode (LED currents may not be optimized)\rRETRY - DECREASE "
                                "another currents (better linearity)\rIGNORE - LIMIT this current to max " +
                                max + " mA (bigger overall signal)",
                            kvui::MB_ABORTRETRYIGNORE | kvui::MB_ICONEXCLAMATION | kvui::MB_DEFBUTTON2,
                            "CANNOT increase current > " + max + " mA for LED #" + std::to_string(n));
                        fc_.LastStatus = a;
                        choice = a == kvui::IDABORT ? Abort : a == kvui::IDIGNORE ? Ignore : Retry;
                        asked = true;
                    }
                    if (choice == Abort) {
                        // Abort ends the run; the next run starts from plate 1.
                        switch_->setValue(false);
                        diag_.PlateCount = 1;
                        if (diag_.cwSoftwareControl) diag_.cwSoftwareControl->setEnabled(true);
                        return;
                    }
                }
                // A negative signal yields a negative current, which is replaced by 0.5 mA.
                if (current < 0) {
                    current = 0.5f;
                    // The notice leaves the over-limit choice as it was.
                    fc_.LastStatus = fc_.message("PMT signal = " + scientificText(s) +
                                                     "\rPossible bad LED, its current has been set to 0.5 mA",
                                                 kvui::MB_OK,
                                                 "Negative PMT signal detected when adjusting current of LED # " +
                                                     std::to_string(n));
                }
            }
            // Retry scales every current by scale; Ignore caps only the currents above the
            // maximum.
            for (int n = 1; n <= wells; ++n) {
                float& current = fc_.LedCurrent[size_t(n)][ch];
                if (choice == Retry)
                    current *= scale;
                else if (current > fc_.MaxLedCurrent)
                    current = fc_.MaxLedCurrent;
            }
            diag_.UpdateLEDdisplays();
            if (afterPass) afterPass(passes_);
        }
        // Running mean over plates: on plate 3 with a mean of 10 mA and 13 mA now, (2 × 10 + 13) /
        // 3 = 11 mA. The first plate takes its currents as they are.
        const int plates = diag_.PlateCount;
        for (int n = 1; n <= wells; ++n) {
            const float c = fc_.LedCurrent[size_t(n)][ch];
            plateMean[size_t(n)] = plates > 1 ? (float(plates - 1) * plateMean[size_t(n)] + c) / float(plates) : c;
        }
        const int more = fc_.message("Do you want to continue and\raverage more calibration plates?",
                                     kvui::MB_YESNO, "Multi plate averaging");
        fc_.LastStatus = more;
        if (more != kvui::IDYES) break;
        // The next plate waits for the exchange and the PMT settling, then turns the switch on for
        // a new set of passes.
        waitForPlate();
        ++diag_.PlateCount;
        switch_->setValue(true);
    }
    // The averaged currents replace the last plate's, and PlateCount returns to 1 so the next
    // click can start a run.
    for (int n = 1; n <= wells; ++n) fc_.LedCurrent[size_t(n)][ch] = plateMean[size_t(n)];
    diag_.PlateCount = 1;
    const int gain = fc_.message("Do you want to adjust PMT GAIN now?", kvui::MB_YESNO,
                                 "Automatic GAIN Adjustment Process");
    fc_.LastStatus = gain;
    if (gain == kvui::IDYES) {
        diag_.cwAdjustVref->setValue(true);
        float target = gainTarget(fc_);
        adjust_Vref(fc_, diag_, target);
    }
    diag_.ScanOn = false;
    diag_.cwSoftwareControl->setEnabled(true);
}

// Lights the given LED, then writes the board memory through the digital output window.
void LedMatrix::Write_oneLED(int32_t led) {
    diag_.IlluminateLED(led);
    fc_.frmDigitalOutput().write_eprom();
}

// For each LED 0 to NumWells the current is set to 0 and the memory written. Then the channel's
// reference × 250 goes to address 97, the maximum current is set and written, and the slope (254
// when 255 or more) goes to 112. The offset × 100 + 127 goes to 120, e.g. 0.1 gives 137.
void LedMatrix::WriteLed_Current() {
    DigitalOutput& dig = fc_.frmDigitalOutput();
    const size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    diag_.cwSoftwareControl->setEnabled(false);
    fc_.LedOperationActive = true;
    diag_.cwSoftwareControl->setValue(true);
    dig.software_curr_control(true);
    const int wells = std::clamp(int(fc_.NumWells), 0, 96);
    for (int32_t k = 0; k <= wells; ++k) {
        float zero = 0;
        dig.Set_up_Current(zero);
        int32_t led = k;
        diag_.IlluminateLED(led);
        dig.write_eprom();
        Write_oneLED(k);
        info("Writing LED #" + std::to_string(k));
        fc_.yield();
    }
    int16_t adr = 97;
    uint8_t b = storedByte(double(fc_.PMTVref[ch]) * 250.0);
    diag_.status = dig.EPROMserial_write(adr, b);
    info("104");
    diag_.status = dig.LightLED(110);
    float max = fc_.MaxLedCurrent;
    dig.Set_up_Current(max);
    dig.write_eprom();
    adr = 112;
    b = fc_.CurrentSlope < 255 ? storedByte(fc_.CurrentSlope) : 254;
    diag_.status = dig.EPROMserial_write(adr, b);
    adr = 120;
    b = storedByte(double(fc_.CurrentOffset) * 100.0 + 127.0);
    diag_.status = dig.EPROMserial_write(adr, b);
    info("Data saved OK: 127");
    diag_.cwSoftwareControl->setValue(false);
    dig.software_curr_control(false);
    fc_.LedOperationActive = false;
    diag_.cwSoftwareControl->setEnabled(true);
}

// Turns software current control on, loads the default currents and redraws the graph.
void LedMatrix::cmdResetLEDmatrix_Click() {
    diag_.cwSoftwareControl->setEnabled(true);
    diag_.cwSoftwareControl->setValue(true);
    fc_.frmDigitalOutput().Set_default_current();
    diag_.RefreshGraph();
}

}  // namespace fieldcheck
