// Helper for the logger tests: connects through the logger client (which
// starts the drain when its queue is missing) and logs numbered lines.
//   kvlog_client_helper <base folder> <client id> <lines> [<ready file>]
// With a ready file it writes "1" to it once its lines are queued and stays
// until it is killed. Exit: 0 when every line was queued, 1 when some were
// not, 3 no connection.
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "platform/AtomicSave.h"

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    IPCInterface* binding = LogStart(1, argv[1]);
    if (!binding) return 3;
    const int lines = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 0; i < lines; ++i)
        if (LogDiagF("client %s line %05d", argv[2], i) != 0) ++failures;
    if (argc >= 5) {
        if (failures || !kvplat::saveFile(argv[4], "1")) return 1;
        for (;;) ::pause();
    }
    delete binding;
    return failures ? 1 : 0;
}
