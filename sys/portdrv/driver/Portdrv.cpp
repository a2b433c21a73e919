/*
 * Implements a USB port driver for the board. The driver object creates one device for each PDO
 * passed to AddDevice, named by unit number, and each device that constructs binds a lower USB
 * device, interface 0 and the bulk pipes 0x82 and 0x02. Starting the device activates
 * configuration 1 and traces the PDO's properties. Stopping deactivates the configuration, and
 * removal releases the lower device. Create allows one open handle at a time, counted by m_Cnt and
 * m_bConnected, which Close and removal undo. Reads, writes and device controls size their
 * transfers against the pipes' maximum and the IRP's buffer, then hand bulk transfers to the pipe,
 * whose completion completes the IRP.
 */
#include "sys/portdrv/driver/Portdrv.h"

#include "sys/portdrv/kit/KPool.h"

#include <cstring>
#include <string>

namespace portdrv {

// Passed to KPnpDevice in the constructor as the device interface the device registers.
const char* const KVXTessUSBInterfaceGUID = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";

// A function-local static, so the trace object is built on its first use from any function here.
KTrace& trace()
{
    static KTrace t("KVXTessUSBDevice");
    return t;
}

namespace {

// The maximum transfer size given to both pipes. Read cuts longer requests to it and Write rejects
// them, both through MaximumTransferSize.
constexpr ULONG kMaxTransfer = 0x10000;
// Byte size of the URB block that each transfer allocates and its completion frees.
constexpr size_t kUrbBulkLength = 72;
// Byte room passed to each property query; the char16_t buffer holds this much plus one
// terminating unit.
constexpr size_t kPropertyBuffer = 512;

// The kit's description of a request, after the "Entering" texts.
std::string describe(const KIrp& I)
{
    switch (I.MajorFunction()) {
    case IRP_MJ_CREATE: return "IRP_MJ_CREATE";
    case IRP_MJ_CLOSE: return "IRP_MJ_CLOSE";
    case IRP_MJ_READ: return "IRP_MJ_READ";
    case IRP_MJ_WRITE: return "IRP_MJ_WRITE";
    case IRP_MJ_DEVICE_CONTROL: return "IRP_MJ_DEVICE_CONTROL";
    case IRP_MJ_CLEANUP: return "IRP_MJ_CLEANUP";
    // Any other major function is described as plain "IRP".
    default: return "IRP";
    }
}

// Both helpers append the low byte first, the layout interfaceInformationBlock writes.
void put16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
void put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF); }

// Holds a transfer's URB and device from submission until the completion frees both.
struct TransferContext {
    void* pUrb;
    KVXTessUSBDevice* pDevice;
};

}  // namespace

// Looks up a PnP minor code by its position in the table. Codes past the end, and the one empty
// slot at position 14, give "<unknown minor function>".
const char* PnpMinorFunctionName(ULONG minor)
{
    static const char* const names[] = {
        "IRP_MN_START_DEVICE", "IRP_MN_QUERY_REMOVE_DEVICE", "IRP_MN_REMOVE_DEVICE", "IRP_MN_CANCEL_REMOVE_DEVICE",
        "IRP_MN_STOP_DEVICE", "IRP_MN_QUERY_STOP_DEVICE", "IRP_MN_CANCEL_STOP_DEVICE",
        "IRP_MN_QUERY_DEVICE_RELATIONS", "IRP_MN_QUERY_INTERFACE", "IRP_MN_QUERY_CAPABILITIES",
        "IRP_MN_QUERY_RESOURCES", "IRP_MN_QUERY_RESOURCE_REQUIREMENTS", "IRP_MN_QUERY_DEVICE_TEXT",
        "IRP_MN_FILTER_RESOURCE_REQUIREMENTS", nullptr, "IRP_MN_READ_CONFIG", "IRP_MN_WRITE_CONFIG",
        "IRP_MN_EJECT", "IRP_MN_SET_LOCK", "IRP_MN_QUERY_ID", "IRP_MN_QUERY_PNP_DEVICE_STATE",
        "IRP_MN_QUERY_BUS_INFORMATION", "IRP_MN_DEVICE_USAGE_NOTIFICATION", "IRP_MN_SURPRISE_REMOVAL",
        "IRP_MN_QUERY_LEGACY_BUS_INFORMATION",
    };
    if (minor < sizeof names / sizeof names[0] && names[minor])
        return names[minor];
    return "<unknown minor function>";
}

