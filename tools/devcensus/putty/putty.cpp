// putty: the secure-shell launcher devcensus starts for a Lumetra2e
// detector, as "putty -ssh qc@<a.b.c.d>". It runs the system's ssh client
// (found in PATH) in its place, with the one destination; the destination
// must be a user name and a dotted IPv4 address, so nothing given can pass
// as an ssh option. Exit codes: 2 for bad arguments, 127 when ssh cannot be
// run.
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool validDestination(const std::string& text) {
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0) return false;
    for (size_t i = 0; i < at; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    }
    in_addr address;
    return inet_pton(AF_INET, text.c_str() + at + 1, &address) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-ssh") != 0 || !validDestination(argv[2])) {
        std::fprintf(stderr, "usage: putty -ssh <user>@<a.b.c.d>\n");
        return 2;
    }
    char ssh[] = "ssh";
    char end[] = "--";
    char* const args[] = {ssh, end, argv[2], nullptr};
    execvp(ssh, args);
    std::perror("putty: ssh");
    return 127;
}
