/*
 * Runs portdrv's driver in user space. load loads the driver once. plugBoard makes a board, sends
 * AddDevice and START_DEVICE, and serves the new device object at a per-unit path through a
 * DeviceAdapter and a device host. depart walks a board through relations, surprise removal and
 * removal. Each adapter serializes requests to its device object; once that object detaches, the
 * adapter marks itself gone and writes to the wake pipe. reap drains that pipe and tears down gone
 * units outside mutex_.
 */
#include "sys/portdrv/host/PortdrvHost.h"

#include "platform/DeviceRegistry.h"
#include "platform/Settings.h"
#include "sys/portdrv/driver/Portdrv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace portdrv {

using namespace kdk;

const char* const kServiceKey = "HKLM\\System\\CurrentControlSet\\Services\\portdrv";

std::string deviceFolder()
{
    return kvplat::deviceRegistryDir() + "/dev";
}

// Unit 2 gives <registry dir>/dev/KVXTessUSBDevice2, which serves as both the device host's
// endpoint and the interface entry.
std::string devicePathOf(ULONG unit)
{
    return deviceFolder() + "/KVXTessUSBDevice" + std::to_string(unit);
}

namespace {

// The largest transfer a client may ask for; longer control requests are
// refused before anything is allocated for them.
constexpr uint32_t kClientCap = 65536;

// A pending request is waited on, so callers get its final status.
NTSTATUS sendIrp(KPnpDevice* device, KIrp& irp)
{
    NTSTATUS s = device->Dispatch(irp);
    if (s == STATUS_PENDING) {
        irp.WaitComplete();
        s = irp.Status();
    }
    return s;
}

}  // namespace

// The device host's driver for one device object: turns connections and
// their requests into the kit's requests, with the connection's id as the
// file object.
class DeviceAdapter : public kvplat::DeviceDriver {
public:
    DeviceAdapter(KPnpDevice* device, KPhysicalDevice* pdo, int wakeFd)
        : device_(device), pdo_(pdo), wakeFd_(wakeFd) {}

    // Sends a request to the device unless its object is gone (then the
    // request completes with STATUS_DELETE_PENDING).
    NTSTATUS call(KIrp& irp, bool wait)
    {
        // deviceMutex_ serializes every request to the device object, so the attached check below
        // sees the state this request left.
        std::lock_guard<std::mutex> l(deviceMutex_);
        if (!device_) {
            irp.SetInformation(0);
            return irp.Complete(STATUS_DELETE_PENDING);
        }
        NTSTATUS s = wait ? sendIrp(device_, irp) : device_->Dispatch(irp);
        if (!pdo_->attached) {
            // The device object went with this request (removal, or the
            // last close after it).
            device_ = nullptr;
            // The byte wakes whatever polls the pipe so reap collects the unit; the pipe is
            // nonblocking, so a full pipe only drops the byte and stays readable.
            char c = 1;
            (void)!::write(wakeFd_, &c, 1);
        }
        return s;
    }
    bool gone()
    {
        std::lock_guard<std::mutex> l(deviceMutex_);
        return device_ == nullptr;
    }
    bool started()
    {
        std::lock_guard<std::mutex> l(deviceMutex_);
        return device_ && device_->IsStarted();
    }

    uint32_t create(uint64_t handle, uint32_t) override
    {
        KIrp irp(IRP_MJ_CREATE);
        irp.fileObject = static_cast<uintptr_t>(handle);
        return static_cast<uint32_t>(call(irp, true));
    }

    void cleanup(uint64_t handle) override
    {
        KIrp irp(IRP_MJ_CLEANUP);
        irp.fileObject = static_cast<uintptr_t>(handle);
        call(irp, true);
    }

    void close(uint64_t handle) override
    {
        // The requests were cancelled; their completion routines run before
        // the close goes to the driver.
        std::vector<Pending> left;
        {
            std::lock_guard<std::mutex> l(pendingMutex_);
            auto it = pending_.find(handle);
            if (it != pending_.end()) {
                left = std::move(it->second);
                pending_.erase(it);
            }
        }
        // Each IRP of the handle is waited for, then freed by left.clear, before IRP_MJ_CLOSE
        // reaches the driver.
        for (auto& p : left)
            p.irp->WaitComplete();
        left.clear();
        KIrp irp(IRP_MJ_CLOSE);
        irp.fileObject = static_cast<uintptr_t>(handle);
        call(irp, true);
    }

