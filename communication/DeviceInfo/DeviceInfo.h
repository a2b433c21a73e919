// The device information record of the enumerator: what one found device is
// (medium, number, name, category, serial text, state) and its one-line
// device string. Every device class derives from DeviceInfo; the record is
// serialisable under the class's GUID, so a whole device tree can be stored.
//
// Medium kinds: 0 USB, 1 serial, 2 TCP/IP, 3 IPC queue, 4 GPIB, 5 data
// acquisition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Serializable.h"

class DeviceInfo;

namespace devinfo {

constexpr int kKindUsb = 0;
constexpr int kKindSerial = 1;
constexpr int kKindTcp = 2;
constexpr int kKindIpc = 3;
constexpr int kKindGpib = 4;
constexpr int kKindDaq = 5;
constexpr int kKindCount = 6;

// Long name (connection-types list) and short name (device names) of a kind;
// "" for a kind outside the table.
const char* MediumLongName(int kind);
const char* MediumShortName(int kind);

// Error codes of the enumerator's classes.
constexpr uint32_t kErrNotBuilt = 1;
constexpr uint32_t kErrArgument = 2;
constexpr uint32_t kErrMediumMissing = 3;
constexpr uint32_t kErrStillScanning = 3001;
constexpr uint32_t kErrNotOpened = 3002;
constexpr uint32_t kErrNoSuchNode = 3003;
constexpr uint32_t kErrEndOfWalk = 3004;
constexpr uint32_t kErrNodeRefused = 3005;
constexpr uint32_t kErrPeerNotOpened = 3006;

// Categories (the tree's category nodes).
constexpr const char* kCategoryDetectors = "KVX Continuous Fluorescence Detectors";
constexpr const char* kCategoryCyclers = "KVX Thermal Cyclers";
constexpr const char* kCategoryNiDaq = "KVX NiDAQ based QPX";
constexpr const char* kCategoryApplications = "KVX Applications";
constexpr const char* kRootName = "KVX Devices/Instances";

constexpr const char* kEmpty = "EMPTY";
constexpr const char* kDeviceBusy = "DEVICE BUSY";

// Copies text into a 64-byte field (63 characters at most). Texts that come
// from devices must keep a list line's fields apart: ';', CR and LF become
// blanks.
void CopyField(char* field, const char* text);

// Registers the factories of the device classes, the tree and its node under
// their GUIDs (and the structural classes). Safe to call more than once.
void RegisterDeviceInfoClasses();

}  // namespace devinfo

struct DeviceInfoBlock {
    static constexpr size_t kTextSize = 64;

    int32_t number = -1;
    int32_t secondId = -1;
    int32_t kind = 0;
    char name[kTextSize] = "EMPTY";
    char category[kTextSize] = "EMPTY";
    char serialNumber[kTextSize] = "EMPTY";
    int32_t busy = 0;
    int32_t valid = 1;
    int32_t associated = 0;
    DeviceInfo* associatedDevice = nullptr;  // not owned

    // A block as a scan medium hands it to setInfo: the number, secondId 0,
    // "DEVICE BUSY", valid 1, everything else 0 or empty.
    static DeviceInfoBlock ScanResult(int32_t number);
};

class DeviceInfo : public Serializable {
public:
    DeviceInfo(int kind, const Guid& classGuid);
    ~DeviceInfo() override;

    int ReadBody() override;   // the record's attributes (entries 2-9, then the class's)
    int WriteBody() override;

    // Copies the block out; 0 with error 2 for no destination.
    virtual int getInfo(DeviceInfoBlock* out) const;
    // Takes a scan result in (valid, associated, secondId, serial; the number
    // and, with queryFlag, the device's answer to query). See the .cpp.
    virtual int setInfo(DeviceInfoBlock* block, int queryFlag);
    // A connection to the device (ExternalDevice* or PropertyDI*), or null.
    virtual void* open();
    virtual void* openAssociated();
    // Starts termshell for the device; 1, or 0 when it could not be started.
    virtual int openTerminal();
    virtual void setName(const char* text);
    virtual void setCategory(const char* text);
    virtual int fetchTree();
    virtual int query();
    virtual int writeClassAttributes();
    virtual int readClassAttributes(uint32_t firstEntry);

    // The device string: nine ';'-separated fields, eighteen with the
    // associated device.
    std::string DeviceString() const;

    const DeviceInfoBlock& Block() const { return block_; }
    PropTree& Tree() { return *tree_; }
    int TreeCached() const { return treeCached_; }
    void SetTreeCached(int cached) { treeCached_ = cached; }
    ErrorInfo& Error() { return error_; }
    void SetSerial(const char* text) { devinfo::CopyField(block_.serialNumber, text); }
    // Marks the device as present but held by another program.
    void SetBusy(int busy) { block_.busy = busy ? 1 : 0; }

    // The nine fields of a block in device-string form.
    static std::string BlockString(const DeviceInfoBlock& block);

protected:
    // Starts termshell with the two arguments; 1 unless the start failed.
    int StartTerminal(const std::string& first, const std::string& second);
    DeviceInfoBlock block_;
    int32_t treeCached_ = 0;
    int32_t fetchRequested_ = 0;
    std::unique_ptr<PropTree> tree_;
};

// The program the device classes start as the terminal, looked up in the
// program's folder.
std::string TermshellProgramName();
