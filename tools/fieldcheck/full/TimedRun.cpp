/*
 * Runs a timed series of LED scans and writes each scan into three text files (values, noise,
 * drift), driven by a Qt timer. cwSaveTest_Click starts a run by stopping the window's own
 * scanning and clearing its arrays. SaveData then asks for a name, opens the files, writes their
 * headers, starts the timer and runs the first scan at once. Each tick calls one_testrun, which
 * scans channel 0 (and channel 1 when SystemKind > 0); SaveOneScan appends rows and advances
 * diag_.LineNumber. Once LineNumber passes SaveNumber, finish writes an end line and the value
 * file's summary. cancel and fail are the other exits, and the window's Save_inProgress, ScanOn
 * and RemainingTime are shared with these steps.
 */
#include "tools/fieldcheck/full/TimedRun.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/core/NumText.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "platform/Path.h"
#include "ui/Seams.h"

#include <QLabel>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace fieldcheck {

namespace {

const char* const kTab = "\t";
const char* const kEol = "\r\n";

// A whole number printed as a number: the sign's place and a blank after.
std::string whole(int64_t n) {
    // The first character holds the sign or a blank so columns line up: whole(-7) gives "-7 " and
    // whole(12) gives " 12 ".
    std::string s(1, n < 0 ? '-' : ' ');
    s += std::to_string(n < 0 ? -n : n);
    s += ' ';
    return s;
}

// The date is written month-day-year, for example "03-09-2024", which fits the buffer with its
// terminator.
std::string dateText(const kvui::LocalTime& t) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d-%02d-%04d", t.month, t.day, t.year);
    return b;
}
std::string timeText(const kvui::LocalTime& t) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return b;
}

// A zero minimum gives "undefined" instead of dividing by zero; otherwise max 3 and min 1.5 give
// "2.00".
std::string maxMinText(float max, float min) { return min == 0 ? "undefined" : FormatNumber(max / min, "0.00"); }

}  // namespace

// The seconds are what is left after whole hours and minutes: 3725 gives h = 1, m = 125 / 60 = 2,
// s = 3725 - (2 + 60) * 60 = 5, printed as "01 : 02 : 05".
std::string timeSpanText(int32_t t) {
    const int32_t h = t / 3600;
    const int32_t m = (t % 3600) / 60;
    const int32_t s = t - (m + 60 * h) * 60;
    char b[32];
    std::snprintf(b, sizeof b, "%02d : %02d : %02d", h, m, s);
    return b;
}

// These streams exist only while a run is writing; a null files_ is how every other method tells
// that no files are open.
struct TimedRun::Files {
    std::ofstream value, noise, drift;
};

// The timer interval is TestInterval in milliseconds, so the default 50 s becomes 50000 ms. Each
// timeout runs one scan step.
TimedRun::TimedRun(FieldCheck& fc, FrmMain& diag)
    : fc_(fc), diag_(diag), saveTest_(new SwitchControl("Save scan files", "CANCEL", "START")), timer_(new QTimer) {
    saveTest_->setObjectName(QStringLiteral("cwSaveTest"));
    saveTest_->onClick = [this] { cwSaveTest_Click(); };
    timer_->setObjectName(QStringLiteral("saveTimer"));
    timer_->setInterval(int(std::lround(1000.0 * TestInterval)));
    QObject::connect(timer_, &QTimer::timeout, [this] { one_testrun(); });
}

// The timer is stopped and deleted first, so no timeout can reach this object while it is being
// torn down.
TimedRun::~TimedRun() {
    timer_->stop();
    delete timer_;
    // The window's panel may have taken (and deleted) the switch.
    if (saveTest_ && !saveTest_->parent()) delete saveTest_.data();
}

void TimedRun::update_total_time(int32_t& seconds) { lblTestingTime = timeSpanText(seconds); }

