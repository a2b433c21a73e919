// kvrunkit's builders as the views see them: a planned run read back
// through CoreInterface, and a saved run that reopens with the same
// analysed results.
#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/OpenBenchRun.h"
#include "analysis/tests/support/RunBuilders.h"
#include "core/CPR.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvrunkit::MeltPeak;
using kvrunkit::RunPlan;

// Builds a small synthetic run from a kvrunkit RunPlan and checks it through CoreInterface, using
// a table of named rows that each pair an expected string with a reader lambda. The helpers num,
// list and wells turn numbers, name lists and well masks into space-separated text, so every check
// is a string comparison. value reads one plate-read cell through findPlateRead. The first test
// builds the plan straight into the CRun owned by a CoreInterface. The second builds into a
// separate CRun, takes its analysed digest and saves it, then reloads the file with
// CoreInterface::loadFile and expects the same digest and the same table.
std::string num(double v)
{
    char text[32];
    // %.4g keeps four significant digits, so the expected strings such as 0.8292 and 1.785 are
    // rounded values, while 1000 and 80 print with no decimals.
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

template <typename T>
std::string list(const std::vector<T>& values)
{
    std::string out;
    // Joins with one space and no leading separator. Each element must convert to std::string,
    // which suits the name vectors read below.
    for (const T& v : values) out += (out.empty() ? "" : " ") + std::string(v);
    return out;
}

std::string wells(const std::vector<bool>& mask)
{
    std::string out;
    // Lists the indices of true entries, e.g. a six-entry mask true at 4 and 5 gives "4 5". An
    // empty or all-false mask gives an empty string.
    for (size_t w = 0; w < mask.size(); ++w)
        if (mask[w]) out += (out.empty() ? "" : " ") + std::to_string(w);
    return out;
}

// A 2 x 3 plate, FAM in channel 0 and ROX in channel 1 only. Every curve
// has baseline 0.1, amplitude 2 and width 1.8, so at its mid-cycle it reads
// 0.1 + 2 / 2 = 1.1. Standards: mid-cycle 35 - 3 log10(q): 26 for 1000, 29
// for 100, 32 for 10. Melt: FAM in well w melts at 72 + w (width 0.5), so
// at that temperature it reads (0.2 + 2.0) / 2 = 1.1; ROX stays at 1.5.
RunPlan plan()
{
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 2;
    spec.columns = 3;
    // Each dye's vector weights the two channels, so FAM shows only in colour 0 and ROX only in
    // colour 1. That is why value() reads FAM with colour 0 and ROX with colour 1.
    spec.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}};
    spec.curve = [](int32_t, size_t) {
        kvrunkit::Curve c;
        // Mid-cycle 20 is for the wells that are not standards. The standard() calls give their
        // own mid-cycles, as the "sample at cycle 20" and standards rows check.
        c.midpoint = 20.0;
        return c;
    };
    RunPlan p(spec);
    // Wells are numbered 0-5. Wells 0-2 are FAM standards and 3 is the FAM blank, and 4 and 5 keep
    // their default kind: the table expects kinds 3, 1 and 2. ROX is a passive reference in all
    // six wells at 1.5.
    p.standard("FAM", 0, 1000.0)
        .standard("FAM", 1, 100.0)
        .standard("FAM", 2, 10.0)
        .blank("FAM", {3})
        .passiveReference("ROX", {0, 1, 2, 3, 4, 5}, 1.5)
        .replicates("rep", {4, 5})
        .calibrator("cal", {2, 3}, "ROX")
        .analysisSet("left", {0, 3})
        .analysisSet("right", {2, 5})
        .secondReadStep(10)
        .melt(
            [](int32_t well, size_t dye) {
                MeltPeak m;
                m.tm = 72.0 + well;
                m.width = 0.5;
                // ROX gets equal low and high levels, so its melt signal is flat at 1.5 at every
                // temperature.
                if (dye == 1) m.low = m.high = 1.5;
                return m;
            },
            70.0f, 80.0f, 1.0f);
    return p;
}

// One check: a label for failure messages, the expected text, and a reader that produces the
// actual text. The same table can then run against both a built run and a reopened run.
struct Row {
    const char* what;
    std::string expected;
    std::function<std::string(CoreInterface&)> read;
};

