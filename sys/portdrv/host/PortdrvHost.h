// The user-space host of the portdrv driver: it loads the driver, plugs the
// boards of a USB bus (AddDevice, then START), serves every device object
// through a device host at "<device registry root>/dev/KVXTessUSBDevice<unit>"
// and lists it under the device interface while the driver has it enabled.
//
// A connection to a device is one file object: its create goes to the
// driver's Create (the host's share check is off, the driver decides who
// may open); its reads, writes and control requests become requests of the
// kit; when it ends the host sends CLEANUP, cancels its requests in flight,
// waits until their completion routines have run, then sends CLOSE, all
// before the device host serves its next create.
//
// A board's departure sends QUERY_DEVICE_RELATIONS, SURPRISE_REMOVAL and
// REMOVE. The device's socket is served until the device object is gone
// (after the last handle closed), so a program that still holds a handle
// sees its requests fail with STATUS_DELETE_PENDING.
#pragma once

#include "platform/DeviceHost.h"
#include "sim/usbbus/SimUsbBus.h"
#include "sys/portdrv/kit/KPnpDevice.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace portdrv {

// The service key DriverEntry receives.
extern const char* const kServiceKey;  // "HKLM\System\CurrentControlSet\Services\portdrv"

// "<device registry root>/dev"
std::string deviceFolder();
// "<device registry root>/dev/KVXTessUSBDevice<unit>"
std::string devicePathOf(kdk::ULONG unit);

class DeviceAdapter;

// A board of any bus as the host holds it: its PDO, the name it is listed
// by and how it leaves the bus (transfers in flight end, new ones fail).
struct HostBoard {
    std::unique_ptr<kdk::KPhysicalDevice> pdo;
    std::string name;
    std::function<void()> unplug;
};
// Makes the board for a unit; onInterface is to be called when the driver
// enables or disables the board's device interface.
using HostBoardFactory = std::function<HostBoard(kdk::ULONG unit, std::function<void(bool enabled)> onInterface)>;

class PortdrvHost {
public:
    PortdrvHost();
    ~PortdrvHost();  // stop()
    PortdrvHost(const PortdrvHost&) = delete;
    PortdrvHost& operator=(const PortdrvHost&) = delete;

    // Loads the driver (DriverEntry with kServiceKey). Its status.
    kdk::NTSTATUS load();
    // A board arrives: AddDevice, and START when a device came of it (a
    // failed start is followed by REMOVE, as the system does). The result
    // is AddDevice's status when it failed, else the start's; *unit gets
    // the unit of the device (when one was made).
    kdk::NTSTATUS plug(const kvsim::UsbBoardSpec& spec, kdk::ULONG* unit = nullptr);
    // The same for a board of another bus, made by the factory.
    kdk::NTSTATUS plugBoard(const HostBoardFactory& make, kdk::ULONG* unit = nullptr);
    // The board of the unit leaves. STATUS_NO_SUCH_DEVICE for a unit that
    // is not there (or left already).
    kdk::NTSTATUS unplug(kdk::ULONG unit);
    // PnP, power and WMI requests for a unit's device. power: a device
    // power state (1..4 for D0..D3); system power: S0..S5 as 1..6.
    kdk::NTSTATUS pnp(kdk::ULONG unit, kdk::UCHAR minor);
    kdk::NTSTATUS setPower(kdk::ULONG unit, bool system, int state);
    kdk::NTSTATUS wmi(kdk::ULONG unit);
    // Stops the device hosts of devices whose object is gone. Also runs by
    // itself after each operation; the descriptor turns readable when a
    // device went away while one of its handles was closing.
    void reap();
    int reapDescriptor() const { return wake_[0]; }
    // Every board leaves, every device and its socket and entry go, the
    // driver unloads.
    void stop();

    // One line per present unit: "<unit> <board> <state> <path>", state
    // "started", "stopped" or "removed".
    std::vector<std::string> list();
    kvsim::SimUsbBus& bus() { return bus_; }

    static constexpr kdk::NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<kdk::NTSTATUS>(0xC000000E);

private:
    struct Unit;
    kdk::NTSTATUS send(kdk::ULONG unit, kdk::KIrp& irp);
    void depart(Unit& u);

    kvsim::SimUsbBus bus_;
    std::mutex mutex_;
    std::map<kdk::ULONG, std::unique_ptr<Unit>> units_;
    std::vector<HostBoard> orphans_;  // boards without a device
    bool loaded_ = false;
    int wake_[2] = {-1, -1};
};

// The control socket's client side: sends one command line and reads the
// answer line (without its line end). False when the host cannot be
// reached or did not answer.
bool controlRequest(const std::string& path, const std::string& command, std::string* answer);

}  // namespace portdrv
