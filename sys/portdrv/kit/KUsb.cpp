/*
 * Keeps the interface and pipe objects that register with the lower device and binds them to what
 * the bus reports. ActivateConfiguration reads the device and configuration descriptors, checks
 * that each registered interface exists, selects the configuration through the board link and
 * hands each pipe object its pipe information by endpoint address. Deactivation and
 * ReleaseResources unbind them again. The objects must be initialized, and so registered, before
 * activation, and their destructors unregister them. A pipe's bound state sits behind its own
 * mutex because transfers read it from other threads.
 */
#include "sys/portdrv/kit/KUsb.h"

#include "sys/portdrv/kit/KPool.h"

#include <algorithm>

namespace kdk {

KUsbLowerDevice::~KUsbLowerDevice()
{
    ReleaseResources();
}

NTSTATUS KUsbLowerDevice::Initialize(KPnpDevice*, KUsbPhysicalDevice* pdo)
{
    // pdo_ is stored even when it is null, so Call and Usb then take their no-PDO paths.
    pdo_ = pdo;
    if (!pdo_)
        return STATUS_INVALID_PARAMETER;
    return pdo_->Attach();
}

NTSTATUS KUsbLowerDevice::Call(KIrp& irp)
{
    // Without a PDO the request is completed here with STATUS_INVALID_DEVICE_REQUEST.
    if (!pdo_)
        return irp.Complete(STATUS_INVALID_DEVICE_REQUEST);
    return pdo_->CallDriver(irp);
}

void KUsbLowerDevice::Register(KUsbInterface* i)
{
    interfaces_.push_back(i);
}

void KUsbLowerDevice::Register(KUsbPipe* p)
{
    pipes_.push_back(p);
}

void KUsbLowerDevice::Unregister(KUsbInterface* i)
{
    // The erase-remove idiom drops every occurrence of the pointer, not only the first.
    interfaces_.erase(std::remove(interfaces_.begin(), interfaces_.end(), i), interfaces_.end());
}

void KUsbLowerDevice::Unregister(KUsbPipe* p)
{
    pipes_.erase(std::remove(pipes_.begin(), pipes_.end(), p), pipes_.end());
}

KUsbInterface::~KUsbInterface()
{
    if (lower_)
        lower_->Unregister(this);
}

KUsbPipe::~KUsbPipe()
{
    if (lower_)
        lower_->Unregister(this);
}

std::vector<KUsbPipe*> KUsbLowerDevice::Pipes() const
{
    // Returns a copy, so callers can iterate it while objects register or unregister.
    return pipes_;
}

namespace {

// Finds the interface descriptor (number, alternate) in a configuration
// descriptor; returns its offset or npos. Walks by bLength, never past the end.
size_t findInterface(const std::vector<uint8_t>& c, UCHAR number, UCHAR alternate)
{
    size_t off = 0;
    // Descriptors are walked by their first byte, bLength. A length under 2 stops the walk, which
    // also keeps a zero length from looping forever, and so does a descriptor that would run past
    // the end.
    while (off + 2 <= c.size()) {
        size_t len = c[off];
        if (len < 2 || off + len > c.size())
            break;
        // Type 4 is an interface descriptor: byte 2 holds its number and byte 3 its alternate
        // setting.
        if (c[off + 1] == 4 && len >= 9 && c[off + 2] == number && c[off + 3] == alternate)
            return off;
        off += len;
    }
    return std::string::npos;
}

}  // namespace

AC_STATUS KUsbLowerDevice::ActivateConfiguration(UCHAR value, size_t maxConfigSize)
{
    UsbBoardLink* usb = Usb();
    if (!usb)
        return AC_FAILED_TO_GET_DESCRIPTOR;
    std::vector<uint8_t> dev;
    if (!NT_SUCCESS(usb->GetDeviceDescriptor(dev)) || dev.size() < 18)
        return AC_FAILED_TO_GET_DESCRIPTOR;
    // Byte 17 of the 18-byte device descriptor is the number of configurations, which bounds the
    // search by index.
    UCHAR count = dev[17];
    std::vector<uint8_t> config;
    bool found = false;
    for (UCHAR i = 0; i < count && !found; ++i) {
        std::vector<uint8_t> c;
        // A descriptor that fails, is shorter than 9 bytes or is longer than maxConfigSize is
        // skipped rather than ending the search.
        if (!NT_SUCCESS(usb->GetConfigurationDescriptor(i, maxConfigSize, c)) || c.size() < 9 || c.size() > maxConfigSize)
            continue;
        // Byte 1 must be 2 (the configuration type) and byte 5 is the configuration value; the
        // first match is taken.
        if (c[1] == 2 && c[5] == value) {
            config = std::move(c);
            found = true;
        }
    }
    if (!found)
        return AC_COULD_NOT_GET_CONFIGURATION_DESCRIPTOR;
    for (KUsbInterface* i : interfaces_)
        if (findInterface(config, i->number_, i->alternate_) == std::string::npos)
            return AC_COULD_NOT_LOCATE_INTERFACE;
    // An empty list passes the loop above, so this check is what makes activation without
    // interfaces fail.
    if (interfaces_.empty())
        return AC_COULD_NOT_LOCATE_INTERFACE;

    // The interface information block lives in pool while selecting.
    void* block = poolAllocate(sizeof(UsbInterfaceInformation));
    if (!block)
        return AC_NO_MEMORY;
    poolFree(block);

    // Only the first registered interface is selected; the others are only checked for presence.
    KUsbInterface* iface = interfaces_.front();
    std::vector<std::pair<UCHAR, ULONG>> requested;
    // Every pipe object's requested size goes to the bus, keyed by its endpoint.
    for (KUsbPipe* p : pipes_)
        requested.emplace_back(p->endpoint_, p->requested_);
    UsbInterfaceInformation info;
    if (!NT_SUCCESS(usb->SelectConfiguration(value, iface->number_, iface->alternate_, requested, info)))
        return AC_COULD_NOT_SELECT_CONFIGURATION;
    // On this return config_ and the interface objects are left as they were.
    if (info.InterfaceNumber != iface->number_ || info.AlternateSetting != iface->alternate_)
        return AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT;
    config_ = std::move(config);
    iface->info_ = info;
    iface->bound_ = true;
    size_t bound = 0;
    // Each pipe object is unbound first and then bound to the first reported pipe with its
    // endpoint address, so a pipe the bus does not report stays closed.
    for (KUsbPipe* p : pipes_) {
        std::lock_guard<std::mutex> l(p->mutex_);
        p->bound_ = false;
        for (const UsbPipeInformation& pi : info.Pipes)
            if (pi.EndpointAddress == p->endpoint_) {
                p->info_ = pi;
                p->bound_ = true;
                ++bound;
                break;
            }
    }
    // Every pipe object bound and every endpoint of the interface taken.
    return (bound == pipes_.size() && bound == info.Pipes.size()) ? AC_SUCCESS : AC_FAILED_TO_OPEN_PIPE_OBJECT;
}

NTSTATUS KUsbLowerDevice::DeActivateConfiguration()
{
    NTSTATUS s = STATUS_UNSUCCESSFUL;
    if (UsbBoardLink* usb = Usb()) {
        UsbInterfaceInformation none;
        // Value 0 selects no configuration.
        s = usb->SelectConfiguration(0, 0, 0, {}, none);
    }
    // The objects are unbound whatever the bus returned, but their information and config_ stay
    // until ReleaseResources. Without a board link the result is STATUS_UNSUCCESSFUL.
    for (KUsbInterface* i : interfaces_)
        i->bound_ = false;
    for (KUsbPipe* p : pipes_) {
        std::lock_guard<std::mutex> l(p->mutex_);
        p->bound_ = false;
    }
    return s;
}

void KUsbLowerDevice::ReleaseResources()
{
    // shrink_to_fit also gives back the descriptor's storage, not only its contents.
    config_.clear();
    config_.shrink_to_fit();
    for (KUsbInterface* i : interfaces_) {
        i->bound_ = false;
        i->info_ = UsbInterfaceInformation();
    }
    for (KUsbPipe* p : pipes_) {
        std::lock_guard<std::mutex> l(p->mutex_);
        p->bound_ = false;
    }
}

NTSTATUS KUsbInterface::Initialize(KUsbLowerDevice& lower, UCHAR interfaceNumber, UCHAR configValue, UCHAR alternate)
{
    lower_ = &lower;
    number_ = interfaceNumber;
    config_ = configValue;
    alternate_ = alternate;
    // Each call registers this object again.
    lower.Register(this);
    return STATUS_SUCCESS;
}

NTSTATUS KUsbPipe::Initialize(KUsbLowerDevice& lower, UCHAR endpoint, ULONG maxTransferSize)
{
    lower_ = &lower;
    endpoint_ = endpoint;
    requested_ = maxTransferSize;
    lower.Register(this);
    return STATUS_SUCCESS;
}

ULONG KUsbPipe::MaximumTransferSize() const
{
    std::lock_guard<std::mutex> l(mutex_);
    // 0 while the pipe is unbound, as with Handle.
    return bound_ ? info_.MaximumTransferSize : 0;
}

bool KUsbPipe::IsOpen() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return bound_;
}

