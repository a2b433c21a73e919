// portdrvd: the portdrv driver's host.
//
//   portdrvd [--bus sim|usb] [--control PATH]
//   portdrvd --udev-rules
//
// --bus usb takes the boards of the IDs in "portdrv.conf" (program folder)
// from the USB library as they come and go; with no USB stack or no IDs it
// says so once and runs without boards.
//
// --udev-rules prints the udev rule for the boards of "portdrv.conf" in the
// program folder (a malformed line is reported on stderr and skipped).
//
// Loads the driver, plugs every board of the bus (the simulated bus: the
// boards of "<sim root>/usbbus/boards.txt", in file order), serves each
// device at "<device registry root>/dev/KVXTessUSBDevice<unit>" and lists it
// under the Tessel interface class while it is started. The control socket
// (default "<device registry root>/portdrvd.control") plugs and unplugs
// boards and sends PnP, power and WMI requests. One host per device
// registry root. SIGTERM or SIGINT remove every device, socket and entry
// and end the program.
#include "platform/Files.h"
#include "platform/Settings.h"
#include "sys/portdrv/host/LibusbBus.h"
#include "sys/portdrv/host/PortdrvControl.h"
#include "sys/portdrv/host/PortdrvHost.h"
#include "sys/portdrv/usb/UsbBoardConfig.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int gStopPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    char c = 1;
    (void)!::write(gStopPipe[1], &c, 1);
    errno = saved;
}

int usage(const std::string& why)
{
    std::fprintf(stderr, "portdrvd: %s\nusage: portdrvd [--bus sim|usb] [--control PATH] | --udev-rules\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string bus = "sim";
    std::string control;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--bus" || a == "--control") && i + 1 < argc) {
            (a == "--bus" ? bus : control) = argv[++i];
            continue;
        }
        if (a == "--udev-rules" && argc == 2) {
            const std::string path = portdrv::usbBoardConfigPath();
            portdrv::UsbBoardConfig conf = portdrv::loadUsbBoardConfig(path);
            for (const std::string& e : conf.errors)
                std::fprintf(stderr, "portdrvd: %s: %s\n", path.c_str(), e.c_str());
            const std::string rules = portdrv::udevRules(conf.ids);
            std::fwrite(rules.data(), 1, rules.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        return usage("unknown argument " + a);
    }
    if (bus != "sim" && bus != "usb")
        return usage("unknown bus " + bus);

    const std::string root = kvplat::deviceRegistryDir();
    ::mkdir(root.c_str(), 0700);
    if (control.empty())
        control = root + "/portdrvd.control";
    const std::string lock = root + "/portdrvd.lock";
    int lockFd = -1;
    std::string note;
    if (!kvplat::takeHolderLock(lock, &lockFd, &note)) {
        std::fprintf(stderr, "portdrvd: another portdrvd serves %s\n", root.c_str());
        return 1;
    }

    if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "portdrvd: %s\n", std::strerror(errno));
        kvplat::releaseHolderLock(lock, lockFd);
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int rc = 0;
    {
        portdrv::PortdrvHost host;
        portdrv::PortdrvControl server(host);
        std::unique_ptr<portdrv::LibusbBus> usb;
        if (!kdk::NT_SUCCESS(host.load())) {
            std::fprintf(stderr, "portdrvd: the driver did not load\n");
            rc = 1;
        } else {
            if (bus == "sim") {
                for (const auto& spec : kvsim::loadUsbBoards(kvsim::usbBoardFile()))
                    host.plug(spec);
            } else {
                // The real bus: boards of the IDs in portdrv.conf. Without a USB
                // stack, or with no IDs, the host runs without boards.
                const std::string confPath = portdrv::usbBoardConfigPath();
                portdrv::UsbBoardConfig conf = portdrv::loadUsbBoardConfig(confPath);
                for (const std::string& e : conf.errors)
                    std::fprintf(stderr, "portdrvd: %s: %s\n", confPath.c_str(), e.c_str());
                const bool noIds = conf.ids.empty();
                usb = std::make_unique<portdrv::LibusbBus>(host, std::move(conf));
                std::string why;
                if (!usb->start(&why))
                    std::fprintf(stderr, "portdrvd: no USB stack (%s): no boards\n", why.c_str());
                else if (noIds)
                    std::fprintf(stderr, "portdrvd: no board IDs in %s: no boards\n", confPath.c_str());
            }
            if (int e = server.start(control)) {
                std::fprintf(stderr, "portdrvd: control socket %s: %s\n", control.c_str(), std::strerror(e));
                rc = 1;
            } else {
                server.run(gStopPipe[0]);
            }
        }
        server.stop();
        usb.reset();
        host.stop();
    }
    kvplat::releaseHolderLock(lock, lockFd);
    return rc;
}
