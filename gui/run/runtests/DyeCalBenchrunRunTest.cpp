// One dye-plate pass of the dye calibration wizard against the real server
// in manual mode on the simulated Petilux (the scan board and the cycler as
// the run rig starts them, time-scaled, in the test's roots): the read of
// 60 C lands in "caldata" with its geometry, and a well holding FAM reads
// above the empty wells in the first channel, as the plate model says.
#include "gui/run/tests/DyeCalFixture.h"

#include <unistd.h>

#include "core/RIP.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Process.h"
#include "sim/runrig/RunRig.h"
#include "ui/testing/Offscreen.h"

using namespace dyecaltest;

namespace {

// FAM in a01 alone; every other well is empty.
const char* const kPlateModel = "a01 FAM 0.20 3.00 6.0 84 1.00 0.35 0.05 0.00\n";

}  // namespace

class DyeCalBenchrunRunTest : public kvui::testing::OffscreenTest {};

TEST_F(DyeCalBenchrunRunTest, DyePlatePassOnTheSimulatedPetilux) {
    kvshelltest::SavedEnvironment env{"KV_APP_DIR", "KV_REGISTRY_DIR", "KV_DEVICE_REGISTRY", "KV_SIM_ROOT",
                                      "KV_NAMESPACE"};
    kvtest::writeFile(file("model.plate"), kPlateModel);
    kvsim::RigConfig config;
    config.root = file("root");
    config.binDir = KV_BIN_DIR;
    config.plateModelPath = file("model.plate");
    kvsim::RunRig rig(config);
    std::string why;
    ASSERT_TRUE(rig.setUpRoot(&why)) << why;
    ASSERT_TRUE(rig.startSimulators(&why)) << why;

    // The family folder holds the server (a link to the build's) and the
    // type's options; the unit's name the cycler's port.
    const std::string family = config.root + "/app";
    ASSERT_EQ(::symlink((config.binDir + "/benchrun").c_str(), (family + "/benchrun").c_str()), 0);
    kvtest::writeFile(family + "/opts", "MachType:Petilux\r\n");
    ::mkdir((family + "/unit1").c_str(), 0700);
    ::mkdir((family + "/unit1/dyes").c_str(), 0700);
    kvtest::writeFile(family + "/unit1/opts", "cycler.conn:COM3\r\n");
    // The server's command log, told when the pass does not end.
    kvtest::writeFile(config.root + "/data/laxative_mode", "");

    OptionMap options;
    options.setString("caltemps", "60");
    options.setString("patience", "60");
    options.setString("calrpt", "2");
    DyeCalContext context;
    context.ripPath = config.root + "/rip/slot";
    context.unitOptionFile = family + "/opts";
    context.unitName = "unit1";
    context.appFolder = config.root + "/data";
    context.unitDyeFolder = family + "/unit1/dyes";
    context.loadUnitOptions = [&options](OptionMap& o) {
        o = options;
        return true;
    };
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    set.programs = kvui::systemPrograms();
    kvui::ScopedSeams use(set);

    {
        CDyeCalWizard w("Lumetra Monitor Dye Calibration", context);
        w.InitPageTexts();
        w.SetDyeName("FAM");
        w.SetPlateType("KV White");
        w.Start();
        w.GoToPage(3);
        CDyeCalDAQ* page = w.daq(3);
        page->OnCaliStart1();
        const bool ended = kvui::testing::waitFor([page] { return !page->workerRunning(); }, 200000);
        if (!ended) {
            const std::string commands = kvtest::readFile(config.root + "/data/lmturdfile.csv");
            ADD_FAILURE() << "the pass did not end: " << commands.substr(commands.size() > 3000 ? commands.size() - 3000 : 0);
        }
        page->WaitForWorker(20000);
        EXPECT_EQ(page->progressText, "Ready.");

        CzvkFile c;
        ASSERT_TRUE(c.open((context.ripPath + "/caldata").c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
        LumMonConfig::CPR read;
        ASSERT_EQ(read.readData(c, "dye0:60:PR"), 0);
        int32_t wells = 0, colours = 0;
        EXPECT_TRUE(c.ReadInts("dye0:60:Wells", &wells, 1));
        EXPECT_TRUE(c.ReadInts("dye0:60:Colors", &colours, 1));
        c.close();
        // The Petilux plate: 8 rows of 6.
        EXPECT_EQ(wells, 48);
        EXPECT_EQ(read.wells(), wells);
        EXPECT_EQ(read.colours(), colours);
        ASSERT_GE(colours, 1);
        // a01 holds FAM (channel 1 weight 1.0 over a 0.2 V baseline); a02
        // and h06 are empty.
        EXPECT_GT(read.value(0, 0), read.value(0, 1) * 1.5f);
        EXPECT_GT(read.value(0, 0), read.value(0, 47) * 1.5f);
        EXPECT_NEAR(read.value(0, 1), read.value(0, 47), std::max(1.0f, read.value(0, 1) * 0.2f));
        // The server left manual mode.
        RIP rip(context.ripPath);
        const int32_t pid = rip.getServerPid();
        if (pid > 0 && rip.isServerAlive()) {
            ADD_FAILURE() << "the server is still running";
            kvplat::killProcess(pid, SIGKILL);
        }
    }
    rig.stopSimulators();
}
