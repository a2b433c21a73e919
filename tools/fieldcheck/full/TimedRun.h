// Timed scan series of the diagnostics window ("Save scan files"): the LED
// scan repeated at a fixed interval a chosen number of times, every scan
// written into three tab-separated files sharing one chosen name (values,
// noise, drift), the value file closed by a SUMMARY of the series. Numbers
// are written with a point whatever the locale. A save file that cannot be
// opened or written ends the run with a report on the status line.
#pragma once

#include "tools/fieldcheck/diag/widgets/Controls.h"

#include <QPointer>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

class QTimer;

namespace fieldcheck {

class FieldCheck;
class FrmMain;

class TimedRun {
public:
    TimedRun(FieldCheck& fc, FrmMain& diag);
    ~TimedRun();
    TimedRun(const TimedRun&) = delete;
    TimedRun& operator=(const TimedRun&) = delete;

    // Controls of the panel (kept by this object).
    SwitchControl& cwSaveTest() { return *saveTest_; }
    double TestInterval = 50;  // cwTestInterval, s
    int32_t SaveNumber = 1;    // cwSaveNumber
    std::string lblTestingTime = "00 : 00 : 00";
    std::string lblRemaining_time = "00 : 00 : 00";
    std::string lblCurrentTest;
    QTimer* saveTimer() const { return timer_; }

    void cwSaveTest_Click();
    void cwTestInterval_ValueChanged(double value);
    void cwSaveNumber_ValueChanged(int32_t value);
    void SaveData();
    void one_testrun();
    void SaveOneScan();
    void file_close();
    void update_Remaining_time();
    void update_total_time(int32_t& seconds);

    std::string SaveFileBase;
    float MaxAvgSNR = 0, MinAvgSNR = 0;
    int32_t MaxAvgSNRindex = 0, MinAvgSNRindex = 0;

private:
    struct Files;
    void cancel();
    void finish(const char* endText);
    void fail(const std::string& what);
    void header(std::ofstream& out, const char* title);
    bool good() const;

    FieldCheck& fc_;
    FrmMain& diag_;
    QPointer<SwitchControl> saveTest_;
    QTimer* timer_;
    std::unique_ptr<Files> files_;
};

// "hh : mm : ss" of a count of seconds.
std::string timeSpanText(int32_t seconds);

}  // namespace fieldcheck
