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
#include <map>
#include <memory>
#include <string>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/PeerProgram.h"
#include "communication/ExternalInterface/tests/PtdiTestTree.h"
#include "communication/utilities/OSUtils.h"

int main(int argc, char** argv) {
    std::map<char, std::string> args;
    OSUTGetOptions(argc, argv, "c:t:d:w:", args);
    if (!args.count('c') || !args.count('w')) return 2;
    peerprogram::CatchStopSignals();

    KVX_PM_PTDI::Register();
    ptditest::RegisterFunctions();
    std::unique_ptr<PropertyDI> device(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    if (!device) return 1;
    if (args.count('d')) device->SetFileFolder(args['d'].c_str());
    PropertyDI::Options options;
    options['c'] = args['c'];
    if (args.count('t')) options['t'] = args['t'];
    if (!device->Open(options) || !device->GetTree()) {
        peerprogram::WriteReadyFile(args['w'], std::string("failed: ") + device->GetError().GetText());
        return 1;
    }
    peerprogram::WriteReadyFile(args['w'], "ready");
    // Ends with the test that started it, also when that one dies.
    peerprogram::ServeUntilStopped();
    device.reset();
    return 0;
}
