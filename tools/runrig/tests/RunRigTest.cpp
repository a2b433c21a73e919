// A whole run end to end, short and time-scaled: benchrun with the Petilux
// detector on the simulated scan board and the simulated cycler, or with the
// simulated Lumetra2e and the cycler behind it; the data file built from the
// run directory, reopened and analysed against the plate model; the Petilux
// run then shown in the three controls as the demo shows it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/CProtocol.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "platform/Process.h"
#include "sim/runrig/RunRig.h"
#include "tools/runrig/RigControls.h"
#include "tools/runrig/RigRun.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

namespace {

// A dilution series in rows A to D, half a decade apart: the mid-cycles follow
// the quantities with 3.0 cycles per decade (10^4 at cycle 6). Tm 84 C.
const char* const kPlate =
    "*   ROX 0.40 0.00  0.0 95 0.00 0.05 0.30 1.00\n"
    "a01 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "a02 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "a03 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "b01 FAM 0.20 3.00  7.5 84 1.00 0.35 0.05 0.00\n"
    "b02 FAM 0.20 3.00  7.5 84 1.00 0.35 0.05 0.00\n"
    "b03 FAM 0.20 3.00  7.5 84 1.00 0.35 0.05 0.00\n"
    "c01 FAM 0.20 3.00  9.0 84 1.00 0.35 0.05 0.00\n"
    "c02 FAM 0.20 3.00  9.0 84 1.00 0.35 0.05 0.00\n"
    "c03 FAM 0.20 3.00  9.0 84 1.00 0.35 0.05 0.00\n"
    "d01 FAM 0.20 3.00 10.5 84 1.00 0.35 0.05 0.00\n"
    "d02 FAM 0.20 3.00 10.5 84 1.00 0.35 0.05 0.00\n"
    "d03 FAM 0.20 3.00 10.5 84 1.00 0.35 0.05 0.00\n";

// Where the model's FAM curve 3 / (1 + exp(-(c - mid))) crosses the threshold
// of 10 % of its amplitude (0.3 V) above the baseline of the first three
// reads (c = 0, 1, 2: a read at cycle k follows k - 1 completed cycles), as
// a read cycle: s(c) = 0.3 + b  =>  c = mid - ln(3 / (0.3 + b) - 1), plus one.
double modelCrossing(double mid) {
    double b = 0;
    for (int c = 0; c < 3; ++c) b += 3.0 / (1.0 + std::exp(mid - c)) / 3.0;
    return mid - std::log(3.0 / (0.3 + b) - 1.0) + 1.0;
}

// A COLORREF (0x00BBGGRR) as a colour.
QColor colourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

TEST(RunRigReads, EachStepsReadCountAgainstTheProtocolAndAMismatchNamed) {
    // The rig's protocol: a hot start, 12 cycles of denature, anneal and a
    // plate read (steps 2 to 4, a loop back to step 2 eleven more times), a
    // melting curve from 76 to 92 C by 0.5 C: (92 - 76) / 0.5 + 1 = 33 reads.
    CProtocol protocol;
    for (int i = 0; i < 3; ++i) protocol.addStep(LumMonConfig::CStep::kTemperature, -1);
    protocol.addStep(LumMonConfig::CStep::kPlateRead, -1);
    auto* loop = static_cast<LumMonConfig::CStepGoto*>(protocol.addStep(LumMonConfig::CStep::kGoto, -1));
    loop->target = 1;
    loop->count = 11;
    auto* melt = static_cast<LumMonConfig::CStepMC*>(protocol.addStep(LumMonConfig::CStep::kMeltCurve, -1));
    melt->start = 76.0f;
    melt->end = 92.0f;
    melt->increment = 0.5f;
    protocol.addStep(LumMonConfig::CStep::kEnd, -1);
    EXPECT_EQ(kvrunrig::protocolReads(protocol), (std::map<int, int>{{4, 12}, {6, 33}}));

    std::vector<int> reads(12, 4);
    reads.insert(reads.end(), 33, 6);
    std::vector<std::string> lines;
    EXPECT_TRUE(kvrunrig::checkReadCounts(protocol, reads, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"step 4: 12 reads (12 in the protocol)",
                                               "step 6: 33 reads (33 in the protocol)"}));

    // One melting read filed under step 0: both steps named.
    reads[20] = 0;
    lines.clear();
    EXPECT_FALSE(kvrunrig::checkReadCounts(protocol, reads, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"step 0: 1 read (0 in the protocol); MISMATCH",
                                               "step 4: 12 reads (12 in the protocol)",
                                               "step 6: 32 reads (33 in the protocol); MISMATCH"}));
}

