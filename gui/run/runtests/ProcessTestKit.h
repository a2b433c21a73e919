// Small helpers of the process tests: a text cut into its parts, and the
// processes whose command lines name a path.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kvruntest {

// The parts of `text` between separators (a trailing separator adds none).
inline std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The processes whose command lines name `text` (the simulators and servers
// are started with paths below a test's folder), with their pids; the
// command line's arguments joined by blanks.
inline std::vector<std::pair<pid_t, std::string>> processesNaming(const std::string& text) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while it is read fails the read (ESRCH): what
        // was read so far, or nothing.
        std::string cmdline;
        const int fd = ::open((entry.path().string() + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) cmdline.append(buffer, size_t(n));
        ::close(fd);
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(text) != std::string::npos) found.emplace_back(pid_t(std::stoi(name)), cmdline);
    }
    return found;
}

}  // namespace kvruntest
