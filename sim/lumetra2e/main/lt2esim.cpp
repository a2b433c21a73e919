// lt2esim: the simulated Lumetra2e detector as a program.
//
//   lt2esim -c<connection> -d<files folder> -w<ready file> [-s<switch file>]
//           [-l<relay log>] [-p<plate model>] [-v<cycler speed>] [-b<bench>]
//
// Values are joined to their letters (absolute paths begin with '/'). The
// connection is the device side's: "ip;<127.0.0.N:55000", "ipc;<size>;<own>:<peer>"
// or "usb;<n>". The ready file is written (by a rename) once the device is
// up: "ready", or "failed: " and the reason. Ends on SIGTERM, or when the
// process that started it is gone (exit 0); 1 when the device did not
// start, 2 for bad arguments.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "communication/utilities/OSUtils.h"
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

    kvsim::SimLumetra2e sim(options);
    std::string error;
    if (!sim.start(&error)) {
        writeReady(args['w'], "failed: " + error);
        return 1;
    }
    writeReady(args['w'], "ready");
    const pid_t parent = getppid();
    while (!gStop && getppid() == parent) usleep(10000);
    return 0;
}