// The scan-number label only changes while LineNumber is within SaveNumber. After the last scan,
// LineNumber is SaveNumber + 1 and the label keeps the last scan's number.
void TimedRun::update_Remaining_time() {
    lblRemaining_time = timeSpanText(int32_t(std::lround(diag_.RemainingTime)));
    if (diag_.LineNumber <= SaveNumber) lblCurrentTest = std::to_string(diag_.LineNumber);
}

// A zero interval runs the timer every 0.1 s but shows a total of SaveNumber * 10 s. Otherwise the
// total is rounded: 4 scans at 1.3 s give nearbyint(5.2) = 5 s. Remaining time is reset to the new
// total.
void TimedRun::cwTestInterval_ValueChanged(double value) {
    TestInterval = value;
    if (value == 0) {
        TestInterval = 0.1;
        diag_.TotalTestTime = double(SaveNumber) * 10.0;
    } else {
        diag_.TotalTestTime = std::nearbyint(double(SaveNumber) * value);
    }
    timer_->setInterval(int(std::lround(1000.0 * TestInterval)));
    diag_.RemainingTime = diag_.TotalTestTime;
    int32_t t = int32_t(diag_.TotalTestTime);
    update_total_time(t);
}

// The total is recomputed with the current interval. The timer itself is not touched, since its
// interval depends only on TestInterval.
void TimedRun::cwSaveNumber_ValueChanged(int32_t value) {
    SaveNumber = value;
    diag_.TotalTestTime = std::nearbyint(double(SaveNumber) * TestInterval);
    diag_.RemainingTime = diag_.TotalTestTime;
    int32_t t = int32_t(diag_.TotalTestTime);
    update_total_time(t);
}

// Switching on stops continuous scanning and the window's scan timer, so their scans cannot
// interleave with the timed ones. The arrays are cleared so the series statistics start empty.
// Save_inProgress must be set before SaveData, because SaveOneScan writes only while it is true.
void TimedRun::cwSaveTest_Click() {
    if (saveTest_->value()) {
        diag_.cwContinuousScan->setValue(false);
        if (diag_.ScanTimer) diag_.ScanTimer->stop();
        diag_.TotalTestTime = std::nearbyint(TestInterval * double(SaveNumber));
        diag_.RemainingTime = diag_.TotalTestTime;
        int32_t t = int32_t(diag_.TotalTestTime);
        update_total_time(t);
        diag_.Save_inProgress = true;
        diag_.ScanOn = true;
        diag_.clear_arrays();
        SaveData();
    } else {
        cancel();
    }
}

// The header records the time, interval, points per sample and averaging depth. A SystemKind other
// than 0 or 1 leaves the system line empty. The doubled tabs in the column titles match the empty
// columns that each data row leaves after the wells and after the Max / Min ratio.
void TimedRun::header(std::ofstream& out, const char* title) {
    const kvui::LocalTime now = kvui::localTime();
    out << title << kEol;
    out << "Date, Time" << kTab << kTab << dateText(now) << kTab << timeText(now) << kEol;
    out << "Testing Period" << kTab << kTab << singleText(float(TestInterval)) << kTab << " sec" << kEol;
    out << "Samples in Measurement" << kTab << kTab << std::lround(diag_.cwPointsPerSample->value()) << kEol;
    out << "Averaging Depth" << kTab << kTab << whole(diag_.AvgDepth) << kTab << "scans before" << kEol;
    out << "System Type" << kTab << kTab;
    if (fc_.SystemKind == 0)
        out << "One PMT, one filter (Lumetra 1)" << kTab << kTab
            << (fc_.NewBoard ? "New controller board" : "Old controller board") << kEol << kEol;
    else if (fc_.SystemKind == 1)
        out << "Two PMT, two filters (Lumetra 2)" << kTab << kTab << "New controller board" << kEol << kEol;
    else
        out << kEol;
    out << "SCAN RESULTS" << kEol;
    out << "Scan #" << kTab << "channel" << kTab;
    for (int w = 1; w <= fc_.NumWells; ++w) out << "Well " << w << kTab;
    out << kTab << "Well # of Max" << kTab << "Max" << kTab << "Well # of Min" << kTab << "Min" << kTab << "Max / Min"
        << kTab << kTab << "PMT 1 Vref" << kTab << "PMT 2 Vref" << kTab << " +5 Volt" << kTab << "+15 Volt" << kTab
        << "-15 Volt" << kTab << "Temperature" << kTab << "Time stamp" << kEol;
    out << kEol;
}

