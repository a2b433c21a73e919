// A Plug and Play device of the kit: gates the requests that reach the
// driver's handlers by the standard PnP and power policy, holds requests
// that arrive before a start or while a stop or removal is pending, counts
// open handles and requests in progress, and passes requests down the stack.
//
// Handlers return a status; unless it is STATUS_PENDING the kit completes the
// request with it. A handler that returns STATUS_PENDING completes the
// request itself later.
#pragma once

#include "sys/portdrv/kit/KDevice.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace kdk {

// What a device passes requests down to.
class KLowerDevice {
public:
    virtual ~KLowerDevice() = default;
    virtual NTSTATUS Call(KIrp& irp) = 0;
    virtual KPhysicalDevice* Pdo() const = 0;
};

class KPnpDevice {
public:
    // Remembers the PDO and registers the device interface on it; the
    // construction status is STATUS_INSUFFICIENT_RESOURCES when that fails.
    KPnpDevice(KPhysicalDevice* pdo, const std::string& interfaceGuid);
    virtual ~KPnpDevice();
    KPnpDevice(const KPnpDevice&) = delete;
    KPnpDevice& operator=(const KPnpDevice&) = delete;

    NTSTATUS ConstructorStatus() const { return constructorStatus_; }
    // "\Device\<name>"
    std::string DeviceName() const { return "\\Device\\" + name_; }
    bool DeviceObjectExists() const { return objectExists_; }
    KPhysicalDevice* Pdo() const { return pdo_; }

    // The one entry for every request to this device. Returns the request's
    // status, or STATUS_PENDING while it is held or in flight.
    NTSTATUS Dispatch(KIrp& irp);

    // State, for the host and tests.
    bool IsStarted() const;
    bool IsRemoved() const;         // removal or surprise removal has begun
    bool IsSurpriseRemoved() const;
    ULONG OpenHandles() const;
    int DevicePowerState() const;
    bool InterfaceEnabled() const;
    size_t HeldRequests() const;

    // Destroys the object (kit: self-delete). Default: DestroyDevice(this).
    virtual void SelfDelete();

protected:
    // Driver handlers.
    virtual NTSTATUS Create(KIrp& irp);
    virtual NTSTATUS Close(KIrp& irp);
    virtual NTSTATUS CleanUp(KIrp& irp);
    virtual NTSTATUS Read(KIrp& irp);
    virtual NTSTATUS Write(KIrp& irp);
    virtual NTSTATUS DeviceControl(KIrp& irp);
    virtual NTSTATUS SystemControl(KIrp& irp);
    virtual NTSTATUS OnStartDevice(KIrp& irp);
    virtual NTSTATUS OnStopDevice(KIrp& irp);
    virtual NTSTATUS OnRemoveDevice(KIrp& irp);
    virtual NTSTATUS DefaultPnp(KIrp& irp);
    virtual NTSTATUS DefaultPower(KIrp& irp);
    virtual NTSTATUS OnDevicePowerUp(KIrp& irp);
    virtual NTSTATUS OnDeviceSleep(KIrp& irp);

    void SetLowerDevice(KLowerDevice* lower) { lower_ = lower; }
    void SetPnpPolicy() { pnpPolicy_ = true; }
    void SetPowerPolicy(bool supportWaitWake) { powerPolicy_ = true; (void)supportWaitWake; }
    // Records the device power state (PoSetPowerState).
    void SetPowerState(int state);

    // Pass-downs: PnP and WMI with the current stack location reused; power
    // with the next power request started.
    NTSTATUS PassDown(KIrp& irp);
    NTSTATUS PassPowerDown(KIrp& irp);
    NTSTATUS GetDeviceProperty(DeviceProperty p, void* buf, ULONG len, ULONG* returned);

    NTSTATUS constructorStatus_ = STATUS_SUCCESS;

private:
    NTSTATUS dispatchIo(KIrp& irp);
    NTSTATUS runIo(KIrp& irp);
    NTSTATUS dispatchPnp(KIrp& irp);
    NTSTATUS dispatchPower(KIrp& irp);
    NTSTATUS finish(KIrp& irp, NTSTATUS s);
    void hold(KIrp& irp);
    void releaseHeld();
    void failHeld(NTSTATUS s);
    void waitIdle();
    void removeDeviceObject();
    void powerUpForIo();

    std::string name_;
    std::string guid_;
    KPhysicalDevice* pdo_;
    KLowerDevice* lower_ = nullptr;
    bool pnpPolicy_ = false;
    bool powerPolicy_ = false;
    bool objectExists_ = true;

    mutable std::mutex stateMutex_;
    std::condition_variable idle_;
    bool started_ = false;
    bool stopPending_ = false;
    bool removePending_ = false;
    bool surprise_ = false;
    bool removed_ = false;
    bool interfaceEnabled_ = false;
    ULONG openCount_ = 0;
    ULONG inProgress_ = 0;
    int power_ = PowerDeviceD0;
    std::deque<KIrp*> held_;

    // Held by create, close and removal (the kit's per-device mutex).
    std::mutex deviceMutex_;
};

}  // namespace kdk