// Serializes interface information into a 16-byte header plus 20 bytes per pipe, with multi-byte
// fields little-endian and handles cut to 32 bits. Two pipes give 16 + 40 = 56, the value written
// first.
std::string interfaceInformationBlock(const UsbInterfaceInformation& info)
{
    std::string b;
    size_t length = 16 + 20 * info.Pipes.size();
    put16(b, static_cast<uint16_t>(length));
    b += char(info.InterfaceNumber);
    b += char(info.AlternateSetting);
    b += char(info.Class);
    b += char(info.SubClass);
    b += char(info.Protocol);
    // The zero byte pads the header to 8 bytes; the 4-byte handle and the 4-byte pipe count
    // follow, 16 bytes in all.
    b += char(0);
    put32(b, static_cast<uint32_t>(info.InterfaceHandle));
    put32(b, static_cast<uint32_t>(info.Pipes.size()));
    // Each pipe entry holds the packet size (2 bytes), the endpoint and interval (1 byte each),
    // then type, handle, maximum transfer and flags (4 bytes each), 20 bytes in all.
    for (const UsbPipeInformation& p : info.Pipes) {
        put16(b, p.MaximumPacketSize);
        b += char(p.EndpointAddress);
        b += char(p.Interval);
        put32(b, static_cast<uint32_t>(p.PipeType));
        put32(b, static_cast<uint32_t>(p.PipeHandle));
        put32(b, p.MaximumTransferSize);
        put32(b, p.PipeFlags);
    }
    return b;
}

// --- driver ----------------------------------------------------------------

KDriver* MakeDriverObject()
{
    void* mem = poolAllocate(sizeof(KVXTessDriver));
    if (!mem)
        return nullptr;
    poolFree(mem);  // the object itself lives on the heap; the pool decides whether the load may go on
    return new KVXTessDriver;
}

// Reads BreakOnEntry from the Parameters key and breaks into the debugger when it is nonzero, then
// resets the unit counter. When the key cannot be opened, this step is skipped and the load still
// succeeds.
NTSTATUS KVXTessDriver::DriverEntry(const std::string& registryPath)
{
    trace() << "In DriverEntry Compiled at " << __TIME__ << " on " << __DATE__ << "\n";
    KRegistryKey params(registryPath, "Parameters");
    if (NT_SUCCESS(params.LastError())) {
        ULONG breakOnEntry = 0;
        params.QueryValue("BreakOnEntry", &breakOnEntry);
        if (breakOnEntry)
            DbgBreakPoint();
        LoadRegistryParameters(params);
    }
    m_Unit = 0;
    return STATUS_SUCCESS;
}

void KVXTessDriver::LoadRegistryParameters(KRegistryKey& key)
{
    // Set to 0 before the query, the value the member keeps if the query stores nothing.
    m_bBreakOnEntry = 0;
    key.QueryValue("BreakOnEntry", &m_bBreakOnEntry);
    trace() << "m_bBreakOnEntry loaded from registry, resulting value: [" << m_bBreakOnEntry << "]\n";
}

