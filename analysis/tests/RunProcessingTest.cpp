#include "analysis/CRun.h"
#include "numerics/Matrix.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/DyeCalibration.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kvrunkit::SyntheticRun;
using kvrunkit::SyntheticRunSpec;

namespace {

// Fills the run, builds the stages and answers the separation's result.
int32_t separate(CRun& run, const SyntheticRun& synthetic)
{
    synthetic.fill(run);
    run.rebuild();
    return run.reanalyze();
}

// Every separated value against the amounts that made the reads.
void expectAmounts(const CRun& run, const SyntheticRun& synthetic, double tolerance)
{
    const MultiArray<double>& sep = run.separatedStage()[size_t(synthetic.readStepIndex())];
    ASSERT_EQ(sep.extent(0), synthetic.spec().dyes.size());
    ASSERT_EQ(sep.extent(2), uint32_t(synthetic.spec().cycles));
    for (size_t d = 0; d < synthetic.spec().dyes.size(); ++d)
        for (int32_t w = 0; w < synthetic.wells(); ++w)
            for (int32_t k = 1; k <= synthetic.spec().cycles; ++k) {
                const double expected = std::min(synthetic.amount(d, w, k), 10.0);
                ASSERT_NEAR(sep.at(uint32_t(d), uint32_t(w), uint32_t(k - 1)), expected, tolerance)
                    << "dye " << d << " well " << w << " cycle " << k;
            }
}

TEST(ColourSeparation, ExactlyDeterminedWellsUseTheInverse)
{
    SyntheticRunSpec spec;
    spec.cycles = 12;
    // Some wells with one dye only, some with none, and one curve above
    // the clamp.
    spec.uses = [](int32_t w, size_t d) { return w % 7 != 3 && (w % 5 != 1 || d == 0); };
    spec.curve = [](int32_t w, size_t d) {
        kvrunkit::Curve c;
        c.amplitude = w == 12 && d == 1 ? 14.0 : 1.0 + 0.1 * w;
        c.midpoint = 5.0;
        return c;
    };
    SyntheticRun synthetic(spec);
    CRun run;
    EXPECT_EQ(separate(run, synthetic), 0);
    expectAmounts(run, synthetic, 1e-4);
    EXPECT_EQ(run.separatedStage()[2].at(1, 12, 11), 10.0);  // clamped
    EXPECT_EQ(run.separatedStage()[2].at(0, 3, 11), 0.0);    // no dyes in the well
}

TEST(ColourSeparation, DyesAWellLacksAreZero)
{
    // Three dyes on two channels, two in each well: every well's system is
    // square, and the third dye's series must be zeros, not what the stage's
    // memory held.
    SyntheticRunSpec spec;
    spec.cycles = 12;
    spec.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.6, 0.8}}, {"CY5", {0.0, 1.0}}};
    spec.uses = [](int32_t w, size_t d) { return w % 3 != int32_t(d); };
    SyntheticRun synthetic(spec);
    CRun run;
    EXPECT_EQ(separate(run, synthetic), 0);
    expectAmounts(run, synthetic, 1e-4);
    const MultiArray<double>& sep = run.separatedStage()[2];
    for (uint32_t w = 0; w < 96; ++w)
        for (uint32_t k = 0; k < 12; ++k)
            ASSERT_EQ(sep.at(w % 3, w, k), 0.0) << "well " << w << " read " << k;  // exactly
}

TEST(ColourSeparation, MoreChannelsThanDyesUseLeastSquares)
{
    SyntheticRunSpec spec;
    spec.machType = "Vireo4";
    spec.colours = 4;
    spec.cycles = 10;
    spec.dyes = {{"FAM", {0.9, 0.4, 0.1, 0.0}}, {"ROX", {0.0, 0.2, 0.7, 0.6}}};
    spec.uses = [](int32_t w, size_t d) { return w % 3 != 0 || d == 1; };
    SyntheticRun synthetic(spec);
    CRun run;
    EXPECT_EQ(separate(run, synthetic), 0);
    expectAmounts(run, synthetic, 1e-4);
}