// Steps 0-based as CoreInterface counts them: first plate read 2, second 5,
// melt 7; cycles 0-based in findPlateRead.
std::string value(CoreInterface& core, int step, int32_t cycle, int32_t colour, int32_t well)
{
    // E.g. step 2, cycle 25 is the first read step's 26th cycle, which is the mid-cycle of the
    // 1000 standard.
    return num(core.findPlateRead(step, cycle).value(colour, well));
}

const std::vector<Row>& rows()
{
    // A function-local static, built once and shared by both tests. The lambdas hold no state of
    // their own.
    static const std::vector<Row> table = {
        {"dyes", "FAM ROX", [](CoreInterface& c) { return c.getDyeName(0) + " " + c.getDyeName(1); }},
        {"FAM kinds by well", "3 3 3 1 2 2",
         [](CoreInterface& c) {
             std::string s;
             for (int32_t w = 0; w < 6; ++w) s += (w ? " " : "") + std::to_string(int(c.getWellContents(0, w)));
             return s;
         }},
        {"FAM quantities by well", "1000 100 10 0 0 0",
         [](CoreInterface& c) {
             std::string s;
             for (int32_t w = 0; w < 6; ++w) s += (w ? " " : "") + num(c.getWellQuantity(0, w));
             return s;
         }},
        {"ROX kinds", "4 4", [](CoreInterface& c) {
             return std::to_string(int(c.getWellContents(1, 0))) + " " + std::to_string(int(c.getWellContents(1, 5)));
         }},
        {"well sets", "rep cal", [](CoreInterface& c) { return c.getWellSetName(0) + " " + c.getWellSetName(1); }},
        {"set kinds (1 calibrator)", "0 1",
         [](CoreInterface& c) { return std::to_string(c.getWellSetKind(0)) + " " + std::to_string(c.getWellSetKind(1)); }},
        {"replicate wells", "4 5", [](CoreInterface& c) { return wells(c.getWellSetWells(0)); }},
        {"calibrator wells", "2 3", [](CoreInterface& c) { return wells(c.getWellSetWells(1)); }},
        {"internal controls", "/ROX",
         [](CoreInterface& c) {
             // Internal controls come from the plate's well sets by name. The replicate set has
             // none, so its half of the text is empty, giving "/ROX".
             PlateSet& p = c.getRun()->getConfig().plate();
             return p.findWellSet("rep")->getInternalControl() + "/" + p.findWellSet("cal")->getInternalControl();
         }},
        {"analysis sets on the plate", "All left right",
         [](CoreInterface& c) { return list(c.getRun()->getConfig().plate().getAnalysisSetNames()); }},
        {"analysis sets of the run", "All left right",
         [](CoreInterface& c) { return list(c.getRun()->getAnalSetNames()); }},
        {"wells of analysis set right", "2 5",
         [](CoreInterface& c) {
             std::string s;
             for (int32_t w : c.getRun()->getConfig().plate().findAnalysisSet("right")->getSelectedWells())
                 s += (s.empty() ? "" : " ") + std::to_string(w);
             return s;
         }},
        {"plate-read steps", "2 5",
         [](CoreInterface& c) {
             std::vector<int> steps;
             // getPlateReadSteps fills the vector passed in rather than returning one.
             c.getPlateReadSteps(steps);
             std::string s;
             for (int step : steps) s += (s.empty() ? "" : " ") + std::to_string(step);
             return s;
         }},
        {"melt step, start and increment", "7 70 1",
         [](CoreInterface& c) {
             const int step = c.getFirstMeltStep();
             return std::to_string(step) + " " + num(c.getMeltStartTemp(step)) + " " + num(c.getMeltIncrement(step));
         }},
        // 40 + 10 amplification reads and 11 melt reads (70 to 80 by 1).
        {"reads", "61", [](CoreInterface& c) { return std::to_string(c.getPlateReadCount()); }},
        {"status samples (start, every read)", "62", [](CoreInterface& c) { return std::to_string(c.getStatusCount()); }},
        {"standard 1000 at cycles 26, 25", "1.1 0.8292",
         [](CoreInterface& c) { return value(c, 2, 25, 0, 0) + " " + value(c, 2, 24, 0, 0); }},
        {"standards 100 and 10 at cycles 29 and 32", "1.1 1.1",
         [](CoreInterface& c) { return value(c, 2, 28, 0, 1) + " " + value(c, 2, 31, 0, 2); }},
        {"sample at cycle 20", "1.1", [](CoreInterface& c) { return value(c, 2, 19, 0, 4); }},
        {"blank at cycles 1 and 40", "0.1 0.1",
         [](CoreInterface& c) { return value(c, 2, 0, 0, 3) + " " + value(c, 2, 39, 0, 3); }},
        {"passive reference at cycles 1 and 40", "1.5 1.5",
         [](CoreInterface& c) { return value(c, 2, 0, 1, 4) + " " + value(c, 2, 39, 1, 4); }},
        {"second step: reads, and its cycle 10 as the first step's", "10 1",
         [](CoreInterface& c) {
             // getCycleCount is called with 6 here and 8 below for the steps CoreInterface numbers
             // 5 and 7; 10 and 11 are those steps' read counts. The bool comparison prints as 1
             // when the two reads match.
             return std::to_string(c.getRun()->getRunData().getCycleCount(6)) + " " +
                    std::to_string(int(value(c, 5, 9, 0, 0) == value(c, 2, 9, 0, 0)));
         }},
        {"second step: passive reference", "1.5", [](CoreInterface& c) { return value(c, 5, 9, 1, 5); }},
        {"melt reads", "11", [](CoreInterface& c) { return std::to_string(c.getRun()->getRunData().getCycleCount(8)); }},
        {"FAM of wells 0 and 5 at their Tm (72, 77)", "1.1 1.1",
         [](CoreInterface& c) { return value(c, 7, 2, 0, 0) + " " + value(c, 7, 7, 0, 5); }},
        {"FAM of well 0 one degree above and below", "0.4146 1.785",
         [](CoreInterface& c) { return value(c, 7, 3, 0, 0) + " " + value(c, 7, 1, 0, 0); }},
        {"ROX in the melt", "1.5 1.5",
         [](CoreInterface& c) { return value(c, 7, 0, 1, 2) + " " + value(c, 7, 10, 1, 2); }},
        {"last status: the melt's last temperature", "80",
         [](CoreInterface& c) { return num(c.getStatus(c.getStatusCount() - 1).blockTemp); }},
    };
    return table;
}

