// "runrig --lm --auto" as a process: LM, offscreen, plays a whole run on the
// simulated bench from its driver file; the data file, the printed results,
// the pictures and reports, the questions asked and what is left running.
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MCDye.h"
#include "analysis/MeltingCurve.h"
#include "analysis/interface/CoreInterface.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "core/RunData.h"
#include "gui/run/runtests/ProcessTestKit.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RunrigLmAuto : public kvtest::TempDirTest {
protected:
    // The pictures and reports as "<Suite>.<Test>-<view>.png" and
    // "<Suite>.<Test>-<view>-report.pdf" in the test output folder.
    static std::string picturePrefix() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::create_directories(kvui::testing::testOutputDir());
        return kvui::testing::testOutputDir() + "/" + test->test_suite_name() + "." + test->name() + "-";
    }
    // "runrig --lm --auto" started in `root`, its output in `out`, its
    // pictures and reports at picturePrefix().
    void startRig(const std::string& root, const std::string& out) {
        const std::string prefix = picturePrefix();
        // LM and the simulators without LeakSanitizer: its exit scan crashes
        // now and then with GCC 12 once the link threads are loaded (as for
        // the programs whose tests run with NO_LEAK_CHECK).
        const std::string command = std::string("exec env ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 '") +
                                    KV_RUNRIG_PATH + "' --lm --auto --root '" + root + "' --keep --pictures '" +
                                    prefix + "' > '" + out + "' 2>&1";
        rig_ = kvplat::spawnProcess("/bin/sh", {"sh", "-c", command}, kvplat::SpawnOptions{});
        ASSERT_GT(rig_, 0);
    }
    void TearDown() override {
        if (rig_ > 0 && kvplat::processAlive(rig_)) {
            ::kill(rig_, SIGTERM);
            if (!kvplat::waitProcess(rig_, 60000, nullptr)) kvplat::killProcess(rig_, SIGKILL);
        }
        TempDirTest::TearDown();
    }
    pid_t rig_ = -1;
};

