/*
 * Runs the window's manual bench tests against the hardware objects of FieldCheck and the controls
 * of FrmMain. The Test DAC and Continuous writeTest switches start their handlers on click. Each
 * handler then loops while its switch stays on, calling fc_.yield() so a click can turn it off
 * between repetitions, and calling afterRepetition after each one. The crosstalk measurement runs
 * measure_crosstalk_one_position on the two positions of an interlaced plate, keeps both results
 * in positions_, and reports the position with the larger ratio.
 */
#include "tools/fieldcheck/full/BenchTests.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/core/NumText.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fieldcheck {

namespace {

SwitchControl* makeSwitch(const char* name, const char* caption, const char* on, const char* off, const char* tip) {
    auto* s = new SwitchControl(caption, on, off);
    s->setObjectName(QString::fromLatin1(name));
    // The tooltip is set only for a non-empty tip; the individual-adjust switch passes an empty
    // one.
    if (*tip) s->setToolTip(QString::fromLatin1(tip));
    return s;
}

void setInfo(FrmMain& diag, const std::string& text) {
    if (!diag.lblDisplayInfo) return;
    diag.lblDisplayInfo->setText(QString::fromStdString(text));
    // repaint() paints at once rather than when the event loop next runs, so each added star shows
    // while the crosstalk measurement is still busy.
    diag.lblDisplayInfo->repaint();
}

}  // namespace

std::string crosstalkValueText(float v) {
    // Values at or below 0.01, which includes zero and negatives, and values at or above 100 get
    // scientific text; 0.5 gives "0.5000".
    if (v <= 0.01f || v >= 100.0f) return scientificText(v);
    return FormatNumber(v, "0.0000");
}

BenchTests::BenchTests(FieldCheck& fc, FrmMain& diag)
    : fc_(fc),
      diag_(diag),
      testDac_(makeSwitch("cwTestDAC", "Test DAC", "START", "STOP",
                          "TEST BUTTON, Initiates / stops repeated ladder test")),
      indiv_(makeSwitch("cwIndivCurrAdjEnable", "Indiv.LED Curr. Adjust", "ON", "OFF", "")),
      contWrite_(makeSwitch("cwContTestWrite", "Continuous writeTest", "START", "STOP",
                            "TEST BUTTON, Initiates / stops repeated write to EPROM test")) {
    // The individual-adjust switch gets no handler: cwTestCurrent_Changed only reads its state.
    testDac_->onClick = [this] { cwTestDAC_Changed(); };
    contWrite_->onClick = [this] { cwContTestWrite_Changed(); };
}

BenchTests::~BenchTests() {
    // The window's panel may have taken (and deleted) the switches.
    for (SwitchControl* s : {testDac_.data(), indiv_.data(), contWrite_.data()})
        if (s && !s->parent()) delete s;
}

void BenchTests::testDAC() {
    DigitalOutput& dig = fc_.frmDigitalOutput();
    dig.software_curr_control(true);
    // Codes run from NumWells (a negative count starts at 0) to 255, each mapped linearly onto 0
    // .. MaxLedCurrent; with MaxLedCurrent 100, code 51 gives 20. With NumWells above 255 no code
    // is written, but software control is still switched on and off.
    for (int c = std::max(0, int(fc_.NumWells)); c <= 255; ++c) {
        float current = float(c) * fc_.MaxLedCurrent / 255.0f;
        dig.Set_up_Current(current);
    }
    dig.software_curr_control(false);
}

void BenchTests::cwTestDAC_Changed() {
    // The switch is the run flag. It is read again after the yield, so a click that stops the test
    // during the yield skips the next sweep.
    while (testDac_->value()) {
        fc_.yield();
        if (!testDac_->value()) break;
        testDAC();
        if (afterRepetition) afterRepetition();
    }
}

