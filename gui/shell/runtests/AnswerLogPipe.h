// LM's answer log made a FIFO the test reads. Drained, LM writes its lines
// freely; filled, LM's next question (its line in the log) blocks the
// thread asking it until the test drains the pipe again, so that something
// can be made to happen during that question.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kvshelltest {

class AnswerLogPipe {
public:
    AnswerLogPipe() = default;
    AnswerLogPipe(const AnswerLogPipe&) = delete;
    AnswerLogPipe& operator=(const AnswerLogPipe&) = delete;
    ~AnswerLogPipe() {
        if (fd_ >= 0) close(fd_);
    }

    // Makes the FIFO at `path` and holds it open for reading and writing.
    bool open(const std::string& path) {
        path_ = path;
        if (mkfifo(path.c_str(), 0600) != 0) return false;
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    // Fills the pipe: the next line LM writes blocks.
    bool fill() {
        if (fd_ < 0) return false;
        const std::string page(4096, '#');
        ssize_t n;
        while ((n = write(fd_, page.data(), page.size())) > 0) filler_ += static_cast<size_t>(n);
        while ((n = write(fd_, "#", 1)) > 0) filler_ += 1;
        return errno == EAGAIN;
    }
    // True while the process has the log open (it is writing a line).
    bool heldBy(pid_t pid) const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) return false;
        bool held = false;
        while (dirent* e = readdir(dir)) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == path_) held = true;
        }
        closedir(dir);
        return held;
    }
    // Everything LM wrote so far (the filler dropped as it is read).
    const std::string& drain() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            const size_t skip = std::min(filler_, static_cast<size_t>(n));
            filler_ -= skip;
            text_.append(buffer + skip, static_cast<size_t>(n) - skip);
        }
        return text_;
    }

private:
    std::string path_;
    int fd_ = -1;
    size_t filler_ = 0;
    std::string text_;
};

}  // namespace kvshelltest
