// portdrv: the function driver of the Tessel controller board's USB link,
// on the driver kit. One device object per board, the device interface
// KVXTessUSBInterfaceGUID, configuration 1 with interface 0 and its bulk pipes
// 0x82 (IN) and 0x02 (OUT), one open handle at a time, reads and writes as
// single bulk transfers and fourteen device-control codes.
#pragma once

#include "sys/portdrv/kit/KPnpDevice.h"
#include "sys/portdrv/kit/KRegistryKey.h"
#include "sys/portdrv/kit/KTrace.h"
#include "sys/portdrv/kit/KUsb.h"

#include <atomic>
#include <string>

namespace portdrv {

using namespace kdk;

extern const char* const KVXTessUSBInterfaceGUID;  // "{0699B727-8CE0-4ABE-9DB9-CF6387538748}"
KTrace& trace();

// Device-control codes: 0x222000 + 4k.
enum : ULONG {
    HARWICKUSB_IOCTL_GET_PIPE_INFO = 0x222000,
    HARWICKUSB_IOCTL_GET_DEVICE_DESCRIPTOR = 0x222004,
    HARWICKUSB_IOCTL_GET_CONFIGURATION_DESCRIPTOR = 0x222008,
    HARWICKUSB_IOCTL_BULK_WRITE = 0x22200C,
    HARWICKUSB_IOCTL_BULK_READ = 0x222010,
    HARWICKUSB_IOCTL_VENDOR_REQUEST = 0x222014,
    HARWICKUSB_IOCTL_GET_CURRENT_CONFIG = 0x222018,
    HARWICKUSB_IOCTL_CYPRESS8051_DOWNLOAD = 0x22201C,
    HARWICKUSB_IOCTL_RESET = 0x222020,
    HARWICKUSB_IOCTL_RESET_PIPE = 0x222024,
    HARWICKUSB_IOCTL_ABORT_PIPE = 0x222028,
    HARWICKUSB_IOCTL_SET_INTERFACE = 0x22202C,
    HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR = 0x222030,
    HARWICKUSB_IOCTL_GET_CURRENT_FRAME_NUMBER = 0x222034,
};

const char* PnpMinorFunctionName(ULONG minor);
// The interface information block in the 32-bit layout: a 16-byte header
// (Length, InterfaceNumber, AlternateSetting, Class, SubClass, Protocol,
// Reserved, InterfaceHandle, NumberOfPipes) and 20 bytes per pipe
// (MaximumPacketSize, EndpointAddress, Interval, PipeType, PipeHandle,
// MaximumTransferSize, PipeFlags), little-endian.
std::string interfaceInformationBlock(const UsbInterfaceInformation& info);

class KVXTessDriver : public KDriver {
public:
    NTSTATUS DriverEntry(const std::string& registryPath) override;
    NTSTATUS AddDevice(KPhysicalDevice* pdo) override;
    void LoadRegistryParameters(KRegistryKey& key);

    ULONG m_Unit = 0;
    ULONG m_bBreakOnEntry = 0;
};

// The load entry's MakeDriverObject.
KDriver* MakeDriverObject();

class KVXTessUSBDevice : public KPnpDevice {
public:
    KVXTessUSBDevice(KUsbPhysicalDevice* pdo, ULONG unit);
    ~KVXTessUSBDevice() override;

    ULONG Unit() const { return m_Unit; }
    bool Connected() const { return m_bConnected.load(); }
    ULONG Count() const { return m_Cnt; }

    KUsbPipe* FindPipe(ULONG nPipeNum);
    NTSTATUS ResetPipe(ULONG nPipeNum);
    NTSTATUS AbortPipe(ULONG nPipeNum);

protected:
    NTSTATUS Create(KIrp& I) override;
    NTSTATUS Close(KIrp& I) override;
    NTSTATUS CleanUp(KIrp& I) override;
    NTSTATUS Read(KIrp& I) override;
    NTSTATUS Write(KIrp& I) override;
    NTSTATUS DeviceControl(KIrp& I) override;
    NTSTATUS SystemControl(KIrp& I) override;
    NTSTATUS OnStartDevice(KIrp& I) override;
    NTSTATUS OnStopDevice(KIrp& I) override;
    NTSTATUS OnRemoveDevice(KIrp& I) override;
    NTSTATUS DefaultPnp(KIrp& I) override;
    NTSTATUS DefaultPower(KIrp& I) override;
    NTSTATUS OnDevicePowerUp(KIrp& I) override;
    NTSTATUS OnDeviceSleep(KIrp& I) override;

private:
    NTSTATUS transfer(KIrp& I, size_t length, bool in);
    NTSTATUS resetOrAbort(KIrp& I, bool reset);

    // Read race-free by DefaultPnp while Create and Close change it.
    std::atomic<bool> m_bConnected{false};
    ULONG m_Cnt = 0;
    ULONG m_Unit = 0;
    KUsbLowerDevice m_Lower;
    KUsbInterface m_Interface;
    KUsbPipe m_BulkInPipe;
    KUsbPipe m_BulkOutPipe;
};

}  // namespace portdrv