void BenchTests::cwTestCurrent_Changed(double v) {
    DigitalOutput& dig = fc_.frmDigitalOutput();
    // The software-control switch is turned on to match the hardware state set below. The DAC test
    // switch is turned off, so a running sweep loop stops at its next check.
    if (!diag_.cwSoftwareControl->value()) diag_.cwSoftwareControl->setValue(true);
    dig.software_curr_control(true);
    testDac_->setValue(false);
    float current = float(v);
    dig.Set_up_Current(current);
    // The table column is 1 for any non-zero ChannelNumber, else 0.
    const size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    if (indiv_->value()) {
        const int32_t s = int32_t(std::lround(diag_.cwSelectLED->value()));
        // Spare cells (above 97) have no table entry: the current is only
        // applied to the controller.
        if (s >= 0 && s <= 97) fc_.LedCurrent[size_t(s)][ch] = current;
        // SelectedLedIndex is zero-based: LED 5 gives 4, LED 0 gives -1.
        diag_.SelectedLedIndex = s - 1;
    } else {
        // All cells from 1 to NumWells are written, capped at 97 like the individual branch; cell
        // 0 is left alone.
        for (int n = 1; n <= fc_.NumWells && n <= 97; ++n) fc_.LedCurrent[size_t(n)][ch] = current;
    }
    diag_.RefreshGraph();
    // The graph's cursor marks the LED whose current was set.
    if (indiv_->value()) diag_.cwGraph->moveCursor(diag_.cwSelectLED->value(), diag_.cwGraph->cursorY());
    diag_.UpdateLEDdisplays();
}

void BenchTests::cwContTestWrite_Changed() {
    DigitalOutput& dig = fc_.frmDigitalOutput();
    // Each repetition sets zero current with LED 0, then lights the selected LED at the test
    // current and writes the EPROM. Only the second LightLED status stays in diag_.status. The
    // switch is read only at the top, so a stop takes effect after a full repetition.
    while (contWrite_->value()) {
        float zero = 0;
        dig.Set_up_Current(zero);
        diag_.status = dig.LightLED(0);
        float current = float(diag_.cwTestCurrent->value());
        dig.Set_up_Current(current);
        diag_.status = dig.LightLED(int32_t(std::lround(diag_.cwSelectLED->value())));
        dig.write_eprom();
        fc_.yield();
        if (afterRepetition) afterRepetition();
    }
}

// --------------------------------------------------------------- crosstalk

void BenchTests::measure_crosstalk_one_position(Position& out) {
    int32_t none = 0;
    diag_.IlluminateLED(none);
    bool ok = false;
    diag_.check_door_OK("Measuring PMT offset...", ok);
    // On a failed door check only CrossTalk is set. The other fields keep their values, which
    // after CrossTalkMeasurement's reset are the defaults, so defined stays true.
    if (!ok) {
        out.CrossTalk = 0;
        return;
    }
    std::string text = "Measuring PMT offset ";
    setInfo(diag_, text);
    // 21 waits of 0.5 s pass, about 10.5 s in all, before the offset is read, with one star added
    // per wait.
    for (int i = 0; i < 21; ++i) {
        WaitSeconds(fc_, 0.5f);
        text += "* ";
        setInfo(diag_, text);
    }
    const float offset = diag_.ReadOneLED();
    if (diag_.List2) diag_.List2->insertItem(0, QStringLiteral("PMT offset (LEDoff)"));
    diag_.ScanOn = true;
    setInfo(diag_, "Scanning 'zebra' plate");
    diag_.ScanLED();

    const size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    // The well count is clamped to 2 .. 96. signal is indexed from 1 and has a spare zero at index
    // wells + 1.
    const int wells = std::clamp(int(fc_.NumWells), 2, 96);
    std::vector<double> signal(size_t(wells) + 2, 0.0);
    for (int i = 1; i <= wells; ++i) signal[size_t(i)] = fc_.ScanSignal[size_t(i)][ch];
    // The brightest well (first of equals) names the sample parity.
    int brightest = 1;
    for (int i = 2; i <= wells; ++i)
        if (signal[size_t(i)] > signal[size_t(brightest)]) brightest = i;
    // p is 1 when the brightest well is odd and 0 when it is even; samples then take wells of that
    // parity and empty takes the others.
    const int p = FloorMod(brightest, 2);
    const int m = wells / 2;
    // Each vector has one spare entry past the m values in use, the same layout Checks gives
    // FindMinMax.
    std::vector<double> samples(size_t(m) + 1, 0.0), empty(size_t(m) + 1, 0.0);
    // Pair k covers wells 2k+1 and 2k+2. With p = 1, samples gets the odd well and empty the even
    // one; with p = 0 it is the reverse. With 96 wells m is 48 and i runs 1 .. 95; with 5 wells m
    // is 2 and well 5 is left out.
    for (int i = 1; i <= wells && (i - 1) / 2 < m; i += 2) {
        const int k = (i - 1) / 2;
        samples[size_t(k)] = signal[size_t(i - p + 1)];
        empty[size_t(k)] = signal[size_t(i + p)];
    }
    int32_t n = m;
    out.SamplesAvg = float(ArrayMean(samples, n));
    n = m;
    double mx = 0, mn = 0;
    int32_t imax = 0, imin = 0;
    FindMinMax(empty, n, mx, mn, imax, imin);
    out.Empty_Max = float(mx);
    // This reverses the empty mapping: entry k came from well 2k+1+p, so with p = 1 and imax 3 the
    // worst well is 8.
    out.WorstWell = 2 * imax + p + 1;
    const float denominator = out.SamplesAvg - offset;
    out.defined = denominator != 0.0f;
    // The ratio uses offset-corrected signals: offset 0.01, SamplesAvg 1.01 and Empty_Max 0.06
    // give 0.05. A zero denominator marks the position undefined, with CrossTalk 0.
    out.CrossTalk = out.defined ? (out.Empty_Max - offset) / denominator : 0.0f;
    diag_.ScanOn = false;
}