// This is false whenever no files are open, so a missing file set counts as a write failure.
bool TimedRun::good() const {
    return files_ && files_->value.good() && files_->noise.good() && files_->drift.good();
}

// The run ends without an end line or summary: resetting files_ destroys the streams, which closes
// them. Points per sample are restored as on every other exit.
void TimedRun::fail(const std::string& what) {
    timer_->stop();
    diag_.Save_inProgress = false;
    diag_.ScanOn = false;
    saveTest_->setValue(false);
    files_.reset();
    diag_.cwPointsPerSample->setValue(diag_.scan_points_sample);
    if (diag_.lblDisplayInfo) {
        diag_.lblDisplayInfo->setText(QString::fromStdString(what));
        diag_.lblDisplayInfo->repaint();
    }
}

// LineNumber is set to 1 so the first row is scan 1. The timer is stopped before the dialog, so no
// tick fires while the name is being chosen.
void TimedRun::SaveData() {
    fc_.SettlingDelay = 5;
    diag_.LineNumber = 1;
    timer_->stop();
    kvui::FileDialogRequest r;
    r.kind = kvui::FileDialogRequest::Save;
    r.title = "Choose common name for 3 files";
    r.initialFolder = kvplat::mapWindowsPath("c:\\test");
    r.filter = "Data File (*.txt)|*.txt|All files (*.*)|*.*";
    r.defaultExtension = "txt";
    const kvui::FileDialogAnswer a = kvui::fileDialog(r);
    // A cancelled dialog undoes the flags and switch state that cwSaveTest_Click set.
    if (!a.ok) {
        saveTest_->setValue(false);
        diag_.ScanOn = false;
        diag_.Save_inProgress = false;
        diag_.cwPointsPerSample->setValue(diag_.scan_points_sample);
        return;
    }
    if (diag_.lblDisplayInfo) {
        diag_.lblDisplayInfo->setText(QString::fromStdString(
            "Scanning and saving signal, drift and noise into files '" + a.path + " ....."));
        diag_.lblDisplayInfo->repaint();
    }
    update_Remaining_time();
    // Only a ".txt" ending is cut off the chosen name.
    SaveFileBase = a.path;
    // Only a final ".txt" is removed, case-insensitively: "run.TXT" gives "run", which yields
    // "run_value.txt" and the others. "data.csv" is kept whole, giving "data.csv_value.txt".
    if (SaveFileBase.size() >= 4) {
        std::string end = SaveFileBase.substr(SaveFileBase.size() - 4);
        for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (end == ".txt") SaveFileBase.resize(SaveFileBase.size() - 4);
    }
    files_ = std::make_unique<Files>();
    // trunc overwrites files of the same name. binary keeps the "\r\n" line ends exactly as
    // written.
    const auto mode = std::ios::out | std::ios::trunc | std::ios::binary;
    files_->value.open(SaveFileBase + "_value.txt", mode);
    files_->noise.open(SaveFileBase + "_noise.txt", mode);
    files_->drift.open(SaveFileBase + "_drift.txt", mode);
    if (files_->value.is_open()) header(files_->value, "VALUES (Average of each well measurement)");
    if (files_->noise.is_open()) header(files_->noise, "NOISE (St.Dev. of each well measurement)");
    if (files_->drift.is_open()) header(files_->drift, "DRIFT (Change per sec of average since the previous scan)");
    // A header goes only into a file that opened, but if any one of the three failed, the whole
    // run stops and none of the files are kept open.
    if (!files_->value.is_open() || !files_->noise.is_open() || !files_->drift.is_open() || !good()) {
        fail("Cannot write the scan files '" + SaveFileBase + "_value.txt' ...: the run is stopped");
        return;
    }
    // The first scan runs immediately instead of waiting one interval.
    timer_->start();
    one_testrun();
}

