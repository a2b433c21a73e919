// Timed scan series on the simulated board (calibration tray: 1.0 V behind
// PMT 1 and 0.9 V behind PMT 2 at 25 mA, no noise): the three files' header
// lines and rows pinned by hand, the end lines and the SUMMARY, cancel
// after the first scan, the interval 0 and the time display.
#include "tools/fieldcheck/full/TimedRun.h"
#include "tools/fieldcheck/full/tests/SimRig.h"

#include "platform/Path.h"
#include "testkit/TempDir.h"

#include <QLabel>
#include <QTimer>

#include <sstream>
#include <vector>

namespace fieldcheck::test {
namespace {

// Splits on CR LF pairs only, so a bare LF stays inside a line. A trailing piece with no CR LF is
// kept with a "<no CR LF>" marker, so a file whose last line lacks its line end fails a comparison
// visibly. For example, "a\r\nb" gives {"a", "b<no CR LF>"}, "a\r\n" gives {"a"} and empty text
// gives no lines.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t e = text.find("\r\n", at);
        if (e == std::string::npos) {
            if (at < text.size()) out.push_back(text.substr(at) + "<no CR LF>");
            return out;
        }
        out.push_back(text.substr(at, e - at));
        // Steps past both characters of the pair, so the next search starts on the following line.
        at = e + 2;
    }
}

// Every digit as 9: the shape of a date or a time.
std::string shape(std::string s) {
    for (char& c : s)
        if (c >= '0' && c <= '9') c = '9';
    return s;
}