TEST(ColourSeparation, SingularSystems)
{
    // Two dyes that shine alike: the square system is singular, so those
    // wells are zero and the result says so.
    SyntheticRunSpec spec;
    spec.cycles = 5;
    spec.dyes = {{"FAM", {0.6, 0.8}}, {"ROX", {0.6, 0.8}}};
    spec.uses = [](int32_t w, size_t d) { return w < 4 || d == 0; };
    SyntheticRun same(spec);
    CRun run;
    EXPECT_EQ(separate(run, same), CRun::kSeparationIncomplete);
    const MultiArray<double>& sep = run.separatedStage()[2];
    EXPECT_EQ(sep.at(0, 2, 4), 0.0);
    EXPECT_EQ(sep.at(1, 2, 4), 0.0);
    EXPECT_NEAR(sep.at(0, 50, 4), same.amount(0, 50, 5), 1e-4);  // one dye alone is fine

    // With a third channel the same two dyes make a least-squares system
    // with a zero singular value: its reciprocal counts 0, so the two dyes
    // share the signal instead of turning into infinities.
    spec.machType = "Mystery";
    spec.colours = 3;
    spec.dyes = {{"FAM", {0.6, 0.8, 0.0}}, {"ROX", {0.6, 0.8, 0.0}}};
    SyntheticRun wide(spec);
    CRun run2;
    EXPECT_EQ(separate(run2, wide), 0);
    const MultiArray<double>& sep2 = run2.separatedStage()[2];
    for (int32_t w = 0; w < 4; ++w) {
        const double a = sep2.at(0, uint32_t(w), 4), b = sep2.at(1, uint32_t(w), 4);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        EXPECT_NEAR(a, b, 1e-4);
        EXPECT_NEAR(a + b, wide.amount(0, w, 5) + wide.amount(1, w, 5), 1e-3);
    }
}

TEST(ColourSeparation, CalibrationNormalisationByType)
{
    struct Case {
        const char* type;  // null: the key is absent
        double c0[2], c2[2];
    } cases[] = {
        {nullptr, {0.6, 0.8}, {1.2, 1.6}},  // "plate": mean column length 1
        {"plate", {0.6, 0.8}, {1.2, 1.6}},
        {"well", {0.6, 0.8}, {0.6, 0.8}},
        {"none", {3.0, 4.0}, {6.0, 8.0}},
        {"sideways", {3.0, 4.0}, {6.0, 8.0}},
    };
    for (const Case& c : cases) {
        CRun run;
        SyntheticRun().fill(run);
        if (c.type)
            run.getRunData().setMachInfoValue("calnormtype", c.type);
        std::vector<Matrix> m(1, Matrix(2, 3));
        m[0](0, 0) = 3.0;
        m[0](1, 0) = 4.0;
        m[0](0, 2) = 6.0;
        m[0](1, 2) = 8.0;
        run.normalize_cal_data(m);
        const std::string label = c.type ? c.type : "(absent)";
        EXPECT_DOUBLE_EQ(m[0](0, 0), c.c0[0]) << label;
        EXPECT_DOUBLE_EQ(m[0](1, 0), c.c0[1]) << label;
        EXPECT_EQ(m[0](0, 1), 0.0) << label;  // a column of length 0 stays 0
        EXPECT_DOUBLE_EQ(m[0](0, 2), c.c2[0]) << label;
        EXPECT_DOUBLE_EQ(m[0](1, 2), c.c2[1]) << label;
        std::string stored;
        run.getRunData().machInfo().getString("calnormtype", stored);
        EXPECT_EQ(stored, c.type ? c.type : "plate") << label;
    }
}

