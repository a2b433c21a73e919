/*
 * Implements the scan media: a shared base that runs a medium's scan on a worker thread, plus one
 * subclass each for USB, serial, IPC queues and the NI-DAQ board. start() stops any earlier
 * worker, resets done_ and progress_, and launches WorkerBody. WorkerBody runs the subclass's
 * scan() against the tree given to start() and then marks the medium done at 100 percent. Each
 * constructor builds its settings table through makeTable and records kErrNotBuilt when that
 * fails. Scans check stopping() between devices, which is how stopWorker cuts a scan short.
 */
#include "communication/ScanMedia/ScanMediaInfo.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "communication/DeviceInfo/PropertyQuery.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/ScanMedia/NiDaqDriver.h"
#include "platform/NiDaq.h"

namespace {

const char* const kScanMediaInfoUnit = "ScanMediaInfo.cpp";

using KBS = KeyByteStream;

}  // namespace

namespace scanmedia {

// Types 0 and 3 both build a HarwickBelmoorInfo. Callers that pass a type outside 0..3 get null
// and must check for it.
DeviceInfo* MakeDevice(int deviceType, int kind) {
    switch (deviceType) {
    case 0:
    case 3: return new HarwickBelmoorInfo(kind);
    case 1: return new Lumetra2eInfo(kind);
    case 2: return new TesselInfo(kind);
    default: return nullptr;
    }
}

}  // namespace scanmedia

// ------------------------------------------------------------- ScanMediaInfo

ScanMediaInfo::ScanMediaInfo(int kind) : kind_(static_cast<int16_t>(kind)) {}

ScanMediaInfo::~ScanMediaInfo() { stopWorker(); }

// stopping_ is raised before Stop so the scan loops end after the device in hand. It is lowered
// once the worker is gone, so a later start's worker does not see a stale stop request.
void ScanMediaInfo::stopWorker() {
    if (!worker_) return;
    stopping_ = true;
    worker_->Stop();
    worker_.reset();
    stopping_ = false;
}

int ScanMediaInfo::start(DeviceInfoTree* tree) {
    // A running worker must be gone before tree_ and the counters are overwritten, because the old
    // worker still reads and writes them.
    stopWorker();
    tree_ = tree;
    done_ = 0;
    progress_ = 0;
    try {
        worker_ = std::make_unique<OSUTThread>(&ScanMediaInfo::WorkerBody, this);
    } catch (const std::exception&) {
        // On failure the medium reports done at 100 percent, so the oracle's step() does not wait
        // for a worker that never started.
        worker_.reset();
        error_.Set(devinfo::kErrNotBuilt, kScanMediaInfoUnit, __LINE__);
        done_ = 1;
        progress_ = 100;
        return 0;
    }
    return 1;
}

uint32_t ScanMediaInfo::WorkerBody(OSUTStartBlock* start) {
    auto* self = static_cast<ScanMediaInfo*>(start->data);
    // The priority value is handed to the platform call unchanged.
    OSUTSetThreadPriority(4);
    self->scan(self->tree_);
    // These are set after scan() returns, whatever progress the scan last reported. For example,
    // the DAQ scan ends at 75, yet isDone() and getProgress() then read 1 and 100.
    self->progress_ = 100;
    self->done_ = 1;
    start->thread->SetFinished();
    return 0;
}

// Any earlier settings table is replaced. If a field cannot be added, the function returns 0 and
// settings_ keeps its previous table.
int ScanMediaInfo::makeTable(std::initializer_list<std::tuple<const char*, int, int>> columns) {
    FieldList fields;
    for (const auto& [name, type, editable] : columns) {
        FieldDef field;
        field.SetName(name);
        field.SetTypeWithPresets(type);
        field.SetType(type);
        field.SetEditable(editable);
        if (!fields.AddField(&field)) return 0;
    }
    // The table is built from the field list, one column per tuple in the order given.
    settings_ = std::make_unique<SimpleRelationalTable>(&fields);
    return settings_ ? 1 : 0;
}

