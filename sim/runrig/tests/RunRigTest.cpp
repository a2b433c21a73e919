// The run rig alone, without simulators: the root it sets up and the master
// file it writes from the plate model (the programs that play a run rely on
// both).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/DyeCalibration.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"
#include "sim/runrig/RunRig.h"
#include "testkit/TempDir.h"

namespace {

// FAM in a01, a02, b01 and d03 only; ROX everywhere.
const char* const kPlate =
    "*   ROX 0.40 0.00  0.0 95 0.00 0.05 0.30 1.00\n"
    "a01 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "a02 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "b01 FAM 0.20 3.00  7.5 84 0.90 0.30 0.05 0.00\n"
    "d03 FAM 0.20 3.00  9.0 84 1.00 0.35 0.05 0.00\n";

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class RigAlone : public kvtest::TempDirTest {
protected:
    kvsim::RigConfig config() {
        kvtest::writeFile(file("test.plate"), kPlate);
        kvsim::RigConfig c;
        c.root = file("root");
        c.plateModelPath = file("test.plate");
        c.cycles = 12;
        c.meltStart = 80.0;
        c.meltEnd = 88.0;
        c.meltStep = 0.5;
        c.standards = {{0, 1e4}, {3, 100.0}};
        return c;
    }
};

TEST_F(RigAlone, TheRootHoldsEveryFolderAndTheSettingsPointIntoIt) {
    kvsim::RunRig rig(config());
    std::string why;
    ASSERT_TRUE(rig.setUpRoot(&why)) << why;
    const std::string root = file("root");
    for (const char* sub : {"/app", "/registry", "/devices", "/sim", "/data", "/rip"})
        EXPECT_TRUE(isFolder(root + sub)) << sub;
    const struct {
        const char* name;
        std::string value;
    } settings[] = {{"KV_APP_DIR", root + "/app"},
                    {"KV_REGISTRY_DIR", root + "/registry"},
                    {"KV_DEVICE_REGISTRY", root + "/devices"},
                    {"KV_SIM_ROOT", root + "/sim"},
                    {"KV_NAMESPACE", "runrig" + std::to_string(getpid())}};
    for (const auto& s : settings) {
        const char* v = std::getenv(s.name);
        ASSERT_NE(v, nullptr) << s.name;
        EXPECT_EQ(v, s.value) << s.name;
    }
    // FAM's channel weights from the first well holding it (a01), cut or
    // padded to the detector's channels.
    EXPECT_EQ(rig.famVector(2), (std::vector<double>{1.00, 0.35}));
    EXPECT_EQ(rig.famVector(5), (std::vector<double>{1.00, 0.35, 0.05, 0.00, 0.0}));

    kvsim::RigConfig missing = config();
    missing.plateModelPath = file("none.plate");
    kvsim::RunRig without(missing);
    EXPECT_FALSE(without.setUpRoot(&why));
    EXPECT_NE(why.find("none.plate"), std::string::npos) << why;
}

TEST_F(RigAlone, TheMasterFileSetsUpFamWhereThePlateModelHasItWithARowSetEach) {
    kvsim::RunRig rig(config());
    std::string why, master;
    ASSERT_TRUE(rig.setUpRoot(&why)) << why;
    ASSERT_TRUE(rig.writeMasterFile(file("root/data"), master, &why)) << why;
    EXPECT_EQ(master, file("root/data/runrig.mst"));

    CRunConfig run;
    ASSERT_EQ(run.loadPath(master.c_str()), 0);
    const PlateSet& plate = run.plate();
    ASSERT_EQ(plate.getRows(), 8);
    ASSERT_EQ(plate.getColumns(), 6);  // the Petilux's 48 wells
    const DyeWellTable* fam = plate.findTable("FAM");
    ASSERT_NE(fam, nullptr);
    // a01, a02 (row A standards of 10^4), b01 (sample), d03 (standard of 100):
    // wells row x 6 + column.
    EXPECT_EQ(fam->findWells(DyeWell::Standard), (std::vector<int32_t>{0, 1, 20}));
    EXPECT_EQ(fam->findWells(DyeWell::Sample), (std::vector<int32_t>{6}));
    EXPECT_FLOAT_EQ(fam->at(0, 1).quantity, 1e4f);
    EXPECT_FLOAT_EQ(fam->at(3, 2).quantity, 100.0f);

    // One set of replicates per row holding FAM, of that row's FAM wells.
    EXPECT_EQ(plate.getWellSetNames(), (std::vector<std::string>{"Row A", "Row B", "Row D"}));
    PlateSet copy = plate;
    const struct {
        const char* name;
        std::vector<int32_t> wells;
    } sets[] = {{"Row A", {0, 1}}, {"Row B", {6}}, {"Row D", {20}}};
    for (const auto& s : sets) {
        const WellSet* set = copy.findWellSet(s.name);
        ASSERT_NE(set, nullptr) << s.name;
        std::vector<int32_t> selected;
        for (int32_t w = 0; w < set->getWellCount(); ++w)
            if (set->getMask(w)) selected.push_back(w);
        EXPECT_EQ(selected, s.wells) << s.name;
    }
    EXPECT_NE(copy.findAnalysisSet("All"), nullptr);

    // The protocol: 12 cycles (a loop back 11 more times) and the melting
    // curve from 80 to 88 C in 0.5 C steps.
    const CProtocol& protocol = run.protocol();
    const std::vector<int> loops = protocol.findStepsOfType(LumMonConfig::CStep::kGoto);
    const std::vector<int> melts = protocol.findStepsOfType(LumMonConfig::CStep::kMeltCurve);
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(melts.size(), 1u);
    EXPECT_EQ(protocol.findStepsOfType(LumMonConfig::CStep::kPlateRead).size(), 1u);
    LumMonConfig::CStep* step = nullptr;
    ASSERT_TRUE(protocol.getStep(loops[0], step));
    EXPECT_EQ(static_cast<LumMonConfig::CStepGoto*>(step)->count, 11);
    ASSERT_TRUE(protocol.getStep(melts[0], step));
    const auto* melt = static_cast<LumMonConfig::CStepMC*>(step);
    EXPECT_FLOAT_EQ(melt->start, 80.0f);
    EXPECT_FLOAT_EQ(melt->end, 88.0f);
    EXPECT_FLOAT_EQ(melt->increment, 0.5f);
}

// The detector sets the plate the master file is for and the channels of
// the calibrations made for it: the Petilux 8 x 6 in two channels (the
// default), the Vireo4 8 x 12 in four, the Lumetra2e 8 x 12 in two. d03,
// FAM's standard of 100, is well 3 x columns + 2; ROX's own channel is its
// heaviest among the detector's (0.05 of the first two, 1.00 of four).
TEST_F(RigAlone, TheDetectorSetsThePlateAndTheCalibrationsChannels) {
    const struct {
        const char* detector;
        int columns, channels;
        int32_t d03;
        int32_t roxChannel;
    } cases[] = {{"Petilux", 6, 2, 20, 1}, {"Vireo4", 12, 4, 38, 3}, {"Lumetra2e", 12, 2, 38, 1}};
    EXPECT_EQ(kvsim::RigConfig().detector, "Petilux");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detector);
        kvsim::RigConfig setting = config();
        setting.root = file(c.detector);
        setting.detector = c.detector;
        kvsim::RunRig rig(setting);
        std::string why, master;
        ASSERT_TRUE(rig.setUpRoot(&why)) << why;
        EXPECT_EQ(rig.columns(), c.columns);
        EXPECT_EQ(rig.channels(), c.channels);
        ASSERT_TRUE(rig.writeMasterFile(setting.root + "/data", master, &why)) << why;
        CRunConfig run;
        ASSERT_EQ(run.loadPath(master.c_str()), 0);
        EXPECT_EQ(run.plate().getColumns(), c.columns);
        const DyeWellTable* fam = run.plate().findTable("FAM");
        ASSERT_NE(fam, nullptr);
        EXPECT_EQ(fam->findWells(DyeWell::Standard), (std::vector<int32_t>{0, 1, c.d03}));

        const DyeCalibration famCal = rig.famCalibration("runrig", rig.channels());
        EXPECT_EQ(famCal.getWells(), 8 * c.columns);
        EXPECT_EQ(famCal.getColours(), c.channels);
        EXPECT_EQ(famCal.getOwnChannel(), 0);
        EXPECT_EQ(famCal.getPlate(), "runrig");
        const DyeCalibration rox = rig.dyeCalibration("ROX", "runrig", rig.channels());
        EXPECT_EQ(rox.getColours(), c.channels);
        EXPECT_EQ(rox.getOwnChannel(), c.roxChannel);
    }
}

}  // namespace
