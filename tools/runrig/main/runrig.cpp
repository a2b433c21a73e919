// runrig: a whole simulated run, played from the GUI's side.
//
//   runrig --demo [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]
//                 [--detector Petilux|Lumetra2e]
//                 [--pictures PREFIX]
//   runrig --lm [--auto] [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]
//               [--pictures PREFIX]
//   runrig --help
//
// PREFIX begins the path of each picture, report and kept data file (a
// folder ends in "/"); its folder must exist, else runrig refuses it at
// once (code 2).
//
// With --lm the rig becomes an installation of LM: an application tree in
// the private root (the families, the two controls registered, FAM's
// calibration for the rig's plate type in the Petilux family's dyes, a
// master of that plate as Shared's and as "mostrecent.mast"), the simulated
// cycler and the Petilux on the simulated USB bus at a watchable pace, then
// LM on it; when LM ends the servers it left, the simulators and the log
// drain are ended, and runrig says in one line how LM ended: code 0 (its
// user closed it) ends runrig with 0; a code other than 0 or a signal with
// 1, and when no display could be reached (DISPLAY or WAYLAND_DISPLAY names
// none) it says so and that --auto runs without one. SIGINT (Ctrl+C) or
// SIGTERM to runrig asks LM to end as a close does (killed when it has not
// ended 30 s later, or at a second signal, and said so), ends the rest, says
// that the run was interrupted (with --auto, naming the pictures and reports
// written by then) and ends with 128 + the signal (130, 143).
//
// With --lm --auto nobody sits at LM: it runs offscreen with its questions
// answered from an answer file and plays a driver file (KV_LM_DRIVE, see
// gui/shell/LmDriver.h), both written into the root: the protocol and plate
// views pictured, Run, the run of 12 cycles (--cycles) and a melting curve
// at a fast pace on a plate model of its own (a twofold dilution series of
// FAM in rows A to G, one cycle apart; --plate names another), the status
// view pictured once the run is under way (its fourth plate read taken in),
// every well and set shown in the result views, the status, quantitation,
// melting-curve and analysis views pictured into PREFIX<view>.png, their
// HTML reports printed into PREFIX<view>-report.pdf, the result lines read
// from the views, and LM closed. LM saves the run's data file as
// PREFIXauto.tad, where it is kept (the status view and the reports name
// it), the user's file-name template naming it "runrig-auto" in the save
// dialog. LM's output and error output go to lm.out and lm.err in the
// root, the pages of the reports as printed to <view>-report.html there.
// runrig prints the data file's name in the status view, the step, cycle
// and block and lid temperatures the status view was pictured at, LM's
// result lines, the plate reads of each protocol step against the
// protocol's count, the pictures and reports written, and ends 0 only when
// LM ended with 0, wrote the data file, every
// step holds the protocol's reads and the C(t) lie within 0.5 cycle and the
// Tm within 0.5 C of the plate model's (else it shows lm.err).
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
// coloured by C(t) are printed into PREFIXdemo-amplification.png,
// PREFIXdemo-melting.png and PREFIXdemo-plate.png (PREFIX: "runrig-" in the
// folder above the program's; names of their own, so the pictures of --lm
// --auto with the same PREFIX stay). The root is removed afterwards unless
// --keep (or --root named it); runrig names a root it keeps, in every mode.
#include <QApplication>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "communication/utilities/OSUtils.h"
#include "controls/framework/Module.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "sim/runrig/RunRig.h"
#include "tools/runrig/RigControls.h"
#include "tools/runrig/RigDisplay.h"
#include "tools/runrig/RigRun.h"

#ifndef RUNRIG_DEMO_PLATE
#define RUNRIG_DEMO_PLATE "demo.plate"
#endif

namespace {

// The usage on standard error (code 2), or with --help on standard output (0).
int usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: runrig --demo [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]"
                 " [--detector Petilux|Lumetra2e] [--pictures PREFIX]\n"
                 "       runrig --lm [--auto] [--cycles N] [--speed X] [--root DIR] [--plate FILE] [--keep]"
                 " [--pictures PREFIX]\n"
                 "       runrig --help\n"
                 "PREFIX begins the path of each picture, report and kept data file (PREFIXstatus.png,"
                 " PREFIXauto.tad, ...):\n"
                 "a folder ends in \"/\" (out/ gives out/status.png) and must exist; by default \"runrig-\" in"
                 " the folder above the program's.\n");
    return asked ? 0 : 2;
}