// LM's panel line after the played run, as runrig prints and judges it:
// only "Ready" with no run button live passes.
TEST(RunRigPanel, OnlyAReadyPanelWithNoLiveRunButtonPasses) {
    struct Row {
        const char* line;
        const char* sentence;
        bool passes;
    } rows[] = {
        {"panel\tReady\tRun disabled\tStop disabled\tPause disabled\tSkip disabled",
         "Panel after the run: Ready; Run, Stop, Pause, Skip disabled", true},
        {"panel\tNo Instrument\tRun disabled\tStop disabled\tPause disabled\tSkip disabled",
         "Panel after the run: No Instrument; Run, Stop, Pause, Skip disabled", false},
        {"panel\tReady\tRun disabled\tStop enabled\tPause enabled\tSkip enabled",
         "Panel after the run: Ready; Stop, Pause, Skip enabled; Run disabled", false},
        {"panel\tReady\tRun disabled\tStop disabled\tPause disabled\tSkip enabled",
         "Panel after the run: Ready; Skip enabled; Run, Stop, Pause disabled", false},
        {"panel\tReady\tRun enabled\tStop disabled\tPause disabled\tSkip disabled",
         "Panel after the run: Ready; Run enabled; Stop, Pause, Skip disabled", false},
        {"panel\t\tRun disabled\tStop disabled\tPause disabled\tSkip disabled",
         "Panel after the run: (no status text); Run, Stop, Pause, Skip disabled", false},
        {"panel\tReady\tRun disabled\tStop disabled\tPause disabled", "Panel after the run: not read (panel\tReady"
         "\tRun disabled\tStop disabled\tPause disabled)", false},
        {"panel\tReady\tRun disabled\tStop disabled\tPause off\tSkip disabled",
         "Panel after the run: Ready; Run, Stop, Pause, Skip disabled", false},
    };
    for (const Row& r : rows) {
        std::string sentence;
        EXPECT_EQ(kvrunrig::checkPanelAfterRun(r.line, sentence), r.passes) << r.line;
        EXPECT_EQ(sentence, r.sentence) << r.line;
    }
}

// The data file kept beside the pictures: a second run's file replaces the
// first run's at the same name (an earlier copy wrote "Copy of <name>" beside
// it and kept the old one there); a missing source leaves the kept file alone.
TEST(RunRigKeep, ASecondRunsFileReplacesTheFirstAndAFailureSaysWhy) {
    kvtest::TempDir dir;
    const std::string kept = dir.file("runrig-auto.tad");
    kvtest::writeFile(dir.file("first.tad"), "first run");
    kvtest::writeFile(dir.file("second.tad"), "second, longer run");
    std::string why;
    ASSERT_TRUE(kvrunrig::keepFile(dir.file("first.tad"), kept, &why)) << why;
    ASSERT_TRUE(kvrunrig::keepFile(dir.file("second.tad"), kept, &why)) << why;
    EXPECT_EQ(kvtest::readFile(kept), "second, longer run");
    struct stat st {};
    EXPECT_NE(::stat(dir.file("Copy of runrig-auto.tad").c_str(), &st), 0);

    EXPECT_FALSE(kvrunrig::keepFile(dir.file("missing.tad"), kept, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(kvtest::readFile(kept), "second, longer run");
}

TEST(RunRigColours, CtRunsFromRedAtTheFirstCycleToBlueAtTheLast) {
    // {C(t), cycles, colour}: t = (C(t) - 1) / (cycles - 1); blue 255 t, red 255 - blue.
    struct Row {
        double ct;
        int cycles;
        uint32_t colour;
    } rows[] = {{1.0, 12, 0x000000FF}, {12.0, 12, 0x00FF0000}, {6.5, 12, 0x0080007F} /* blue 127.5 rounds up */,
                {30.0, 12, 0x00FF0000}, {-1.0, 12, 0x00C0C0C0}};
    for (const Row& r : rows) EXPECT_EQ(kvrunrig::ctColour(r.ct, r.cycles), r.colour) << r.ct;
}

class RunRigTest : public kvui::testing::OffscreenTest {
protected:
    // 12 cycles and a melting curve from 80 to 88 C in 0.5 C steps on the
    // test plate, rows A to D standards half a decade apart.
    kvsim::RigConfig shortRun(const std::string& detector) {
        kvtest::writeFile(file("test.plate"), kPlate);
        kvsim::RigConfig config;
        config.root = file("root");
        config.binDir = KV_BIN_DIR;
        config.plateModelPath = file("test.plate");
        config.detector = detector;
        config.cycles = 12;
        config.meltStart = 80.0;
        config.meltEnd = 88.0;
        config.meltStep = 0.5;
        config.cyclerSpeed = 200.0;
        config.standards = {{0, 1e4}, {1, std::pow(10.0, 3.5)}, {2, 1e3}, {3, std::pow(10.0, 2.5)}};
        return config;
    }

    // The run's results against the test plate's model: the reads, the
    // threshold, C(t) and Tm per well and per row, and the standard line.
    void expectThePlateModel(const kvrunrig::RigResult& result, int columns) {
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.reopened);
        EXPECT_EQ(result.reads, 12 + 17);
        // 10 % of FAM's amplitude (3 V) in the separated amounts, whose unit is
        // a channel vector of length 1: FAM's vector on the two-channel detector
        // is (1.00, 0.35).
        EXPECT_NEAR(result.threshold, 0.3 * std::sqrt(1.0 + 0.35 * 0.35), 0.001);
        ASSERT_EQ(result.wells.size(), 12u);
        for (const auto& w : result.wells) {
            SCOPED_TRACE("well " + std::to_string(w.well));
            // Wells a01-a03, b01-b03, ... on a plate of `columns` columns.
            EXPECT_LT(w.well % columns, 3);
            const double crossing = modelCrossing(6.0 + 1.5 * (w.well / columns));
            ASSERT_GE(w.ct, 0);
            EXPECT_NEAR(w.ct, crossing, 0.5);
            EXPECT_NEAR(w.modelCt, crossing, 0.02);
            EXPECT_NEAR(w.tm, 84.0, 0.5);
            EXPECT_NEAR(w.modelTm, 84.0, 0.05);
        }
        // The well sets of rows A to D (three replicates each).
        ASSERT_EQ(result.sets.size(), 4u);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(result.sets[size_t(row)].row, row);
            EXPECT_NEAR(result.sets[size_t(row)].ct, modelCrossing(6.0 + 1.5 * row), 0.5);
            EXPECT_NEAR(result.sets[size_t(row)].tm, 84.0, 0.5);
        }
        // Standard line of the model: the least-squares line through the four
        // crossings at log q = 4, 3.5, 3, 2.5 (near 3 cycles per decade; the
        // baselines of the later rows are a little lower).
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int row = 0; row < 4; ++row) {
            const double x = 4.0 - 0.5 * row, y = modelCrossing(6.0 + 1.5 * row);
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double slope = (4 * sxy - sx * sy) / (4 * sxx - sx * sx);
        const double intercept = (sy - slope * sx) / 4;
        EXPECT_NEAR(slope, -3.0, 0.1);
        EXPECT_NEAR(result.slope, slope, 0.1);
        EXPECT_NEAR(result.intercept, intercept, 0.1);
    }
};

