/*
 * Dispatches each request of a function device by major function and tracks its Plug and Play
 * state under stateMutex_. Reads, writes and controls run only while the device is started with no
 * stop or remove pending; otherwise they wait in a cancellable queue that is redispatched or
 * failed when the state changes. deviceMutex_ orders create, close and remove, so the device
 * deletes itself either in the remove, when no handles are open, or in the last close after
 * removal. In-progress I/O is counted so query-remove and remove can wait for it to drain.
 */
#include "sys/portdrv/kit/KPnpDevice.h"

#include <vector>

namespace kdk {

KPnpDevice::KPnpDevice(KPhysicalDevice* pdo, const std::string& interfaceGuid)
    : name_(std::move(devobj::pendingName())), guid_(interfaceGuid), pdo_(pdo)
{
    // Clearing the thread's pending name keeps a later construction on the same thread from taking
    // it over.
    devobj::pendingName().clear();
    if (pdo_)
        pdo_->attached = this;
    // A missing PDO or a failed interface registration is reported only through
    // constructorStatus_; the object is still fully built.
    if (!pdo_ || !NT_SUCCESS(pdo_->RegisterInterface(guid_)))
        constructorStatus_ = STATUS_INSUFFICIENT_RESOURCES;
}

KPnpDevice::~KPnpDevice()
{
    // Clears the PDO's back pointer only if it still names this device, so a device attached to it
    // later keeps its link.
    if (pdo_ && pdo_->attached == this)
        pdo_->attached = nullptr;
    removeDeviceObject();
}

void KPnpDevice::removeDeviceObject()
{
    // objectExists_ lets both remove-device and the destructor call this while only the first
    // releases the name.
    if (objectExists_) {
        objectExists_ = false;
        devobj::remove(name_);
    }
}

void KPnpDevice::SelfDelete()
{
    // After this returns the object is gone, so callers must not touch members afterwards;
    // Dispatch calls it last and returns a local status.
    DestroyDevice(this);
}

bool KPnpDevice::IsStarted() const { std::lock_guard<std::mutex> l(stateMutex_); return started_; }
// A surprise-removed device counts as removed here even before the remove request arrives.
bool KPnpDevice::IsRemoved() const { std::lock_guard<std::mutex> l(stateMutex_); return removed_ || surprise_; }
bool KPnpDevice::IsSurpriseRemoved() const { std::lock_guard<std::mutex> l(stateMutex_); return surprise_; }
ULONG KPnpDevice::OpenHandles() const { std::lock_guard<std::mutex> l(stateMutex_); return openCount_; }
int KPnpDevice::DevicePowerState() const { std::lock_guard<std::mutex> l(stateMutex_); return power_; }
bool KPnpDevice::InterfaceEnabled() const { std::lock_guard<std::mutex> l(stateMutex_); return interfaceEnabled_; }
size_t KPnpDevice::HeldRequests() const { std::lock_guard<std::mutex> l(stateMutex_); return held_.size(); }

// Kit defaults of the driver's handlers.
NTSTATUS KPnpDevice::Create(KIrp& irp) { irp.SetInformation(0); return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::Close(KIrp& irp) { irp.SetInformation(0); return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::CleanUp(KIrp& irp) { irp.SetInformation(0); return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::Read(KIrp& irp) { irp.SetInformation(0); return STATUS_INVALID_DEVICE_REQUEST; }
NTSTATUS KPnpDevice::Write(KIrp& irp) { irp.SetInformation(0); return STATUS_INVALID_DEVICE_REQUEST; }
NTSTATUS KPnpDevice::DeviceControl(KIrp& irp) { irp.SetInformation(0); return STATUS_INVALID_DEVICE_REQUEST; }
NTSTATUS KPnpDevice::SystemControl(KIrp& irp) { return PassDown(irp); }
NTSTATUS KPnpDevice::OnStartDevice(KIrp&) { return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::OnStopDevice(KIrp&) { return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::OnRemoveDevice(KIrp&) { return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::DefaultPnp(KIrp& irp) { return PassDown(irp); }
NTSTATUS KPnpDevice::DefaultPower(KIrp& irp) { return PassPowerDown(irp); }
NTSTATUS KPnpDevice::OnDevicePowerUp(KIrp&) { return STATUS_SUCCESS; }
NTSTATUS KPnpDevice::OnDeviceSleep(KIrp&) { return STATUS_SUCCESS; }

void KPnpDevice::SetPowerState(int state)
{
    std::lock_guard<std::mutex> l(stateMutex_);
    power_ = state;
}

NTSTATUS KPnpDevice::PassDown(KIrp& irp)
{
    // Goes to the lower device when one is set, else straight to the PDO; with neither, the
    // request is completed here as invalid.
    if (lower_)
        return lower_->Call(irp);
    if (pdo_)
        return pdo_->CallDriver(irp);
    return irp.Complete(STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS KPnpDevice::PassPowerDown(KIrp& irp)
{
    // PoStartNextPowerIrp and copying the stack location have no
    // counterpart here: requests are not serialised by a power manager.
    return PassDown(irp);
}

NTSTATUS KPnpDevice::GetDeviceProperty(DeviceProperty p, void* buf, ULONG len, ULONG* returned)
{
    // Properties come from the lower device's PDO when stacked, otherwise from this device's own
    // PDO.
    KPhysicalDevice* pdo = lower_ ? lower_->Pdo() : pdo_;
    if (!pdo)
        return STATUS_INVALID_DEVICE_REQUEST;
    return pdo->GetProperty(p, buf, len, returned);
}

NTSTATUS KPnpDevice::finish(KIrp& irp, NTSTATUS s)
{
    // Only a non-pending status on a request nobody completed yet is applied, so a handler or
    // lower driver that already completed it is not overridden; the status is returned either way.
    if (s != STATUS_PENDING && !irp.IsComplete())
        irp.Complete(s);
    return s;
}

NTSTATUS KPnpDevice::Dispatch(KIrp& irp)
{
    switch (irp.MajorFunction()) {
    case IRP_MJ_CREATE: {
        // Holding deviceMutex_ orders the open against remove, so no open is counted after remove
        // has set removed_.
        std::unique_lock<std::mutex> dm(deviceMutex_);
        if (IsRemoved())
            return finish(irp, STATUS_DELETE_PENDING);
        NTSTATUS s = Create(irp);
        // Only a synchronous success counts as an open handle; a create that pends is not counted.
        if (NT_SUCCESS(s) && s != STATUS_PENDING) {
            std::lock_guard<std::mutex> l(stateMutex_);
            ++openCount_;
        }
        return finish(irp, s);
    }
    case IRP_MJ_CLOSE: {
        bool destroy = false;
        NTSTATUS s;
        {
            std::unique_lock<std::mutex> dm(deviceMutex_);
            s = Close(irp);
            if (NT_SUCCESS(s)) {
                std::lock_guard<std::mutex> l(stateMutex_);
                // The count never drops below zero, even for a close whose open was not counted.
                if (openCount_)
                    --openCount_;
                // The last close after removal destroys the device, because remove left it alive
                // while handles were open.
                destroy = removed_ && openCount_ == 0;
            }
        }
        // The request is completed while the device still exists; s is a local, so it can be
        // returned after SelfDelete.
        finish(irp, s);
        if (destroy)
            SelfDelete();
        return s;
    }
    case IRP_MJ_CLEANUP:
        // Cleanup is not refused on a removed device, so handles can still be torn down.
        return finish(irp, CleanUp(irp));
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
    case IRP_MJ_DEVICE_CONTROL:
        return dispatchIo(irp);
    case IRP_MJ_POWER:
        if (IsRemoved())
            return finish(irp, STATUS_DELETE_PENDING);
        return dispatchPower(irp);
    case IRP_MJ_SYSTEM_CONTROL:
        if (IsRemoved())
            return finish(irp, STATUS_DELETE_PENDING);
        return finish(irp, SystemControl(irp));
    case IRP_MJ_PNP:
        return dispatchPnp(irp);
    default:
        return finish(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

void KPnpDevice::hold(KIrp& irp)
{
    // Under stateMutex_.
    held_.push_back(&irp);
    // While held, a Cancel takes the request off held_ under stateMutex_ and completes it as
    // cancelled with no bytes.
    bool kept = irp.SetCancelRoutine([this](KIrp& r) {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            for (auto it = held_.begin(); it != held_.end(); ++it)
                if (*it == &r) {
                    held_.erase(it);
                    break;
                }
        }
        r.SetInformation(0);
        r.Complete(STATUS_CANCELLED);
    });
    if (!kept) {
        // The request was pushed last, so pop_back removes exactly it before it is completed as
        // cancelled here.
        held_.pop_back();
        irp.SetInformation(0);
        irp.Complete(STATUS_CANCELLED);
    }
}

void KPnpDevice::releaseHeld()
{
    std::deque<KIrp*> list;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // The whole queue is swapped out under the lock and worked on outside it, since dispatchIo
        // takes stateMutex_ again.
        list.swap(held_);
    }
    for (KIrp* irp : list) {
        // After clearing, a Cancel only sets the flag; a request cancelled earlier was already
        // completed by its routine, and the Complete below then leaves it unchanged.
        irp->ClearCancelRoutine();
        if (irp->IsCancelled()) {
            irp->SetInformation(0);
            irp->Complete(STATUS_CANCELLED);
            continue;
        }
        // Redispatching may hold the request again if the device is still not started or a stop or
        // remove is pending.
        dispatchIo(*irp);
    }
}

void KPnpDevice::failHeld(NTSTATUS s)
{
    std::deque<KIrp*> list;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        list.swap(held_);
    }
    for (KIrp* irp : list) {
        irp->ClearCancelRoutine();
        irp->SetInformation(0);
        irp->Complete(s);
    }
}

void KPnpDevice::waitIdle()
{
    std::unique_lock<std::mutex> l(stateMutex_);
    // The count drops in the completion routine dispatchIo adds, so this waits until every
    // dispatched request has completed.
    idle_.wait(l, [this] { return inProgress_ == 0; });
}

void KPnpDevice::powerUpForIo()
{
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // Outside D0 a D0 set-power request is passed down on a local request, D0 is recorded and
        // the power-up hook runs before the I/O handler.
        if (power_ == PowerDeviceD0)
            return;
    }
    KIrp up(IRP_MJ_POWER, IRP_MN_SET_POWER);
    up.powerType = PowerType::Device;
    up.powerState = PowerDeviceD0;
    PassPowerDown(up);
    SetPowerState(PowerDeviceD0);
    OnDevicePowerUp(up);
}

NTSTATUS KPnpDevice::dispatchIo(KIrp& irp)
{
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // I/O on a removed or surprise-removed device fails at once with no bytes.
        if (removed_ || surprise_) {
            irp.SetInformation(0);
            return finish(irp, STATUS_DELETE_PENDING);
        }
        // Not started, or a stop or remove pending: the request waits in held_ and the caller sees
        // STATUS_PENDING.
        if (!started_ || stopPending_ || removePending_) {
            hold(irp);
            return STATUS_PENDING;
        }
        // Counted before the lock drops, so waitIdle cannot slip through between this check and
        // the handler; the completion routine below undoes the count.
        ++inProgress_;
    }
    irp.SetCompletion([this](KIrp&) {
        std::lock_guard<std::mutex> l(stateMutex_);
        if (--inProgress_ == 0)
            idle_.notify_all();
    });
    powerUpForIo();
    return runIo(irp);
}

NTSTATUS KPnpDevice::runIo(KIrp& irp)
{
    NTSTATUS s;
    switch (irp.MajorFunction()) {
    case IRP_MJ_READ: s = Read(irp); break;
    case IRP_MJ_WRITE: s = Write(irp); break;
    default: s = DeviceControl(irp); break;
    }
    return finish(irp, s);
}

NTSTATUS KPnpDevice::dispatchPower(KIrp& irp)
{
    // Without the power policy, or for any minor other than set-power, the request goes to
    // DefaultPower.
    if (irp.MinorFunction() != IRP_MN_SET_POWER || !powerPolicy_)
        return finish(irp, DefaultPower(irp));
    int target = irp.powerState;
    if (irp.powerType == PowerType::System)
        target = irp.powerState <= 1 ? PowerDeviceD0 : PowerDeviceD3;
    int now = DevicePowerState();
    // Going down, the new state and the sleep hook come before passing down, and only when the
    // target differs from now; going up, the lower drivers go first and the power-up hook runs
    // only on their success from a state other than D0.
    if (target > PowerDeviceD0) {
        if (target != now) {
            SetPowerState(target);
            OnDeviceSleep(irp);
        }
        return finish(irp, PassPowerDown(irp));
    }
    NTSTATUS s = PassPowerDown(irp);
    if (NT_SUCCESS(s) && now != PowerDeviceD0) {
        SetPowerState(PowerDeviceD0);
        OnDevicePowerUp(irp);
    }
    return finish(irp, s);
}

NTSTATUS KPnpDevice::dispatchPnp(KIrp& irp)
{
    UCHAR minor = irp.MinorFunction();
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // After removal every PnP request fails; after surprise removal only the remove request
        // still gets through.
        if (removed_ || (surprise_ && minor != IRP_MN_REMOVE_DEVICE))
            return finish(irp, STATUS_DELETE_PENDING);
    }
    if (!pnpPolicy_)
        return finish(irp, DefaultPnp(irp));

    switch (minor) {
    case IRP_MN_START_DEVICE: {
        // Down first on a request of its own, so the kit can complete the
        // original with the driver's result once the lower drivers are done.
        KIrp down(IRP_MJ_PNP, IRP_MN_START_DEVICE);
        // A pending lower start is waited for, so OnStartDevice runs only after the lower drivers
        // have finished; a lower failure completes the original with that status and skips the
        // hook.
        NTSTATUS s = PassDown(down);
        if (s == STATUS_PENDING) {
            down.WaitComplete();
            s = down.Status();
        }
        if (!NT_SUCCESS(s))
            return finish(irp, s);
        s = OnStartDevice(irp);
        if (NT_SUCCESS(s)) {
            {
                std::lock_guard<std::mutex> l(stateMutex_);
                started_ = true;
                stopPending_ = false;
                interfaceEnabled_ = true;
            }
            if (pdo_)
                pdo_->SetInterfaceState(guid_, true);
            // The start completes before held requests are redispatched, and they run only because
            // started_ is now set.
            finish(irp, s);
            releaseHeld();
            return s;
        }
        return finish(irp, s);
    }
    case IRP_MN_QUERY_STOP_DEVICE: {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            // Any open handle or I/O in progress vetoes the stop; otherwise stopPending_ makes new
            // I/O wait in held_.
            if (openCount_ || inProgress_)
                return finish(irp, STATUS_DEVICE_BUSY);
            stopPending_ = true;
        }
        return finish(irp, PassDown(irp));
    }
    case IRP_MN_CANCEL_STOP_DEVICE: {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            stopPending_ = false;
        }
        NTSTATUS s = PassDown(irp);
        // Held requests go back through dispatchIo now that no stop is pending; they wait again if
        // the device is not started.
        releaseHeld();
        return finish(irp, s);
    }
    case IRP_MN_STOP_DEVICE: {
        // The stop hook runs before the state changes; the stop is passed down only if the device
        // had been started, otherwise it succeeds here.
        OnStopDevice(irp);
        bool wasStarted;
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            wasStarted = started_;
            started_ = false;
            stopPending_ = false;
            interfaceEnabled_ = false;
        }
        if (pdo_)
            pdo_->SetInterfaceState(guid_, false);
        return finish(irp, wasStarted ? PassDown(irp) : STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_REMOVE_DEVICE: {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            // Only open handles veto removal; in-flight I/O is waited out once removePending_
            // keeps new I/O from starting.
            if (openCount_)
                return finish(irp, STATUS_DEVICE_BUSY);
            removePending_ = true;
        }
        waitIdle();
        return finish(irp, PassDown(irp));
    }
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            removePending_ = false;
        }
        NTSTATUS s = PassDown(irp);
        releaseHeld();
        return finish(irp, s);
    }
    case IRP_MN_SURPRISE_REMOVAL: {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            surprise_ = true;
            started_ = false;
        }
        // Surprise removal fails queued requests with STATUS_DELETE_PENDING but keeps the object;
        // the later remove request does the teardown.
        failHeld(STATUS_DELETE_PENDING);
        return finish(irp, PassDown(irp));
    }
    case IRP_MN_REMOVE_DEVICE: {
        bool destroy;
        NTSTATUS s;
        {
            // deviceMutex_ keeps create and close out for the whole teardown, so the openCount_
            // read at the end is final.
            std::unique_lock<std::mutex> dm(deviceMutex_);
            {
                std::lock_guard<std::mutex> l(stateMutex_);
                removed_ = true;
                started_ = false;
                interfaceEnabled_ = false;
            }
            // New I/O already fails because removed_ is set; the queue is failed, the interface
            // disabled and the hook run, and only after in-flight I/O drains is the request passed
            // down and the PDO detached.
            failHeld(STATUS_DELETE_PENDING);
            if (pdo_)
                pdo_->SetInterfaceState(guid_, false);
            OnRemoveDevice(irp);
            waitIdle();
            s = finish(irp, PassDown(irp));
            if (pdo_)
                pdo_->Detach();
            removeDeviceObject();
            std::lock_guard<std::mutex> l(stateMutex_);
            // With handles still open the device stays alive for the last close to delete;
            // SelfDelete runs only after deviceMutex_, a member, has been released.
            destroy = openCount_ == 0;
        }
        if (destroy)
            SelfDelete();
        return s;
    }
    default:
        return finish(irp, DefaultPnp(irp));
    }
}

}  // namespace kdk
