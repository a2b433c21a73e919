// Test client of IPC links: opens an IPC link with its own queue and the
// default peer "SERVER", sends each request with sendEDI and expects the
// reply "re:<request>" with rcvEDI.
//   kvediclient <own queue name> <request>...
// Exit: 0 every reply came as expected; 3 the link did not open; 4 a send
// failed; 5 no reply; 6 a wrong reply.
#include <cstdio>
#include <cstring>
#include <string>

#include "communication/ExternalInterface/ExternalDeviceInterface.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    EDIConfig config{};
    config.kind = 7;
    config.port = 1 << 16;  // queue size
    config.address = argv[1];
    ExternalDevice* link = openEDI(&config);
    if (!link) {
        std::fprintf(stderr, "kvediclient: open failed, %d\n", static_cast<int>(getErrorCode(nullptr)));
        return 3;
    }
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) {
        const std::string request = argv[i];
        if (!sendEDI(link, request.data(), static_cast<int>(request.size()), 1)) {
            status = 4;
            break;
        }
        char reply[256];
        const int n = rcvEDI(link, reply, sizeof reply, 1, 20.0f);
        if (n <= 0) {
            std::fprintf(stderr, "kvediclient: no reply to %s, %d\n", request.c_str(),
                         static_cast<int>(getErrorCode(link)));
            status = 5;
        } else if (std::string(reply, static_cast<size_t>(n)) != "re:" + request) {
            std::fprintf(stderr, "kvediclient: reply %s to %s\n", reply, request.c_str());
            status = 6;
        }
    }
    closeEDI(link);
    return status;
}