namespace {

// A record of text values (K_STRING columns).
void AddTextRecord(SimpleRelationalTable* table, std::initializer_list<const char*> values) {
    Record* r = table->AddRecord();
    if (!r) return;
    uint32_t column = 0;
    for (const char* v : values) {
        // The value is copied into a std::string so that SetValueFromText gets a writable buffer.
        // Values go to columns 0, 1, … in list order.
        std::string text = v;
        r->SetValueFromText(text.data(), column++);
    }
}

}  // namespace

// ---------------------------------------------------------------------- USB

ScanMediaUSB::ScanMediaUSB() : ScanMediaInfo(devinfo::kKindUsb) {
    // The table's rows are fixed text and do not depend on which devices are attached.
    if (!buildSettings()) error_.Set(devinfo::kErrNotBuilt, kScanMediaInfoUnit, __LINE__);
}

ScanMediaUSB::~ScanMediaUSB() { stopWorker(); }

int ScanMediaUSB::buildSettings() {
    if (!makeTable({{"Device Name", KBS::K_STRING, 0}, {"GUID", KBS::K_STRING, 0}})) return 0;
    AddTextRecord(settings_.get(), {"ThermalCycler", "0699b727-8ce0-4abe-9db9cf6387538748"});
    AddTextRecord(settings_.get(), {"Harwick/Belmoor", "0699b727-8ce0-4abe-9db9cf6387538749"});
    AddTextRecord(settings_.get(), {"Lumetra2e", "961fa126-c93b-4b96-b0a0004cd3a5987e"});
    return 1;
}

void ScanMediaUSB::scan(DeviceInfoTree* tree) {
    struct ClassEntry {
        const char* guid;
        int deviceType;
    };
    const ClassEntry classes[] = {{kCyclerClass, 2}, {kControllerClass, 0}, {kLumetra2eClass, 1}};
    char text[512];
    int total = 0;
    // The first pass only counts interfaces across the three classes, so the second pass can
    // report a percentage. For example, with 4 interfaces the progress reads 25, 50, 75 and 100.
    for (const ClassEntry& c : classes)
        for (int i = 0; OSUTFindDeviceInterface(c.guid, i, text, sizeof text) == 0; ++i) ++total;
    int handled = 0;
    for (const ClassEntry& c : classes) {
        // The index restarts at 0 for each class, so devices are numbered within their own
        // interface class.
        for (int i = 0; !stopping() && OSUTFindDeviceInterface(c.guid, i, text, sizeof text) == 0; ++i) {
            // The three device types used here (2, 0, 1) all map to a record class, so the result
            // is not null.
            DeviceInfo* record = scanmedia::MakeDevice(c.deviceType, devinfo::kKindUsb);
            DeviceInfoBlock block = DeviceInfoBlock::ScanResult(i);
            record->setInfo(&block, 1);
            // The device tree is fetched only when querying was requested and setInfo did not mark
            // the device busy.
            if (getQueryFlag() && !block.busy) record->fetchTree();
            tree->AddDevice(record);
            ++handled;
            setProgress(total ? handled * 100 / total : 50);
        }
    }
    // With no interface found, the progress is set to 50 before the worker raises it to 100.
    if (!total) setProgress(50);
}

// ------------------------------------------------------------------- serial

ScanMediaSerial::ScanMediaSerial() : ScanMediaInfo(devinfo::kKindSerial) {
    if (!buildSettings()) error_.Set(devinfo::kErrNotBuilt, kScanMediaInfoUnit, __LINE__);
}

ScanMediaSerial::~ScanMediaSerial() { stopWorker(); }

int ScanMediaSerial::buildSettings() {
    if (!makeTable({{"Serial Port", KBS::K_UINT16, 0}, {"Scan Port", KBS::K_BOOL, 1}})) return 0;
    char text[512];
    // The COM ports are read once, at construction, so ports that appear later are not in the
    // table until a new medium is built.
    for (int i = 0; OSUTFindDeviceInterface(kComPortClass, i, text, sizeof text) == 0; ++i) {
        // Only the text between the first '(' and the next ')' is parsed. A name without a closed
        // parenthesis is skipped.
        const char* open = std::strchr(text, '(');
        const char* close = open ? std::strchr(open + 1, ')') : nullptr;
        if (!close) continue;
        const std::string inner(open + 1, close);
        int port = 0;
        char rest = 0;
        // Exactly one conversion is required, so trailing text such as "COM3x" (two conversions)
        // is rejected. The range 1..65535 matches the K_UINT16 port column.
        if (std::sscanf(inner.c_str(), "COM%d%c", &port, &rest) != 1 || port <= 0 || port > 65535) continue;
        Record* r = settings_->AddRecord();
        // Failing to add a record abandons the rest of the ports and reports the table as not
        // built.
        if (!r) return 0;
        std::string number = std::to_string(port);
        std::string yes = "TRUE";
        r->SetValueFromText(number.data(), 0);
        r->SetValueFromText(yes.data(), 1);
    }
    return 1;
}

