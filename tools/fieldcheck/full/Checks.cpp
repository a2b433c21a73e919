/*
 * Runs detector checks that each take a full set of readings, judge them against fixed voltage
 * limits and, on a failure, put the reason in board.last_error and ask the operator whether to
 * retry. A retry returns to the top of a loop and takes every reading again. The checks cover the
 * indexed PMT reference voltages, the photodiode response to each LED with its comparator, and the
 * well scan of one PMT channel. Results come back through out parameters: int16_t codes 0 (pass),
 * 1 (a fault the operator ignored) and -1 (cancelled or failed), or a bool plus an optional
 * PhdOutcome.
 */
#include "tools/fieldcheck/full/Checks.h"

#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace fieldcheck {

namespace {

// Every ask adds the exclamation icon to the caller's buttons.
constexpr unsigned kAsk = kvui::MB_ICONEXCLAMATION;
// A carriage return, used as the line break inside message texts.
const std::string kCr(1, '\r');

std::string liveText(int32_t n, double v) { return FormatNumber(n, "V(#)=") + FormatNumber(v, "0.000 V"); }

std::string vrefText(int k, float v) { return "Vref(" + std::to_string(k) + ") = " + FormatNumber(v, "0.0000"); }

int ask(FieldCheck& fc, const std::string& text, unsigned buttons, const std::string& title) {
    const int answer = fc.message(text, buttons | kAsk, title);
    // The answer is also kept in LastStatus.
    fc.LastStatus = answer;
    return answer;
}

// Extremes of the first n values (the shared routine counts up to the
// array's upper bound, so the array is given one spare entry).
struct Extremes {
    double max = 0, min = 0;
    int32_t imax = 0, imin = 0;
};
Extremes extremes(const float* values, int n) {
    // The values are copied as doubles, and a spare 0.0 is added past n; imax and imin are
    // zero-based indices into values.
    std::vector<double> data(values, values + n);
    data.push_back(0.0);
    Extremes e;
    int32_t count = n;
    FindMinMax(data, count, e.max, e.min, e.imax, e.imin);
    return e;
}

}  // namespace

void analyze_index(FieldCheck& fc, TestBoard& board, int32_t& index, int16_t& result) {
    fc.yield();
    std::array<float, 129> v{};
    AnalogInput& ai = fc.frmAnalogInput();
    for (;;) {
        // index is the caller's variable, so it holds 128 after a complete read. v has one spare
        // entry past index 127.
        for (index = 0; index <= 127; ++index) {
            fc.LastStatus = ai.GetPMTGain(index, v[size_t(index)]);
            board.setText(RowPmt1Ref, liveText(index, v[size_t(index)]));
        }
        result = 0;
        board.last_error = " No errors when setting Reference voltage for PMT ";
        bool again = false;
        // The voltages must fall with the index: a step may rise by at most 0.005 V and fall by at
        // most 0.025 V. For example, 2.000 then 2.010 is a slight rise, 2.000 then 2.030 a gross
        // rise, and 2.000 then 1.970 too big a drop.
        for (int i = 1; i <= 127 && !again; ++i) {
            const float prev = v[size_t(i - 1)], cur = v[size_t(i)];
            const std::string pair = vrefText(i - 1, prev) + "; " + vrefText(i, cur);
            const std::string lines = vrefText(i - 1, prev) + kCr + vrefText(i, cur) + kCr;
            const float rise = cur - prev;
            if (rise > 0.025) {
                board.last_error = "Indexed ref. voltage is grously non-monotonic: " + pair;
                const int a = ask(fc,
                                  lines + "RETRY to retrieve index array again" + kCr +
                                      "CANCEL to exit from this test",
                                  kvui::MB_RETRYCANCEL, "Voltage value jumps too much with the index increasing");
                // Retry sets again, which ends the pair loop; the outer loop then reads all 128
                // voltages again, with result and last_error reset.
                if (a == kvui::IDRETRY) {
                    again = true;
                    continue;
                }
                result = -1;
                return;
            }
            const float limit = prev + 0.005f;
            if (cur > limit) {
                board.last_error = "Indexed ref. voltage is slightly non-monotonic: " + pair;
                const int a = ask(fc,
                                  lines + "ABORT to exit from this test" + kCr + "RETRY to retrieve index array again" +
                                      kCr + "IGNORE to continue index array test",
                                  kvui::MB_ABORTRETRYIGNORE, "Voltage value should drop with the index increasing");
                if (a == kvui::IDRETRY) {
                    again = true;
                    continue;
                }
                // Ignore keeps result 1 and goes on to later pairs, where a gross rise or drop can
                // still make it -1.
                result = 1;
                if (a != kvui::IDIGNORE) return;  // Abort (and a closed box)
            }
            const float drop = prev - cur;
            if (drop > 0.025) {
                board.last_error = "Too big jump down: " + pair;
                const int a = ask(fc,
                                  lines + "RETRY to retrieve index array again" + kCr + "CANCEL to exit this test",
                                  kvui::MB_RETRYCANCEL,
                                  "Voltage value jumps (drops) too much with the index increasing");
                if (a == kvui::IDRETRY) {
                    again = true;
                    continue;
                }
                result = -1;
                return;
            }
        }
        // A pass over all pairs without a retry returns with result 0, or 1 if a slight rise was
        // ignored.
        if (!again) return;
    }
}

