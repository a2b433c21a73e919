// runrig: a whole simulated run, played from the GUI's side.
//
//   runrig --demo [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]
//                 [--detector Petilux|Lumetra2e]
//                 [--pictures PREFIX]
//   runrig --lm [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]
//
// With --lm the rig becomes an installation of LM: an application tree in
// the private root (the families, the two controls registered, FAM's
// calibration for the rig's plate type in the Petilux family's dyes, a
// master of that plate as Shared's and as "mostrecent.mast"), the simulated
// cycler and the Petilux on the simulated USB bus at a watchable pace, then
// LM on it; when LM ends the simulators are stopped (SIGTERM or SIGINT to
// runrig ends LM first).
//
// Starts the simulated cycler (a pseudo-terminal as COM3) and the Petilux
// scan board (simulated USB bus) on one bench and plate model in a private
// root, runs benchrun with a protocol of N cycles (40) and a melting curve,
// builds the data file, reopens and analyses it with the analysis library,
// and prints C(t) and Tm per dye and well set and the standard line. With
// --detector Lumetra2e the simulated network detector (TCP on loopback)
// reads the whole 96-well plate, and the cycler is driven through it. Then
// the three controls, registered in the rig's registry and created by
// ProgID, show the run: the amplification and melting graphs and the plate
// coloured by C(t) are printed into PREFIXamplification.png,
// PREFIXmelting.png and PREFIXplate.png (PREFIX: "runrig-" in the folder
// above the program's). The root is removed afterwards unless --keep.
#include <QApplication>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "communication/utilities/OSUtils.h"
#include "controls/framework/Module.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "sim/runrig/RunRig.h"
#include "tools/runrig/RigControls.h"
#include "tools/runrig/RigRun.h"

#ifndef RUNRIG_DEMO_PLATE
#define RUNRIG_DEMO_PLATE "demo.plate"
#endif

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: runrig --demo [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]"
                 " [--detector Petilux|Lumetra2e] [--pictures PREFIX]\n"
                 "       runrig --lm [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]\n");
    return 2;
}

volatile sig_atomic_t gEnd = 0;
void onEnd(int) { gEnd = 1; }

