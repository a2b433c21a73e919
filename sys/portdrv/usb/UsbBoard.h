// A board of the real bus: its PDO and its USB link over an opened device
// of the USB library. Descriptors come by control transfers, configuration
// 1's interface 0 is claimed at selection, bulk transfers complete on the
// library's event thread, a pipe reset clears the endpoint's halt and an
// abort cancels the endpoint's transfers and returns after every one of
// them has called back. The USB library tells no frame number.
#pragma once

#include "sys/portdrv/kit/KUsb.h"
#include "sys/portdrv/usb/UsbLib.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace portdrv {

class UsbBoard : public kdk::KUsbPhysicalDevice, public kdk::UsbBoardLink {
public:
    UsbBoard(std::unique_ptr<UsbDeviceIo> io, uint16_t vendor, uint16_t product, kdk::ULONG unit);
    ~UsbBoard() override;  // unplug(), then the device is closed

    // The board left: transfers in flight are cancelled and end with
    // STATUS_DEVICE_NOT_CONNECTED (returns after their callbacks ran); new
    // ones fail so.
    void unplug();
    size_t transfersInFlight() const;

    std::function<void(bool enabled)> onInterfaceState;

    // KPhysicalDevice
    kdk::NTSTATUS CallDriver(kdk::KIrp& irp) override;
    kdk::NTSTATUS RegisterInterface(const std::string& guid) override;
    kdk::NTSTATUS SetInterfaceState(const std::string& guid, bool enabled) override;
    kdk::NTSTATUS GetProperty(kdk::DeviceProperty p, void* buf, kdk::ULONG len, kdk::ULONG* returned) override;
    kdk::UsbBoardLink* Usb() override { return this; }

    // UsbBoardLink
    kdk::NTSTATUS GetDeviceDescriptor(std::vector<uint8_t>& out) override;
    kdk::NTSTATUS GetConfigurationDescriptor(kdk::UCHAR index, size_t maxLength, std::vector<uint8_t>& out) override;
    kdk::NTSTATUS SelectConfiguration(kdk::UCHAR value, kdk::UCHAR interfaceNumber, kdk::UCHAR alternate,
                                      const std::vector<std::pair<kdk::UCHAR, kdk::ULONG>>& requested,
                                      kdk::UsbInterfaceInformation& info) override;
    uint64_t SubmitBulk(uintptr_t pipe, void* buffer, size_t length, bool in, TransferDone done) override;
    void CancelTransfer(uint64_t id) override;
    kdk::NTSTATUS ResetPipe(uintptr_t pipe) override;
    kdk::NTSTATUS AbortPipe(uintptr_t pipe) override;
    kdk::ULONG FrameNumber() override;
    kdk::NTSTATUS GetStringDescriptor(kdk::UCHAR index, uint16_t language, size_t maxLength,
                                      std::vector<uint8_t>& out) override;

private:
    kdk::NTSTATUS descriptor(uint16_t value, uint16_t index, size_t maxLength, std::vector<uint8_t>& out);
    // Cancels the transfers of the endpoint (every one for 0x100) and waits
    // for their callbacks.
    void cancelAndWait(unsigned endpoint);

    std::unique_ptr<UsbDeviceIo> io_;
    uint16_t vendor_, product_;
    kdk::ULONG unit_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool gone_ = false;
    bool interfaceOn_ = false;
    int claimed_ = -1;                      // the claimed interface
    struct Transfer {
        uint8_t endpoint = 0;
        uint64_t libId = 0;
        bool submitted = false;  // libId is known
        bool cancel = false;     // cancelled before libId was known
    };
    std::map<uint64_t, Transfer> inFlight_;  // by our transfer id
    uint64_t nextId_ = 1;
};

}  // namespace portdrv
