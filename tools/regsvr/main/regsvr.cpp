// regsvr [/u] [/s] library: see tools/regsvr/Regsvr.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/regsvr/Regsvr.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const kvregsvr::Outcome o = kvregsvr::run(args);
    // Success goes to stdout and every failure to stderr; with /s nothing is printed, but the exit
    // code still reports the outcome.
    if (!o.silent) std::fprintf(o.exitCode == kvregsvr::kOk ? stdout : stderr, "%s\n", o.message.c_str());
    return o.exitCode;
}