// Only a USB PDO can carry a device; any other PDO, or a failed creation, reports
// STATUS_INSUFFICIENT_RESOURCES. The unit counter advances only after a device constructs, so a
// failed attempt's name, e.g. KVXTessUSBDevice0, is tried again by the next call.
NTSTATUS KVXTessDriver::AddDevice(KPhysicalDevice* pdo)
{
    trace() << "AddDevice KVXTessUSBDevice called\n";
    // Full decimal unit numbers, also from 1000 on.
    std::string name = "KVXTessUSBDevice" + std::to_string(m_Unit);
    auto* usbPdo = dynamic_cast<KUsbPhysicalDevice*>(pdo);
    KVXTessUSBDevice* dev = usbPdo ? CreateDevice<KVXTessUSBDevice>(name, usbPdo, m_Unit) : nullptr;
    if (!dev) {
        trace() << "Error creating device KVXTessUSBDevice: " << m_Unit << "\n";
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS s = dev->ConstructorStatus();
    if (!NT_SUCCESS(s)) {
        trace() << "Error constructing device KVXTessUSBDevice" << m_Unit << " status " << s << "\n";
        // A device whose construction failed is destroyed here, so AddDevice returns its status
        // with nothing left behind.
        DestroyDevice(dev);
        return s;
    }
    ++m_Unit;
    trace() << "AddDevice Successful\n";
    return s;
}

// --- device ----------------------------------------------------------------

KVXTessUSBDevice::KVXTessUSBDevice(KUsbPhysicalDevice* pdo, ULONG unit) : KPnpDevice(pdo, KVXTessUSBInterfaceGUID)
{
    trace() << "Entering KVXTessUSBDevice::KVXTessUSBDevice (constructor)\n";
    // If the base failed, its status is kept and the members are left untouched.
    if (!NT_SUCCESS(constructorStatus_))
        return;
    m_Cnt = 0;
    m_Unit = unit;
    m_bConnected = false;
    trace() << "Unit number = " << unit << "\n";
    // A failed attach or registration fails the construction, so AddDevice
    // reports it instead of leaving a device that can never start.
    NTSTATUS s = m_Lower.Initialize(this, pdo);
    if (NT_SUCCESS(s))
        s = m_Interface.Initialize(m_Lower, 0, 1, 0);
    if (NT_SUCCESS(s))
        s = m_BulkInPipe.Initialize(m_Lower, 0x82, kMaxTransfer);
    if (NT_SUCCESS(s))
        s = m_BulkOutPipe.Initialize(m_Lower, 0x02, kMaxTransfer);
    // Each step runs only after the previous one succeeded. Any failure becomes
    // STATUS_INSUFFICIENT_RESOURCES, whatever the failing step returned.
    if (!NT_SUCCESS(s)) {
        constructorStatus_ = STATUS_INSUFFICIENT_RESOURCES;
        return;
    }
    // Only a fully built device reaches the lower-device and policy setup, starting in power state
    // D0.
    SetLowerDevice(&m_Lower);
    SetPnpPolicy();
    SetPowerPolicy(false);
    SetPowerState(PowerDeviceD0);
}

KVXTessUSBDevice::~KVXTessUSBDevice()
{
    trace() << "Entering KVXTessUSBDevice::~KVXTessUSBDevice() (destructor)\n";
    m_Lower.ReleaseResources();
}

NTSTATUS KVXTessUSBDevice::OnStartDevice(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::OnStartDevice\n";
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    I.SetInformation(0);
    // The start succeeds only on success or on a pipe that failed to open. Every other activation
    // result fails it with STATUS_UNSUCCESSFUL after a trace line, including codes not listed here
    // such as a missing configuration descriptor, which fall to the default.
    switch (m_Lower.ActivateConfiguration(1, 1024)) {
    case AC_SUCCESS: trace() << "USB Configuration OK\n"; status = STATUS_SUCCESS; break;
    case AC_COULD_NOT_LOCATE_INTERFACE: trace() << "Could not locate interface\n"; break;
    case AC_NO_MEMORY: trace() << "Could not get configuration descriptor\n"; break;
    case AC_COULD_NOT_SELECT_CONFIGURATION: trace() << "Board did not accept configuration URB\n"; break;
    case AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT: trace() << "Failed to initialize interface object\n"; break;
    case AC_FAILED_TO_GET_DESCRIPTOR: trace() << "Failed to get device descriptor\n"; break;
    // A pipe failure, as on a board with a third endpoint or without the OUT endpoint, still
    // starts the device. Transfers on a pipe left unopened then fail in Read and Write, whose
    // maximum transfer size is 0.
    case AC_FAILED_TO_OPEN_PIPE_OBJECT: trace() << "Failed to open pipe object\n"; status = STATUS_SUCCESS; break;
    default: trace() << "Unexpected error activating USB configuration\n"; break;
    }
    // One buffer for all properties, always NUL-terminated when printed.
    char16_t buf[kPropertyBuffer / 2 + 1] = {};
    struct Prop {
        DeviceProperty p;
        const char* label;
        bool direct;
    };
    const Prop props[] = {
        {DevicePropertyDeviceDescription, "Device Description: ", false},
        {DevicePropertyDeviceDescription, "Device Description: ", true},
        {DevicePropertyPhysicalDeviceObjectName, "PDO Name:\t", true},
        {DevicePropertyHardwareID, "Hardware ID: ", true},
        {DevicePropertyClassName, "Class Name: ", true},
        {DevicePropertyDriverKeyName, "Driver Key Name: ", true},
        {DevicePropertyClassGuid, "Class Guid: ", true},
        {DevicePropertyManufacturer, "Manufacturer: ", true},
        {DevicePropertyCompatibleIDs, "Compat IDs: ", true},
    };
    // The first query goes through the device's own property call, and the rest go straight to the
    // PDO when there is one. The returned length is not used, and the last unit is zeroed so that
    // even a full 512-byte answer prints terminated.
    for (const Prop& p : props) {
        ULONG len = 0;
        if (p.direct && Pdo())
            Pdo()->GetProperty(p.p, buf, kPropertyBuffer, &len);
        else
            GetDeviceProperty(p.p, buf, kPropertyBuffer, &len);
        buf[kPropertyBuffer / 2] = 0;
        trace() << p.label << static_cast<const char16_t*>(buf) << "\n";
    }
    return status;
}

NTSTATUS KVXTessUSBDevice::OnStopDevice(KIrp&)
{
    trace() << "Entering KVXTessUSBDevice::OnStopDevice\n";
    m_Lower.DeActivateConfiguration();
    return STATUS_SUCCESS;
}

NTSTATUS KVXTessUSBDevice::OnRemoveDevice(KIrp&)
{
    trace() << "Entering KVXTessUSBDevice::OnRemoveDevice" << "\n";
    m_Lower.ReleaseResources();
    // Removal undoes an open connection the same way Close does, so a remove after a close does
    // not count the handle down twice.
    if (m_bConnected) {
        m_bConnected = false;
        --m_Cnt;
        trace() << "Device connection terminated, count reduced to " << m_Cnt << "\n";
    } else {
        trace() << "Device connection previously terminated" << "\n";
    }
    return STATUS_SUCCESS;
}

NTSTATUS KVXTessUSBDevice::DefaultPnp(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=" << PnpMinorFunctionName(I.MinorFunction())
            << "\n";
    // With a handle open, a device-relations query first aborts pipes 1 and 0, chosen by their
    // position in the interface information. Their results are only traced, and the IRP is passed
    // down either way.
    if (m_bConnected && I.MinorFunction() == IRP_MN_QUERY_DEVICE_RELATIONS) {
        trace() << "Aborting Pipe 1" << "\n";
        AbortPipe(1);
        trace() << "Aborting Pipe 0" << "\n";
        AbortPipe(0);
    }
    return PassDown(I);
}

NTSTATUS KVXTessUSBDevice::DefaultPower(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::DefaultPower\n";
    return PassPowerDown(I);
}

NTSTATUS KVXTessUSBDevice::SystemControl(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::SystemControl\n";
    return PassDown(I);
}

NTSTATUS KVXTessUSBDevice::OnDevicePowerUp(KIrp&)
{
    trace() << "Entering KVXTessUSBDevice::OnDevicePowerUp\n";
    return STATUS_SUCCESS;
}

NTSTATUS KVXTessUSBDevice::OnDeviceSleep(KIrp&)
{
    trace() << "Entering KVXTessUSBDevice::OnDeviceSleep\n";
    return STATUS_SUCCESS;
}

// Maps a pipe's position in the interface information to the pipe object with the same endpoint
// address. Before configuration, or for a position past the pipe count, it returns null without
// the warning.
KUsbPipe* KVXTessUSBDevice::FindPipe(ULONG nPipeNum)
{
    const UsbInterfaceInformation* info = m_Interface.Information();
    if (!info || nPipeNum >= info->Pipes.size())
        return nullptr;
    UCHAR ep = info->Pipes[nPipeNum].EndpointAddress;
    for (KUsbPipe* p : m_Lower.Pipes())
        if (p->EndpointAddress() == ep)
            return p;
    trace() << "WARNING: No Pipe Object for Endpoint!\n";
    return nullptr;
}

NTSTATUS KVXTessUSBDevice::ResetPipe(ULONG nPipeNum)
{
    trace() << "IOCTL_EZUSB_RESETPIPE \n";
    KUsbPipe* p = FindPipe(nPipeNum);
    // A pipe that cannot be found becomes STATUS_INVALID_PARAMETER.
    NTSTATUS s = p ? p->Reset() : STATUS_INVALID_PARAMETER;
    if (s == STATUS_SUCCESS)
        trace() << "Pipe reset successful \n";
    else
        trace() << "Pipe reset error: " << s << "\n";
    return s;
}

NTSTATUS KVXTessUSBDevice::AbortPipe(ULONG nPipeNum)
{
    trace() << "IOCTL_EZUSB_ABORTPIPE \n";
    KUsbPipe* p = FindPipe(nPipeNum);
    NTSTATUS s = p ? p->Abort() : STATUS_INVALID_PARAMETER;
    if (s == STATUS_SUCCESS)
        trace() << "Pipe abort successful \n";
    else
        trace() << "Pipe abort error: " << s << "\n";
    return s;
}

// --- open, close, transfers --------------------------------------------------

NTSTATUS KVXTessUSBDevice::Create(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::Create, " << describe(I) << "\n";
    // Only one handle at a time: while m_Cnt is nonzero, a second create fails with
    // STATUS_UNSUCCESSFUL.
    if (m_Cnt != 0) {
        I.Complete(STATUS_UNSUCCESSFUL);
        trace() << "KVXTessUSBDevice::Create:Connection to device already exists: m_Cnt=" << m_Cnt << "\n";
        return STATUS_UNSUCCESSFUL;
    }
    ++m_Cnt;
    I.Complete(STATUS_SUCCESS);
    m_bConnected = true;
    trace() << "KVXTessUSBDevice::Create Status (" << m_Cnt << ") " << STATUS_SUCCESS << "\n";
    return STATUS_SUCCESS;
}

NTSTATUS KVXTessUSBDevice::Close(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::Close, " << describe(I) << "\n";
    // The count drops only while connected, so a close after removal does not count down again.
    if (m_bConnected) {
        m_bConnected = false;
        --m_Cnt;
        trace() << "Device connection terminated, count reduced to " << m_Cnt << "\n";
    } else {
        trace() << "Device connection previously terminated" << "\n";
    }
    I.Complete(STATUS_SUCCESS);
    trace() << "KVXTessUSBDevice::Close Status (" << m_Cnt << ") " << STATUS_SUCCESS << "\n";
    return STATUS_SUCCESS;
}

NTSTATUS KVXTessUSBDevice::CleanUp(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice CleanUp, " << describe(I) << "\n";
    // CleanUp completes the IRP without touching pipes or counters.
    return I.Complete(STATUS_SUCCESS);
}

// Allocates an MDL block (writes only), a context and a URB from the pool. On any allocation
// failure it frees what it already holds and completes the IRP with STATUS_INSUFFICIENT_RESOURCES.
// Otherwise the pipe's completion frees all three, sets the information to the transferred count
// and completes the IRP with the transfer's status. The function returns the pipe's submit status.
NTSTATUS KVXTessUSBDevice::transfer(KIrp& I, size_t length, bool in)
{
    KUsbPipe& pipe = in ? m_BulkInPipe : m_BulkOutPipe;
    void* mdl = nullptr;
    if (!in) {
        mdl = poolAllocate(16);  // the descriptor list over the system buffer
        if (!mdl) {
            I.SetInformation(0);
            return I.Complete(STATUS_INSUFFICIENT_RESOURCES);
        }
    }
    auto* ctx = static_cast<TransferContext*>(poolAllocate(sizeof(TransferContext)));
    if (!ctx) {
        if (!in)
            trace() << "Error: Insufficient resources available to allocate a new context structure for Irp completion\n";
        poolFree(mdl);
        I.SetInformation(0);
        return I.Complete(STATUS_INSUFFICIENT_RESOURCES);
    }
    if (!in)
        trace() << "KVXTessUSBDevice::Write: Building bulk transfer Urb\n";
    void* urb = poolAllocate(kUrbBulkLength);
    if (!urb) {
        if (!in)
            trace() << "Error: Insufficient resources to create a bulk write Urb\n";
        poolFree(ctx);
        poolFree(mdl);
        I.SetInformation(0);
        return I.Complete(STATUS_INSUFFICIENT_RESOURCES);
    }
    ctx->pUrb = urb;
    ctx->pDevice = this;
    if (!in) {
        trace() << "KVXTessUSBDevice::Write: Bulk transfer Urb created successfully\n";
        trace() << "KVXTessUSBDevice::Write: Submitting Urb to USB device\n";
    }
    // The IRP is captured by pointer because the completion runs later, on whatever thread the
    // pipe completes on.
    KIrp* irp = &I;
    NTSTATUS s = pipe.SubmitBulk(I, I.BufferedReadDest(), length, in, [irp, ctx, mdl, in](NTSTATUS st, size_t n) {
        // A failed transfer reports 0 bytes whatever n says.
        size_t count = NT_SUCCESS(st) ? n : 0;
        if (count) {
            if (in)
                trace() << "Read() got " << static_cast<ULONG>(count) << " bytes from USB\n";
            else
                trace() << "Wrote " << static_cast<ULONG>(count) << " bytes to USB\n";
        }
        poolFree(ctx->pUrb);
        poolFree(ctx);
        poolFree(mdl);
        irp->SetInformation(count);
        irp->Complete(st);
    });
    if (!in)
        trace() << "KVXTessUSBDevice::Write: Urb submitted to USB device successfully\n";
    return s;
}

NTSTATUS KVXTessUSBDevice::Read(KIrp& I)
{
    // For the bulk-read control code the length is the output buffer size; otherwise it is the
    // read size.
    ULONG length = I.MajorFunction() == IRP_MJ_DEVICE_CONTROL ? I.IoctlOutputBufferSize : I.ReadSize;
    trace() << "Entering KVXTessUSBDevice::Read, " << describe(I) << "\n";
    // A zero-length read completes at once with success and submits nothing.
    if (length == 0) {
        I.SetInformation(0);
        return I.Complete(STATUS_SUCCESS);
    }
    ULONG dwMaxSize = m_BulkInPipe.MaximumTransferSize();
    trace() << "TotalSize=" << length << " MaxSize=" << dwMaxSize << "\n";
    // A maximum of 0 means the IN pipe is not open, as before configuration or after deactivation.
    if (dwMaxSize == 0) {
        I.SetInformation(0);
        return I.Complete(STATUS_INVALID_PARAMETER);
    }
    // Example: a 0x20000-byte request on a 0x10000 pipe with a 0x8000-byte buffer is cut first to
    // 0x10000, then to 0x8000, so a read may return less than it asked for.
    if (length > dwMaxSize)
        length = dwMaxSize;
    // Never past the system buffer, whatever the lengths say.
    if (length > I.BufferSize())
        length = static_cast<ULONG>(I.BufferSize());
    return transfer(I, length, true);
}

NTSTATUS KVXTessUSBDevice::Write(KIrp& I)
{
    ULONG length = I.MajorFunction() == IRP_MJ_DEVICE_CONTROL ? I.IoctlOutputBufferSize : I.WriteSize;
    trace() << "Entering KVXTessUSBDevice::Write, " << describe(I) << "\n";
    // Unlike Read, Write rejects an oversize length instead of cutting it. On an unopened OUT pipe
    // (maximum 0), any nonzero length fails here, and only a zero length reaches the success
    // below.
    if (length > m_BulkOutPipe.MaximumTransferSize() || length > I.BufferSize()) {
        trace() << "Error: Invalid transfer size parameter\n";
        I.SetInformation(0);
        return I.Complete(STATUS_INVALID_PARAMETER);
    }
    if (length == 0) {
        trace() << "Warning: WriteSize = 0\n";
        I.SetInformation(0);
        return I.Complete(STATUS_SUCCESS);
    }
    return transfer(I, length, false);
}

// --- device control ------------------------------------------------------------

NTSTATUS KVXTessUSBDevice::resetOrAbort(KIrp& I, bool reset)
{
    // Needs 4 input bytes, read as a little-endian word. Subtracting 48 makes word 48 pipe 0 and
    // word 49 pipe 1; a word below 48 wraps to a huge number that FindPipe rejects. The IRP is
    // left for DeviceControl to complete.
    if (I.IoctlInputBufferSize < 4 || I.BufferSize() < 4) {
        I.SetInformation(0);
        return STATUS_INVALID_PARAMETER;
    }
    const auto* b = static_cast<const uint8_t*>(I.IoctlBuffer());
    ULONG word = ULONG(b[0]) | ULONG(b[1]) << 8 | ULONG(b[2]) << 16 | ULONG(b[3]) << 24;
    ULONG n = word - 48;
    trace() << (reset ? "Resetting pipe " : "Aborting pipe ") << n << "\n";
    NTSTATUS s = reset ? ResetPipe(n) : AbortPipe(n);
    I.SetInformation(0);
    return s;
}

NTSTATUS KVXTessUSBDevice::DeviceControl(KIrp& I)
{
    trace() << "Entering KVXTessUSBDevice::Device Control, " << describe(I) << "\n";
    // Codes are taken relative to 0x222000. Only offsets 0 to 0x34 in steps of 4 pass, giving name
    // indexes 0 to 13, one for each of the 14 names. A code below the base wraps to a large offset
    // and is rejected as well.
    ULONG d = I.IoctlCode - 0x222000;
    if (d > 0x34 || d % 4) {
        return I.Complete(STATUS_INVALID_PARAMETER);
    }
    static const char* const names[] = {
        "HARWICKUSB_IOCTL_GET_PIPE_INFO", "HARWICKUSB_IOCTL_GET_DEVICE_DESCRIPTOR",
        "HARWICKUSB_IOCTL_GET_CONFIGURATION_DESCRIPTOR", "HARWICKUSB_IOCTL_BULK_WRITE", "HARWICKUSB_IOCTL_BULK_READ",
        "HARWICKUSB_IOCTL_VENDOR_REQUEST", "HARWICKUSB_IOCTL_GET_CURRENT_CONFIG", "HARWICKUSB_IOCTL_CYPRESS8051_DOWNLOAD",
        "HARWICKUSB_IOCTL_RESET", "HARWICKUSB_IOCTL_RESET_PIPE", "HARWICKUSB_IOCTL_ABORT_PIPE",
        "HARWICKUSB_IOCTL_SET_INTERFACE", "HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR",
        "HARWICKUSB_IOCTL_GET_CURRENT_FRAME_NUMBER",
    };
    trace() << "Entering KVXTessUSBDevice::" << names[d / 4] << "_Handler, " << describe(I) << "\n";
    // out is clamped to the system buffer, so no case below copies past it.
    ULONG out = I.IoctlOutputBufferSize;
    if (out > I.BufferSize())
        out = static_cast<ULONG>(I.BufferSize());
    auto* buf = static_cast<uint8_t*>(I.IoctlBuffer());
    NTSTATUS s = STATUS_SUCCESS;
    switch (I.IoctlCode) {
    case HARWICKUSB_IOCTL_GET_PIPE_INFO: {
        const UsbInterfaceInformation* info = m_Interface.Information();
        if (!info) {
            I.SetInformation(0);
            s = STATUS_UNSUCCESSFUL;
            break;
        }
        std::string block = interfaceInformationBlock(*info);
        // The whole block must fit; a short buffer gets nothing rather than part of it.
        if (out < block.size()) {
            I.SetInformation(0);
            s = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(buf, block.data(), block.size());
        I.SetInformation(block.size());
        break;
    }
    case HARWICKUSB_IOCTL_GET_DEVICE_DESCRIPTOR: {
        std::vector<uint8_t> d18;
        UsbBoardLink* usb = m_Lower.Usb();
        // The buffer must have room for a full 18-byte descriptor, even if fewer bytes are copied.
        if (out < 18) {
            I.SetInformation(0);
            s = STATUS_INVALID_PARAMETER;
            break;
        }
        s = usb ? usb->GetDeviceDescriptor(d18) : STATUS_UNSUCCESSFUL;
        if (NT_SUCCESS(s) && !d18.empty()) {
            size_t n = std::min<size_t>(d18.size(), 18);
            std::memcpy(buf, d18.data(), n);
            // Reports the smallest of the descriptor's own length byte, 18, and the copied count.
            // A successful call that returns an empty descriptor is turned into
            // STATUS_UNSUCCESSFUL.
            I.SetInformation(std::min<size_t>(std::min<size_t>(d18[0], 18), n));
        } else {
            I.SetInformation(0);
            if (NT_SUCCESS(s))
                s = STATUS_UNSUCCESSFUL;
        }
        break;
    }
    case HARWICKUSB_IOCTL_GET_CONFIGURATION_DESCRIPTOR: {
        const std::vector<uint8_t>& c = m_Lower.Config();
        if (c.size() < 4) {
            I.SetInformation(0);
            s = STATUS_UNSUCCESSFUL;
            break;
        }
        // Copies the configuration kept by the lower device. The length is limited by its
        // total-length field in bytes 2 and 3, by its actual size and by 1024, the bound
        // OnStartDevice passes, then by out. The 32-byte plain descriptor with out 16 gives 16
        // bytes.
        size_t total = std::min<size_t>({size_t(c[2] | c[3] << 8), c.size(), 1024});
        size_t n = std::min<size_t>(out, total);
        std::memcpy(buf, c.data(), n);
        I.SetInformation(n);
        break;
    }
    // The bulk codes go through Write and Read, which complete or pend the IRP themselves, so
    // these cases return before the completion at the end.
    case HARWICKUSB_IOCTL_BULK_WRITE:
        return Write(I);
    case HARWICKUSB_IOCTL_BULK_READ:
        return Read(I);
    case HARWICKUSB_IOCTL_RESET_PIPE:
        s = resetOrAbort(I, true);
        break;
    case HARWICKUSB_IOCTL_ABORT_PIPE:
        s = resetOrAbort(I, false);
        break;
    case HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR: {
        // Input layout: byte 0 is the index and bytes 2 and 3 the language, low byte first. out
        // bounds both the board's maximum length and the copy.
        if (I.IoctlInputBufferSize < 4 || out == 0 || I.BufferSize() < 4) {
            I.SetInformation(0);
            s = STATUS_INVALID_PARAMETER;
            break;
        }
        UCHAR index = buf[0];
        uint16_t lang = static_cast<uint16_t>(buf[2] | buf[3] << 8);
        std::vector<uint8_t> sd;
        UsbBoardLink* usb = m_Lower.Usb();
        if (!usb || !NT_SUCCESS(usb->GetStringDescriptor(index, lang, out, sd))) {
            I.SetInformation(0);
            s = STATUS_UNSUCCESSFUL;
            break;
        }
        size_t n = std::min<size_t>(sd.size(), out);
        std::memcpy(buf, sd.data(), n);
        I.SetInformation(n);
        break;
    }
    case HARWICKUSB_IOCTL_GET_CURRENT_FRAME_NUMBER: {
        if (out < 4) {
            I.SetInformation(0);
            s = STATUS_INVALID_PARAMETER;
            break;
        }
        UsbBoardLink* usb = m_Lower.Usb();
        // 0xFFFFFFFF stands for no frame number, also when there is no USB link, and fails the
        // request. Otherwise the number is written low byte first.
        ULONG f = usb ? usb->FrameNumber() : 0xFFFFFFFFu;
        if (f == 0xFFFFFFFFu) {
            I.SetInformation(0);
            s = STATUS_UNSUCCESSFUL;
            break;
        }
        for (int i = 0; i < 4; ++i)
            buf[i] = static_cast<uint8_t>(f >> (8 * i));
        I.SetInformation(4);
        break;
    }
    default:  // the five codes accepted as they are
        I.SetInformation(0);
        break;
    }
    // The IRP is completed here with the case's status unless that status is pending.
    if (s == STATUS_PENDING)
        return s;
    return I.Complete(s);
}

}  // namespace portdrv