TEST_F(RunRigTest, AShortRunGivesThePlateModelsCyclesAndMeltingTemperatures) {
    kvrunrig::RigRun run(shortRun("Petilux"));
    const kvrunrig::RigResult result = run.run();
    expectThePlateModel(result, 6);
    if (HasFatalFailure()) return;

    // The same run in the controls, as the demo shows it: every curve of the
    // run, one per detector well.
    ASSERT_EQ(result.amplification.size(), 48u);
    ASSERT_EQ(result.melting.size(), 48u);
    EXPECT_EQ(result.amplification[0].size(), 12u);
    EXPECT_EQ(result.melting[0].size(), 17u);
    EXPECT_DOUBLE_EQ(result.meltStart, 80.0);
    EXPECT_DOUBLE_EQ(result.meltStep, 0.5);
    kvrunrig::ControlPictures pictures;
    std::string why;
    const std::string prefix = kvui::testing::testOutputDir() + "/RunRigTest.demo-";
    ASSERT_TRUE(kvrunrig::showInControls(KV_BIN_DIR, result, prefix, pictures, &why)) << why;
    EXPECT_EQ(pictures.amplification, prefix + "demo-amplification.png");
    struct Picture {
        std::string path;
        uint32_t colour;  // a colour the demo gave: row A's curves, the first well's C(t)
    } shown[] = {{pictures.amplification, kvrunrig::rowColour(0)},
                 {pictures.melting, kvrunrig::rowColour(0)},
                 {pictures.plate, kvrunrig::ctColour(result.wells[0].ct, 12)}};
    for (const Picture& p : shown) {
        SCOPED_TRACE(p.path);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(p.path), "PNG"));
        EXPECT_FALSE(image.isNull());
        EXPECT_GT(kvui::testing::countColour(image, colourOf(p.colour)), 20);
    }
    // Row D's curves too.
    QImage amp(QString::fromStdString(pictures.amplification));
    EXPECT_GT(kvui::testing::countColour(amp, colourOf(kvrunrig::rowColour(3))), 20);
}