    void dispatch(const kvplat::DeviceRequestPtr& request) override
    {
        // Completed requests of this handle are freed first, so pending_ does not keep every
        // finished request.
        sweep(request->handle());
        std::unique_ptr<KIrp> irp;
        const uint32_t out = request->outputLength();
        switch (request->kind()) {
        case kvplat::DeviceRequestKind::Read:
            // An over-long read is clipped by the driver; its buffer never
            // exceeds the client cap.
            irp = std::make_unique<KIrp>(IRP_MJ_READ, 0, std::max<uint32_t>(out, 1));
            // The buffer has the output length, at least 1 byte, while ReadSize keeps the length
            // the client asked for.
            irp->ReadSize = request->requestedOutputLength();
            break;
        case kvplat::DeviceRequestKind::Write:
            irp = std::make_unique<KIrp>(IRP_MJ_WRITE, 0, std::max<size_t>(request->input().size(), 1));
            irp->WriteSize = static_cast<ULONG>(request->input().size());
            break;
        default: {
            // Control requests over 65536 bytes either way fail before allocation; reads and
            // writes are not checked here.
            if (request->requestedOutputLength() > kClientCap || request->input().size() > kClientCap) {
                request->complete(static_cast<uint32_t>(STATUS_INVALID_PARAMETER));
                return;
            }
            // Input 8 and output 256 give one 256-byte buffer shared by input and output.
            size_t size = std::max<size_t>({request->input().size(), out, 1});
            irp = std::make_unique<KIrp>(IRP_MJ_DEVICE_CONTROL, 0, size);
            irp->IoctlCode = request->code();
            irp->IoctlInputBufferSize = static_cast<ULONG>(request->input().size());
            irp->IoctlOutputBufferSize = out;
            break;
        }
        }
        // An IRP that reports not ok completes the request with STATUS_INSUFFICIENT_RESOURCES and
        // is not sent.
        if (!irp->ok()) {
            request->complete(static_cast<uint32_t>(STATUS_INSUFFICIENT_RESOURCES));
            return;
        }
        if (!request->input().empty())
            std::memcpy(irp->BufferedWriteSource(), request->input().data(), request->input().size());
        irp->fileObject = static_cast<uintptr_t>(request->handle());
        const bool write = request->kind() == kvplat::DeviceRequestKind::Write;
        // The routine completes the client's request: a write reports the bytes taken, while a
        // read or control returns the buffer's first n bytes.
        irp->SetCompletion([request, write](KIrp& I) {
            // What the driver reports never goes past the buffer.
            size_t n = std::min(I.Information(), I.BufferSize());
            if (write)
                request->complete(static_cast<uint32_t>(I.Status()), static_cast<uint32_t>(n));
            else
                request->complete(static_cast<uint32_t>(I.Status()), 0, I.BufferedReadDest(), static_cast<uint32_t>(n));
        });
        // The raw pointer stays valid after the move, since pending_ owns the IRP until sweep,
        // close or clear frees it.
        KIrp* raw = irp.get();
        {
            std::lock_guard<std::mutex> l(pendingMutex_);
            // The request is recorded before dispatch, so cancel and close can find it while it is
            // pending.
            pending_[request->handle()].push_back({request, std::move(irp)});
        }
        // No wait here: the completion routine finishes the request whenever the driver completes
        // it.
        call(*raw, false);
    }

    void cancel(const kvplat::DeviceRequestPtr& request) override
    {
        KIrp* irp = nullptr;
        {
            std::lock_guard<std::mutex> l(pendingMutex_);
            auto it = pending_.find(request->handle());
            if (it != pending_.end())
                for (auto& p : it->second)
                    if (p.request == request)
                        irp = p.irp.get();
        }
        // Requests are freed on the service thread only, which is this one.
        if (irp)
            irp->Cancel();
    }

    // Frees every request of every handle (the device host has stopped).
    void clear()
    {
        // The map is swapped out under the lock, and the waits happen without it.
        std::map<uint64_t, std::vector<Pending>> all;
        {
            std::lock_guard<std::mutex> l(pendingMutex_);
            all.swap(pending_);
        }
        for (auto& [h, list] : all)
            for (auto& p : list)
                p.irp->WaitComplete();
    }

private:
    struct Pending {
        kvplat::DeviceRequestPtr request;
        std::unique_ptr<KIrp> irp;
    };

