// portdrvd's control socket: a Unix stream socket, its owner's only from
// the moment it exists (bound under an owner-only umask, never chmod-ed
// afterwards), that also checks each peer's credentials: a connection of
// another user is closed unanswered. One command per line, one answer line
// each, "0x%08x" (the status) and what the command reports:
//
//   plug <board>              a board of the boards file arrives; answer: status and unit
//   unplug <unit>             the board leaves (QUERY_DEVICE_RELATIONS, SURPRISE_REMOVAL, REMOVE)
//   pnp <unit> <minor>        a PnP request of that minor code (decimal or 0x hex)
//   power <unit> D<n>         a device set-power request, D0 .. D3
//   syspower <unit> S<n>      a system set-power request, S0 .. S5
//   wmi <unit>                a WMI (system-control) request
//   list                      status and the units, "; "-separated, as PortdrvHost::list
//
// An unknown command or argument answers STATUS_INVALID_PARAMETER.
#pragma once

#include "sys/portdrv/host/PortdrvHost.h"

#include <string>
#include <vector>

namespace portdrv {

class PortdrvControl {
public:
    explicit PortdrvControl(PortdrvHost& host) : host_(host) {}
    ~PortdrvControl();  // stop()
    PortdrvControl(const PortdrvControl&) = delete;
    PortdrvControl& operator=(const PortdrvControl&) = delete;

    // Listens at path; a socket left there by a host that ended is
    // replaced, anything else is refused. 0 or an errno value.
    int start(const std::string& path);
    // Serves commands, and reaps the host's devices, until stopFd turns
    // readable.
    void run(int stopFd);
    void stop();

    // One command line; its answer line.
    std::string execute(const std::string& line);

private:
    struct Client {
        int fd;
        std::string in;
    };
    void accept();
    bool serve(Client& c);  // false: the client goes

    PortdrvHost& host_;
    std::string path_;
    int listen_ = -1;
    std::vector<Client> clients_;
};

}  // namespace portdrv
