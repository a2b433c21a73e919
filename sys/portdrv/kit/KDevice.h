// Physical devices below a driver, device objects, and the driver object.
#pragma once

#include "sys/portdrv/kit/KIrp.h"

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kdk {

class KPnpDevice;

// Device properties a driver may read from its PDO.
enum DeviceProperty : int {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyCompatibleIDs = 2,
    DevicePropertyClassName = 4,
    DevicePropertyClassGuid = 5,
    DevicePropertyDriverKeyName = 6,
    DevicePropertyManufacturer = 7,
    DevicePropertyPhysicalDeviceObjectName = 9,
};

// The physical device object a bus reports: it takes requests passed down to
// it, holds device-interface registrations and answers property reads.
class KPhysicalDevice {
public:
    virtual ~KPhysicalDevice() = default;
    // A request passed down the stack; the bus completes it (now or later)
    // and returns its status or STATUS_PENDING.
    virtual NTSTATUS CallDriver(KIrp& irp) = 0;
    virtual NTSTATUS RegisterInterface(const std::string& guid) = 0;
    virtual NTSTATUS SetInterfaceState(const std::string& guid, bool enabled) = 0;
    virtual NTSTATUS Attach() { return STATUS_SUCCESS; }
    virtual void Detach() {}
    // Property into buf (len bytes); *returned gets the length it needs.
    virtual NTSTATUS GetProperty(DeviceProperty p, void* buf, ULONG len, ULONG* returned) = 0;

    // The function device on top of this PDO, while one exists (set by KPnpDevice).
    KPnpDevice* attached = nullptr;
};

// Device-object names: "\Device\<name>", one object per name.
namespace devobj {
// Reserves the name and allocates size bytes of extension from the pool;
// null when the name is taken or the pool fails.
void* create(const std::string& name, size_t size);
// Releases the name (IoDeleteDevice); the extension stays until freed.
void remove(const std::string& name);
bool exists(const std::string& name);
std::vector<std::string> names();
// The name handed to the device under construction (set by CreateDevice).
std::string& pendingName();
}  // namespace devobj

class KPnpDevice;

// Creates the device object "\Device\<name>" with the class T as its
// extension and constructs T in it; null when the device object cannot be made.
template <class T, class... A>
T* CreateDevice(const std::string& name, A&&... args)
{
    void* mem = devobj::create(name, sizeof(T));
    if (!mem)
        return nullptr;
    devobj::pendingName() = name;
    return new (mem) T(std::forward<A>(args)...);
}

// Destroys a device made by CreateDevice: runs its destructor (which deletes
// the device object if still there) and frees its memory.
void DestroyDevice(KPnpDevice* device);

// The driver object. One instance while loaded; created by the load entry.
class KDriver {
public:
    KDriver();
    virtual ~KDriver();
    KDriver(const KDriver&) = delete;
    KDriver& operator=(const KDriver&) = delete;

    virtual NTSTATUS DriverEntry(const std::string& registryPath) = 0;
    virtual NTSTATUS AddDevice(KPhysicalDevice* pdo) = 0;
    virtual void Unload() {}

    static KDriver* DriverInstance();
    const std::string& RegistryPath() const { return registryPath_; }

    // The load entry: make() creates the driver instance (null: the load fails
    // with STATUS_INSUFFICIENT_RESOURCES); then DriverEntry runs with the
    // registry path and its status is the load status (on failure the
    // instance is deleted again).
    static NTSTATUS Load(const std::function<KDriver*()>& make, const std::string& registryPath);
    // The unload entry: runs Unload and deletes the instance.
    static void UnloadDriver();
    // The AddDevice entry.
    static NTSTATUS AddDeviceEntry(KPhysicalDevice* pdo);

private:
    std::string registryPath_;
};

}  // namespace kdk
