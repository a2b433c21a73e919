// Helper program for multi-process tests. It can be copied under another name
// (liveness checks compare a process's own name). Modes:
//   kvhelper echo <outfile> [args...]   writes argc-2 lines: each argument after <outfile>
//   kvhelper argv <outfile> [args...]   writes every argv element (argv[0] included), one per line
//   kvhelper sleep <seconds>            sleeps, then exits 0
//   kvhelper lockfile <path> <seconds>  creates <path> exclusively, holds it, removes it; exit 3 if it exists
//   kvhelper pid <outfile> [seconds]    writes its pid, then sleeps
//   kvhelper exit <code>                exits with <code> at once
//   kvhelper cwd <outfile> [seconds]    writes its current folder, its session id and its
//                                       pid (one a line), sleeps, exits 0
//   kvhelper mutex <name> <seconds> <readyfile>
//                                       locks the named mutex, writes the lock result (0 acquired,
//                                       128 abandoned, 258 time-out) to <readyfile>, holds it, unlocks
//   kvhelper mutex-exit <name> <readyfile>
//                                       locks it, writes the result, exits 7 without unlocking
//   kvhelper shm <name> <size> <readyfile> <seconds>
//                                       creates or opens the shared-memory block, writes 1 when it
//                                       made it (else 0), holds it open, exits
//   kvhelper tree <outfile> <seconds>   starts "kvhelper sleep <seconds>" in its own process group,
//                                       writes its own pid and the child's, sleeps
//   kvhelper fds <outfile>              writes the descriptors above 2 it holds at start, one a line
//   kvhelper devopen <path> <readyfile> <seconds>
//                                       opens the device exclusively for reading and writing
//                                       (user-mode device API), writes 0 or the system error
//                                       number to <readyfile>, holds it open while it sleeps
//   kvhelper env <outfile> <names...>   writes "NAME=value" for each name set, "NAME" alone
//                                       for one unset, one a line
// Modes are read in any letter case.
// Kernel-object names are those of the platform layer, so they meet the
// communication library's objects of the same name in the same namespace.
//
// Ready files are written under a temporary name and renamed, so a reader
// never sees half of one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/DeviceFile.h"
#include "platform/ProcessMutex.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"

static void sleepSeconds(double s) {
    if (s > 0) usleep(static_cast<useconds_t>(s * 1e6));
}

static int writeLines(const char* path, int first, int argc, char** argv) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 2;
    for (int i = first; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}

static bool writeReady(const char* path, const std::string& text) {
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
    return std::rename(tmp.c_str(), path) == 0;
}

static int mutexResult(kvplat::ProcessMutex::Result r) {
    switch (r) {
    case kvplat::ProcessMutex::Result::Acquired: return 0;
    case kvplat::ProcessMutex::Result::Abandoned: return 128;
    case kvplat::ProcessMutex::Result::Timeout: return 258;
    default: return -1;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s mode ...\n", argv[0]);
        return 2;
    }
    // The mode in any letter case (programs that upper-case their command
    // lines start it too).
    std::string mode = argv[1];
    for (char& c : mode)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (mode == "fds" && argc >= 3) {
        // The descriptors it was started with above 2, one a line.
        std::string list;
        for (int fd = 3; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) != -1) list += std::to_string(fd) + "\n";
        return writeReady(argv[2], list) ? 0 : 2;
    }
    if (mode == "echo" && argc >= 3) return writeLines(argv[2], 3, argc, argv);
    if (mode == "argv" && argc >= 3) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 2;
        for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    if (mode == "sleep" && argc >= 3) {
        sleepSeconds(std::atof(argv[2]));
        return 0;
    }
    if (mode == "lockfile" && argc >= 4) {
        int fd = open(argv[2], O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) return 3;
        close(fd);
        sleepSeconds(std::atof(argv[3]));
        unlink(argv[2]);
        return 0;
    }
    if (mode == "pid" && argc >= 3) {
        std::string tmp = std::string(argv[2]) + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f) return 2;
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
        std::rename(tmp.c_str(), argv[2]);
        if (argc >= 4) sleepSeconds(std::atof(argv[3]));
        return 0;
    }
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "env" && argc >= 3) {
        std::string text;
        for (int i = 3; i < argc; ++i) {
            const char* v = std::getenv(argv[i]);
            if (i > 3) text += "\n";
            text += std::string(argv[i]) + (v ? std::string("=") + v : std::string());
        }
        return writeReady(argv[2], text) ? 0 : 2;
    }
    if (mode == "cwd" && argc >= 3) {
        char buf[4096];
        if (!getcwd(buf, sizeof buf)) return 2;
        if (!writeReady(argv[2], std::string(buf) + "\n" + std::to_string(getsid(0)) + "\n" +
                                     std::to_string(getpid())))
            return 2;
        if (argc >= 4) sleep(static_cast<unsigned>(std::atoi(argv[3])));
        return 0;
    }
    if ((mode == "mutex" && argc >= 5) || (mode == "mutex-exit" && argc >= 4)) {
        kvplat::ProcessMutex m(argv[2]);
        if (!m.isOpen()) return 4;
        int r = mutexResult(m.lock(-1));
        const char* ready = mode == "mutex" ? argv[4] : argv[3];
        if (!writeReady(ready, std::to_string(r))) return 2;
        if (mode == "mutex-exit") _exit(7);  // ends holding it
        sleepSeconds(std::atof(argv[3]));
        m.unlock();
        return 0;
    }
    if (mode == "shm" && argc >= 6) {
        bool created = false;
        auto seg = kvplat::SharedSegment::open(kvplat::kernelObjectName("shm", argv[2]),
                                               static_cast<size_t>(std::atol(argv[3])),
                                               kvplat::SharedSegment::Mode::CreateOrOpen, &created);
        if (!seg) return 4;
        if (!writeReady(argv[4], created ? "1" : "0")) return 2;
        sleepSeconds(std::atof(argv[5]));
        return 0;
    }
    if (mode == "tree" && argc >= 4) {
        kvplat::SpawnOptions opt;
        opt.newGroup = false;
        pid_t child = kvplat::spawnProcess(kvplat::ownExecutablePath(), {argv[0], "sleep", argv[3]}, opt);
        if (child <= 0) return 4;
        if (!writeReady(argv[2], std::to_string(getpid()) + "\n" + std::to_string(child))) return 2;
        sleepSeconds(std::atof(argv[3]));
        return 0;
    }
    if (mode == "devopen" && argc >= 5) {
        kvplat::DeviceFile device;
        uint32_t rc = device.open(argv[2], kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite, 0);
        if (!writeReady(argv[3], std::to_string(rc))) return 2;
        if (rc == 0) sleepSeconds(std::atof(argv[4]));
        return 0;
    }
    std::fprintf(stderr, "%s: unknown mode or missing arguments: %s\n", argv[0], mode.c_str());
    return 2;
}