void BenchTests::showPosition(const Position& p) {
    // The four boxes are filled only when txtMax_Min exists; the other three are then used without
    // their own check.
    if (!diag_.txtMax_Min) return;
    diag_.txtMax_Min->setText(QString::fromStdString(p.defined ? FormatNumber(p.CrossTalk, "0.####") : "undefined"));
    diag_.measAvg->setText(QString::fromStdString(crosstalkValueText(p.SamplesAvg)));
    diag_.measError->setText(QString::fromStdString(crosstalkValueText(p.Empty_Max)));
    diag_.measSNR->setText(QString::fromStdString("# " + std::to_string(p.WorstWell)));
}

void BenchTests::CrossTalkMeasurement() {
    // The Plate Signals view first: its own captions are then replaced by
    // the crosstalk ones, which stay for the run.
    diag_.selectPlot(1);
    const char* captions[] = {"CrossTalk", "SamplesAvg", "Empty_Max", "WorstWell"};
    for (size_t i = 0; i < 4; ++i)
        if (diag_.Label5[i]) diag_.Label5[i]->setText(QString::fromLatin1(captions[i]));
    if (diag_.txtMax_Min) {
        diag_.txtMax_Min->setToolTip(
            QStringLiteral("= The MAX of empty well signal / Signal Average of wells with samples"));
        diag_.measAvg->setToolTip(QStringLiteral(" = Signal Average of wells with samples"));
        diag_.measError->setToolTip(QStringLiteral(" = The MAX among empty well signals"));
        diag_.measSNR->setToolTip(QStringLiteral(" = Number of Well, which crosstalk is MAX"));
    }
    // Reset so that a position whose door check fails keeps default values.
    positions_ = {};
    fc_.LastStatus = fc_.message("Please, insert interlaced ('zebra') plate", kvui::MB_OK,
                                 "Cross talk measurement - step 1");
    measure_crosstalk_one_position(positions_[0]);
    showPosition(positions_[0]);
    fc_.LastStatus = fc_.message("Please, ROTATE interlaced ('zebra') plate 180 degrees", kvui::MB_OK,
                                 "Cross talk measurement - step 2");
    measure_crosstalk_one_position(positions_[1]);
    // The larger ratio is reported and a tie goes to the first position; an undefined or
    // door-failed position counts as 0.
    reported_ = positions_[1].CrossTalk <= positions_[0].CrossTalk ? 0 : 1;
    const Position& r = positions_[size_t(reported_)];
    showPosition(r);
    const std::string value = r.defined ? FormatNumber(r.CrossTalk, "0.####") : "undefined";
    fc_.LastStatus = fc_.message("The LED # " + std::to_string(r.WorstWell) + " have the maximum cross talk of\r" +
                                     value + (reported_ == 0 ? " in the FIRST Position" : " in the ROTATED Position"),
                                 kvui::MB_OK, "Cross talk measurement - RESULT");
}

}  // namespace fieldcheck
