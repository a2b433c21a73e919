// boardsim: the simulated controller board of the scan detectors as a
// program, for the demo run and for tests of other programs.
//
//   boardsim [--personality 4200|4400] [--usb N] [--com N] [--plate FILE]
//            [--bench NAME] [--time-scale X] [--control FILE] [--memory FILE]
//            [--ready FILE]
//
//   --usb N        serve on the simulated USB bus, registered under the
//                  controller class (device N: the board is added after the
//                  devices already registered)
//   --com N        serve on a pseudo-terminal mapped to COMN
//   --plate FILE   the plate model the scans read (format in PlateModel.h)
//   --bench NAME   the simulated bench whose state the scans follow
//   --time-scale X the board's own durations times X ("ds" takes 12 s x X)
//   --control FILE fault switches, re-read when the file changes
//   --memory FILE  keep the page memory (22 banks of 64 KiB) in the file
//   --ready FILE   written once the board is served: "usb <path>" and/or
//                  "com <device>" lines
//
// Runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/AtomicSave.h"
#include "platform/DeviceRegistry.h"
#include "platform/Settings.h"
#include "sim/scanboard/ScanBoardServer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: boardsim [--personality 4200|4400] [--usb N] [--com N] [--plate FILE] [--bench NAME]\n"
                 "                [--time-scale X] [--control FILE] [--memory FILE] [--ready FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned personality = 0x4400;
    int usb = -1, com = -1;
    double scale = 1.0;
    std::string plate, bench, control, ready, memory;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--personality")
            personality = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 16));
        else if (a == "--usb")
            usb = std::atoi(v.c_str());
        else if (a == "--com")
            com = std::atoi(v.c_str());
        else if (a == "--plate")
            plate = v;
        else if (a == "--bench")
            bench = v;
        else if (a == "--time-scale")
            scale = std::atof(v.c_str());
        else if (a == "--control")
            control = v;
        else if (a == "--memory")
            memory = v;
        else if (a == "--ready")
            ready = v;
        else
            return usage();
    }
    if ((personality != 0x4200 && personality != 0x4400) || (usb < 0 && com < 0)) return usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    kvsim::ScanBoard board(personality);
    board.setTimeScale(scale);
    board.setBench(bench);
    std::string error;
    if (!plate.empty() && !board.loadPlateModel(plate, &error)) {
        std::fprintf(stderr, "boardsim: plate model: %s\n", error.c_str());
        return 1;
    }
    if (!memory.empty() && !board.setMemoryFile(memory)) {
        std::fprintf(stderr, "boardsim: %s is not a page memory image\n", memory.c_str());
        return 1;
    }
    kvsim::ScanBoardServer server(board);
    if (!control.empty()) server.setControlFile(control);
    std::string readyText;
    if (usb >= 0) {
        const std::string path = kvplat::deviceRegistryDir() + "/scanboard-" + std::to_string(getpid());
        const uint32_t rc = server.startUsb(path);
        if (rc != 0) {
            std::fprintf(stderr, "boardsim: cannot serve %s (%u)\n", path.c_str(), rc);
            return 1;
        }
        std::string found;
        if (kvplat::findDeviceInterface(kvsim::kScanBoardClass, usb, &found, nullptr) != 0 || found != path)
            std::fprintf(stderr, "boardsim: note: the board is not device %d of its class\n", usb);
        readyText += "usb " + path + "\n";
    }
    if (com >= 0) {
        if (!server.startSerial(com)) {
            std::fprintf(stderr, "boardsim: cannot make a pseudo-terminal for COM%d\n", com);
            return 1;
        }
        readyText += "com " + server.serialDevice() + "\n";
    }
    if (!ready.empty()) kvplat::saveFile(ready, readyText);

    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    return 0;
}
