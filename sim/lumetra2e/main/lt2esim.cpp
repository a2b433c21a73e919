// lt2esim: the simulated Lumetra2e detector as a program.
//
//   lt2esim -c<connection> -d<files folder> -w<ready file> [-s<switch file>]
//           [-l<relay log>] [-p<plate model>] [-v<cycler speed>] [-b<bench>]
//
// Values are joined to their letters (absolute paths begin with '/'). The
// connection is the device side's: "ip;<127.0.0.N:55000", "ipc;<size>;<own>:<peer>"
// or "usb;<n>": on the simulated USB bus, as the next device of the
// Lumetra2e interface class (served at "<sim root>/lt2esim-<pid>.usb" and
// bridged to a listener on a free loopback port). The ready file is written (by a rename) once the device is
// up: "ready", or "failed: " and the reason. Ends on SIGTERM, or when the
// process that started it is gone (exit 0); 1 when the device did not
// start, 2 for bad arguments.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "communication/utilities/OSUtils.h"
#include "platform/DeviceRegistry.h"
#include "platform/Settings.h"
#include "sim/lumetra2e/Lt2eUsbBridge.h"
#include "sim/lumetra2e/SimLumetra2e.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

void writeReady(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::map<char, std::string> args;
    OSUTGetOptions(argc, argv, "c:d:w:s:l:p:v:b:", args);
    if (!args.count('c') || !args.count('d') || !args.count('w')) {
        std::fprintf(stderr, "usage: lt2esim -c<connection> -d<folder> -w<ready file> [-s..] [-l..] [-p..] [-v..] [-b..]\n");
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    kvsim::Lt2eOptions options;
    options.connection = args['c'];
    options.filesFolder = args['d'];
    if (args.count('s')) options.switchFile = args['s'];
    if (args.count('l')) options.relayLog = args['l'];
    if (args.count('p')) options.plateModel = args['p'];
    if (args.count('v')) options.cycler.speed = std::atof(args['v'].c_str());
    if (args.count('b')) options.cycler.bench = args['b'];
    if (options.cycler.speed <= 0) options.cycler.speed = 1.0;

    std::unique_ptr<kvsim::Lt2eUsbBridge> usb;
    std::string usbPath;
    if (options.connection.rfind("usb;", 0) == 0) {
        const int port = kvsim::Lt2eUsbBridge::FreePort();
        if (!port) {
            writeReady(args['w'], "failed: no free loopback port");
            return 1;
        }
        options.connection = "ip;<127.0.0.1:" + std::to_string(port);
        usb = std::make_unique<kvsim::Lt2eUsbBridge>(port);
        usbPath = kvplat::simRoot() + "/lt2esim-" + std::to_string(getpid()) + ".usb";
    }

    kvsim::SimLumetra2e sim(options);
    std::string error;
    if (!sim.start(&error)) {
        writeReady(args['w'], "failed: " + error);
        return 1;
    }
    if (usb && usb->start(usbPath, kvsim::kLumetra2eUsbClass) != 0) {
        writeReady(args['w'], "failed: cannot serve " + usbPath);
        return 1;
    }
    writeReady(args['w'], "ready");
    const pid_t parent = getppid();
    while (!gStop && getppid() == parent) usleep(10000);
    if (usb) {
        usb->stop();
        kvplat::removeDeviceInterface(kvsim::kLumetra2eUsbClass, usbPath);
    }
    return 0;
}
