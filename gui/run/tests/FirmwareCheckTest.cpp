// The firmware comparison of the attach, and the calibration exchange's
// progress text.
#include "gui/run/StatusMonitor.h"

#include <gtest/gtest.h>

#include "core/OptionMap.h"

namespace {

// Parses the text into a fresh OptionMap and returns it. Each row's text gets a trailing CRLF so
// its last line ends like the others.
OptionMap map(const std::string& lines) {
    OptionMap m;
    m.parseText(lines.c_str(), true);
    return m;
}

// In the expected bits, 0x1 marks a missed required cycler version, 0x2 a missed required detector
// version, and 0x4 and 0x8 the recommended cycler and detector. When a required check is missed,
// its recommended check adds nothing. Detector versions compare the numbers as integers and then a
// letter, where no letter is older. Cycler versions compare only when both sides have a letter,
// ignoring case. A value that does not parse, or nothing installed, gives 0.
TEST(FirmwareCheck, Table) {
    struct Row {
        const char* name;
        std::string unit;       // unit options
        std::string installed;  // instrument parameters
        int bits;
    };
    const Row rows[] = {
        {"detector 3.10 against a required 3.2: newer (10 > 2 as integers)", "reqqpxswver:3.2", "qpxswver:3.10", 0},
        {"detector 3.10 against a required 3.10a: older (no letter)", "reqqpxswver:3.10a", "qpxswver:3.10", 0x2},
        {"detector 3.10a against a required 3.10b: older", "reqqpxswver:3.10b", "qpxswver:3.10a", 0x2},
        {"detector 3.10b against a required 3.10b: equal", "reqqpxswver:3.10b", "qpxswver:3.10b", 0},
        {"detector 3.9 against a required 3.10: older", "reqqpxswver:3.10", "qpxswver:3.9", 0x2},
        {"detector 2.99 against a required 3.0: older", "reqqpxswver:3.0", "qpxswver:2.99", 0x2},
        {"detector 4.0 against a required 3.2a: a newer major wins over the letter", "reqqpxswver:3.2a",
         "qpxswver:4.0", 0},
        {"detector: required met, recommended not", "reqqpxswver:3.0\r\nwarnqpxswver:3.5", "qpxswver:3.4", 0x8},
        {"detector: required missed, so the recommended is not asked", "reqqpxswver:3.5\r\nwarnqpxswver:3.6",
         "qpxswver:3.4", 0x2},
        {"detector: an installed value that does not parse skips", "reqqpxswver:3.5", "qpxswver:unknown", 0},
        {"detector: a required value that does not parse skips", "reqqpxswver:new", "qpxswver:1.0", 0},
        {"cycler 2.5a against a required 2.5B: older (letters in lower case)", "reqhxcswver:2.5B", "hxcswver:2.5a",
         0x1},
        {"cycler 2.5C against a required 2.5b: newer", "reqhxcswver:2.5b", "hxcswver:2.5C", 0},
        {"cycler 2.4z against a required 2.5a: older", "reqhxcswver:2.5a", "hxcswver:2.4z", 0x1},
        {"cycler without a letter: no comparison", "reqhxcswver:2.5a", "hxcswver:2.4", 0},
        {"cycler: a required value without a letter: no comparison", "reqhxcswver:9.9", "hxcswver:2.4a", 0},
        {"cycler: recommended only", "reqhxcswver:2.0a\r\nwarnhxcswver:2.6a", "hxcswver:2.5z", 0x4},
        {"both missed", "reqhxcswver:3.0a\r\nreqqpxswver:5.0", "hxcswver:2.0a\r\nqpxswver:4.9", 0x3},
        {"both recommended", "warnhxcswver:3.0a\r\nwarnqpxswver:5.0", "hxcswver:2.0a\r\nqpxswver:4.9", 0xc},
        {"nothing installed", "reqhxcswver:3.0a\r\nreqqpxswver:5.0", "", 0},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message.
        SCOPED_TRACE(row.name);
        // Unit options come first and installed parameters second. The "nothing installed" row
        // passes a bare CRLF.
        EXPECT_EQ(CheckFirmwareVersions(map(row.unit + "\r\n"), map(row.installed + "\r\n")), row.bits);
    }
}

// The input is in tenths of a percent, truncated: 500 gives 50 dashes and " 50%". A value of 9
// gives no dashes and " 0%", and 1000 gives all 100 dashes.
TEST(SyncCalibrationText, ProgressBarOfTenthsAndPercent) {
    const std::string head = "Please wait.  Lumetra Monitor is exchanging information with the instrument.\n\n   ";
    EXPECT_EQ(SyncCalibrationProgressText(500), head + std::string(50, '-') + " 50%");
    EXPECT_EQ(SyncCalibrationProgressText(9), head + " 0%");
    EXPECT_EQ(SyncCalibrationProgressText(1000), head + std::string(100, '-') + " 100%");
}

}  // namespace

#include "gui/run/RunPanelLogic.h"

namespace {

// Fractions are dropped (59.9 gives 00:00:59) and negative values show as zero. Output is capped
// at 99:59:59, which 360000 s, exactly 100 hours, would pass.
TEST(RunPanelTimes, WholeSecondsCappedAt99Hours) {
    const std::pair<double, const char*> rows[] = {
        {0, "00:00:00"},         {59.9, "00:00:59"},       {3661, "01:01:01"},
        {359999, "99:59:59"},    {360000, "99:59:59"},     {-5, "00:00:00"},
    };
    // The seconds value is streamed with any failure so the failing row can be found.
    for (const auto& [seconds, text] : rows) EXPECT_EQ(FormatRunTime(seconds), text) << seconds;
}

}  // namespace