// 0.1 + 2 / (1 + e^(1 / 1.8)) = 0.8292 one cycle before the mid-cycle;
// 0.2 + 1.8 / (1 + e^2) = 0.4146 one degree above a Tm of width 0.5 and
// 0.2 + 1.8 / (1 + e^-2) = 1.785 one below.
void expectTable(CoreInterface& core, const char* where)
{
    // EXPECT_EQ does not stop the test, so every mismatching row is reported, tagged with where
    // and the row's label.
    for (const Row& row : rows()) EXPECT_EQ(row.read(core), row.expected) << where << ": " << row.what;
}

// TempDirTest supplies the file() used below to name the saved run's path.
class RunKit : public kvtest::TempDirTest {};

TEST_F(RunKit, PlannedRunReadsBackThroughCoreInterface)
{
    CoreInterface core;
    // build returns 0 on success. ASSERT stops here, because after a failed build every row would
    // fail anyway.
    ASSERT_EQ(plan().build(*core.getRun()), 0);
    expectTable(core, "built");
}

TEST_F(RunKit, SavedRunReopensWithTheSameDigest)
{
    const std::string path = file("planned.tad");
    kvrunkit::Digest before;
    {
        // The CRun lives in its own block, so it is destroyed after saving and before the file is
        // reopened.
        CRun run;
        ASSERT_EQ(plan().build(run), 0);
        before = kvrunkit::analysedDigest(run);
        ASSERT_EQ(kvrunkit::saveRun(run, path), 0);
    }
    // Every analysis set has a quantitation per read step and the melt
    // (keyed by 0-based step).
    std::string names;
    for (const auto& entry : before) names += entry.first + "\n";
    // The "\n" appended to each key means a key matches only a whole line of names, not the start
    // of a longer key.
    for (const char* key : {"All/Q2/curves", "All/Q5/curves", "left/Q2/FAM", "right/MC7/derivative"})
        EXPECT_NE(names.find(std::string(key) + "\n"), std::string::npos) << key << " among\n" << names;

    CoreInterface core;
    // loadFile returns 0 on success. The digest and table comparisons only make sense after a good
    // load.
    ASSERT_EQ(core.loadFile(path.c_str()), 0);
    EXPECT_EQ(kvrunkit::analysedDigest(*core.getRun()), before);
    expectTable(core, "reopened");
}

}  // namespace