TEST(ColourSeparation, CalnormtypeChangesTheSeparatedAmounts)
{
    // Calibrations twice as bright as the dyes really are in half the wells:
    // normalising per well undoes that, per plate only on average.
    auto amountsWith = [](const char* type) {
        SyntheticRun synthetic;
        CRun run;
        synthetic.fill(run);
        RunData& data = run.getRunData();
        for (const char* dye : {"FAM", "ROX"}) {
            LumMonConfig::CPR bright(96, {0.0f, 0.0f});
            const std::vector<double> v = synthetic.channelVector(dye[0] == 'F' ? 0 : 1);
            for (int32_t w = 0; w < 96; ++w)
                for (int32_t ch = 0; ch < 2; ++ch)
                    bright.setValue(ch, w, float(v[size_t(ch)] * (w < 48 ? 2.0 : 1.0)));
            DyeCalibration fresh;
            fresh.setPlate("white");
            fresh.setDye(dye);
            fresh.addReading(true, 60, false, bright);
            fresh.addReading(false, 60, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
            fresh.importReadings();
            data.removeDyeCalibration("white", dye);
            data.addDyeCalibration(fresh);
        }
        data.setMachInfoValue("calnormtype", type);
        run.rebuild();
        run.reanalyze();
        return std::vector<double>{run.separatedStage()[2].at(0, 0, 39), run.separatedStage()[2].at(0, 60, 39),
                                   synthetic.amount(0, 0, 40), synthetic.amount(0, 60, 40)};
    };
    const std::vector<double> well = amountsWith("well");
    EXPECT_NEAR(well[0], well[2], 1e-4);
    EXPECT_NEAR(well[1], well[3], 1e-4);
    const std::vector<double> none = amountsWith("none");
    EXPECT_NEAR(none[0], none[2] / 2.0, 1e-4);
    EXPECT_NEAR(none[1], none[3], 1e-4);
    const std::vector<double> plate = amountsWith("plate");  // mean length 1.5
    EXPECT_NEAR(plate[0], plate[2] * 1.5 / 2.0, 1e-4);
    EXPECT_NEAR(plate[1], plate[3] * 1.5, 1e-4);
}

TEST(ColourSeparation, NewReadsAreSeparatedIncrementally)
{
    SyntheticRunSpec spec;
    spec.cycles = 6;
    SyntheticRun full(spec);
    CRun run;
    full.fill(run);
    // Only the first four reads so far.
    CRun partial;
    SyntheticRunSpec shortSpec = spec;
    shortSpec.cycles = 4;
    SyntheticRun(shortSpec).fill(partial);
    partial.rebuild();
    ASSERT_EQ(partial.reanalyze(), 0);

    std::string progress;
    kvplat::setDebugListener([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &progress);
    partial.getRunData().addPlateRead(run.getRunData().findPlateRead(3, 5));
    EXPECT_EQ(partial.reanalyze(), 0);
    partial.getRunData().addPlateRead(run.getRunData().findPlateRead(3, 6));
    EXPECT_EQ(partial.reanalyze(), 0);
    kvplat::setDebugListener(nullptr, nullptr);
    EXPECT_EQ(progress, "Color Separating - Step 2 - Cycle 4 - complete.\n"
                        "Color Separating - Step 2 - Cycle 5 - complete.\n");
    ASSERT_EQ(partial.separatedStage()[2].extent(2), 6u);
    EXPECT_NEAR(partial.separatedStage()[2].at(1, 9, 5), full.amount(1, 9, 6), 1e-4);
}

TEST(ColourSeparation, ReadsAfterTheLastSampleUseItsTemperature)
{
    SyntheticRunSpec spec;
    spec.cycles = 3;
    SyntheticRun synthetic(spec);
    CRun run;
    synthetic.fill(run);
    // FAM shines twice as bright at 80 degrees as at 40 (through 60: 1.5).
    RunData& data = run.getRunData();
    DyeCalibration hot;
    hot.setPlate("white");
    hot.setDye("FAM");
    hot.addReading(true, 40, false, LumMonConfig::CPR(96, {1.0f, 0.0f}));
    hot.addReading(true, 80, false, LumMonConfig::CPR(96, {2.0f, 0.0f}));
    hot.addReading(false, 40, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
    hot.addReading(false, 80, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
    hot.importReadings();
    data.removeDyeCalibration("white", "FAM");
    data.addDyeCalibration(hot);
    data.setMachInfoValue("calnormtype", "none");
    // The last sample says 80 degrees; the reads come after it.
    HXCStat last;
    data.getStatus(data.getStatusCount() - 1, last);
    last.programTime += 0.5f;
    last.blockTemp = 80.0f;
    data.addStatus(last);
    LumMonConfig::CPR late = data.findPlateRead(3, 3);
    late.setCycle(4);
    late.setTime(1.0e6f);
    data.addPlateRead(late);
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    EXPECT_NEAR(run.separatedStage()[2].at(0, 0, 3), synthetic.amount(0, 0, 3) / 2.0, 1e-4);
}

// The run loop's last pass finds the cycler idle: a sample at program time 0
// (line 0, the room's temperature) ends the history. The reads still
// separate, and one after the run's last sample takes that sample's
// temperature, not the idle cycler's.
TEST(ColourSeparation, ASampleAfterTheProgramEndedDoesNotCount)
{
    SyntheticRunSpec spec;
    spec.cycles = 3;
    SyntheticRun synthetic(spec);
    CRun run;
    synthetic.fill(run);
    // FAM shines twice as bright at 80 degrees as at 40 (at 25: as at 40).
    RunData& data = run.getRunData();
    DyeCalibration hot;
    hot.setPlate("white");
    hot.setDye("FAM");
    hot.addReading(true, 40, false, LumMonConfig::CPR(96, {1.0f, 0.0f}));
    hot.addReading(true, 80, false, LumMonConfig::CPR(96, {2.0f, 0.0f}));
    hot.addReading(false, 40, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
    hot.addReading(false, 80, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
    hot.importReadings();
    data.removeDyeCalibration("white", "FAM");
    data.addDyeCalibration(hot);
    data.setMachInfoValue("calnormtype", "none");
    HXCStat last;
    data.getStatus(data.getStatusCount() - 1, last);
    last.programTime += 0.5f;
    last.blockTemp = 80.0f;
    data.addStatus(last);
    HXCStat idle;
    idle.blockTemp = 25.0f;
    data.addStatus(idle);
    LumMonConfig::CPR late = data.findPlateRead(3, 3);
    late.setCycle(4);
    late.setTime(last.programTime + 10.0f);
    data.addPlateRead(late);
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    EXPECT_NEAR(run.separatedStage()[2].at(0, 0, 3), synthetic.amount(0, 0, 3) / 2.0, 1e-4);
}

// A melting step reads at a new temperature every time. A calibration that
// gives the same values at every temperature may serve all its reads with
// one set of matrices; one that changes with temperature must not. FAM's
// calibration is replaced per case (ROX keeps the synthetic one, taken at
// 60 degrees only); every FAM amount is 1.0, every ROX amount 0.5.
TEST(ColourSeparation, MeltingReadsUseTheirTemperaturesCalibration)
{
    struct Case {
        const char* what;
        float at40, at80;  // FAM's own-channel reading at 40 and 80 degrees
        // FAM's separated amount at 40, 50, ..., 80 degrees (amount / the
        // calibration's line through the two readings).
        double fam[5];
    };
    const Case cases[] = {
        {"flat at one value", 1.0f, 1.0f, {1.0, 1.0, 1.0, 1.0, 1.0}},
        {"twice as bright at 80", 1.0f, 2.0f, {1.0, 1.0 / 1.25, 1.0 / 1.5, 1.0 / 1.75, 0.5}},
        {"half as bright at 80", 2.0f, 1.0f, {0.5, 1.0 / 1.75, 1.0 / 1.5, 1.0 / 1.25, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticRunSpec spec;
        spec.cycles = 3;
        spec.meltStep = true;
        SyntheticRun synthetic(spec);
        CRun run;
        synthetic.fill(run);
        auto* melt = static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(4));
        melt->start = 40.0f;
        melt->end = 80.0f;
        melt->increment = 10.0f;
        ASSERT_EQ(kvtest::addMeltReads(run, synthetic, 4, [](size_t d, int32_t, double) { return d == 0 ? 1.0 : 0.5; }),
                  5);
        RunData& data = run.getRunData();
        DyeCalibration fam;
        fam.setPlate("white");
        fam.setDye("FAM");
        fam.addReading(true, 40, false, LumMonConfig::CPR(96, {c.at40, 0.0f}));
        fam.addReading(true, 80, false, LumMonConfig::CPR(96, {c.at80, 0.0f}));
        fam.addReading(false, 40, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
        fam.addReading(false, 80, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
        fam.importReadings();
        data.removeDyeCalibration("white", "FAM");
        data.addDyeCalibration(fam);
        data.setMachInfoValue("calnormtype", "none");
        run.rebuild();
        ASSERT_EQ(run.reanalyze(), 0);
        ASSERT_GE(run.separatedStage().size(), 5u);
        const MultiArray<double>& sep = run.separatedStage()[4];
        ASSERT_EQ(sep.extent(2), 5u);
        for (uint32_t k = 0; k < 5; ++k)
            for (uint32_t w : {0u, 47u, 95u}) {
                EXPECT_NEAR(sep.at(0, w, k), c.fam[k], 1e-6) << "read " << k << " well " << w;
                EXPECT_NEAR(sep.at(1, w, k), 0.5, 1e-6) << "read " << k << " well " << w;
            }
    }
}

// ------------------------------------------------------------ sigmoid smoothing

bool sameValues(const MultiArray<double>& a, const MultiArray<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SigmoidSmoothing, ThreadsGiveTheSameFitsAsOneThread)
{
    SyntheticRunSpec spec;
    spec.rows = 4;
    spec.columns = 6;
    spec.machType = "Mystery";
    spec.cycles = 30;
    spec.noise = 0.01;
    SyntheticRun synthetic(spec);
    auto fitted = [&](uint32_t threads) {
        auto run = std::make_unique<CRun>();
        run->setSigmoidFitting(true);
        run->setFitThreads(threads);
        synthetic.fill(*run);
        run->rebuild();
        run->reanalyze();
        run->process(true);
        return run;
    };
    auto one = fitted(1);
    auto many = fitted(4);
    const MultiArray<double>& a = one->processedStage()[2];
    ASSERT_EQ(a.extent(2), 30u);
    EXPECT_TRUE(sameValues(a, many->processedStage()[2]));
    EXPECT_FALSE(sameValues(a, one->separatedStage()[2]));  // fitted, not copied
    const auto& ra = one->getFits().getRecords();
    const auto& rb = many->getFits().getRecords();
    ASSERT_EQ(ra.size(), rb.size());
    EXPECT_EQ(std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(FitRecord)), 0);
    // The fitted curve follows the data closely.
    for (uint32_t k = 0; k < 30; ++k)
        EXPECT_NEAR(a.at(0, 5, k), synthetic.amount(0, 5, int32_t(k + 1)), 0.05);
}

TEST(SigmoidSmoothing, SingleReadAndFittingOffCopyTheSeparatedStage)
{
    SyntheticRunSpec spec;
    spec.cycles = 1;
    CRun run;
    run.setSigmoidFitting(true);
    SyntheticRun(spec).fill(run);
    run.rebuild();
    run.reanalyze();
    EXPECT_TRUE(sameValues(run.processedStage()[2], run.separatedStage()[2]));

    CRun off;
    SyntheticRun().fill(off);
    off.rebuild();
    off.reanalyze();
    EXPECT_TRUE(sameValues(off.processedStage()[2], off.separatedStage()[2]));
    EXPECT_FALSE(off.getFits().getIsSetUp());
}

}  // namespace

TEST(ColourSeparation, BeforeTheRawDataIsBuiltAnswersAnError)
{
    SyntheticRun synthetic{SyntheticRunSpec()};
    CRun run;
    synthetic.fill(run);
    // No raw stage yet: an error, not a read past its end.
    EXPECT_EQ(run.process(true), 1);
    EXPECT_EQ(run.rebuildDyeMap(), 0);
    EXPECT_EQ(run.colourSeparate(), 1);
    // Once built, the same run separates.
    run.buildRawData();
    EXPECT_EQ(run.colourSeparate(), 0);
}
