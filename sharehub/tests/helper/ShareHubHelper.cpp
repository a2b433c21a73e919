// Helper for sharehub's multi-process tests. It attaches, does one thing,
// writes "<result>\n" to the ready file and then waits until it is killed.
//   sharehub_helper attach <ready>
//   sharehub_helper hold <ready>                          holds the global lock
//   sharehub_helper create <ready> <queue> <mapping> <size>
#include "sharehub/ShareHub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static void ready(const char* path, int result) {
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) std::exit(2);
    std::fprintf(f, "%d\n", result);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (InitDLL() <= 0) return 3;
    if (mode == "attach") {
        ready(argv[2], 0);
    } else if (mode == "hold") {
        ready(argv[2], LockIPC());
    } else if (mode == "create" && argc >= 6) {
        LockIPC();
        int rc = CreateMsgQ(argv[3], argv[4], std::atoi(argv[5]), static_cast<int32_t>(getpid()));
        UnLockIPC();
        ready(argv[2], rc);
    } else {
        return 2;
    }
    for (;;) pause();
}