TEST_F(RunrigLmAuto, LmPlaysARunAndShowsThePlateModelsResults) {
    const std::string root = file("root");
    const std::string out = file("runrig.out");
    const std::string prefix = picturePrefix();
    const std::vector<std::string> views = {"protocol", "plate", "status", "quant", "melt", "analysis"};
    for (const std::string& v : views) fs::remove(prefix + v + ".png");
    for (const char* v : {"quant", "melt", "analysis"}) fs::remove(prefix + v + "-report.pdf");
    fs::remove(prefix + "auto.tad");

    ASSERT_NO_FATAL_FAILURE(startRig(root, out));
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(rig_, 280000, &status)) << kvtest::readFile(out);
    rig_ = -1;
    const std::string printed = kvtest::readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

    // LM saved the data file where it is kept, beside the pictures (the
    // root goes), as the output says, and nowhere in the root; it reopens
    // with every read: 12 cycles, and the melting curve from 76 to 92 C
    // read every 0.5 C, 33 reads, each in its step: the cycling's plate
    // read (step 4) and the melting curve (step 6).
    const std::string kept = prefix + "auto.tad";
    CoreInterface core;
    core.newRun();
    ASSERT_EQ(core.loadFile(kept.c_str()), 0) << kept;
    EXPECT_EQ(core.getRun()->getRunData().getPlateReadCount(), 12 + 33);
    EXPECT_GT(core.getRun()->getRunData().getStatusCount(), 12);
    EXPECT_NE(printed.find("kept at " + kept + "\n"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(root + "/app/Users/Shared/Data/runrig-auto.tad"));
    // The status view names that file (the user's "Data File Name", read
    // through LM's driver as the run starts), and so does each report's
    // page as it went to the printer.
    EXPECT_NE(printed.find("\nData File Name in the status view: " + kept + "\n"), std::string::npos) << printed;
    EXPECT_NE(kvtest::readFile(root + "/lm.out").find("text\t1284\t" + kept + "\n"), std::string::npos);
    for (const char* v : {"quant", "melt", "analysis"}) {
        const std::string page = root + "/" + v + "-report.html";
        ASSERT_TRUE(fs::exists(page)) << page;
        EXPECT_NE(kvtest::readFile(page).find("Data File:" + kept + "<"), std::string::npos) << page;
    }
    EXPECT_NE(printed.find("  step 4: 12 reads (12 in the protocol)\n  step 6: 33 reads (33 in the protocol)\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("MISMATCH"), std::string::npos) << printed;
    // After the run the panel has the instrument ready again, and no run
    // button live while the run's data is shown.
    EXPECT_NE(printed.find("\nPanel after the run: Ready; Run, Stop, Pause, Skip disabled\n"), std::string::npos)
        << printed;
    // Before the results only runrig's own lines: the driver's go to LM's
    // log, and what LM says on its error output (the offscreen platform's
    // notes) to a file of the root.
    for (const char* noise : {"LM driver:", "This plugin does not support", "QStandardPaths"})
        EXPECT_EQ(printed.find(noise), std::string::npos) << noise << "\n" << printed;

    // The printed lines, read from the views. The plate model: FAM (weights
    // 1.00 and 0.35 in the two channels, so 3.00 V x sqrt(1 + 0.35^2) =
    // 3.178 in the views' units), row r at mid-point 6 + r cycles, Tm 84 C.
    // At the threshold 0.5 typed into the view the logistic crosses after
    // 6 + r - ln(3.178 / 0.5 - 1) = 4.322 + r completed cycles, in read
    // 5.322 + r.
    std::map<std::string, std::pair<double, double>> results;
    for (const std::string& line : kvruntest::splitText(printed, '\n')) {
        if (line.rfind("result\t", 0) != 0) continue;
        const std::vector<std::string> f = kvruntest::splitText(line, '\t');
        ASSERT_GE(f.size(), 6u) << line;
        EXPECT_EQ(f[1], "FAM") << line;
        EXPECT_EQ(f[5], "threshold 0.50") << line;
        results[f[2]] = {std::atof(f[3].c_str() + 5), std::atof(f[4].c_str() + 3)};
    }
    ASSERT_EQ(results.size(), 7u) << printed;
    for (int row = 0; row < 7; ++row) {
        const std::string set = std::string("Row ") + char('A' + row);
        SCOPED_TRACE(set);
        ASSERT_EQ(results.count(set), 1u);
        EXPECT_NEAR(results[set].first, 5.322 + row, 0.5);
        EXPECT_NEAR(results[set].second, 84.0, 0.5);
    }
    EXPECT_NE(printed.find("standard\t"), std::string::npos) << printed;

    // The pictures of six views and the three reports, each a PDF with a page,
    // all named as written.
    for (const std::string& v : views) {
        const std::string png = prefix + v + ".png";
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_EQ(kvtest::readFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << png;
        EXPECT_NE(printed.find(png + ", "), std::string::npos) << png;
    }
    // The status view pictured with the run under way: the panel beside it
    // read, as LM's driver read it just before the picture, a cycle of the
    // 12 (from 1), the block between the anneal (60 C) and the
    // denaturation (95 C), the lid at the protocol's 105 C.
    std::map<std::string, std::string> panel;
    for (const std::string& line : kvruntest::splitText(kvtest::readFile(root + "/lm.out"), '\n')) {
        const std::vector<std::string> f = kvruntest::splitText(line, '\t');
        if (f.size() == 3 && f[0] == "text") panel[f[1]] = f[2];
    }
    const int cycle = std::atoi(panel["1621"].c_str());
    EXPECT_GE(cycle, 1) << panel["1621"];
    EXPECT_NE(panel["1621"].find(" of 12"), std::string::npos) << panel["1621"];
    const double block = std::atof(panel["1633"].c_str()), lid = std::atof(panel["1635"].c_str());
    EXPECT_GE(block, 55.0) << panel["1633"];
    EXPECT_LE(block, 100.0) << panel["1633"];
    EXPECT_NEAR(lid, 105.0, 5.0) << panel["1635"];
    EXPECT_NE(printed.find("\nThe status view pictured at step "), std::string::npos) << printed;
    // Its temperature graph (control 1077, x 150 to 995 and y 45 to 305 of
    // the frame's picture) holds the traces: the lid's (green, 0 255 0) and
    // the block's (red, 255 0 0) with the sample's drawn over it (blue,
    // 0 0 255) across the run so far, the graph's 780 pixels wide; an empty
    // graph holds none of the three.
    QImage statusView(QString::fromStdString(prefix + "status.png"));
    ASSERT_FALSE(statusView.isNull());
    const QRect graph(150, 45, 845, 260);
    const int lidTrace = kvui::testing::countColour(statusView, QColor(0, 255, 0), 0, graph);
    const int blockTraces = kvui::testing::countColour(statusView, QColor(255, 0, 0), 0, graph) +
                            kvui::testing::countColour(statusView, QColor(0, 0, 255), 0, graph);
    EXPECT_GT(lidTrace, 400);
    EXPECT_GT(blockTraces, 400);
    // Every well shown before the pictures: the curves, plate rings and
    // list swatches of the quantitation and melting-curve views in the
    // views' own colours (at least six of the twelve; none shows without a
    // selection), and the analysis scatter's points in the colour of the
    // group drawn around them (pure red, the palette's first).
    const QColor palette[12] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {255, 170, 0},
                                {255, 0, 255},   {0, 200, 200},   {210, 210, 0}, {128, 64, 0},
                                {100, 240, 240}, {120, 200, 0},   {150, 0, 255}, {0, 150, 255}};
    for (const char* v : {"quant", "melt"}) {
        QImage picture(QString::fromStdString(prefix + v + ".png"));
        ASSERT_FALSE(picture.isNull()) << v;
        // Right of the run-control panel, whose buttons carry coloured curves.
        const QRect view(130, 0, picture.width() - 130, picture.height());
        int shown = 0;
        for (const QColor& c : palette) shown += kvui::testing::countColour(picture, c, 0, view) > 20;
        EXPECT_GE(shown, 6) << v;
    }
    QImage analysis(QString::fromStdString(prefix + "analysis.png"));
    EXPECT_GT(kvui::testing::countColour(analysis, QColor(255, 0, 0), 0, QRect(130, 280, 420, 360)), 200);
    for (const char* v : {"quant", "melt", "analysis"}) {
        const std::string pdf = prefix + v + "-report.pdf";
        ASSERT_TRUE(fs::exists(pdf)) << pdf;
        const std::string bytes = kvtest::readFile(pdf);
        EXPECT_EQ(bytes.substr(0, 4), "%PDF") << pdf;
        bool page = false;
        for (size_t at = bytes.find("/Type /Page"); at != std::string::npos && !page; at = bytes.find("/Type /Page", at + 1))
            page = at + 11 >= bytes.size() || bytes[at + 11] != 's';
        EXPECT_TRUE(page) << pdf;
    }

    // The questions: the output data file proposed at the template's name,
    // and the analysis changes (the typed threshold) not saved at the close.
    // Nothing else; the programs started are the enumerator and the server
    // (monitoring and the run).
    std::vector<std::string> asked;
    int servers = 0;
    for (const std::string& line : kvruntest::splitText(kvtest::readFile(root + "/answers.log"), '\n')) {
        const std::vector<std::string> f = kvruntest::splitText(line, '\t');
        ASSERT_GE(f.size(), 7u) << line;
        if (f[1] == "start") {
            const std::string program = fs::path(f[2]).filename().string();
            EXPECT_TRUE(program == "devcensus" || program == "benchrun") << line;
            servers += program == "benchrun";
        } else if (f[1] == "save") {
            EXPECT_NE(f[4].find(";name=runrig-auto;"), std::string::npos) << line;
            asked.push_back("save " + f[2] + " " + f[6]);
        } else {
            asked.push_back(f[1] + " " + f[3] + " " + f[5]);
        }
    }
    EXPECT_GE(servers, 2);
    const std::vector<std::string> expected = {
        "save Please choose an output data file name... script:2",
        "message Save Changes to Data File? IDNO",
    };
    EXPECT_EQ(asked, expected);

    // Nothing left running (LM, and the simulators and servers started on
    // paths below the root), and no run directory.
    const size_t started = printed.find("LM started (pid ");
    ASSERT_NE(started, std::string::npos) << printed;
    const int lm = std::atoi(printed.c_str() + started + 16);
    ASSERT_GT(lm, 0);
    EXPECT_FALSE(kvplat::processAlive(lm)) << "LM";
    // The log drain too: runrig returns once it has ended.
    EXPECT_EQ(kvruntest::processesNaming(root), (std::vector<std::pair<pid_t, std::string>>{}));
    std::vector<kvplat::FolderEntry> units;
    kvplat::listFolder(root + "/app/instrument/petilux/*", units);
    for (const kvplat::FolderEntry& unit : units)
        EXPECT_FALSE(fs::exists(root + "/app/instrument/petilux/" + unit.name + "/RIP")) << unit.name;
}

// LM held up for 3 s (stopped) after the eighth read of the melting curve,
// as a machine under load holds up its main thread: the watch's next tick
// brings the reads that came meanwhile all at once. The melting-curve
// view's right peak bound follows the run all the same, to the run's
// second-newest read (76 + 31 x 0.5 = 91.5 C), and every well set keeps the
// plate model's Tm, 84 C, in the printed results and the data file.
TEST_F(RunrigLmAuto, AStallMidMeltLeavesThePeakBoundWithTheRun) {
    const std::string root = file("root");
    const std::string out = file("runrig.out");
    fs::remove(picturePrefix() + "auto.tad");
    ASSERT_NO_FATAL_FAILURE(startRig(root, out));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(280);
    auto inTime = [&] { return std::chrono::steady_clock::now() < deadline && kvplat::processAlive(rig_); };
    int lm = 0;
    while (lm <= 0 && inTime()) {
        const std::string printed = kvtest::readFile(out);
        const size_t started = printed.find("LM started (pid ");
        if (started != std::string::npos) lm = std::atoi(printed.c_str() + started + 16);
        if (lm <= 0) usleep(20000);
    }
    ASSERT_GT(lm, 0) << kvtest::readFile(out);
    // The twelve cycles' reads are read0 to read11: the eighth melt read is
    // read19, in the unit's run directory.
    auto eighthMeltRead = [&] {
        std::vector<kvplat::FolderEntry> units;
        kvplat::listFolder(root + "/app/instrument/petilux/*", units);
        for (const kvplat::FolderEntry& unit : units)
            if (fs::exists(root + "/app/instrument/petilux/" + unit.name + "/RIP/read19")) return true;
        return false;
    };
    while (!eighthMeltRead() && inTime()) usleep(5000);
    ASSERT_TRUE(eighthMeltRead()) << kvtest::readFile(out);
    ASSERT_EQ(::kill(lm, SIGSTOP), 0);
    sleep(3);
    ASSERT_EQ(::kill(lm, SIGCONT), 0);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(rig_, 280000, &status)) << kvtest::readFile(out);
    rig_ = -1;
    const std::string printed = kvtest::readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

    int rows = 0;
    for (const std::string& line : kvruntest::splitText(printed, '\n')) {
        if (line.rfind("result\t", 0) != 0) continue;
        const std::vector<std::string> f = kvruntest::splitText(line, '\t');
        ASSERT_GE(f.size(), 6u) << line;
        EXPECT_NEAR(std::atof(f[4].c_str() + 3), 84.0, 0.5) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 7) << printed;

    // The bound the data file keeps for the melting curve's dye.
    CoreInterface core;
    core.newRun();
    const std::string data = picturePrefix() + "auto.tad";
    ASSERT_EQ(core.loadFile(data.c_str()), 0) << data;
    CRun& run = *core.getRun();
    const std::vector<int> melts = run.getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kMeltCurve);
    ASSERT_EQ(melts.size(), 1u);
    AnalSet* shown = run.findAnalSet("Default");
    ASSERT_NE(shown, nullptr);
    MeltingCurve* melt = shown->getMeltingCurve(melts[0]);
    ASSERT_NE(melt, nullptr);
    MCDye* fam = melt->getDye("FAM");
    ASSERT_NE(fam, nullptr);
    EXPECT_FLOAT_EQ(fam->getRightPeakThreshold(), 91.5f);
}

}  // namespace
