// Helper program for multi-process tests. It can be copied under another name
// (liveness checks compare a process's own name). Modes:
//   kvhelper echo <outfile> [args...]   writes argc-2 lines: each argument after <outfile>
//   kvhelper argv <outfile> [args...]   writes every argv element (argv[0] included), one per line
//   kvhelper sleep <seconds>            sleeps, then exits 0
//   kvhelper lockfile <path> <seconds>  creates <path> exclusively, holds it, removes it; exit 3 if it exists
//   kvhelper pid <outfile> [seconds]    writes its pid, then sleeps
//   kvhelper exit <code>                exits with <code> at once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s mode ...\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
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
    std::fprintf(stderr, "%s: unknown mode or missing arguments: %s\n", argv[0], mode.c_str());
    return 2;
}
