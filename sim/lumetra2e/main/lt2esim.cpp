// lt2esim: the simulated Lumetra2e detector as a program.
//
//   lt2esim -c<connection> -d<files folder> -w<ready file> [-s<switch file>]
//           [-l<relay log>] [-p<plate model>] [-v<cycler speed>] [-b<bench>]
//
// Values are joined to their letters (absolute paths begin with '/'). The
// connection is the device side's: "ip;<127.0.0.N:55000", "ipc;<size>;<own>:<peer>"
// or "usb;<n>" (served on the simulated USB bus as device n of the
// detector's interface class). The ready file is written (by a rename) once
// the device is up: "ready", or "failed: " and the reason. Ends on SIGTERM,
// or when the process that started it is gone (exit 0); 1 when the device
// did not start, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "communication/ExternalInterface/PeerProgram.h"
#include "communication/utilities/OSUtils.h"
#include "sim/lumetra2e/SimLumetra2e.h"

int main(int argc, char** argv) {
    std::map<char, std::string> args;
    OSUTGetOptions(argc, argv, "c:d:w:s:l:p:v:b:", args);
    if (!args.count('c') || !args.count('d') || !args.count('w')) {
        std::fprintf(stderr, "usage: lt2esim -c<connection> -d<folder> -w<ready file> [-s..] [-l..] [-p..] [-v..] [-b..]\n");
        return 2;
    }
    peerprogram::CatchStopSignals();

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
        peerprogram::WriteReadyFile(args['w'], "failed: " + error);
        return 1;
    }
    peerprogram::WriteReadyFile(args['w'], "ready");
    peerprogram::ServeUntilStopped();
    return 0;
}
