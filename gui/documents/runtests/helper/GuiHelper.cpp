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
#include "core/CRunConfig.h"
#include "gui/documents/DocumentFiles.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
    std::fprintf(stderr, "%s: unknown mode or missing arguments: %s\n", argv[0], mode.c_str());
    return 2;
}
