/*
 * Serves one opened USB board to the driver kit as both its physical device and its USB link,
 * passing every bus operation to a UsbDeviceIo. Descriptor reads and configuration selection are
 * synchronous control calls. Each bulk transfer is tracked in inFlight_ under mutex_ from
 * submission until its completion erases it and signals cv_. unplug sets gone_, which turns new
 * requests away, then cancels every tracked transfer and waits for it; AbortPipe does the same for
 * one endpoint. The destructor unplugs first, so every tracked completion has run before the
 * claimed interface is released.
 */
#include "sys/portdrv/usb/UsbBoard.h"

#include "sys/portdrv/usb/UsbDescriptors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace portdrv {

using namespace kdk;

namespace {

constexpr uint8_t GET_DESCRIPTOR = 6;
// Lies outside the 0..0xFF range of an endpoint address, so it cannot match a real endpoint;
// cancelAndWait reads it as "all endpoints".
constexpr unsigned kEveryEndpoint = 0x100;

}  // namespace

UsbBoard::UsbBoard(std::unique_ptr<UsbDeviceIo> io, uint16_t vendor, uint16_t product, ULONG unit)
    : io_(std::move(io)), vendor_(vendor), product_(product), unit_(unit)
{
}

UsbBoard::~UsbBoard()
{
    // Blocks until every tracked transfer has called back, so no completion can touch this object
    // once it is destroyed.
    unplug();
    std::lock_guard<std::mutex> l(mutex_);
    if (claimed_ >= 0 && io_)
        io_->releaseInterface(claimed_);
    claimed_ = -1;
}

void UsbBoard::unplug()
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Set before the sweep, under the same lock SubmitBulk uses, so no new transfer can be
        // added after the cancel pass has looked at inFlight_.
        gone_ = true;
    }
    cancelAndWait(kEveryEndpoint);
}

size_t UsbBoard::transfersInFlight() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return inFlight_.size();
}

void UsbBoard::cancelAndWait(unsigned endpoint)
{
    std::unique_lock<std::mutex> l(mutex_);
    // AbortPipe passes a uint8_t, so only unplug can reach the "every endpoint" case.
    auto mine = [endpoint](const Transfer& t) { return endpoint == kEveryEndpoint || t.endpoint == endpoint; };
    for (auto& [id, t] : inFlight_) {
        if (!mine(t))
            continue;
        // A transfer whose library id is not yet known cannot be cancelled through io_, so it is
        // flagged; SubmitBulk cancels it as soon as it learns the id.
        if (t.submitted)
            io_->cancel(t.libId);
        else
            t.cancel = true;
    }
    // Woken by each completion's notify_all and rechecked each time. The wait blocks, so by the
    // thread rule in UsbLib.h it must not run on the library's event thread.
    cv_.wait(l, [&] {
        for (auto& [id, t] : inFlight_)
            if (mine(t))
                return false;
        return true;
    });
}

NTSTATUS UsbBoard::CallDriver(KIrp& irp)
{
    // Every IRP is completed with success; only surprise removal and removal unplug the board
    // first.
    if (irp.MajorFunction() == IRP_MJ_PNP &&
        (irp.MinorFunction() == IRP_MN_SURPRISE_REMOVAL || irp.MinorFunction() == IRP_MN_REMOVE_DEVICE))
        unplug();
    return irp.Complete(STATUS_SUCCESS);
}

NTSTATUS UsbBoard::RegisterInterface(const std::string&)
{
    return STATUS_SUCCESS;
}