namespace {

// The port of a serial record and whether it is to be scanned.
bool ScanPort(SimpleRelationalTable* table, uint32_t index, int* port) {
    // The port is read as the 2 raw bytes of the K_UINT16 column and the flag as 4 raw bytes of
    // the K_BOOL column. Values shorter than that count as not to scan.
    Record* r = table->GetRecord(index);
    RecordValue* p = r ? r->GetValue(0) : nullptr;
    RecordValue* s = r ? r->GetValue(1) : nullptr;
    if (!p || !s || p->Length() < 2 || s->Length() < 4) return false;
    uint16_t number = 0;
    int32_t scan = 0;
    std::memcpy(&number, p->Data(), 2);
    std::memcpy(&scan, s->Data(), 4);
    *port = number;
    return scan != 0;
}

}  // namespace

void ScanMediaSerial::scan(DeviceInfoTree* tree) {
    SimpleRelationalTable* table = getSettings();
    const uint32_t records = table ? table->GetRecordCount() : 0;
    int count = 0, port = 0;
    // The first pass counts the marked ports, so each probe can advance the progress by an equal
    // share.
    for (uint32_t i = 0; i < records; ++i)
        if (ScanPort(table, i, &port)) ++count;
    int sum = 0;
    for (uint32_t i = 0; i < records && !stopping(); ++i) {
        if (!ScanPort(table, i, &port)) continue;
        // Each marked port adds 50/count, so the serial scan reaches 50 after its last port. For
        // example, with 3 ports it reads 16, 33 and 50, and the worker then raises it to 100.
        sum += 50;
        setProgress(sum / count);
        // Every port is probed as device type 2, the Tessel cycler. A port that does not answer
        // adds nothing.
        if (DeviceInfo* record = probePort(2, port)) tree->AddDevice(record);
    }
    setProgress(50);
}

DeviceInfo* ScanMediaSerial::probePort(int deviceType, int port) {
    // Type 1 is refused here, with kErrArgument set on the medium.
    if (deviceType != 0 && deviceType != 2 && deviceType != 3) {
        error_.Set(devinfo::kErrArgument, kScanMediaInfoUnit, __LINE__);
        return nullptr;
    }
    DeviceInfo* record = scanmedia::MakeDevice(deviceType, devinfo::kKindSerial);
    DeviceInfoBlock block = DeviceInfoBlock::ScanResult(port);
    // A record whose query fails is deleted here. Only records that answered reach the caller, who
    // then owns them.
    if (!record->setInfo(&block, 1)) {
        delete record;
        return nullptr;
    }
    return record;
}

// ---------------------------------------------------------------------- IPC

ScanMediaIPC::ScanMediaIPC() : ScanMediaInfo(devinfo::kKindIpc) {
    if (!buildSettings()) error_.Set(devinfo::kErrNotBuilt, kScanMediaInfoUnit, __LINE__);
}

ScanMediaIPC::~ScanMediaIPC() { stopWorker(); }

int ScanMediaIPC::buildSettings() {
    if (!makeTable({{"IPC Interface", KBS::K_STRING, 0}})) return 0;
    AddTextRecord(settings_.get(), {kLibrary});
    return 1;
}

