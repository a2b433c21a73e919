// The fixture of LM's process tests: LM as a process on a built application
// tree, offscreen, its questions answered by an answer file.
#pragma once

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "communication/IPC/IPCInterface.h"
#include "controls/framework/Module.h"
#include "core/OptionMap.h"
#include "core/RunData.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "sim/runrig/AppTree.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

// LM as a process on a built application tree: offscreen on a 1024 x 768
// screen, its questions answered by an answer file, ended by SIGTERM.
class LmProcessFixture : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        env_ = std::make_unique<kvshelltest::SavedEnvironment>(std::initializer_list<const char*>{
            "QT_QPA_PLATFORM", "KV_APP_DIR", "KV_UI_SCRIPT", "KV_UI_LOG", "TMP", "TEMP", "LC_ALL"});
        app_ = file("app");
        kvsim::AppTreeSpec spec;
        spec.root = app_;
        spec.binDir = KV_BIN_DIR;
        // The test's registry store (KV_REGISTRY_DIR) gets the two controls.
        spec.registerLibrary = [](const std::string& library) {
            std::string why;
            const bool ok = kvctl::registerLibrary(library, &why) == kvctl::S_OK;
            if (!ok) ADD_FAILURE() << why;
            return ok;
        };
        std::string error;
        ASSERT_TRUE(kvsim::buildAppTree(spec, &error)) << error;
        kvtest::writeFile(file("answers"), "");
        setenv("KV_APP_DIR", app_.c_str(), 1);
        setenv("KV_UI_SCRIPT", file("answers").c_str(), 1);
        setenv("KV_UI_LOG", file("answers.log").c_str(), 1);
        setenv("TMP", dir().c_str(), 1);
        unsetenv("TEMP");
    }
    void TearDown() override {
        stopDrain();
        env_.reset();
        TempDirTest::TearDown();
    }
    // The offscreen screen; its base DPI is its DPI, so that Qt does not
    // scale its size (a 120 DPI screen stays 1024 x 768 and reports 120).
    // A data file of three cycles whose FAM and ROX calibrations are gone:
    // opening it asks about the missing calibrations. True when saved.
    bool writeUncalibratedDataFile(const std::string& path) {
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        CRun run;
        kvrunkit::SyntheticRun(spec).fill(run);
        for (const char* dye : {"FAM", "ROX"}) run.getRunData().removeDyeCalibration("white", dye);
        return run.saveFile(path.c_str()) == 0;
    }
    void screen(int width, int height, int dpi = 96) {
        const std::string config = file("screen.json");
        kvtest::writeFile(config, "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": " +
                                      std::to_string(width) + ", \"height\": " + std::to_string(height) +
                                      ", \"logicalDpi\": " + std::to_string(dpi) +
                                      ", \"logicalBaseDpi\": " + std::to_string(dpi) + ", \"dpr\": 1}]}");
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    // The logger's drain that the first client started: the key of "Logger".
    void stopDrain() {
        IPCInterface probe((std::string(KV_BIN_DIR) + "/libsharehub.so").c_str(), 0);
        int count = 0;
        ShareEntry* e = probe.FindShares("Logger", &count);
        if (!e || count != 1) return;
        const pid_t pid = e[0].key;
        kill(pid, SIGTERM);
        for (int i = 0; i < 20000 && kvplat::processAlive(pid); ++i) usleep(1000);
    }
    static bool exists(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    // The Petilux unit "PL1", of fixed configuration (so listed as
    // connected and chosen at start-up), with an empty "dyes" folder, served
    // by the scripted stand-in server playing `script`.
    void addStandInUnit(const std::string& script) {
        family_ = app_ + "/instrument/petilux";
        unit_ = family_ + "/PL1";
        ASSERT_EQ(mkdir(unit_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((unit_ + "/dyes").c_str(), 0755), 0);
        OptionMap unit;
        unit.setValue("static_config", "1");
        unit.setValue("instr.conn", "usb0");
        unit.setValue("cycler.conn", "usb1");
        ASSERT_EQ(unit.saveFile((unit_ + "/opts").c_str()), 0);
        std::string why;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, family_, &why)) << why;
        ASSERT_TRUE(kvsim::writeBenchFakeScript(family_, script));
    }
    std::string app_;
    std::string family_, unit_;  // set by addStandInUnit
    std::unique_ptr<kvshelltest::SavedEnvironment> env_;
};
