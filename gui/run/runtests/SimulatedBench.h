// The simulated bench of the run family's process tests: the simulated
// cycler (SIM-1, hxcsim on COM3) and the simulated scan board (SIM-2,
// boardsim on the simulated USB bus, its cycler associated: the Petilux, or
// the Vireo4 where a test sets the rig's detector so) started in the test's
// own roots as the run rig starts them, an installation tree for LM beside
// them; the simulators are stopped and no server outlives the test.
#pragma once

#include "controls/framework/Module.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "sim/runrig/RunRig.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvruntest {

// FAM in a01, a02, b01 and d03; ROX everywhere.
inline const char* const kPlateModel =
    "*   ROX 0.40 0.00  0.0 95 0.00 0.05 0.30 1.00\n"
    "a01 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "a02 FAM 0.20 3.00  6.0 84 1.00 0.35 0.05 0.00\n"
    "b01 FAM 0.20 3.00  7.5 84 0.90 0.30 0.05 0.00\n"
    "d03 FAM 0.20 3.00  9.0 84 1.00 0.35 0.05 0.00\n";

inline bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

inline std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t end = text.find(';', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

class SimulatedBench : public kvtest::TempDirTest {
protected:
    // The plate model the board and the cycler play, and the rig's settings
    // (12 cycles, a melt from 80 to 84 C by 1 C) a test may change.
    virtual std::string plateModel() const { return kPlateModel; }
    virtual void configure(kvsim::RigConfig&) const {}

    void SetUp() override {
        TempDirTest::SetUp();
        env_ = std::make_unique<kvshelltest::SavedEnvironment>(std::initializer_list<const char*>{
            "KV_APP_DIR", "KV_REGISTRY_DIR", "KV_DEVICE_REGISTRY", "KV_SIM_ROOT", "KV_NAMESPACE", "QT_QPA_PLATFORM",
            "KV_UI_SCRIPT", "KV_UI_LOG", "TMP", "TEMP", "TMPDIR"});
        // The programs the tests start (the enumerator, LM) have no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        kvtest::writeFile(file("bench.plate"), plateModel());
        kvsim::RigConfig c;
        c.root = file("root");
        c.binDir = KV_BIN_DIR;
        c.plateModelPath = file("bench.plate");
        c.cycles = 12;
        c.meltStart = 80.0;
        c.meltEnd = 84.0;
        c.meltStep = 1.0;
        configure(c);
        rig_ = std::make_unique<kvsim::RunRig>(c);
        std::string why;
        ASSERT_TRUE(rig_->setUpRoot(&why)) << why;
        app = file("root/app");
        kvsim::AppTreeSpec spec;
        spec.root = app;
        spec.binDir = KV_BIN_DIR;
        for (kvsim::AppTreeFamily& f : spec.families)
            if (f.folder == "petilux") f.columns = 6;  // the Petilux plate: 8 x 6
        spec.registerLibrary = [](const std::string& library) {
            std::string error;
            return kvctl::registerLibrary(library, &error) == kvctl::S_OK;
        };
        ASSERT_TRUE(kvsim::buildAppTree(spec, &why)) << why;
        kvtest::writeFile(family() + "/dyes/FAM_white", "calibration\n");
        ASSERT_TRUE(rig_->startSimulators(&why)) << why;
    }
    void TearDown() override {
        // No server outlives the test.
        for (const std::string& unit : units()) {
            RIP rip(family() + "/" + unit + "/RIP");
            rip.serverName() = "benchrun";
            if (rip.isServerAlive()) kvplat::killProcess(rip.getServerPid(), SIGKILL);
        }
        if (rig_) rig_->stopSimulators();
        // The rig ends the log drain of its namespace as it goes.
        rig_.reset();
        env_.reset();
        TempDirTest::TearDown();
    }
    // The family folder of the bench's scan board: "petilux" or "vireo4".
    std::string family() const {
        return app + "/instrument/" + (rig_ && rig_->config().detector == "Vireo4" ? "vireo4" : "petilux");
    }
    std::vector<std::string> units() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(family(), ec))
            if (e.is_directory() && e.path().filename() != "dyes") out.push_back(e.path().filename());
        return out;
    }
    // The Petilux line of the device list the enumerator left.
    std::vector<std::string> petiluxDevice() {
        OptionMap list;
        list.loadFile((app + "/data/kvenumdat").c_str(), true);
        for (int n = 0;; ++n) {
            std::string value;
            if (!list.getString(std::to_string(n).c_str(), value)) break;
            std::vector<std::string> f = fieldsOf(value);
            if (f.size() > 3 && f[3].rfind("KVX Petilux", 0) == 0) return f;
        }
        return {};
    }
    // The rig's master (its plate and protocol) as LM's "mostrecent.mast".
    void placeMostRecentMaster() {
        std::string why, master;
        std::filesystem::create_directories(file("masters"));
        ASSERT_TRUE(rig_->writeMasterFile(file("masters"), master, &why)) << why;
        std::filesystem::copy_file(master, app + "/mostrecent.mast");
    }

    std::string app;
    std::unique_ptr<kvsim::RunRig> rig_;

private:
    std::unique_ptr<kvshelltest::SavedEnvironment> env_;
};

// A dye's calibration for the run's plate type, made from the plate
// model's channel vector in the detector's channels, in the family's dye
// folder (copied into each new unit).
inline void writeDyeCalibration(kvsim::RunRig& rig, const std::string& folder, const std::string& plateName,
                                const std::string& dye) {
    const DyeCalibration calibration = rig.dyeCalibration(dye, plateName, rig.channels());
    ASSERT_GT(calibration.getWells(), 0) << dye;
    ASSERT_EQ(calibration.saveFile((folder + "/" + dye + "_" + plateName).c_str(), nullptr), 0);
}

inline void writeFamCalibration(kvsim::RunRig& rig, const std::string& folder, const std::string& plateName) {
    writeDyeCalibration(rig, folder, plateName, "FAM");
}

}  // namespace kvruntest
