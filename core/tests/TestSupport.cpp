/*
 * Process helpers for the core tests, built on posix_spawnp and waitpid, plus copying an
 * executable and polling for a file. run is spawn followed by waitExit, and killAndReap sends
 * SIGKILL and then reaps through waitExit.
 */
#include "core/tests/TestSupport.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace coretest {

pid_t spawn(const std::vector<std::string>& argv)
{
    // The pointers point into argv's strings, so argv must stay alive during the spawn. The array
    // ends in the nullptr that posix_spawnp needs, and args[0] is searched on PATH.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A child that was killed, rather than exiting, gives -1.
    if (r != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void killAndReap(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitExit(pid);
}

int run(const std::vector<std::string>& argv)
{
    const pid_t pid = spawn(argv);
    return pid < 0 ? -1 : waitExit(pid);
}

bool copyExecutable(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    return chmod(to.c_str(), 0755) == 0;
}

bool waitForFile(const std::string& path)
{
    // 4000 polls of 5 ms each come to about 20 s.
    for (int i = 0; i < 4000; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        usleep(5000);
    }
    return false;
}

std::string ripHelperPath()
{
#ifdef KV_BIN_DIR
    // Uses the build-time binary folder when KV_BIN_DIR is defined; otherwise it uses the bare
    // name, which posix_spawnp looks up on PATH.
    return std::string(KV_BIN_DIR) + "/kvriphelper";
#else
    return "kvriphelper";
#endif
}

}  // namespace coretest
