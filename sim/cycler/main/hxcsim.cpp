// hxcsim: the simulated thermal cycler as a program, for tests and the demo.
//
//   hxcsim [--model 510] [--serial 4711] [--version 1.2] [--orbel ORB00042]
//          [--idn TEXT] [--speed 1] [--bench NAME]
//          [--com N] [--tcp PORT] [--usb [PATH]] [--control FILE] [--ready FILE]
//          [--flash-board IDN]... [--block LETTER]
//
// --com maps the cycler's pseudo-terminal as COM<N> in the device registry;
// --tcp listens on 127.0.0.1:PORT (0: a free port); --usb serves a Tessel
// board at PATH (default "<sim root>/hxcsim-<pid>.usb") and registers it.
// --control names a fault-switch file, read again whenever it changes.
// --ready names a file written once everything is served: "key=value" lines
// pty, com, tcp, usb, flash0.. and pid. SIGTERM or SIGINT end the program cleanly.
// --flash-board (up to four times) adds a controller board as the firmware
// updater sees it, with IDN as its "*IDN?" answer ("-": boot mode, no
// answer), served as the next Tessel board at "<sim root>/hxcsim-<pid>-flash<n>.usb".
// --block answers "BLOCK?" with LETTER on a cycler of one block (the field
// test asks "Block?" and wants "A").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "sim/cycler/SimFlashBoards.h"
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

int usage(const char* why) {
    std::fprintf(stderr, "hxcsim: %s\n", why);
    std::fprintf(stderr,
                 "usage: hxcsim [--model M] [--serial N] [--version V] [--orbel S] [--idn TEXT] [--speed X]\n"
                 "              [--bench NAME] [--com N] [--tcp PORT] [--usb [PATH]] [--control FILE] [--ready FILE]\n"
                 "              [--flash-board IDN|-]... [--block LETTER]\n");
    return 2;
}

bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 1000000000) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kvsim::SimCyclerOptions options;
    int com = 0, tcp = -1;
    bool usb = false;
    std::string usbPath, controlPath, readyPath;
    std::vector<std::string> flashBoards;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--usb") {
            usb = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') usbPath = argv[++i];
            continue;
        }
        if (!value(v)) return usage(("missing value for " + a).c_str());
        if (a == "--flash-board") {
            if (flashBoards.size() >= 4) return usage("at most four flash boards");
            flashBoards.push_back(v);
            continue;
        }
        if (a == "--model") options.model = v;
        else if (a == "--version") options.version = v;
        else if (a == "--orbel") options.orbelSerial = v;
        else if (a == "--idn") options.identification = v;
        else if (a == "--bench") options.bench = v;
        else if (a == "--block") options.blockLetter = v;
        else if (a == "--control") controlPath = v;
        else if (a == "--ready") readyPath = v;
        else if (a == "--serial") {
            if (!parseInt(v, options.serial)) return usage("bad serial number");
        } else if (a == "--com") {
            if (!parseInt(v, com) || com < 1) return usage("bad COM port");
        } else if (a == "--tcp") {
            if (!parseInt(v, tcp) || tcp > 65535) return usage("bad TCP port");
        } else if (a == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(v, &end);
            if (*end || !(options.speed > 0)) return usage("bad speed");
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    kvsim::SimCycler cycler(options);
    std::unique_ptr<kvsim::SimCyclerPty> pty;
    std::unique_ptr<kvsim::SimCyclerTcp> net;
    std::unique_ptr<kvsim::SimCyclerUsb> board;
    std::string ready = "pid=" + std::to_string(getpid()) + "\n";

    pty = std::make_unique<kvsim::SimCyclerPty>(cycler);
    if (!pty->ok()) {
        std::fprintf(stderr, "hxcsim: no pseudo-terminal\n");
        return 1;
    }
    ready += "pty=" + pty->devicePath() + "\n";
    if (com > 0) {
        if (!pty->mapTo(com)) {
            std::fprintf(stderr, "hxcsim: cannot map COM%d\n", com);
            return 1;
        }
        ready += "com=" + std::to_string(com) + "\n";
    }
    if (tcp >= 0) {
        net = std::make_unique<kvsim::SimCyclerTcp>(cycler);
        if (!net->start(tcp)) {
            std::fprintf(stderr, "hxcsim: cannot listen on port %d\n", tcp);
            return 1;
        }
        ready += "tcp=" + std::to_string(net->port()) + "\n";
    }
    if (usb) {
        if (usbPath.empty()) {
            kvplat::makeFolderPath(kvplat::simRoot());
            usbPath = kvplat::joinPath(kvplat::simRoot(), "hxcsim-" + std::to_string(getpid()) + ".usb");
        }
        board = std::make_unique<kvsim::SimCyclerUsb>(cycler);
        if (uint32_t rc = board->start(usbPath)) {
            std::fprintf(stderr, "hxcsim: cannot serve the USB board at %s (error %u)\n", usbPath.c_str(), rc);
            return 1;
        }
        ready += "usb=" + usbPath + "\n";
    }

    kvsim::SimFlashBoards flash;
    for (size_t i = 0; i < flashBoards.size(); ++i) {
        kvplat::makeFolderPath(kvplat::simRoot());
        const std::string path = kvplat::joinPath(
            kvplat::simRoot(), "hxcsim-" + std::to_string(getpid()) + "-flash" + std::to_string(i) + ".usb");
        kvsim::SimFlashBoardOptions o;
        if (flashBoards[i] != "-") o.identification = flashBoards[i];
        if (!flash.add(path, o, options.speed)) {
            std::fprintf(stderr, "hxcsim: cannot serve the flash board at %s\n", path.c_str());
            return 1;
        }
        ready += "flash" + std::to_string(i) + "=" + path + "\n";
    }

    struct stat last {};
    auto pollControl = [&] {
        if (controlPath.empty()) return;
        struct stat st {};
        if (::stat(controlPath.c_str(), &st) != 0) return;
        if (st.st_mtim.tv_sec == last.st_mtim.tv_sec && st.st_mtim.tv_nsec == last.st_mtim.tv_nsec &&
            st.st_size == last.st_size && st.st_ino == last.st_ino)
            return;
        last = st;
        std::string text, error;
        if (!kvplat::readFileBounded(controlPath, text, 64 * 1024)) return;
        if (!cycler.applyControl(text, &error))
            std::fprintf(stderr, "hxcsim: %s: %s\n", controlPath.c_str(), error.c_str());
    };
    pollControl();

    if (!readyPath.empty() && !kvplat::saveFile(readyPath, ready)) {
        std::fprintf(stderr, "hxcsim: cannot write %s\n", readyPath.c_str());
        return 1;
    }
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pollControl();
    }
    board.reset();
    net.reset();
    pty.reset();
    return 0;
}
