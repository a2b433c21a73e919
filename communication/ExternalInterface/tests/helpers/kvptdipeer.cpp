// The serving side of the property-tree link tests: a KVX_PM_PTDI in local
// mode on the given connection, serving the tree file, until SIGTERM.
//
//   kvptdipeer -c<connection> -t<tree file> -d<transfer folder> -w<ready file>
//
// (values joined to their letters, as absolute paths begin with '/')
// The ready file is written (by a rename) once the link is open; it holds
// "ready" or "failed: " and the device's error text. It ends on SIGTERM or
// when the process that started it is gone. Exit 0 then,
// 1 when the device did not open, 2 for bad arguments.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/tests/PtdiTestTree.h"
#include "communication/utilities/OSUtils.h"

namespace {

volatile sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

void WriteReady(const std::string& path, const std::string& text) {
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
    OSUTGetOptions(argc, argv, "c:t:d:w:", args);
    if (!args.count('c') || !args.count('w')) return 2;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    KVX_PM_PTDI::Register();
    ptditest::RegisterFunctions();
    std::unique_ptr<PropertyDI> device(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    if (!device) return 1;
    if (args.count('d')) device->SetFileFolder(args['d'].c_str());
    PropertyDI::Options options;
    options['c'] = args['c'];
    if (args.count('t')) options['t'] = args['t'];
    if (!device->Open(options) || !device->GetTree()) {
        WriteReady(args['w'], std::string("failed: ") + device->GetError().GetText());
        return 1;
    }
    WriteReady(args['w'], "ready");
    // Ends with the test that started it, also when that one dies.
    const pid_t parent = getppid();
    while (!gStop && getppid() == parent) usleep(10000);
    device.reset();
    return 0;
}