void TimedRun::one_testrun() {
    fc_.LedOperationActive = true;
    // With SaveNumber 3, the ticks at LineNumber 1, 2 and 3 scan. SaveOneScan moves LineNumber to
    // 4 after the third scan, so the stop below happens in that same call.
    if (SaveNumber >= diag_.LineNumber) {
        fc_.ChannelNumber = 0;
        diag_.ScanLED();
        if (fc_.SystemKind > 0) {
            fc_.LedOperationActive = true;
            fc_.ChannelNumber = 1;
            diag_.ScanLED();
        }
        SaveOneScan();
        diag_.RemainingTime = std::nearbyint(diag_.RemainingTime - TestInterval);
    }
    // The Save_inProgress test keeps a run that fail already ended (which cleared the flag and
    // closed the files) from being finished a second time.
    if (SaveNumber < diag_.LineNumber && diag_.Save_inProgress) {
        diag_.RemainingTime = 0;
        timer_->stop();
        diag_.Save_inProgress = false;
        saveTest_->setValue(false);
        finish("Time finished");
        diag_.cwPointsPerSample->setValue(diag_.scan_points_sample);
    }
    update_Remaining_time();
}

void TimedRun::SaveOneScan() {
    // Even when nothing is written, LineNumber still advances, so a series without files still
    // reaches its end.
    if (!diag_.Save_inProgress || !files_) {
        ++diag_.LineNumber;
        return;
    }
    const int n = fc_.NumWells;
    const std::string now = timeText(kvui::localTime());
    auto row = [&](std::ofstream& out, int c, auto value, int maxWell, float max, int minWell, float min,
                   const std::string& maxMin) {
        // A channel 0 row starts with the scan number; a channel 1 row starts with " * " so it
        // reads as belonging to the row above.
        out << (c == 0 ? whole(diag_.LineNumber) : std::string(" * ")) << kTab << (c == 0 ? "ch.1" : "ch.2") << kTab;
        for (int w = 1; w <= n; ++w) out << singleText(value(w, c)) << kTab;
        out << kTab << whole(maxWell) << kTab << singleText(max) << kTab << whole(minWell) << kTab << singleText(min)
            << kTab << maxMin << kTab;
        out << kTab << singleText(fc_.Vref1Applied) << kTab
            << (fc_.SystemKind == 0 ? std::string(" N/A ") : singleText(fc_.Vref2Applied)) << kTab
            << singleText(fc_.Supply5V) << kTab << singleText(fc_.Supply15V) << kTab << singleText(fc_.SupplyMinus15V)
            << kTab << FormatNumber(fc_.BoardTemperature, "0.00") << kTab << now << kEol;
    };
    ScanStats& s = diag_.scan;
    // Only channel 0 is written when SystemKind is 0; otherwise channels 0 and 1 are written. The
    // value file takes the window's plate extremes, while the noise and drift files take theirs
    // from the scan statistics with the ratio computed here.
    for (int c = 0; c <= (fc_.SystemKind != 0 ? 1 : 0); ++c) {
        const size_t k = size_t(c);
        row(files_->value, c, [&](int w, int ch) { return fc_.ScanSignal[size_t(w)][size_t(ch)]; },
            diag_.PlateMaxWell[k], diag_.PlateMax[k], diag_.PlateMinWell[k], diag_.PlateMin[k],
            diag_.PlateMaxMinText[k]);
        row(files_->noise, c, [&](int w, int ch) { return s.SignalError[w][ch]; }, s.MaxErrorWell[c], s.MaxError[c],
            s.MinErrorWell[c], s.MinError[c], maxMinText(s.MaxError[c], s.MinError[c]));
        row(files_->drift, c, [&](int w, int ch) { return s.DriftRate[w][ch]; }, s.MaxDriftWell[c], s.MaxDrift[c],
            s.MinDriftWell[c], s.MinDrift[c], maxMinText(s.MaxDrift[c], s.MinDrift[c]));
    }
    ++diag_.LineNumber;
    // Flushing after every scan puts the finished rows on disk, so a failed write is seen by
    // good() right after this scan.
    for (std::ofstream* f : {&files_->value, &files_->noise, &files_->drift}) f->flush();
    if (!good()) fail("Cannot write the scan files '" + SaveFileBase + "_value.txt' ...: the run is stopped");
}