void ScanMediaIPC::scan(DeviceInfoTree* tree) {
    setProgress(25);
    // The binding is made anew for each scan and unloaded at the end.
    auto binding = std::make_unique<IPCInterface>(kLibrary, 0);
    // If the library does not load, the scan just reports 25 and then 75.
    IPCFunctions* f = binding->IsLoaded() ? binding->GetFunctions() : nullptr;
    if (f) {
        // The enumerator's own queues (made by its queries) are no application.
        ShareEntry entry = {};
        // The IPC lock is held only around each directory call, not while a record is built and
        // queried.
        f->LockIPC();
        int32_t rc = f->GetFirstShare(&entry);
        f->UnLockIPC();
        while (rc == 0 && !stopping()) {
            // The buffer is one byte longer than the field and zero-filled, so a name that fills
            // the whole field is still terminated.
            char queue[sizeof entry.queueName + 1] = {};
            std::memcpy(queue, entry.queueName, sizeof entry.queueName);
            // Queues with an empty name or a key of 0 are skipped, as are the enumerator's own
            // queues.
            if (queue[0] && entry.key != 0 && !devquery::IsOwnQueue(queue)) {
                auto* record = new KVXApplicationInfo(devinfo::kKindIpc);
                DeviceInfoBlock block = DeviceInfoBlock::ScanResult(entry.key);
                char key[16];
                // Sixteen bytes hold any decimal int, sign included, with its terminator.
                std::snprintf(key, sizeof key, "%d", entry.key);
                devinfo::CopyField(block.serialNumber, key);
                // A nonzero attached process id marks the application as busy.
                const bool attached = entry.attachedPid != 0;
                block.busy = attached ? 1 : 0;
                record->setName(queue);
                // A queue another process is attached to is not asked: the
                // application is listed as busy.
                record->setInfo(&block, attached ? 0 : 1);
                if (attached) record->SetBusy(1);
                record->setName(queue);
                // The application's tree is fetched only for an unattached queue and only when
                // querying was requested.
                if (getQueryFlag() && !record->Block().busy) record->fetchTree();
                tree->AddDevice(record);
            }
            f->LockIPC();
            rc = f->GetNextShare(&entry);
            f->UnLockIPC();
            // The progress grows by one per share and is clamped at 100 by setProgress.
            setProgress(getProgress() + 1);
        }
    }
    // After the last share the progress is set to 75, whatever count it had reached.
    setProgress(75);
    binding->Unload();
}

// ---------------------------------------------------------------------- DAQ

ScanMediaDAQ::ScanMediaDAQ() : ScanMediaInfo(devinfo::kKindDaq) {
    if (!buildSettings()) error_.Set(devinfo::kErrNotBuilt, kScanMediaInfoUnit, __LINE__);
    // Each DAQ medium holds one driver reference for its whole lifetime. The first medium built
    // loads the library.
    nidaqdrv::Acquire();
}

ScanMediaDAQ::~ScanMediaDAQ() {
    stopWorker();
    // The worker must stop before the reference goes, because its scan calls the driver.
    nidaqdrv::Release();
}

int ScanMediaDAQ::driverUsable() const { return nidaqdrv::Usable() ? 1 : 0; }

int ScanMediaDAQ::buildSettings() {
    if (!makeTable({{"National Instruments Device", KBS::K_STRING, 0}})) return 0;
    AddTextRecord(settings_.get(), {"NI-DAQ board 1"});
    return 1;
}

void ScanMediaDAQ::scan(DeviceInfoTree* tree) {
    setProgress(0);
    // Without the library and both of its calls, the scan ends at once with no device.
    if (!nidaqdrv::Usable()) {
        setProgress(100);
        return;
    }
    // The three values read back are not used. The board counts as present only when all three
    // calls return 0.
    uint32_t version = 0, info1 = 0, info2 = 0;
    const int16_t a = nidaqdrv::Version(&version);
    const int16_t b = nidaqdrv::DeviceInfoQuery(1, nidaq::kInfoDeviceType, &info1);
    const int16_t c = nidaqdrv::DeviceInfoQuery(1, nidaq::kInfoSerialNumber, &info2);
    if (a == 0 && b == 0 && c == 0) {
        setProgress(25);
        auto* record = new NiDAQDeviceInfo(devinfo::kKindDaq);
        DeviceInfoBlock block = DeviceInfoBlock::ScanResult(1);
        devinfo::CopyField(block.serialNumber, "1");
        record->setInfo(&block, 1);
        record->setName("National Instruments");
        tree->AddDevice(record);
    }
    // The progress ends at 75 whether or not a board was filed.
    setProgress(75);
}