// The demo's pictures have names of their own: whatever the prefix, none
// takes the name of a picture of LM's views that `runrig --lm --auto` writes
// with it (PREFIX<view>.png of the protocol, plate, status, quantitation,
// melting-curve and analysis views), so the two runs keep each other's
// pictures in one folder. A run of two wells and four reads, by hand.
TEST_F(RunRigTest, TheDemosPicturesHaveNamesOfTheirOwn) {
    kvrunrig::RigResult result;
    result.amplification = {{0.0f, 0.1f, 1.0f, 2.0f}, {0.0f, 0.2f, 1.5f, 2.0f}};
    result.melting = {{2.0f, 1.5f, 0.5f, 0.2f}, {2.0f, 1.4f, 0.6f, 0.2f}};
    result.meltStart = 80.0;
    result.meltStep = 0.5;
    result.wells.resize(2);
    result.wells[0].well = 0;
    result.wells[0].ct = 2.9;
    result.wells[1].well = 1;
    result.wells[1].ct = 2.6;
    const std::string prefix = kvui::testing::testOutputDir() + "/RunRigTest.names-";
    kvrunrig::ControlPictures pictures;
    std::string why;
    ASSERT_TRUE(kvrunrig::showInControls(KV_BIN_DIR, result, prefix, pictures, &why)) << why;
    EXPECT_EQ(pictures.amplification, prefix + "demo-amplification.png");
    EXPECT_EQ(pictures.melting, prefix + "demo-melting.png");
    EXPECT_EQ(pictures.plate, prefix + "demo-plate.png");
    for (const char* view : {"protocol", "plate", "status", "quant", "melt", "analysis"})
        for (const std::string& picture : {pictures.amplification, pictures.melting, pictures.plate})
            EXPECT_NE(picture, prefix + view + ".png");
    for (const std::string& picture : {pictures.amplification, pictures.melting, pictures.plate}) {
        struct stat st {};
        EXPECT_EQ(::stat(picture.c_str(), &st), 0) << picture;
    }
}

// What --pictures takes, in --help, and a prefix whose folder is not there
// (a folder named without its trailing "/", say) refused before anything
// starts: code 2 and one line naming the folder, and no root made.
TEST(RunRigCommandLine, APicturesPrefixWhoseFolderIsMissingIsRefusedAtOnce) {
    kvtest::TempDir dir;
    const std::string program = std::string(KV_BIN_DIR) + "/runrig";
    const std::string missing = dir.file("pictures");  // no such folder
    const std::string root = dir.file("root");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int code;
        std::string output;  // all it prints; "~text": holds the text
    };
    const Case cases[] = {
        {"a folder that is not there", {"--lm", "--auto", "--root", root, "--pictures", missing + "/"}, 2,
         "runrig: --pictures " + missing + "/: there is no folder " + missing + "\n"},
        {"a prefix in it", {"--demo", "--root", root, "--pictures", missing + "/run-"}, 2,
         "runrig: --pictures " + missing + "/run-: there is no folder " + missing + "\n"},
        {"a folder inside a file", {"--lm", "--auto", "--root", root, "--pictures", program + "/x-"}, 2,
         "runrig: --pictures " + program + "/x-: there is no folder " + program + "\n"},
        {"--help", {"--help"}, 0,
         "~PREFIX begins the path of each picture, report and kept data file (PREFIXstatus.png, PREFIXauto.tad, "
         "...):\na folder ends in \"/\" (out/ gives out/status.png) and must exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("out");
        std::string command = "exec '" + program + "'";
        for (const std::string& a : c.arguments) command += " '" + a + "'";
        command += " > '" + out + "' 2>&1";
        const pid_t pid = kvplat::spawnProcess("/bin/sh", {"sh", "-c", command}, kvplat::SpawnOptions{});
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const std::string printed = kvtest::readFile(out);
        if (c.output[0] == '~') {
            EXPECT_NE(printed.find(c.output.substr(1)), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, c.output);
        }
        struct stat st {};
        EXPECT_NE(::stat(root.c_str(), &st), 0) << "no root made";
        EXPECT_NE(::stat(missing.c_str(), &st), 0) << "no folder made";
    }
}

// The same run with the network detector: lt2esim reads the plate model's
// 8 x 12 wells in two channels, and benchrun drives the cycler behind it
// through the detector ("cycler.conn" "pt").
TEST_F(RunRigTest, ALumetra2eRunWithTheCyclerRelayedThroughTheDetector) {
    kvrunrig::RigRun run(shortRun("Lumetra2e"));
    const kvrunrig::RigResult result = run.run();
    ::unsetenv("KV_LT2E_PORT");
    expectThePlateModel(result, 12);
}