void TimedRun::finish(const char* endText) {
    if (!files_) return;
    const kvui::LocalTime now = kvui::localTime();
    // The end text and time go into all three files, but only the value file gets the summary
    // written by file_close.
    for (std::ofstream* f : {&files_->value, &files_->noise, &files_->drift})
        *f << kEol << endText << kTab << dateText(now) << kTab << timeText(now) << kEol;
    file_close();
}

void TimedRun::file_close() {
    if (!files_) return;
    std::ofstream& out = files_->value;
    out << kEol << "SUMMARY:" << kEol << kEol;
    const ScanStats& s = diag_.scan;
    const int n = fc_.NumWells;
    // The channel count follows SystemKind but never exceeds two (c = 0 and c = 1).
    for (int c = 0; c <= fc_.SystemKind && c <= 1; ++c) {
        const std::string ch = "ch. " + std::to_string(c + 1);
        out << "Average" << kTab << ch;
        for (int w = 1; w <= n; ++w) out << kTab << singleText(s.SeriesMean[w][c]);
        out << kEol << "St.Dev." << kTab << ch;
        for (int w = 1; w <= n; ++w) out << kTab << singleText(s.SeriesNoise[w][c]);
        out << kEol << " SNR " << kTab << ch;
        // Well w is stored at index w - 1, and FindMinMax looks at the first n entries. Its
        // indices are printed plus one as well numbers: a lowest SNR at index 4 prints as well
        // "05".
        std::vector<double> snr(size_t(n) + 1, 0.0);
        for (int w = 1; w <= n; ++w) {
            out << kTab << singleText(s.SignalToNoise[w][c]);
            snr[size_t(w - 1)] = s.SignalToNoise[w][c];
        }
        out << kEol;
        int32_t count = n;
        double mx = 0, mn = 0;
        FindMinMax(snr, count, mx, mn, MaxAvgSNRindex, MinAvgSNRindex);
        MaxAvgSNR = float(mx);
        MinAvgSNR = float(mn);
        out << "Min SNR=" << kTab << FormatNumber(MinAvgSNR, "00000.0") << kTab << "in Well" << kTab
            << FormatNumber(MinAvgSNRindex + 1, "00") << kEol;
        out << "Max SNR=" << kTab << FormatNumber(MaxAvgSNR, "00000.0") << kTab << "in Well" << kTab
            << FormatNumber(MaxAvgSNRindex + 1, "00") << kEol;
        out << kEol;
    }
    // good() has to be read before the reset, because resetting destroys the streams it checks.
    // The status line is written only when a write failed.
    const bool ok = good();
    files_.reset();
    if (!ok && diag_.lblDisplayInfo)
        diag_.lblDisplayInfo->setText(QStringLiteral("Cannot write the scan files: they may be incomplete"));
}

void TimedRun::cancel() {
    // The end line is written only if a run is in progress. Points per sample are restored even
    // when none was.
    if (diag_.Save_inProgress) {
        diag_.Save_inProgress = false;
        timer_->stop();
        diag_.ScanOn = false;
        finish("User canceled");
    }
    diag_.cwPointsPerSample->setValue(diag_.scan_points_sample);
}

}  // namespace fieldcheck
