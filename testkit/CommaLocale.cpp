/*
 * Builds a locale whose numbers use a comma decimal point by writing an LC_NUMERIC source into the
 * folder and compiling it with localedef, then switches the whole process to it through LOCPATH;
 * ok_ becomes true only when printf really writes 0.5 as "0,5".
 */
#include "testkit/CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kvtest {

CommaLocale::CommaLocale(const std::string& folder) {
    const std::string src = folder + "/comma.src";
    FILE* f = std::fopen(src.c_str(), "wb");
    if (!f) return;
    std::fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n", f);
    std::fclose(f);
    // localedef warns about the categories left out and answers 1; the
    // locale is usable all the same.
    const std::string out = folder + "/kvcomma";
    const char* argv[] = {"localedef", "-c", "-i", src.c_str(), out.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    int status = 0;
    // Retries waitpid until it succeeds (for example after a signal); the child's exit status is
    // not looked at.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // LOCPATH must be set before setlocale so that the name "kvcomma" is found in the folder
    // localedef wrote to.
    setenv("LOCPATH", folder.c_str(), 1);
    if (!std::setlocale(LC_ALL, "kvcomma")) {
        unsetenv("LOCPATH");
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    ok_ = std::string(buf) == "0,5";
}

CommaLocale::~CommaLocale() {
    // Runs even when construction stopped early, putting numbers back to the C locale for later
    // tests.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

}  // namespace kvtest