// The signal that asked runrig to end (SIGINT, SIGTERM; 0: none) and how
// many came.
volatile sig_atomic_t gEnd = 0;
volatile sig_atomic_t gEnds = 0;
void onEnd(int signal) {
    if (gEnd == 0) gEnd = signal;
    gEnds = gEnds + 1;
}

// "SIGINT" for SIGINT.
std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// How LM ended, from its wait status.
std::string howLmEnded(int status) {
    if (WIFEXITED(status)) return "LM ended with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "LM was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + signalName(WTERMSIG(status)) + ")";
    return "LM ended with status " + std::to_string(status);
}

// What --auto adds to --lm.
struct AutoRun {
    bool on = false;
    std::string pictures;  // PREFIX of the pictures and reports
};

// The data file's name template of the rig's user (a name without fields).
constexpr const char* kAutoDataName = "runrig-auto";

// The plate model of --auto: FAM in rows A to G, each row one cycle (a
// twofold dilution) later than the one above, from the mid-point at cycle 6
// in row A; row H holds nothing.
std::string autoPlateModel() {
    std::string text = "# runrig --auto: FAM, twofold dilutions one cycle apart in rows a-g, row h empty.\n";
    char line[128];
    for (int row = 0; row < 7; ++row)
        for (int column = 1; column <= 12; ++column) {
            std::snprintf(line, sizeof line, "%c%02d FAM  0.20 3.00 %.1f 84 1.00 0.35 0.05 0.00\n", 'a' + row, column,
                          6.0 + row);
            text += line;
        }
    return text;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The driver file of --auto (gui/shell/LmDriver.h); the pages of the
// reports as printed are kept in `pages`.
std::string autoDriver(const std::string& prefix, const std::string& pages) {
    const std::string run = "1035";  // the run-control panel's Run button
    std::string d = "# runrig --lm --auto: a whole run played on LM from its menus and panel\n";
    auto step = [&d](const std::string& line) { d += line + "\n"; };
    step("wait slot=idle 120");
    step("wait enabled=" + run + " 240");
    step("command 32899");
    step("wait view=protocol 60");
    step("grab protocol " + quoted(prefix + "protocol.png"));
    step("command 1229");  // the protocol view's Cancel: nothing was changed
    step("wait view=master 60");
    step("command 32898");
    step("wait view=plate 60");
    step("grab plate " + quoted(prefix + "plate.png"));
    step("command 1082");  // the plate view's Cancel
    step("wait view=master 60");
    step("wait enabled=" + run + " 120");
    step("command " + run);
    step("wait view=status 120");
    step("text 1284");  // the status view's "Data File Name"
    // The status view pictured once the run is under way: the fourth plate
    // read taken in, its temperature graph holds the block, sample and lid
    // traces, and the panel beside it the step, the cycle and the block and
    // lid temperatures, read (1619, 1621, 1633, 1635) as they are pictured.
    step("wait reads=4 600");
    for (const char* id : {"1619", "1621", "1633", "1635"}) step(std::string("text ") + id);
    step("grab status " + quoted(prefix + "status.png"));
    step("wait ended 900");
    // Once the run is over monitoring reaches the instrument again: the
    // panel reads "Ready" (its line printed), with the run's views beside it.
    step("wait panel=Ready 120");
    step("panel");
    for (const char* view : {"quant", "melt", "analysis"}) {
        const std::string id = std::string(view) == "quant" ? "32901" : std::string(view) == "melt" ? "32902" : "32903";
        step("command " + id);
        step(std::string("wait view=") + view + " 60");
        // The threshold typed by hand (1131): the signal-to-noise threshold
        // of a fresh analysis looks at the first read alone, where every
        // baseline-subtracted curve is 0. And unsmoothed, as the plate
        // model's curves are, since a smoothing window moves each crossing
        // of the exponential phase earlier: a new view smooths at width 4,
        // so its "Smooth" box (1612) is unticked.
        if (std::string(view) == "quant") {
            step("type 1131 0.5");
            step("command 1612");
        }
        // Every well and set shown, as the user shows them: the plate's
        // corner clicked (1030: every well's curve), and "Show All Wells
        // and Sets" on the "Calculations" tab (their rows in the tables).
        const std::string showAll =
            std::string(view) == "quant" ? "1327" : std::string(view) == "melt" ? "1547" : "1478";
        step("select 1030");
        step("tab Calculations");
        step("command " + showAll);
        step("tab Graphs");
        // Genotyping lists the wells of its groups: one group (Add Group,
        // 1007) drawn around every point of the scatter (1307).
        if (std::string(view) == "analysis") {
            step("command 1007");
            step("encircle 1307");
        }
        step(std::string("grab ") + view + " " + quoted(prefix + view + ".png"));
        step(std::string("report ") + view + " " + quoted(prefix + view + "-report.pdf") + " " +
             quoted(pages + "/" + view + "-report.html"));
    }
    step("results");
    step("close");
    return d;
}

// One result line of LM ("result<TAB>dye<TAB>set<TAB>C(t) x<TAB>Tm y<TAB>threshold t")
// against the plate model: the expected C(t) is where the model's logistic,
// baseline subtracted, A / (1 + exp(-(c - mid))), meets the threshold in
// force, c = mid - ln(A / T - 1) completed cycles, read in the cycle after
// them. A in the views' units: volts times the length of FAM's channel vector.
bool checkResult(const std::string& line, const kvsim::RunRig& rig, int channels, std::string& note) {
    const std::vector<std::string> f = kvrunrig::tabFields(line);
    if (f.size() != 6 || f[2].size() != 5 || f[2].compare(0, 4, "Row ") != 0) {
        note = "not a row's line";
        return false;
    }
    const int row = f[2][4] - 'A';
    const double ct = std::atof(f[3].c_str() + 5), tm = std::atof(f[4].c_str() + 3);
    const double threshold = std::atof(f[5].c_str() + 10);
    const kvsim::PlateModel& model = rig.plateModel();
    double length = 0;
    for (double w : rig.famVector(channels)) length += w * w;
    for (const kvsim::PlateDye& dye : model.dyes(row, 1)) {
        if (dye.name != f[1]) continue;
        const double amplitude = dye.amplitude * std::sqrt(length);
        if (!(threshold > 0) || threshold >= amplitude) {
            note = "threshold outside the curve";
            return false;
        }
        const double expectedCt = dye.mid - std::log(amplitude / threshold - 1.0) + 1.0;
        char text[160];
        std::snprintf(text, sizeof text, "model C(t) %.2f, Tm %.2f", expectedCt, dye.tm);
        note = text;
        return f[3] != "C(t) -" && f[4] != "Tm -" && std::fabs(ct - expectedCt) <= 0.5 && std::fabs(tm - dye.tm) <= 0.5;
    }
    note = "no such dye in the plate model";
    return false;
}

// How LM ended: its wait status, or killed after it did not end.
struct LmEnd {
    int status = 0;
    bool killed = false;
};

// Waits for LM to end. A signal to runrig (or a played run that overruns
// its 20 minutes) asks LM to end as its user's close does (SIGTERM: it
// closes its frame, a step of its driver under way included); LM not ended
// 30 s later, or at a second signal, is killed.
LmEnd waitForLm(pid_t lm, bool played) {
    LmEnd end;
    const auto begun = std::chrono::steady_clock::now();
    bool overran = false;
    for (;;) {
        if (kvplat::waitProcess(lm, 200, &end.status)) return end;
        if (!overran && played && std::chrono::steady_clock::now() - begun > std::chrono::minutes(20)) {
            std::fprintf(stderr, "runrig: LM did not end in time\n");
            overran = true;
        }
        if (gEnd != 0 || overran) break;
    }
    if (gEnd != 0) std::fprintf(stderr, "runrig: %s: LM is asked to end\n", signalName(gEnd).c_str());
    const int asked = gEnds;
    kvplat::killProcess(lm, SIGTERM);
    for (int waited = 0; waited < 30000 && gEnds == asked; waited += 200)
        if (kvplat::waitProcess(lm, 200, &end.status)) return end;
    kvplat::killProcess(lm, SIGKILL);
    kvplat::waitProcess(lm, 5000, &end.status);
    end.killed = true;
    return end;
}

// A server LM left (in manual mode, or running a run when LM was closed)
// goes with the bench: each unit's server is ended with its group and
// waited for (10 s; killed after).
void endServers(const std::string& app) {
    std::vector<int> servers;
    std::vector<kvplat::FolderEntry> units;
    kvplat::listFolder(app + "/instrument/petilux/*", units);
    for (const kvplat::FolderEntry& unit : units) {
        if (!unit.isFolder || unit.name == "." || unit.name == "..") continue;
        RIP rip(app + "/instrument/petilux/" + unit.name + "/RIP");
        rip.serverName() = "benchrun";
        if (!rip.isServerAlive()) continue;
        const int pid = rip.getServerPid();
        if (!kvplat::killProcessGroup(pid, SIGTERM)) kvplat::killProcess(pid, SIGTERM);
        servers.push_back(pid);
    }
    for (int pid : servers) {
        for (int waited = 0; waited < 10000 && kvplat::processAlive(pid); waited += 50) ::usleep(50000);
        if (kvplat::processAlive(pid)) kvplat::killProcess(pid, SIGKILL);
    }
}

// The pictures and reports of a played run (PREFIX<view>.png,
// PREFIX<view>-report.pdf) written since `since`: only those that exist.
std::vector<std::string> writtenSince(const std::string& prefix, const timespec& since) {
    std::vector<std::string> written;
    std::vector<std::string> names;
    for (const char* view : {"protocol", "plate", "status", "quant", "melt", "analysis"})
        names.push_back(prefix + view + ".png");
    for (const char* view : {"quant", "melt", "analysis"}) names.push_back(prefix + view + "-report.pdf");
    for (const std::string& name : names) {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtim.tv_sec < since.tv_sec || (st.st_mtim.tv_sec == since.tv_sec && st.st_mtim.tv_nsec < since.tv_nsec))
            continue;
        written.push_back(name);
    }
    return written;
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
    return all;
}