    // Frees the handle's requests that have completed.
    void sweep(uint64_t handle)
    {
        std::lock_guard<std::mutex> l(pendingMutex_);
        auto it = pending_.find(handle);
        if (it == pending_.end())
            return;
        auto& list = it->second;
        for (size_t i = 0; i < list.size();) {
            // A completed IRP still goes through WaitComplete before it is destroyed.
            if (list[i].irp->IsComplete()) {
                list[i].irp->WaitComplete();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    std::mutex deviceMutex_;
    KPnpDevice* device_;
    KPhysicalDevice* pdo_;
    int wakeFd_;
    std::mutex pendingMutex_;
    std::map<uint64_t, std::vector<Pending>> pending_;
};

// departed marks a unit sent REMOVE_DEVICE, by depart or after a failed start; the unit stays in
// units_ until its adapter is gone.
struct PortdrvHost::Unit {
    ULONG unit = 0;
    HostBoard board;
    std::unique_ptr<DeviceAdapter> adapter;
    std::unique_ptr<kvplat::DeviceHost> host;
    std::string path;
    bool departed = false;
};

PortdrvHost::PortdrvHost()
{
    // Both ends are nonblocking, so reap's drain loop ends on an empty pipe and a writer never
    // blocks; on failure both are -1 and reap skips the drain.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

PortdrvHost::~PortdrvHost()
{
    stop();
    for (int& fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

NTSTATUS PortdrvHost::load()
{
    std::lock_guard<std::mutex> l(mutex_);
    // The load is done once; a failed load can be retried.
    if (loaded_)
        return STATUS_SUCCESS;
    NTSTATUS s = KDriver::Load(MakeDriverObject, kServiceKey);
    loaded_ = NT_SUCCESS(s);
    return s;
}

NTSTATUS PortdrvHost::plug(const kvsim::UsbBoardSpec& spec, ULONG* unitOut)
{
    return plugBoard(
        [this, &spec](ULONG unit, std::function<void(bool)> onInterface) {
            auto b = std::make_unique<kvsim::SimBusBoard>(bus_, spec, static_cast<int>(unit));
            b->onInterfaceState = std::move(onInterface);
            kvsim::SimBusBoard* raw = b.get();
            return HostBoard{std::move(b), spec.name, [raw] { raw->unplug(); }};
        },
        unitOut);
}

NTSTATUS PortdrvHost::plugBoard(const HostBoardFactory& make, ULONG* unitOut)
{
    std::unique_lock<std::mutex> l(mutex_);
    if (!loaded_)
        return STATUS_UNSUCCESSFUL;
    // The unit number is read before the board is made, so the board, its path and the units_
    // entry agree.
    auto* driver = static_cast<KVXTessDriver*>(KDriver::DriverInstance());
    const ULONG unit = driver->m_Unit;
    const std::string path = devicePathOf(unit);
    // The device is listed while the driver has its interface enabled.
    HostBoard board = make(unit, [path](bool on) {
        if (on)
            kvplat::addDeviceInterface(KVXTessUSBInterfaceGUID, path);
        else
            kvplat::removeDeviceInterface(KVXTessUSBInterfaceGUID, path);
    });
    if (!board.pdo)
        return STATUS_UNSUCCESSFUL;
    NTSTATUS s = KDriver::AddDeviceEntry(board.pdo.get());
    // A board whose AddDevice failed or attached no device object is kept in orphans_ until stop;
    // in the second case the answer is STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(s) || !board.pdo->attached) {
        orphans_.push_back(std::move(board));
        return NT_SUCCESS(s) ? STATUS_UNSUCCESSFUL : s;
    }
    if (unitOut)
        *unitOut = unit;
    auto u = std::make_unique<Unit>();
    u->unit = unit;
    u->path = path;
    u->adapter = std::make_unique<DeviceAdapter>(board.pdo->attached, board.pdo.get(), wake_[1]);
    u->board = std::move(board);
    ::mkdir(deviceFolder().c_str(), 0700);
    // The folder is created with mode 0700 if absent, then the device host serves the path with
    // the adapter as its driver.
    u->host = std::make_unique<kvplat::DeviceHost>(path, u->adapter.get());
    u->host->setShareCheck(false);
    u->host->start();
    Unit& ref = *u;
    // ref stays valid because units_ holds the Unit by pointer.
    units_[unit] = std::move(u);

    // A failed start is followed by REMOVE_DEVICE, and the start's status is returned.
    KIrp start(IRP_MJ_PNP, IRP_MN_START_DEVICE);
    s = ref.adapter->call(start, true);
    if (!NT_SUCCESS(s)) {
        KIrp remove(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        ref.adapter->call(remove, true);
        ref.departed = true;
    }
    // mutex_ is released before reap, which takes it itself.
    l.unlock();
    reap();
    return s;
}

void PortdrvHost::depart(Unit& u)
{
    if (u.departed)
        return;
    // The flag makes the departure happen once, whether it comes from unplug or from stop.
    u.departed = true;
    KIrp relations(IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS);
    u.adapter->call(relations, true);
    if (u.board.unplug)
        u.board.unplug();
    KIrp surprise(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
    u.adapter->call(surprise, true);
    KIrp remove(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    u.adapter->call(remove, true);
}

NTSTATUS PortdrvHost::unplug(ULONG unit)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = units_.find(unit);
        // An unknown unit, or one already departed, answers STATUS_NO_SUCH_DEVICE.
        if (it == units_.end() || it->second->departed)
            return STATUS_NO_SUCH_DEVICE;
        depart(*it->second);
    }
    reap();
    return STATUS_SUCCESS;
}

NTSTATUS PortdrvHost::send(ULONG unit, KIrp& irp)
{
    NTSTATUS s;
    {
        // mutex_ is held across the request, so it never overlaps plugBoard, unplug or reap's
        // collection step.
        std::lock_guard<std::mutex> l(mutex_);
        auto it = units_.find(unit);
        if (it == units_.end() || it->second->adapter->gone())
            return STATUS_NO_SUCH_DEVICE;
        s = it->second->adapter->call(irp, true);
    }
    // reap follows each request in case that request took the device object away.
    reap();
    return s;
}

NTSTATUS PortdrvHost::pnp(ULONG unit, UCHAR minor)
{
    KIrp irp(IRP_MJ_PNP, minor);
    return send(unit, irp);
}

NTSTATUS PortdrvHost::setPower(ULONG unit, bool system, int state)
{
    KIrp irp(IRP_MJ_POWER, IRP_MN_SET_POWER);
    irp.powerType = system ? PowerType::System : PowerType::Device;
    irp.powerState = state;
    return send(unit, irp);
}

NTSTATUS PortdrvHost::wmi(ULONG unit)
{
    KIrp irp(IRP_MJ_SYSTEM_CONTROL);
    return send(unit, irp);
}

void PortdrvHost::reap()
{
    char drain[64];
    // The pipe is drained before the scan, so a wakeup written during the scan stays for the next
    // call.
    while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::vector<std::unique_ptr<Unit>> gone;
    {
        std::lock_guard<std::mutex> l(mutex_);
        for (auto it = units_.begin(); it != units_.end();) {
            if (it->second->adapter->gone()) {
                gone.push_back(std::move(it->second));
                it = units_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Teardown runs outside mutex_: the device host stops, the remaining IRPs are waited for and
    // freed, the interface entry goes and the board is released.
    for (auto& u : gone) {
        u->host->stop();
        u->adapter->clear();
        kvplat::removeDeviceInterface(KVXTessUSBInterfaceGUID, u->path);
        u->board.pdo.reset();
    }
}

void PortdrvHost::stop()
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Every unit departs first; a unit whose handles are still open keeps its device object.
        for (auto& [n, u] : units_)
            depart(*u);
    }
    // Closing the handles still open lets the last device objects go.
    std::vector<std::unique_ptr<Unit>> all;
    {
        std::lock_guard<std::mutex> l(mutex_);
        for (auto& [n, u] : units_)
            all.push_back(std::move(u));
        units_.clear();
    }
    for (auto& u : all) {
        u->host->stop();
        u->adapter->clear();
        kvplat::removeDeviceInterface(KVXTessUSBInterfaceGUID, u->path);
    }
    all.clear();
    // Orphaned boards are released only here, after every unit is torn down.
    orphans_.clear();
    bus_.drain();
    std::lock_guard<std::mutex> l(mutex_);
    // The driver is unloaded last, after every board is gone.
    if (loaded_) {
        KDriver::UnloadDriver();
        loaded_ = false;
    }
}

std::vector<std::string> PortdrvHost::list()
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> l(mutex_);
    for (auto& [n, u] : units_) {
        // A departed unit, or one whose device object is gone, shows as removed; otherwise a line
        // reads like "3 1234:abcd started <path>".
        const char* state = "removed";
        if (!u->departed && !u->adapter->gone())
            state = u->adapter->started() ? "started" : "stopped";
        out.push_back(std::to_string(n) + " " + u->board.name + " " + state + " " + u->path);
    }
    return out;
}

bool controlRequest(const std::string& path, const std::string& command, std::string* answer)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    std::string line = command + "\n";
    size_t sent = 0;
    // Short sends are resumed and EINTR is retried until the whole line is out.
    while (ok && sent < line.size()) {
        ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            sent += static_cast<size_t>(n);
    }
    std::string got;
    while (ok) {
        char c;
        // The answer is read one byte at a time up to the newline; a close before the newline, or
        // more than 65536 bytes, fails.
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        if (c == '\n')
            break;
        got += c;
        if (got.size() > 65536)
            ok = false;
    }
    ::close(fd);
    if (ok && answer)
        *answer = got;
    return ok;
}

}  // namespace portdrv