uintptr_t KUsbPipe::Handle() const
{
    std::lock_guard<std::mutex> l(mutex_);
    // A zero handle stands for "not open" in SubmitBulk, Reset and Abort.
    return bound_ ? info_.PipeHandle : 0;
}

NTSTATUS KUsbPipe::SubmitBulk(KIrp& irp, void* buffer, size_t length, bool in, UsbBoardLink::TransferDone done)
{
    uintptr_t handle = Handle();
    UsbBoardLink* usb = lower_ ? lower_->Usb() : nullptr;
    // On this error done is called right away, and the same status is also returned.
    if (!handle || !usb) {
        done(STATUS_INVALID_PARAMETER, 0);
        return STATUS_INVALID_PARAMETER;
    }
    // Guard: the request's cancel routine may run before the id is known.
    struct Shared {
        std::mutex m;
        uint64_t id = 0;
        bool cancelWanted = false;
        bool finished = false;
    };
    // The shared_ptr is captured by both the completion callback and the cancel routine, so the
    // state outlives whichever of them runs last.
    auto sh = std::make_shared<Shared>();
    uint64_t id = usb->SubmitBulk(handle, buffer, length, in, [sh, done, length](NTSTATUS s, size_t n) {
        {
            std::lock_guard<std::mutex> l(sh->m);
            // Setting finished makes any later cancel routine return without touching the bus.
            sh->finished = true;
        }
        // The count reported to done is clamped to length.
        done(s, std::min(n, length));
    });
    bool cancelNow = false;
    {
        std::lock_guard<std::mutex> l(sh->m);
        sh->id = id;
        // If a cancel was already asked for and the transfer has not finished, it is cancelled
        // once the id is known.
        cancelNow = sh->cancelWanted && !sh->finished;
    }
    if (cancelNow)
        usb->CancelTransfer(id);
    bool kept = irp.SetCancelRoutine([sh, usb](KIrp&) {
        uint64_t tid = 0;
        {
            std::lock_guard<std::mutex> l(sh->m);
            if (sh->finished)
                return;
            sh->cancelWanted = true;
            tid = sh->id;
        }
        // An id of 0 means none is stored yet. In that case only cancelWanted is set.
        if (tid)
            usb->CancelTransfer(tid);
    });
    // When SetCancelRoutine reports false, the transfer is cancelled at once.
    if (!kept)
        usb->CancelTransfer(id);
    return STATUS_PENDING;
}

NTSTATUS KUsbPipe::Reset()
{
    uintptr_t h = Handle();
    UsbBoardLink* usb = lower_ ? lower_->Usb() : nullptr;
    // STATUS_INVALID_PARAMETER when the pipe is not open or there is no board link; Abort below
    // follows the same rule.
    if (!h || !usb)
        return STATUS_INVALID_PARAMETER;
    return usb->ResetPipe(h);
}

NTSTATUS KUsbPipe::Abort()
{
    uintptr_t h = Handle();
    UsbBoardLink* usb = lower_ ? lower_->Usb() : nullptr;
    if (!h || !usb)
        return STATUS_INVALID_PARAMETER;
    return usb->AbortPipe(h);
}

}  // namespace kdk