// LM on the rig (see --lm above): 0 when LM ended with code 0 (its user
// closed it); with --auto, 0 only when the played run gave the plate
// model's results; 128 + the signal when a signal ended runrig.
int runLm(const kvsim::RigConfig& config, const std::string& bin, const AutoRun& autoRun) {
    // SIGINT (Ctrl+C) and SIGTERM end LM, the servers and the simulators
    // before runrig ends.
    struct sigaction action {};
    action.sa_handler = onEnd;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    kvsim::RunRig rig(config);
    std::string why;
    if (!rig.setUpRoot(&why)) {
        std::fprintf(stderr, "runrig: %s\n", why.c_str());
        return 1;
    }
    const std::string app = config.root + "/app";
    kvsim::AppTreeSpec tree;
    tree.root = app;
    tree.binDir = bin;
    for (kvsim::AppTreeFamily& f : tree.families)
        if (f.folder == "petilux") f.columns = rig.columns();
    if (autoRun.on) tree.users = {"Shared"};
    tree.registerLibrary = [](const std::string& library) {
        std::string error;
        const bool ok = kvctl::registerLibrary(library, &error) == kvctl::S_OK;
        if (!ok) std::fprintf(stderr, "runrig: %s\n", error.c_str());
        return ok;
    };
    std::string master;
    const std::string masters = app + "/Users/Shared/Masters";
    if (!kvsim::buildAppTree(tree, &why) || !kvplat::makeFolderPath(masters, &why) ||
        !rig.writeMasterFile(masters, master, &why)) {
        std::fprintf(stderr, "runrig: the installation could not be made: %s\n", why.c_str());
        return 1;
    }
    const std::string plateName = "runrig";
    const DyeCalibration fam = rig.famCalibration(plateName, 2);
    if (fam.getWells() == 0 ||
        fam.saveFile((app + "/instrument/petilux/dyes/FAM_" + plateName).c_str(), nullptr) != 0 ||
        !kvrunrig::keepFile(master, app + "/mostrecent.mast", &why)) {
        std::fprintf(stderr, "runrig: the calibration or the most recent master could not be written%s%s\n",
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    // The played run's data file, saved by LM where it is kept (beside the
    // pictures and reports that name it; the root goes at the end).
    const std::string dataFile = autoRun.pictures + "auto.tad";
    const std::string lmOut = config.root + "/lm.out";
    const std::string lmErr = config.root + "/lm.err";
    kvplat::SpawnOptions options;
    options.environment = {"KV_APP_DIR=" + app};
    if (autoRun.on) {
        // The user's data-file name template, the answers to LM's questions
        // (the output data file at the template's name) and the driver.
        OptionMap prefs;
        prefs.setString("dataformat", kAutoDataName);
        const std::string answers = config.root + "/answers";
        const std::string drive = config.root + "/drive";
        // The offscreen screen: 1024 x 768 at 96 dpi, the least LM takes.
        const std::string screen = config.root + "/screen.json";
        if (!kvplat::saveFile(screen,
                              "{\"screens\": [{\"name\": \"runrig\", \"x\": 0, \"y\": 0, \"width\": 1024, "
                              "\"height\": 768, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}",
                              &why) ||
            prefs.saveFile((app + "/Users/Shared/prefs").c_str()) != 0 ||
            !kvplat::saveFile(answers,
                              "# runrig --lm --auto: LM's questions\n"
                              "save match \"Please choose an output data file name...\" ok " +
                                  quoted(dataFile) +
                                  "\n"
                                  "# The typed threshold is not kept in the data file.\n"
                                  "message match \"Save Changes to Data File?\" IDNO\n",
                              &why) ||
            !kvplat::saveFile(drive, autoDriver(autoRun.pictures, config.root), &why)) {
            std::fprintf(stderr, "runrig: the answer or driver file could not be written: %s\n", why.c_str());
            return 1;
        }
        options.environment.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + screen);
        options.environment.push_back("KV_UI_SCRIPT=" + answers);
        options.environment.push_back("KV_UI_LOG=" + answers + ".log");
        options.environment.push_back("KV_LM_DRIVE=" + drive);
    }
    // A data file kept from an earlier run stays until LM saves this run's
    // over it: the one found afterwards must be another file.
    struct stat earlier {};
    const bool hadEarlier = autoRun.on && ::stat(dataFile.c_str(), &earlier) == 0;
    if (gEnd == 0 && !rig.startSimulators(&why)) {
        std::fprintf(stderr, "runrig: %s\n", why.c_str());
        rig.stopSimulators();
        return 1;
    }
    if (gEnd != 0) {
        rig.stopSimulators();
        std::fprintf(stderr, "runrig: interrupted (%s) before LM was started\n", signalName(gEnd).c_str());
        return 128 + gEnd;
    }
    // LM's standard output goes to a file of the root with --auto, where
    // its result lines are read; its standard error (the offscreen
    // platform's notes among it) to another, shown when the run fails.
    if (autoRun.on) {
        options.outputFile = lmOut;
        options.errorFile = lmErr;
    }
    // What this run writes is what is newer than LM's start.
    timespec started {};
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    const pid_t lm = kvplat::spawnProcess(bin + "/LM", {bin + "/LM"}, options);
    if (lm <= 0) {
        std::fprintf(stderr, "runrig: LM could not be started: %s\n", std::strerror(errno));
        rig.stopSimulators();
        return 1;
    }
    rig.say("LM started (pid " + std::to_string(lm) + ") on " + app);
    const LmEnd end = waitForLm(lm, autoRun.on);
    endServers(app);
    rig.stopSimulators();
    rig.endLogDrain();
    // How LM ended, in one line; a user's close (code 0) is no failure.
    const bool closed = !end.killed && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    if (end.killed) {
        std::fprintf(stderr, "runrig: LM did not end within 30 s of its SIGTERM and was killed\n");
    } else if (closed) {
        rig.say("LM ended with code 0; the simulators are stopped");
    } else {
        const std::string cause =
            autoRun.on || gEnd != 0 ? std::string() : kvrunrig::noDisplayCause([](const char* n) { return std::getenv(n); });
        std::fprintf(stderr, "runrig: %s%s%s\n", howLmEnded(end.status).c_str(), cause.empty() ? "" : ": ",
                     cause.c_str());
    }
    const std::vector<std::string> written = autoRun.on ? writtenSince(autoRun.pictures, started) : std::vector<std::string>();
    if (gEnd != 0) {
        // Interrupted: what LM did not finish is no fault of the run.
        std::string what = "runrig: the run was interrupted (" + signalName(gEnd) + "); LM and the simulators are ended";
        if (autoRun.on) what += written.empty() ? "; it wrote no picture or report" : "; written: " + joined(written);
        std::fprintf(stderr, "%s\n", what.c_str());
        return 128 + gEnd;
    }
    if (!autoRun.on) return closed ? 0 : 1;

    // The played run: LM's lines, its code, the data file and the results.
    std::string printed;
    kvplat::readFileBounded(lmOut, printed, size_t(1) << 20);
    bool ok = closed;
    int results = 0, panels = 0;
    const int channels = 2;  // the Petilux family's colours
    std::map<std::string, std::string> shown;  // the panel's texts as the status view was pictured
    std::printf("\n");
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        if (end == std::string::npos) end = printed.size();
        const std::string line = printed.substr(start, end - start);
        start = end + 1;
        if (line.rfind("result\t", 0) == 0) {
            std::string note;
            const bool within = checkResult(line, rig, channels, note);
            ok = ok && within;
            ++results;
            std::printf("%s\t(%s%s)\n", line.c_str(), note.c_str(), within ? "" : "; OUT OF TOLERANCE");
        } else if (line.rfind("standard\t", 0) == 0) {
            std::printf("%s\n", line.c_str());
        } else if (line.rfind("text\t1284\t", 0) == 0) {
            std::printf("Data File Name in the status view: %s\n", line.c_str() + 10);
        } else if (line.rfind("text\t", 0) == 0 && line.size() > 10) {
            const size_t text = line.find_first_not_of(' ', 10);
            shown[line.substr(5, 4)] = text == std::string::npos ? "" : line.substr(text);
        } else if (line.rfind("panel\t", 0) == 0) {
            std::string sentence;
            const bool right = kvrunrig::checkPanelAfterRun(line, sentence);
            ok = ok && right;
            ++panels;
            std::printf("%s%s\n", sentence.c_str(), right ? "" : " (NOT what an ended run gives)");
        }
    }
    if (shown.size() == 4)
        std::printf("The status view pictured at step %s, cycle %s; block %s, lid %s\n", shown["1619"].c_str(),
                    shown["1621"].c_str(), shown["1633"].c_str(), shown["1635"].c_str());
    if (panels != 1) {
        std::fprintf(stderr, "runrig: LM printed %d lines of its panel after the run, not 1\n", panels);
        ok = false;
    }
    if (results == 0) {
        std::fprintf(stderr, "runrig: LM printed no results\n");
        ok = false;
    }
    struct stat st {};
    const bool same = hadEarlier && ::stat(dataFile.c_str(), &st) == 0 && st.st_ino == earlier.st_ino &&
                      st.st_dev == earlier.st_dev && st.st_mtim.tv_sec == earlier.st_mtim.tv_sec &&
                      st.st_mtim.tv_nsec == earlier.st_mtim.tv_nsec;
    if (same || ::stat(dataFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        std::fprintf(stderr, "runrig: LM wrote no data file at %s\n", dataFile.c_str());
        ok = false;
    } else {
        std::printf("Data file written by LM (%lld bytes), kept at %s\n", static_cast<long long>(st.st_size),
                    dataFile.c_str());
        // Every read in its step: the counts against the protocol.
        CoreInterface core;
        core.newRun();
        if (core.loadFile(dataFile.c_str()) != 0) {
            std::fprintf(stderr, "runrig: the data file does not load\n");
            ok = false;
        } else {
            const RunData& data = core.getRun()->getRunData();
            std::vector<int> steps;
            for (int32_t i = 0; i < data.getPlateReadCount(); ++i) steps.push_back(data.getPlateRead(i).step());
            std::vector<std::string> lines;
            const bool counted = kvrunrig::checkReadCounts(core.getRun()->getConfig().protocol(), steps, lines);
            std::printf("Plate reads by protocol step:\n");
            for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
            if (!counted) std::fprintf(stderr, "runrig: the plate reads do not lie in the protocol's steps\n");
            ok = ok && counted;
        }
    }
    std::printf("%s\n", written.empty() ? "No picture or report was written." :
                                          ("Pictures and reports: " + joined(written)).c_str());
    if (!ok) {
        // What LM said, its last 16 KB.
        std::string said;
        kvplat::readFileBounded(lmErr, said, size_t(1) << 24);
        if (said.size() > 16384) said = said.substr(said.size() - 16384);
        if (!said.empty()) std::fprintf(stderr, "LM's messages:\n%s", said.c_str());
    }
    std::printf("%s\n", ok ? "The played run gave the plate model's results." : "The played run FAILED.");
    return ok ? 0 : 1;
}

// The rig's root removed (said so), or kept and named, with what is kept
// in it (`inside`, "" for nothing said).
void leaveRoot(const std::string& root, bool remove, const std::string& inside) {
    if (remove) {
        OSUTKillTree(root.c_str());
        std::printf("The root %s is removed (--keep keeps it).\n", root.c_str());
    } else {
        std::printf("The root %s is kept%s%s%s.\n", root.c_str(), inside.empty() ? "" : " (", inside.c_str(),
                    inside.empty() ? "" : ")");
    }
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false, keep = false, rebuild = false, lm = false;
    AutoRun autoRun;
    bool cyclesGiven = false;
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
        else if (a == "--auto") autoRun.on = true;
        else if (a == "--help") return usage(true);
        else if (a == "--keep") keep = true;
        else if (a == "--rebuild") rebuild = true;  // analyse the finished run kept in --root
        else if (a == "--cycles") {
            const char* v = next();
            if (!v || (config.cycles = std::atoi(v)) < 4) return usage();
            cyclesGiven = true;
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
    if (demo == lm || (autoRun.on && !lm)) return usage();
    if (!pictures.empty()) {
        // A name prefix: its folder is what comes before its last "/"
        // ("out/" names the folder out, "out/run-" too).
        const size_t slash = pictures.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pictures.substr(0, slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "runrig: --pictures %s: there is no folder %s\n", pictures.c_str(), folder.c_str());
            return 2;
        }
        // LM, the reports and the status view name the files whole.
        if (pictures[0] != '/') {
            char here[4096];
            if (!::getcwd(here, sizeof here)) {
                std::perror("runrig: getcwd");
                return 1;
            }
            pictures = std::string(here) + "/" + pictures;
        }
    }

    const std::string bin = folderOf(kvplat::ownExecutablePath());
    config.binDir = bin;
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
    if (autoRun.on && plate.empty()) {
        // The plate model of the short run, kept in the root.
        plate = root + "/auto.plate";
        std::string why;
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "runrig: cannot make %s\n", root.c_str());
            return 1;
        }
        if (!kvplat::saveFile(plate, autoPlateModel(), &why)) {
            std::fprintf(stderr, "runrig: %s: %s\n", plate.c_str(), why.c_str());
            return 1;
        }
    }
    if (plate.empty()) plate = access((bin + "/demo.plate").c_str(), R_OK) == 0 ? bin + "/demo.plate" : RUNRIG_DEMO_PLATE;
    config.plateModelPath = plate;
    config.root = root;
    // The demo plate: a tenfold dilution series in rows A to G, controls in row H.
    // The plate of --auto: twofold dilutions instead.
    for (int row = 0; row < 7; ++row)
        config.standards.push_back({row, autoRun.on ? 1000.0 * std::pow(2.0, 6 - row) : std::pow(10.0, 6 - row)});
    config.progress = [](const std::string& line) {
        std::printf("runrig: %s\n", line.c_str());
        std::fflush(stdout);
    };

    if (lm) {
        // A watchable pace: the cycler at 10 times, the board's steps shortened.
        config.cyclerSpeed = speedGiven ? config.cyclerSpeed : 10.0;
        if (autoRun.on) {
            // Played: a short run at a fast pace.
            if (!cyclesGiven) config.cycles = 12;
            if (!speedGiven) config.cyclerSpeed = 100.0;
            autoRun.pictures = pictures.empty() ? folderOf(bin) + "/runrig-" : pictures;
        }
        const int code = runLm(config, bin, autoRun);
        leaveRoot(root, made && !keep,
                  autoRun.on ? "LM's log in app/logs, its questions in answers.log" : "LM's log in app/logs");
        return code;
    }

    const auto start = std::chrono::steady_clock::now();
    kvrunrig::RigRun run(config);
    kvrunrig::RigResult result = rebuild ? run.rebuild() : run.run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok) {
        std::fprintf(stderr, "runrig: the run failed: %s\n", result.error.c_str());
        leaveRoot(root, false, "");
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
        leaveRoot(root, made && !keep && !rebuild, "");
        return 1;
    }
    std::printf("Pictures of the controls: %s, %s, %s\n", shown.amplification.c_str(), shown.melting.c_str(),
                shown.plate.c_str());
    leaveRoot(root, made && !keep && !rebuild, "");
    return 0;
}
