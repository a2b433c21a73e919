// The helper program of LM's process tests (guirun_tests): small jobs done by
// a second process, so that tests see two processes share a lock or a file.
//
//   kvguihelper holdlock <path> <readyfile>
//       takes the holder lock <path> (kvplat::takeHolderLock), writes "1" to
//       <readyfile> and holds it until killed
//   kvguihelper mostrecent <master file> <application folder> <rounds>
//       loads the master file and saves it <rounds> times as the
//       application folder's "mostrecent.mast" (SaveMostRecentMaster);
//       the exit code is the number of saves that failed (at most 100)
//   kvguihelper endofrun <application folder> <run directory> <answer file> <kill at> <steps file>
//       LM at the end of a run: the slot's run is the run's own document in
//       the run directory ("<base of FinalPath>.tad"), the output data file
//       the one "FinalPath" names, and the data file is made from the run
//       directory (SpawnExeGlob). Every step the save fault hook is asked
//       about is counted; at step <kill at> (from 1) the process kills
//       itself. With 0 it goes through and writes the steps ("<step>
//       <count>" a line) to <steps file>. Exit 0 when the data file was
//       made, 1 when not, 101 when the run's document did not open.
#include "core/CRunConfig.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "ui/ScriptedSeams.h"

#include <QApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

int endOfRun(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Its questions are answered from the answer file, never shown.
    kvui::installSeams(kvui::scriptedSeams(argv[4], std::string(argv[4]) + ".log"));
    AppPaths& paths = appPaths();
    paths.appFolder = argv[2];
    paths.usersFolder = paths.appFolder + "/Users";
    paths.userFolder = paths.usersFolder + "/Shared";
    EnsureUsersDir(paths.usersFolder);
    // The slot as LM's start leaves it: a new run, its documents unchanged.
    InstrumentSlot& slot = curSlot();
    slot.run.newRun();
    for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*slot.record(kind), slot.run);
    const std::string directory = argv[3];
    slot.rip.path() = directory;
    slot.rip.serverName() = "benchrun";
    ReadFinalPath(directory, paths.dataFilePath);
    std::string base = paths.dataFilePath.substr(paths.dataFilePath.find_last_of('/') + 1);
    base = base.substr(0, base.rfind('.'));
    std::string document = directory + "/" + base + ".tad";
    if (!FTopenFile(DocData, document, false, true, false)) return 101;

    const int killAt = std::atoi(argv[5]);
    auto steps = std::make_shared<std::string>();
    kvplat::setSaveFaultHook([killAt, steps](kvplat::SaveStep step, int count) {
        *steps += std::to_string(static_cast<int>(step)) + " " + std::to_string(count) + "\n";
        if (std::count(steps->begin(), steps->end(), '\n') == killAt) ::raise(SIGKILL);
        return 0;
    });
    const bool made = SpawnExeGlob();
    kvplat::setSaveFaultHook(nullptr);
    kvplat::saveFile(argv[6], *steps);
    return made ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s mode ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "holdlock" && argc >= 4) {
        int fd = -1;
        if (!kvplat::takeHolderLock(argv[2], &fd)) return 3;
        if (!kvplat::saveFile(argv[3], "1")) return 2;
        for (;;) ::pause();
    }
    if (mode == "mostrecent" && argc >= 5) {
        CRunConfig config;
        if (config.loadPath(argv[2]) != 0) return 101;
        int failed = 0;
        for (int i = std::atoi(argv[4]); i > 0; --i)
            if (SaveMostRecentMaster(config, argv[3]) != 0) ++failed;
        return std::min(failed, 100);
    }
    if (mode == "endofrun" && argc >= 7) return endOfRun(argc, argv);
    std::fprintf(stderr, "%s: unknown mode or missing arguments: %s\n", argv[0], mode.c_str());
    return 2;
}
