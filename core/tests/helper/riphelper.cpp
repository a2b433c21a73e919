// Helper program for the run-directory tests: plays the server or a second
// GUI process against a run directory. Modes:
//   kvriphelper lockloop <dir> <iterations> <outfile>
//       takes and releases the directory's lock; inside each hold it checks
//       that nobody else is inside and adds 1 to the file "counter" of the
//       directory; writes "<held> <failed> <violations>" to <outfile>
//   kvriphelper server <dir> <answer> <commands>
//       marks "ready", then answers <commands> commands: waits for the mark
//       "cmd" while "ready" is absent, removes "cmd" and marks <answer>
//   kvriphelper attach <dir> <seconds>
//       attaches, marks "attached_<pid>", sleeps, exits with attach's result
//   kvriphelper progress <dir> <key> <steps> <count>
//       advances the counter <count> times by <steps>
//   kvriphelper reader <dir> <key> <reads> <outfile>
//       marks "reader_up", waits for the value to appear, reads it <reads>
//       times (a missing file is counted apart), marks
//       "reader_done" and writes "<good> <missing> <bad>" to <outfile>
//   kvriphelper hold <dir> <seconds>
//       takes the directory's lock (1 s), marks "lock_held" while holding it
//       for <seconds>, then clears the mark and releases the lock; exits 1
//       when the lock was not had
#include "core/RIP.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool readWhole(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char buf[16384];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

int lockLoop(const std::string& dir, int iterations, const std::string& out)
{
    RIP rip(dir);
    const std::string owner = dir + "/owner";
    const std::string counter = dir + "/counter";
    int held = 0, failed = 0, violations = 0;
    srand(static_cast<unsigned>(getpid()));
    for (int i = 0; i < iterations; ++i) {
        if (rip.lock(1.0f) != 0) {
            ++failed;
        } else {
            ++held;
            const int fd = open(owner.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0)
                ++violations;
            else
                close(fd);
            std::string text;
            readWhole(counter, text);
            const int value = std::atoi(text.c_str());
            usleep(300);  // widens the window a second holder would hit
            writeText(counter, std::to_string(value + 1));
            if (fd >= 0)
                unlink(owner.c_str());
            rip.unlock();
        }
        usleep(static_cast<useconds_t>(1000 + rand() % 3000));
    }
    return writeText(out, std::to_string(held) + " " + std::to_string(failed) + " " +
                              std::to_string(violations))
               ? 0
               : 2;
}

int server(const std::string& dir, const std::string& answer, int commands)
{
    RIP rip(dir);
    if (rip.mark(RIP::kReadyKey) != 0)
        return 2;
    for (int handled = 0; handled < commands; ++handled) {
        int polls = 0;
        while (!(rip.isSet("cmd") && !rip.isSet(RIP::kReadyKey))) {
            if (++polls > 30000)
                return 3;
            usleep(2000);
        }
        rip.clear("cmd");
        if (rip.mark(answer) != 0)
            return 2;
    }
    return 0;
}

int attach(const std::string& dir, double seconds)
{
    RIP rip(dir);
    const int r = rip.attach();
    rip.mark("attached_" + std::to_string(getpid()));
    if (seconds > 0)
        usleep(static_cast<useconds_t>(seconds * 1e6));
    return r;
}

int progress(const std::string& dir, const std::string& key, int steps, int count)
{
    RIP rip(dir);
    for (int i = 0; i < count; ++i) {
        rip.addProgress(key, steps);
        usleep(200);
    }
    return 0;
}

// A value is "V<8 digits>\n", 9000 copies of one letter chosen by the
// number, and "\nEND\n".
bool wellFormed(const std::string& v)
{
    constexpr size_t kBody = 9000;
    if (v.size() != 10 + kBody + 5 || v[0] != 'V' || v[9] != '\n')
        return false;
    const long n = std::strtol(v.substr(1, 8).c_str(), nullptr, 10);
    const char letter = static_cast<char>('a' + n % 26);
    for (size_t i = 10; i < 10 + kBody; ++i)
        if (v[i] != letter)
            return false;
    return v.compare(10 + kBody, 5, "\nEND\n") == 0;
}

int reader(const std::string& dir, const std::string& key, int reads, const std::string& out)
{
    RIP rip(dir);
    const std::string path = dir + "/" + key;
    int good = 0, missing = 0, bad = 0;
    rip.mark("reader_up");
    // Counting starts with the first value written.
    for (int polls = 0; access(path.c_str(), F_OK) != 0; ++polls) {
        if (polls > 200000)
            return 3;
        usleep(100);
    }
    for (int i = 0; i < reads; ++i) {
        std::string v;
        if (!readWhole(path, v))
            ++missing;
        else if (wellFormed(v))
            ++good;
        else
            ++bad;
        usleep(static_cast<useconds_t>(rand() % 50));  // spread the reads over the writer's cycle
    }
    rip.mark("reader_done");
    return writeText(out, std::to_string(good) + " " + std::to_string(missing) + " " + std::to_string(bad))
               ? 0
               : 2;
}

int hold(const std::string& dir, double seconds)
{
    RIP rip(dir);
    if (rip.lock(1.0f) != 0)
        return 1;
    const std::string held = dir + "/lock_held";
    writeText(held, "");
    usleep(static_cast<useconds_t>(seconds * 1e6));
    unlink(held.c_str());
    return rip.unlock() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s mode dir ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    if (mode == "lockloop" && argc >= 5)
        return lockLoop(dir, std::atoi(argv[3]), argv[4]);
    if (mode == "server" && argc >= 5)
        return server(dir, argv[3], std::atoi(argv[4]));
    if (mode == "attach" && argc >= 4)
        return attach(dir, std::atof(argv[3]));
    if (mode == "progress" && argc >= 6)
        return progress(dir, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "reader" && argc >= 6)
        return reader(dir, argv[3], std::atoi(argv[4]), argv[5]);
    if (mode == "hold" && argc >= 4)
        return hold(dir, std::atof(argv[3]));
    std::fprintf(stderr, "%s: unknown mode or missing arguments: %s\n", argv[0], mode.c_str());
    return 2;
}