// Starts with one empty field and opens a new one at each tab. So "" gives {""}, "a\t\tb" gives
// {"a", "", "b"}, and a trailing tab leaves an empty last field.
std::vector<std::string> tabFields(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string repeat(const std::string& cell, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += cell;
    return s;
}

class TimedRunTest : public SimRig {
protected:
    // The board file asks for a new board with the given channel count and wells and the
    // calibration tray. Two channels select system kind 1, which the header reports as the two-PMT
    // system. The runs folder is made before the TimedRun is built on the loaded FieldCheck and
    // window.
    bool begin(int channels, int wells = 96) {
        if (!start("board new\nchannels " + std::to_string(channels) + "\nwells " + std::to_string(wells) +
                       "\ntray calibration\n",
                   wells))
            return false;
        fc->SystemKind = channels == 2 ? 1 : 0;
        std::filesystem::create_directories(file("runs"));
        run = std::make_unique<TimedRun>(*fc, *win);
        return true;
    }
    // The run goes first because it holds references to fc and win, which SimRig's TearDown
    // destroys.
    void TearDown() override {
        run.reset();
        SimRig::TearDown();
    }
    // The three files take their names from the chosen common name plus "_value", "_noise" or
    // "_drift", so "runs/scan.txt" yields "runs/scan_value.txt".
    std::vector<std::string> lines(const std::string& which) {
        return crlfLines(kvtest::readFile(file("runs/scan_" + which + ".txt")));
    }
    std::unique_ptr<TimedRun> run;
};

TEST_F(TimedRunTest, ThreeScansOnTwoChannels) {
    ASSERT_TRUE(begin(2)) << "the card does not reach the simulated card";
    op->answerFile(file("runs/scan.txt"), 0, "Choose common name for 3 files");
    run->cwSaveNumber_ValueChanged(3);
    run->cwTestInterval_ValueChanged(5);
    // Three scans at 5 s apiece make 15 s.
    EXPECT_EQ(run->lblTestingTime, "00 : 00 : 15");
    run->cwSaveTest().setValue(true);
    run->cwSaveTest_Click();
    EXPECT_TRUE(win->Save_inProgress);
    EXPECT_TRUE(run->saveTimer()->isActive());
    EXPECT_EQ(run->saveTimer()->interval(), 5000);
    EXPECT_EQ(win->LineNumber, 2);
    // The click already took scan 1, so two 5 s intervals, or 10 s, remain.
    EXPECT_EQ(run->lblRemaining_time, "00 : 00 : 10");
    // Calling the timer's slot directly takes scans 2 and 3 without waiting. After the third scan
    // the run stops itself.
    run->one_testrun();
    run->one_testrun();
    EXPECT_FALSE(win->Save_inProgress);
    EXPECT_FALSE(run->cwSaveTest().value());
    EXPECT_FALSE(run->saveTimer()->isActive());
    EXPECT_EQ(run->lblRemaining_time, "00 : 00 : 00");
    EXPECT_FALSE(std::filesystem::exists(file("runs/scan.txt")));  // the chosen file is not made

    std::string wells;
    for (int w = 1; w <= 96; ++w) wells += "Well " + std::to_string(w) + "\t";
    const std::vector<std::string> head = {
        "VALUES (Average of each well measurement)",
        "",  // date and time, matched below
        "Testing Period\t\t5\t sec",
        "Samples in Measurement\t\t100",
        "Averaging Depth\t\t 25 \tscans before",
        "System Type\t\tTwo PMT, two filters (Lumetra 2)\t\tNew controller board",
        "",
        "SCAN RESULTS",
        "Scan #\tchannel\t" + wells +
            "\tWell # of Max\tMax\tWell # of Min\tMin\tMax / Min\t\tPMT 1 Vref\tPMT 2 Vref\t +5 Volt\t+15 Volt\t-15 "
            "Volt\tTemperature\tTime stamp",
        "",
    };
    const auto v = lines("value");
    ASSERT_GE(v.size(), 30u);
    for (size_t i = 0; i < head.size(); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(v[i], head[i]) << "line " << i + 1;
    }
    // The clock varies, so the date and time line is compared by its shape only.
    EXPECT_EQ(shape(v[1]), "Date, Time\t\t99-99-9999\t99:99:99");
    // Rows: scan 1 channel 1 (1 V everywhere), channel 2 (0.9 V); the
    // references as the window's load leaves them (0.6 V), the supplies as
    // the board gives them (5, 15, -15 V; 30 degrees).
    const std::string wells1 = " 1 \tch.1\t" + repeat("1\t", 96);
    // The first row opens with the scan number padded by spaces and the channel, followed by 96
    // cells of 1 V.
    ASSERT_EQ(v[10].rfind(wells1, 0), 0u) << v[10];
    // After the well cells come the empty field from the doubled tab, then the max well and value,
    // the min well and value, and the ratio. With every well equal, max and min are both 1 and the
    // ratio is 1.00. References, supplies, temperature and time stamp follow.
    const auto tail = tabFields(v[10].substr(wells1.size()));
    const std::vector<std::string> expected = {"", "? ", "1", "? ", "1", "1.00", "", "0.6", "0.6", "5", "15", "-15",
                                               "30.00", "99:99:99"};
    ASSERT_EQ(tail.size(), expected.size()) << v[10];
    for (size_t i = 0; i < tail.size(); ++i) {
        // For the well-number fields, only the leading space is checked, not which well is named.
        if (expected[i] == "? ")
            EXPECT_EQ(tail[i].front(), ' ') << i;  // a well number as a number
        else
            EXPECT_EQ(i + 1 == tail.size() ? shape(tail[i]) : tail[i], expected[i]) << i;
    }
    // A second-channel row has " * " in place of a scan number. Its cells hold 0.9 V.
    EXPECT_EQ(v[11].rfind(" * \tch.2\t" + repeat("0.9\t", 96) + "\t", 0), 0u) << v[11];
    // Each scan takes two rows, so scan 2 starts at row 12 and scan 3 at row 14.
    EXPECT_EQ(v[12].rfind(" 2 \tch.1\t", 0), 0u);
    EXPECT_EQ(v[14].rfind(" 3 \tch.1\t", 0), 0u);
    EXPECT_EQ(v[15].rfind(" * \tch.2\t", 0), 0u);
    EXPECT_EQ(v[16], "");
    EXPECT_EQ(v[17].rfind("Time finished\t", 0), 0u);
    EXPECT_EQ(v[18], "");
    EXPECT_EQ(v[19], "SUMMARY:");
    EXPECT_EQ(v[20], "");
    EXPECT_EQ(v[21].rfind("Average\tch. 1\t1\t1\t", 0), 0u) << v[21];
    EXPECT_EQ(v[22].rfind("St.Dev.\tch. 1\t", 0), 0u);
    EXPECT_EQ(v[23].rfind(" SNR \tch. 1\t", 0), 0u);
    EXPECT_EQ(v[24].rfind("Min SNR=\t", 0), 0u);
    EXPECT_EQ(v[25].rfind("Max SNR=\t", 0), 0u);
    EXPECT_EQ(v[26], "");
    EXPECT_EQ(v[27].rfind("Average\tch. 2\t0.9\t", 0), 0u) << v[27];
    // That is 10 header lines, 6 rows, the end lines and a summary block for each of the two
    // channels.
    EXPECT_EQ(v.size(), 33u);

    // Noise and drift: their own first lines, the same layout, no summary.
    const auto n = lines("noise");
    EXPECT_EQ(n[0], "NOISE (St.Dev. of each well measurement)");
    // The calibration tray has no noise, so every well's standard deviation prints as 0.
    EXPECT_EQ(n[10].rfind(" 1 \tch.1\t" + repeat("0\t", 96), 0), 0u) << n[10];
    // Noise and drift have the same 10 header lines, 6 rows, a blank line and "Time finished", but
    // no summary.
    EXPECT_EQ(n.size(), 18u);
    const auto d = lines("drift");
    EXPECT_EQ(d[0], "DRIFT (Change per sec of average since the previous scan)");
    EXPECT_EQ(d.size(), 18u);
    EXPECT_EQ(d[17].rfind("Time finished\t", 0), 0u);
}

// The second click, with the switch off, cancels the run. Only the scan taken by the first click
// is kept.
TEST_F(TimedRunTest, CancelAfterTheFirstScan) {
    ASSERT_TRUE(begin(1, 48)) << "the card does not reach the simulated card";
    op->answerFile(file("runs/scan.TXT"), 0, "Choose*");
    run->cwSaveNumber_ValueChanged(3);
    run->cwSaveTest().setValue(true);
    run->cwSaveTest_Click();
    run->cwSaveTest().setValue(false);
    run->cwSaveTest_Click();
    EXPECT_FALSE(win->Save_inProgress);
    EXPECT_FALSE(run->saveTimer()->isActive());
    const auto v = lines("value");
    // One channel gives one row per scan. The end line reads "User canceled" instead of "Time
    // finished", and one summary block follows.
    ASSERT_EQ(v.size(), 22u);
    EXPECT_EQ(v[5], "System Type\t\tOne PMT, one filter (Lumetra 1)\t\tNew controller board");
    EXPECT_EQ(v[10].rfind(" 1 \tch.1\t" + repeat("1\t", 48) + "\t", 0), 0u) << v[10];
    EXPECT_NE(v[10].find("\t N/A \t"), std::string::npos);
    EXPECT_EQ(v[12].rfind("User canceled\t", 0), 0u);
    EXPECT_EQ(v[14], "SUMMARY:");
    EXPECT_EQ(v[16].rfind("Average\tch. 1\t", 0), 0u);
}

// Cancelling the file dialogue leaves the switch off, starts no scan and writes no file.
TEST_F(TimedRunTest, CancelledDialogueWritesNothing) {
    ASSERT_TRUE(begin(1)) << "the card does not reach the simulated card";
    op->cancelFile();
    run->cwSaveTest().setValue(true);
    run->cwSaveTest_Click();
    EXPECT_FALSE(run->cwSaveTest().value());
    EXPECT_FALSE(win->Save_inProgress);
    EXPECT_FALSE(win->ScanOn);
    EXPECT_TRUE(std::filesystem::is_empty(file("runs")));
    const auto q = op->questions();
    ASSERT_EQ(q.size(), 1u);
    // The single recorded question is the dialogue itself. Its details name the starting folder,
    // c:\test, as mapped to this platform's path.
    EXPECT_NE(q[0].details.find("folder=" + kvplat::mapWindowsPath("c:\\test")), std::string::npos) << q[0].details;
}

TEST_F(TimedRunTest, SaveFileThatCannotBeOpenedEndsTheRun) {
    ASSERT_TRUE(begin(1)) << "the card does not reach the simulated card";
    // The folder does not exist, so the scan files cannot be opened.
    op->answerFile(file("missing/folder/scan.txt"), 0, "Choose*");
    run->cwSaveTest().setValue(true);
    run->cwSaveTest_Click();
    EXPECT_FALSE(run->cwSaveTest().value());
    EXPECT_FALSE(win->Save_inProgress);
    EXPECT_FALSE(run->saveTimer()->isActive());
    // The run ends at once, and the reason is shown in the main window's information line.
    EXPECT_EQ(win->lblDisplayInfo->text().toStdString().rfind("Cannot write the scan files", 0), 0u);
}

TEST_F(TimedRunTest, IntervalZeroAndTimes) {
    ASSERT_TRUE(begin(1)) << "the card does not reach the simulated card";
    run->cwSaveNumber_ValueChanged(3);
    // An interval of 0 is raised to 0.1 s, and the timer runs at 100 ms.
    run->cwTestInterval_ValueChanged(0);
    EXPECT_DOUBLE_EQ(run->TestInterval, 0.1);
    EXPECT_EQ(run->saveTimer()->interval(), 100);
    EXPECT_EQ(run->lblTestingTime, "00 : 00 : 30");
    // 3725 s is 1 h, 2 min and 5 s.
    EXPECT_EQ(timeSpanText(3725), "01 : 02 : 05");
    // 60000 s is 16 h, 40 min and 0 s.
    EXPECT_EQ(timeSpanText(60 * 1000), "16 : 40 : 00");
}

}  // namespace
}  // namespace fieldcheck::test