void check_phd(FieldCheck& fc, TestBoard& board, bool& result, PhdOutcome* outcome) {
    PhdOutcome local;
    // out refers to the caller's outcome or to a local one, and is reset on every call so
    // comparatorRepeats starts at zero.
    PhdOutcome& out = outcome ? *outcome : local;
    out = PhdOutcome{};
    fc.yield();
    result = true;
    DigitalOutput& dig = fc.frmDigitalOutput();
    AnalogInput& ai = fc.frmAnalogInput();
    // The LEDs of this detector (the dark reading is entry 0).
    const int wells = std::clamp(int(fc.NumWells), 1, 96);
    std::array<float, 97> ttl{};
    std::vector<double> data;

    // One reading of an input; false (after the message) on a card error.
    auto read = [&](int32_t input, float& mean) {
        // Any non-zero status from configuration or acquisition counts as a card error; data and
        // sigma are scratch.
        int32_t s = ai.AIConfigure(100, input, 10, 0, 2);
        if (s != 0) {
            fc.message("AI Config error: " + std::to_string(s));
            return false;
        }
        double sigma = 0;
        s = ai.SyncAcquisition(mean, data, sigma);
        if (s != 0) {
            fc.message("AI Sync Acquisition error: " + std::to_string(s));
            return false;
        }
        return true;
    };
    auto hardwareFailure = [&] {
        out.hardwareError = true;
        result = false;
        board.last_error = "The photodiode check ended on a hardware error";
    };

    // A light-leak retry restarts here and resets the comparator input to the board's default. A
    // low-signal retry or a comparator repeat reruns only the inner scan. comparatorRepeats counts
    // across the whole call.
    for (;;) {  // from the choice of the comparator input (a light-leak retry)
        int32_t comparator = fc.NewBoard ? 15 : 3;
        bool leakRetry = false;
        for (;;) {  // from the scan
            fc.ChannelNumber = 0;
            // LED 0 is lit with zero current and gives the dark reading in entry 0; LEDs 1 ..
            // wells use their channel-0 table current.
            for (int32_t led = 0; led <= wells; ++led) {
                float current = led == 0 ? 0.0f : fc.LedCurrent[size_t(led)][0];
                dig.Set_up_Current(current);
                const int32_t s = dig.LightLED(led);
                if (s != 0) {
                    fc.message("Unable to light the requested LED: " + std::to_string(s));
                    hardwareFailure();
                    return;
                }
                float m = 0;
                if (!read(7, m)) {
                    hardwareFailure();
                    return;
                }
                fc.PhotodiodeSignal[size_t(led)] = m;
                board.setText(RowRawPhotodiode, liveText(led, m));
                if (!read(comparator, m)) {
                    hardwareFailure();
                    return;
                }
                ttl[size_t(led)] = m;
                board.setText(RowTtlPhotodiode, liveText(led, m));
            }
            dig.LightLED(0);

            if (fc.PhotodiodeSignal[0] > 0.05f) {
                board.last_error =
                    "Photo diode signal when LEDs are OFF is = " + FormatNumber(fc.PhotodiodeSignal[0], "0.000 V");
                const int a = ask(fc, board.last_error + kCr + "Possible light leak or bad photodiode" + kCr + "Check again ?",
                                  kvui::MB_RETRYCANCEL,
                                  "LEDs are OFF, but photo diode signal is above threshold of " +
                                      FormatNumber(0.05, "0.000 V"));
                if (a == kvui::IDRETRY) {
                    leakRetry = true;
                    break;
                }
                result = false;
                return;
            }
            // Entry 0 takes LED 1's values so the dark reading plays no part in the extremes
            // below. An extreme found at index 0 is then LED 1's, which is why imin 0 is shown as
            // LED 1.
            fc.PhotodiodeSignal[0] = fc.PhotodiodeSignal[1];
            ttl[0] = ttl[1];

            Extremes raw = extremes(fc.PhotodiodeSignal.data(), wells + 1);
            const int32_t k = raw.imin == 0 ? 1 : raw.imin;
            const float m = float(raw.min);
            board.last_error = "The minimum RAW photo diode signal is " + FormatNumber(m, "0.0000") + " V from LED #" +
                               std::to_string(k);
            // Below 0.25 V, Retry reruns the scan with the same comparator input.
            if (m < 0.25f) {
                board.last_error = "Photodiode signal from LED #" + std::to_string(k) + FormatNumber(m, " = #.##0 V");
                const int a = ask(fc, board.last_error + kCr + "Check again ?", kvui::MB_RETRYCANCEL,
                                  "Photo diode signal is below threshold of " + FormatNumber(0.25, "#.# V"));
                if (a == kvui::IDRETRY) continue;
                result = false;
                return;
            }

            Extremes c = extremes(ttl.data(), wells + 1);
            const int32_t kc = c.imin == 0 ? 1 : c.imin;
            board.TtlNote = "The minimum TTL photo diode signal is " + FormatNumber(float(c.min), "0.0000") +
                            " V from LED #" + std::to_string(kc);
            // The comparator passes when all its readings lie in (0, 5.25] V. result stays true
            // here and also when the repeats run out, so a comparator failure shows only in the
            // outcome and in TtlNote.
            if (float(c.max) <= 5.25f && float(c.min) > 0.0f) {
                out.comparatorOk = true;
                return;
            }
            // Out of range: read the comparator of the new board's input, a
            // bounded number of times.
            if (out.comparatorRepeats >= kComparatorRepeats) {
                board.TtlNote += " (comparator output out of range: maximum " + FormatNumber(float(c.max), "0.0000") +
                                 " V)";
                return;
            }
            ++out.comparatorRepeats;
            // On a new board the input is already 15, so a repeat reads the same input again.
            comparator = 15;
        }
        if (!leakRetry) return;
    }
}

