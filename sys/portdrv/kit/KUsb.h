// USB under the kit: the interface a USB bus offers for one attached board
// (descriptors, configuration selection, bulk transfers, pipe reset and
// abort, frame number), and the kit's USB lower device, interface and pipe
// objects over it.
#pragma once

#include "sys/portdrv/kit/KPnpDevice.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kdk {

constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 2;
constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

// One pipe of a selected interface, as the USB stack reports it.
struct UsbPipeInformation {
    uint16_t MaximumPacketSize = 0;
    UCHAR EndpointAddress = 0;
    UCHAR Interval = 0;
    int PipeType = USB_ENDPOINT_TYPE_BULK;
    uintptr_t PipeHandle = 0;
    ULONG MaximumTransferSize = 0;
    ULONG PipeFlags = 0;
};

// The selected interface: number, alternate setting, class codes and pipes.
struct UsbInterfaceInformation {
    UCHAR InterfaceNumber = 0;
    UCHAR AlternateSetting = 0;
    UCHAR Class = 0;
    UCHAR SubClass = 0;
    UCHAR Protocol = 0;
    uintptr_t InterfaceHandle = 0;
    std::vector<UsbPipeInformation> Pipes;
};

// What the bus does for one board. Transfers complete through the callback
// (on the caller's thread or the bus's event thread); everything else is
// synchronous and must not be called on the bus's event thread.
class UsbBoardLink {
public:
    virtual ~UsbBoardLink() = default;
    virtual NTSTATUS GetDeviceDescriptor(std::vector<uint8_t>& out) = 0;
    virtual NTSTATUS GetConfigurationDescriptor(UCHAR index, size_t maxLength, std::vector<uint8_t>& out) = 0;
    // Selects configuration value (0: none) with the interface (number,
    // alternate); fills info. requested maps endpoint -> maximum transfer size.
    virtual NTSTATUS SelectConfiguration(UCHAR value, UCHAR interfaceNumber, UCHAR alternate,
                                         const std::vector<std::pair<UCHAR, ULONG>>& requested,
                                         UsbInterfaceInformation& info) = 0;
    using TransferDone = std::function<void(NTSTATUS status, size_t bytes)>;
    // A bulk transfer on the pipe; for IN, buffer receives at most length
    // bytes. Returns an id for CancelTransfer.
    virtual uint64_t SubmitBulk(uintptr_t pipe, void* buffer, size_t length, bool in, TransferDone done) = 0;
    virtual void CancelTransfer(uint64_t id) = 0;
    virtual NTSTATUS ResetPipe(uintptr_t pipe) = 0;
    virtual NTSTATUS AbortPipe(uintptr_t pipe) = 0;
    // 0xFFFFFFFF when the bus cannot tell.
    virtual ULONG FrameNumber() = 0;
    // String descriptor (type 3) of index and language, at most maxLength bytes.
    virtual NTSTATUS GetStringDescriptor(UCHAR index, uint16_t language, size_t maxLength, std::vector<uint8_t>& out)
    {
        (void)index, (void)language, (void)maxLength, (void)out;
        return STATUS_UNSUCCESSFUL;
    }
};

// A PDO that is a USB board.
class KUsbPhysicalDevice : public KPhysicalDevice {
public:
    virtual UsbBoardLink* Usb() = 0;
};

class KUsbInterface;
class KUsbPipe;

// Activation result codes.
enum AC_STATUS : int {
    AC_SUCCESS = 0,
    AC_COULD_NOT_LOCATE_INTERFACE = 1,
    AC_NO_MEMORY = 2,
    AC_COULD_NOT_SELECT_CONFIGURATION = 3,
    AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT = 4,
    AC_COULD_NOT_GET_CONFIGURATION_DESCRIPTOR = 6,
    AC_FAILED_TO_GET_DESCRIPTOR = 7,
    AC_FAILED_TO_OPEN_PIPE_OBJECT = 8,
};

class KUsbLowerDevice : public KLowerDevice {
public:
    KUsbLowerDevice() = default;
    ~KUsbLowerDevice() override;

    // Attaches the device on top of the PDO's stack.
    NTSTATUS Initialize(KPnpDevice* device, KUsbPhysicalDevice* pdo);
    NTSTATUS Call(KIrp& irp) override;
    KPhysicalDevice* Pdo() const override { return pdo_; }
    UsbBoardLink* Usb() const { return pdo_ ? pdo_->Usb() : nullptr; }

    AC_STATUS ActivateConfiguration(UCHAR value, size_t maxConfigSize = 1024);
    NTSTATUS DeActivateConfiguration();
    void ReleaseResources();

    // Registration of the interface and pipe objects (by their Initialize).
    void Register(KUsbInterface* i);
    void Register(KUsbPipe* p);
    // By the objects' destructors: an object gone is no longer bound.
    void Unregister(KUsbInterface* i);
    void Unregister(KUsbPipe* p);
    std::vector<KUsbPipe*> Pipes() const;
    // The configuration descriptor block read at activation (empty: none).
    const std::vector<uint8_t>& Config() const { return config_; }

private:
    KUsbPhysicalDevice* pdo_ = nullptr;
    std::vector<KUsbInterface*> interfaces_;
    std::vector<KUsbPipe*> pipes_;
    std::vector<uint8_t> config_;
};

class KUsbInterface {
public:
    KUsbInterface() = default;
    ~KUsbInterface();
    KUsbInterface(const KUsbInterface&) = delete;
    KUsbInterface& operator=(const KUsbInterface&) = delete;
    NTSTATUS Initialize(KUsbLowerDevice& lower, UCHAR interfaceNumber, UCHAR configValue, UCHAR alternate);
    UCHAR InterfaceNumber() const { return number_; }
    UCHAR AlternateSetting() const { return alternate_; }
    // The interface information block, or null while unbound.
    const UsbInterfaceInformation* Information() const { return bound_ ? &info_ : nullptr; }
    ULONG NumberOfPipes() const { return bound_ ? static_cast<ULONG>(info_.Pipes.size()) : 0; }

private:
    friend class KUsbLowerDevice;
    KUsbLowerDevice* lower_ = nullptr;
    UCHAR number_ = 0, config_ = 0, alternate_ = 0;
    bool bound_ = false;
    UsbInterfaceInformation info_;
};

class KUsbPipe {
public:
    KUsbPipe() = default;
    ~KUsbPipe();
    KUsbPipe(const KUsbPipe&) = delete;
    KUsbPipe& operator=(const KUsbPipe&) = delete;
    NTSTATUS Initialize(KUsbLowerDevice& lower, UCHAR endpoint, ULONG maxTransferSize);
    UCHAR EndpointAddress() const { return endpoint_; }
    // The stack's maximum transfer size; 0 while the pipe is not open.
    ULONG MaximumTransferSize() const;
    bool IsOpen() const;
    uintptr_t Handle() const;

    // Submits a bulk transfer for the request; done runs once with the status
    // and byte count (not over length). Cancelling the request cancels the
    // transfer. Returns STATUS_PENDING, or an error when the pipe is not open.
    NTSTATUS SubmitBulk(KIrp& irp, void* buffer, size_t length, bool in, UsbBoardLink::TransferDone done);
    NTSTATUS Reset();
    NTSTATUS Abort();

private:
    friend class KUsbLowerDevice;
    KUsbLowerDevice* lower_ = nullptr;
    UCHAR endpoint_ = 0;
    ULONG requested_ = 0;
    mutable std::mutex mutex_;
    bool bound_ = false;
    UsbPipeInformation info_;
};

}  // namespace kdk
