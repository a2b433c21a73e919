// nodehost: serves a property tree (a ".pt1" file) as a property-tree device
// until asked to stop. devcensus's DEBUG menu starts it as
//
//   nodehost -i KVX_PM_PTDI -c <connection> -t <tree file>
//
// and asks it to stop by creating the file "_DIE_" in the current
// directory; nodehost then removes that file (so the next start is not
// stopped at once) and ends with 0. It also ends on SIGTERM. Exit codes: 1
// when the device does not open, 2 for bad arguments.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/utilities/OSUtils.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

constexpr const char* kDieFile = "_DIE_";

}  // namespace

int main(int argc, char** argv) {
    // "-x value" or "-xvalue"; values may begin with '/' (absolute paths).
    std::map<char, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.size() < 2 || word[0] != '-' || !std::strchr("ict", word[1])) {
            args.clear();
            break;
        }
        if (word.size() > 2) {
            args[word[1]] = word.substr(2);
        } else if (i + 1 < argc) {
            args[word[1]] = argv[++i];
        } else {
            args.clear();
            break;
        }
    }
    if (!args.count('c') || !args.count('t')) {
        std::fprintf(stderr, "usage: nodehost -i <device interface> -c <connection> -t <tree file>\n");
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    KVX_PM_PTDI::Register();
    const std::string kind = args.count('i') ? args['i'] : KVX_PM_PTDI::kRegistryName;
    std::unique_ptr<PropertyDI> device(CreateDeviceInterface(kind.c_str()));
    if (!device) {
        std::fprintf(stderr, "nodehost: no device interface \"%s\"\n", kind.c_str());
        return 1;
    }
    PropertyDI::Options open;
    open['c'] = args['c'];
    open['t'] = args['t'];
    if (!device->Open(open) || !device->GetTree()) {
        std::fprintf(stderr, "nodehost: %s\n", device->GetError().GetText());
        return 1;
    }
    while (!gStop) {
        if (OSUTFileExists(kDieFile) == 0) {
            std::remove(kDieFile);
            break;
        }
        usleep(20000);
    }
    device.reset();
    return 0;
}