void check_channel_signal(FieldCheck& fc, TestBoard& board, FrmMain& diag, int16_t channel, int16_t& result) {
    fc.yield();
    result = 0;
    diag.selectPlot(1);
    AnalogOutput& ao = fc.frmAnalogOutput();
    float v = 0.9f;
    // For a non-zero SystemKind the gain is set to 0.9 on the output for this channel; otherwise
    // GetPMTGain is called with index 10 and v.
    if (fc.SystemKind != 0) {
        if (channel == 0)
            ao.UpdatePMTgain(v);
        else
            ao.UpdatePMT_2gain(v);
    } else {
        fc.LastStatus = fc.frmAnalogInput().GetPMTGain(10, v);
    }
    fc.ChannelNumber = channel;
    fc.frmDigitalOutput().software_curr_control(true);
    WaitSeconds(fc, fc.SettlingDelay);

    const int wells = std::clamp(int(fc.NumWells), 1, 96);
    const size_t ch = fc.ChannelNumber != 0 ? 1 : 0;
    // The channel number is shown counting from 1: ChannelNumber 0 gives "Channel 1".
    const std::string n = std::to_string(fc.ChannelNumber + 1);
    for (;;) {
        // A scan that does not run (an uninitialised system, a closed door,
        // a card error) leaves marks behind: its wells are not judged.
        std::array<float, 98> before{};
        // Wells are preset to NaN; a well still NaN after ScanLED was not written by the scan. The
        // saved values are then restored, so a failed scan leaves ScanSignal as it was.
        for (int w = 1; w <= wells; ++w) {
            before[size_t(w)] = fc.ScanSignal[size_t(w)][ch];
            fc.ScanSignal[size_t(w)][ch] = std::numeric_limits<float>::quiet_NaN();
        }
        diag.ScanLED();
        std::array<float, 97> signal{};
        bool ran = true;
        for (int w = 1; w <= wells; ++w) {
            signal[size_t(w - 1)] = fc.ScanSignal[size_t(w)][ch];
            if (std::isnan(signal[size_t(w - 1)])) ran = false;
        }
        if (!ran) {
            for (int w = 1; w <= wells; ++w) fc.ScanSignal[size_t(w)][ch] = before[size_t(w)];
            board.last_error = "Channel " + n + " scan did not run";
            result = -1;
            return;
        }
        const Extremes e = extremes(signal.data(), wells);
        const float mx = float(e.max), mn = float(e.min);
        // signal is indexed from 0, so imin 0 is well 1.
        const int32_t well = e.imin + 1;
        board.last_error = "Channel " + n + " minimum signal is " + FormatNumber(mn, "0.0000") + " V from well #" +
                           std::to_string(well);
        // With every well below 0.005 V, OK rescans and anything else gives -1. If every well
        // reaches 0.005 V, the check passes with 0. Otherwise some wells are low, and Cancel
        // ignores them with result 1.
        if (mx < 0.005f) {
            board.last_error = "Channel " + n + " signals from all wells are below " + FormatNumber(0.005, "0.000 V");
            const int a = ask(fc, board.last_error + kCr + "OK - Scan again, CANCEL - exit this test", kvui::MB_OKCANCEL,
                              "Channel " + n + " signals from ALL wells are below threshold of " +
                                  FormatNumber(0.005, "0.000 V"));
            if (a == kvui::IDOK) continue;
            result = -1;
            return;
        }
        if (mn >= 0.005f) return;
        board.last_error = "Channel " + n + " signal from Well #" + std::to_string(well) +
                           FormatNumber(mn, " = 0.000 V is too low");
        const int a = ask(fc, board.last_error + kCr + "OK - Scan again, CANCEL - ignore it", kvui::MB_OKCANCEL,
                          "Channel " + n + " signals from some wells are below threshold of " +
                              FormatNumber(0.005, "#0.##0 V"));
        if (a == kvui::IDOK) continue;
        result = 1;
        return;
    }
}

}  // namespace fieldcheck
