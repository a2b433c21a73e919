/*
 * Keeps a process-wide, mutex-guarded map from device-object name to pool memory, and one driver
 * pointer through which the load, unload and AddDevice entries reach the driver. CreateDevice
 * reserves a name here and passes it to the constructor through the thread-local pending name;
 * DestroyDevice undoes that placement construction.
 */
#include "sys/portdrv/kit/KDevice.h"

#include "sys/portdrv/kit/KPnpDevice.h"
#include "sys/portdrv/kit/KPool.h"

#include <map>
#include <mutex>

namespace kdk {
namespace devobj {
namespace {
std::mutex g_mutex;
std::map<std::string, void*> g_objects;
}  // namespace

void* create(const std::string& name, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty name or one already in the map yields null before any allocation, so each name maps
    // to at most one extension.
    if (name.empty() || g_objects.count(name))
        return nullptr;
    void* mem = poolAllocate(size);
    if (!mem)
        return nullptr;
    g_objects[name] = mem;
    return mem;
}

void remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.erase(name);
}

bool exists(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_objects.count(name) != 0;
}

std::vector<std::string> names()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (auto& [n, m] : g_objects)
        out.push_back(n);
    return out;
}

std::string& pendingName()
{
    static thread_local std::string name;
    return name;
}
}  // namespace devobj

void DestroyDevice(KPnpDevice* device)
{
    if (!device)
        return;
    // A dynamic_cast to void* gives the start of the most-derived object, which is the address
    // placement new used, so the pool gets back the pointer it handed out.
    void* mem = dynamic_cast<void*>(device);
    device->~KPnpDevice();
    poolFree(mem);
}

namespace {
KDriver* g_driver = nullptr;
}

KDriver::KDriver()
{
    // Each new driver replaces the previous pointer; the destructor clears it only while it still
    // points at this instance.
    g_driver = this;
}

KDriver::~KDriver()
{
    if (g_driver == this)
        g_driver = nullptr;
}

KDriver* KDriver::DriverInstance()
{
    return g_driver;
}

NTSTATUS KDriver::Load(const std::function<KDriver*()>& make, const std::string& registryPath)
{
    KDriver* d = make();
    if (!d)
        return STATUS_INSUFFICIENT_RESOURCES;
    d->registryPath_ = registryPath;
    NTSTATUS s = d->DriverEntry(registryPath);
    if (!NT_SUCCESS(s))
        delete d;
    return s;
}

void KDriver::UnloadDriver()
{
    if (!g_driver)
        return;
    g_driver->Unload();
    // The destructor resets g_driver, so a second UnloadDriver call returns early.
    delete g_driver;
}

NTSTATUS KDriver::AddDeviceEntry(KPhysicalDevice* pdo)
{
    if (!g_driver)
        return STATUS_UNSUCCESSFUL;
    return g_driver->AddDevice(pdo);
}

}  // namespace kdk