NTSTATUS UsbBoard::SetInterfaceState(const std::string&, bool enabled)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The callback fires only on a real change, and it runs after the lock is dropped so it
        // may call back into this board.
        if (interfaceOn_ == enabled)
            return STATUS_SUCCESS;
        interfaceOn_ = enabled;
    }
    if (onInterfaceState)
        onInterfaceState(enabled);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBoard::GetProperty(DeviceProperty p, void* buf, ULONG len, ULONG* returned)
{
    char hw[64];
    std::snprintf(hw, sizeof hw, "USB\\VID_%04X&PID_%04X", vendor_, product_);
    std::string text;
    switch (p) {
    case DevicePropertyDeviceDescription: text = "Tessel USB controller"; break;
    case DevicePropertyHardwareID: text = hw; break;
    case DevicePropertyCompatibleIDs: text = "USB\\Class_ff&SubClass_00&Prot_00"; break;
    case DevicePropertyClassName: text = "USB"; break;
    case DevicePropertyClassGuid: text = "{36FC9E60-C465-11CF-8056-444553540000}"; break;
    case DevicePropertyDriverKeyName:
        text = "{36FC9E60-C465-11CF-8056-444553540000}\\000" + std::to_string(unit_ % 10);
        break;
    case DevicePropertyManufacturer: text = "KV Research"; break;
    case DevicePropertyPhysicalDeviceObjectName: text = "\\Device\\USBPDO-" + std::to_string(unit_); break;
    default: return STATUS_INVALID_PARAMETER;
    }
    // Multi-strings end with a second NUL.
    const bool multi = p == DevicePropertyHardwareID || p == DevicePropertyCompatibleIDs;
    // Each byte becomes one UTF-16 unit, which matches for the plain ASCII strings built here.
    std::u16string wide(text.begin(), text.end());
    // One terminator, or two for a multi-string. Example: "USB\VID_04D8&PID_F00A" is 21 units plus
    // 2 gives 23 units, so need is 46 bytes.
    const size_t units = wide.size() + (multi ? 2 : 1);
    const ULONG need = static_cast<ULONG>(units * sizeof(char16_t));
    // The size needed is reported even when the buffer is missing or too small, so a caller can
    // query it first and then retry.
    if (returned)
        *returned = need;
    if (!buf || len < need)
        return static_cast<NTSTATUS>(0xC0000023);  // STATUS_BUFFER_TOO_SMALL
    // Zeroing the whole needed span writes the terminators; the copy that follows fills in only
    // the text.
    std::memset(buf, 0, need);
    std::memcpy(buf, wide.data(), wide.size() * sizeof(char16_t));
    return STATUS_SUCCESS;
}

NTSTATUS UsbBoard::descriptor(uint16_t value, uint16_t index, size_t maxLength, std::vector<uint8_t>& out)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (gone_)
            return STATUS_DEVICE_NOT_CONNECTED;
    }
    // The request length is a 16-bit field, so larger buffers are capped at 0xFFFF bytes.
    std::vector<uint8_t> buf(std::min<size_t>(maxLength, 0xFFFF));
    size_t got = 0;
    UsbResult r = io_->controlIn(GET_DESCRIPTOR, value, index, buf.data(), buf.size(), &got);
    if (r != UsbResult::Success)
        return statusOf(r);
    // The vector keeps only what the board delivered.
    buf.resize(std::min(got, buf.size()));
    out = std::move(buf);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBoard::GetDeviceDescriptor(std::vector<uint8_t>& out)
{
    // The descriptor type is in the high byte of the value and the index in the low byte; a device
    // descriptor is 18 bytes.
    return descriptor(0x0100, 0, 18, out);
}

NTSTATUS UsbBoard::GetConfigurationDescriptor(UCHAR index, size_t maxLength, std::vector<uint8_t>& out)
{
    return descriptor(static_cast<uint16_t>(0x0200 | index), 0, maxLength, out);
}