// LM on the rig (see --lm above): 0 when LM ended by itself or was ended.
int runLm(const kvsim::RigConfig& config, const std::string& bin) {
    kvsim::RunRig rig(config);
    std::string why;
    if (!rig.setUpRoot(&why)) {
        std::fprintf(stderr, "runrig: %s\n", why.c_str());
        return 1;
    }
    const std::string app = config.root + "/app";
    kvsim::AppTreeSpec spec;
    spec.root = app;
    spec.binDir = bin;
    for (kvsim::AppTreeFamily& f : spec.families)
        if (f.folder == "petilux") f.columns = rig.columns();
    spec.registerLibrary = [](const std::string& library) {
        std::string error;
        const bool ok = kvctl::registerLibrary(library, &error) == kvctl::S_OK;
        if (!ok) std::fprintf(stderr, "runrig: %s\n", error.c_str());
        return ok;
    };
    std::string master;
    const std::string masters = app + "/Users/Shared/Masters";
    if (!kvsim::buildAppTree(spec, &why) || !kvplat::makeFolderPath(masters, &why) ||
        !rig.writeMasterFile(masters, master, &why)) {
        std::fprintf(stderr, "runrig: the installation could not be made: %s\n", why.c_str());
        return 1;
    }
    const std::string plateName = "runrig";
    const DyeCalibration fam = rig.famCalibration(plateName, 2);
    if (fam.getWells() == 0 ||
        fam.saveFile((app + "/instrument/petilux/dyes/FAM_" + plateName).c_str(), nullptr) != 0 ||
        OSUTCopyFile(master.c_str(), (app + "/mostrecent.mast").c_str()) != 0) {
        std::fprintf(stderr, "runrig: the calibration or the most recent master could not be written\n");
        return 1;
    }
    if (!rig.startSimulators(&why)) {
        std::fprintf(stderr, "runrig: %s\n", why.c_str());
        rig.stopSimulators();
        return 1;
    }
    kvplat::SpawnOptions options;
    options.environment = {"KV_APP_DIR=" + app};
    const pid_t lm = kvplat::spawnProcess(bin + "/LM", {bin + "/LM"}, options);
    if (lm <= 0) {
        std::fprintf(stderr, "runrig: LM could not be started\n");
        rig.stopSimulators();
        return 1;
    }
    rig.say("LM started (pid " + std::to_string(lm) + ") on " + app);
    struct sigaction action {};
    action.sa_handler = onEnd;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    bool ended = false;
    while (!ended) {
        ended = kvplat::waitProcess(lm, 200, nullptr);
        if (!ended && gEnd) {
            kvplat::killProcess(lm, SIGTERM);
            if (!kvplat::waitProcess(lm, 30000, nullptr)) {
                kvplat::killProcess(lm, SIGKILL);
                kvplat::waitProcess(lm, 5000, nullptr);
            }
            ended = true;
        }
    }
    // A server LM left in manual mode goes with the bench.
    std::vector<kvplat::FolderEntry> units;
    kvplat::listFolder(app + "/instrument/petilux/*", units);
    for (const kvplat::FolderEntry& unit : units) {
        if (!unit.isFolder || unit.name == "." || unit.name == "..") continue;
        RIP rip(app + "/instrument/petilux/" + unit.name + "/RIP");
        rip.serverName() = "benchrun";
        if (rip.isServerAlive()) kvplat::killProcess(rip.getServerPid(), SIGTERM);
    }
    rig.stopSimulators();
    rig.say("LM ended; the simulators are stopped");
    return 0;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false, keep = false, rebuild = false, lm = false;
    kvsim::RigConfig config;
    config.cycles = 40;
    config.cyclerSpeed = 100.0;
    config.meltStart = 76.0;
    config.meltEnd = 92.0;
    config.meltStep = 0.5;
    std::string root, plate, pictures;
    bool speedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--demo") demo = true;
        else if (a == "--lm") lm = true;
        else if (a == "--keep") keep = true;
        else if (a == "--rebuild") rebuild = true;  // analyse the finished run kept in --root
        else if (a == "--cycles") {
            const char* v = next();
            if (!v || (config.cycles = std::atoi(v)) < 4) return usage();
        } else if (a == "--speed") {
            const char* v = next();
            if (!v || !((config.cyclerSpeed = std::atof(v)) > 0)) return usage();
            speedGiven = true;
        } else if (a == "--root") {
            const char* v = next();
            if (!v) return usage();
            root = v;
        } else if (a == "--detector") {
            const char* v = next();
            if (!v || (std::strcmp(v, "Petilux") != 0 && std::strcmp(v, "Lumetra2e") != 0)) return usage();
            config.detector = v;
        } else if (a == "--pictures") {
            const char* v = next();
            if (!v) return usage();
            pictures = v;
        } else if (a == "--plate") {
            const char* v = next();
            if (!v) return usage();
            plate = v;
        } else {
            return usage();
        }
    }
    if (demo == lm) return usage();

    const std::string bin = folderOf(kvplat::ownExecutablePath());
    config.binDir = bin;
    if (plate.empty()) plate = access((bin + "/demo.plate").c_str(), R_OK) == 0 ? bin + "/demo.plate" : RUNRIG_DEMO_PLATE;
    config.plateModelPath = plate;
    bool made = false;
    if (root.empty()) {
        char templ[] = "/tmp/runrig-XXXXXX";
        if (!mkdtemp(templ)) {
            std::perror("runrig: mkdtemp");
            return 1;
        }
        root = templ;
        made = true;
    }
    config.root = root;
    // The demo plate: a tenfold dilution series in rows A to G, controls in row H.
    for (int row = 0; row < 7; ++row) config.standards.push_back({row, std::pow(10.0, 6 - row)});
    config.progress = [](const std::string& line) {
        std::printf("runrig: %s\n", line.c_str());
        std::fflush(stdout);
    };

    if (lm) {
        // A watchable pace: the cycler at 10 times, the board's steps shortened.
        config.cyclerSpeed = speedGiven ? config.cyclerSpeed : 10.0;
        const int code = runLm(config, bin);
        if (made && !keep) OSUTKillTree(root.c_str());
        return code;
    }

    const auto start = std::chrono::steady_clock::now();
    kvrunrig::RigRun run(config);
    kvrunrig::RigResult result = rebuild ? run.rebuild() : run.run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) {
        std::fprintf(stderr, "runrig: the run failed: %s (files kept in %s)\n", result.error.c_str(), root.c_str());
        return 1;
    }
    std::printf("\nData file %s: %d plate reads, %d status records; reopened and analysed.\n",
                result.dataFile.c_str(), result.reads, result.statusRecords);
    std::printf("Threshold %.3f above the baseline of the separated FAM signal.\n\n", result.threshold);
    for (const auto& line : result.summary) std::printf("%s\n", line.c_str());
    std::printf("\nMean pass period of the run loop %.0f ms; whole run in %.1f s.\n", result.meanPassMs, wall);

    // The run in the controls, painted offscreen: nothing is shown. They
    // register in the rig's own registry (a --rebuild sets up no root).
    ::setenv("KV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    if (pictures.empty()) pictures = folderOf(bin) + "/runrig-";
    kvrunrig::ControlPictures shown;
    std::string why;
    if (!kvrunrig::showInControls(bin, result, pictures, shown, &why)) {
        std::fprintf(stderr, "runrig: the controls could not show the run: %s\n", why.c_str());
        if (made && !keep && !rebuild) OSUTKillTree(root.c_str());
        return 1;
    }
    std::printf("Pictures of the controls: %s, %s, %s\n", shown.amplification.c_str(), shown.melting.c_str(),
                shown.plate.c_str());
    if (made && !keep && !rebuild) OSUTKillTree(root.c_str());
    return 0;
}