NTSTATUS UsbBoard::GetStringDescriptor(UCHAR index, uint16_t language, size_t maxLength, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> raw;
    // A descriptor's length is a single byte, so no more than 255 bytes are requested.
    NTSTATUS s = descriptor(static_cast<uint16_t>(0x0300 | index), language, std::min<size_t>(maxLength, 255), raw);
    if (!NT_SUCCESS(s))
        return s;
    // The reply must have at least its two header bytes and type 3 (a string descriptor).
    // Otherwise it is refused.
    if (raw.size() < 2 || raw[1] != 3)
        return STATUS_UNSUCCESSFUL;
    // Cut to the descriptor's own length, e.g. a reply of 8 bytes whose first byte says 6 yields 6
    // bytes.
    out = boundedDescriptor(raw.data(), raw.size(), maxLength);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBoard::SelectConfiguration(UCHAR value, UCHAR interfaceNumber, UCHAR alternate,
                                       const std::vector<std::pair<UCHAR, ULONG>>& requested,
                                       UsbInterfaceInformation& info)
{
    // Value 0 only releases the claimed interface; no configuration request is sent to the board.
    if (value == 0) {
        std::lock_guard<std::mutex> l(mutex_);
        if (claimed_ >= 0)
            io_->releaseInterface(claimed_);
        claimed_ = -1;
        return STATUS_SUCCESS;
    }
    std::vector<uint8_t> dev;
    NTSTATUS s = GetDeviceDescriptor(dev);
    if (!NT_SUCCESS(s))
        return s;
    if (dev.size() < 18)
        return STATUS_UNSUCCESSFUL;
    std::vector<uint8_t> config;
    // Byte 17 of the device descriptor is the number of configurations. Each index is read in turn
    // until one carries the requested configuration value in byte 5.
    for (UCHAR i = 0; i < dev[17] && config.empty(); ++i) {
        std::vector<uint8_t> c;
        if (NT_SUCCESS(GetConfigurationDescriptor(i, 1024, c)) && c.size() >= 9 && c[1] == 2 && c[5] == value)
            config = std::move(c);
    }
    UsbInterfaceInformation found;
    if (config.empty() || !interfacePipes(config, interfaceNumber, alternate, requested, found))
        return STATUS_INVALID_PARAMETER;
    // The gone_ check and the setup calls run under the lock, so unplug cannot interleave with
    // them.
    std::lock_guard<std::mutex> l(mutex_);
    if (gone_)
        return STATUS_DEVICE_NOT_CONNECTED;
    UsbResult r = io_->setConfiguration(value);
    // An interface already claimed is not claimed again.
    if (r == UsbResult::Success && claimed_ != interfaceNumber) {
        r = io_->claimInterface(interfaceNumber);
        if (r == UsbResult::Success)
            claimed_ = interfaceNumber;
    }
    // Alternate 0 is left as it is after the configuration is set, so it gets no explicit request.
    if (r == UsbResult::Success && alternate != 0)
        r = io_->setAlternate(interfaceNumber, alternate);
    if (r != UsbResult::Success)
        return statusOf(r);
    // info is written only on full success; on any failure the caller's info is untouched.
    info = std::move(found);
    return STATUS_SUCCESS;
}

uint64_t UsbBoard::SubmitBulk(uintptr_t pipe, void* buffer, size_t length, bool in, TransferDone done)
{
    // Pipe handles are endpoint addresses (see interfacePipes), so the low byte is the endpoint.
    const uint8_t endpoint = static_cast<uint8_t>(pipe);
    uint64_t id;
    NTSTATUS refused = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Every call consumes an id, refused ones too, so the caller always gets a distinct id
        // back.
        id = nextId_++;
        // Bit 0x80 of the endpoint address marks an IN endpoint, so it must agree with in. For
        // example, pipe 0x82 with in false is refused with STATUS_INVALID_PARAMETER.
        if (gone_)
            refused = STATUS_DEVICE_NOT_CONNECTED;
        else if (((endpoint & 0x80) != 0) != in)
            refused = STATUS_INVALID_PARAMETER;
        else
            inFlight_[id].endpoint = endpoint;
    }
    if (!NT_SUCCESS(refused)) {
        // On the caller's thread, as the kit allows.
        done(refused, 0);
        return id;
    }
    // The completion runs the caller's routine first, then lets an abort
    // waiting for this transfer go on.
    auto finish = [this, id, length, done = std::move(done)](UsbResult r, size_t bytes) {
        bool gone;
        {
            std::lock_guard<std::mutex> l(mutex_);
            gone = gone_;
        }
        NTSTATUS s = statusOf(r);
        // A failure after unplug, such as a transfer cancelled by the sweep, reports that the
        // device is gone rather than the library's own result.
        if (gone && r != UsbResult::Success)
            s = STATUS_DEVICE_NOT_CONNECTED;
        // The byte count never exceeds the caller's buffer length.
        done(s, std::min(bytes, length));
        std::lock_guard<std::mutex> l(mutex_);
        inFlight_.erase(id);
        cv_.notify_all();
    };
    uint64_t libId = 0;
    // The completion may run before this call returns: at once when the submission fails, or on
    // the event thread. In either case it erases the entry itself.
    UsbResult r = io_->submitBulk(endpoint, static_cast<uint8_t*>(buffer), length, std::move(finish), &libId);
    std::lock_guard<std::mutex> l(mutex_);
    auto it = inFlight_.find(id);
    // If the entry is already gone, the transfer has finished and its library id must not be used.
    if (r == UsbResult::Success && it != inFlight_.end()) {
        it->second.libId = libId;
        it->second.submitted = true;
        // Applies a cancel that arrived while the library id was unknown.
        if (it->second.cancel)
            io_->cancel(libId);
    }
    return id;
}

void UsbBoard::CancelTransfer(uint64_t id)
{
    std::lock_guard<std::mutex> l(mutex_);
    auto it = inFlight_.find(id);
    // An id that has already completed, or was refused, is ignored.
    if (it == inFlight_.end())
        return;
    if (it->second.submitted)
        io_->cancel(it->second.libId);
    else
        it->second.cancel = true;
}

NTSTATUS UsbBoard::ResetPipe(uintptr_t pipe)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (gone_)
            return STATUS_DEVICE_NOT_CONNECTED;
    }
    // Clears the endpoint's halt; it does not touch transfers in flight.
    return statusOf(io_->clearHalt(static_cast<uint8_t>(pipe)));
}

NTSTATUS UsbBoard::AbortPipe(uintptr_t pipe)
{
    // Returns only after every transfer on this endpoint has called back.
    cancelAndWait(static_cast<uint8_t>(pipe));
    return STATUS_SUCCESS;
}

ULONG UsbBoard::FrameNumber()
{
    // The USB library does not tell the bus's frame number.
    return 0xFFFFFFFFu;
}

}  // namespace portdrv
