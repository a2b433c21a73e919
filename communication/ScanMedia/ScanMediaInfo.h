// The scan media of the enumerator: USB device interfaces, serial ports,
// the IPC queues of running applications and the data-acquisition board.
// Each medium scans in a worker thread of its own and files what it finds
// in the device-information tree. Every medium class stops its worker in its
// own destructor, before its part of the object goes. A medium is idle (done) until start(),
// scanning while its worker runs and done again when the body returns.
// Destroying a medium stops its worker and waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <string>
#include <tuple>

#include "communication/DeviceInfo/DeviceInfo.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/OSUtils.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

class DeviceInfoTree;

class ScanMediaInfo {
public:
    explicit ScanMediaInfo(int kind);
    virtual ~ScanMediaInfo();
    ScanMediaInfo(const ScanMediaInfo&) = delete;
    ScanMediaInfo& operator=(const ScanMediaInfo&) = delete;

    virtual int getKind() const { return kind_; }
    virtual const char* getName() const { return devinfo::MediumLongName(kind_); }
    // Starts a scan into the tree in a new worker (an earlier worker is
    // stopped first); 1, or 0 with error 1 when no thread could be made.
    virtual int start(DeviceInfoTree* tree);
    virtual int isDone() const { return done_.load() || progress_.load() >= 100; }
    virtual SimpleRelationalTable* getSettings() { return settings_.get(); }
    virtual const ErrorInfo& getError() const { return error_; }
    virtual int getProgress() const { return progress_.load(); }
    // The medium's scan body, run in the worker.
    virtual void scan(DeviceInfoTree* tree) = 0;
    virtual int buildSettings() = 0;

    int isEnabled() const { return enabled_.load(); }
    void setEnabled(int enabled) { enabled_ = enabled ? 1 : 0; }
    int getQueryFlag() const { return query_.load(); }
    void setQueryFlag(int query) { query_ = query ? 1 : 0; }
    // Stops and joins the worker, if any (the scan ends after the device in hand).
    void stopWorker();

protected:
    void setProgress(int percent) { progress_ = static_cast<uint8_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent); }
    // True once the medium is asked to stop (destruction or a new start).
    bool stopping() const { return stopping_.load(); }
    // A fresh settings table with the columns: (name, type code, editable).
    int makeTable(std::initializer_list<std::tuple<const char*, int, int>> columns);

    ErrorInfo error_;
    std::unique_ptr<SimpleRelationalTable> settings_;

private:
    static uint32_t WorkerBody(OSUTStartBlock* start);

    std::atomic<int> enabled_{0};
    std::atomic<int> query_{0};
    std::atomic<uint8_t> progress_{0};
    const int16_t kind_;
    std::atomic<int> done_{1};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<OSUTThread> worker_;
    DeviceInfoTree* tree_ = nullptr;
};

// USB: the device interfaces of the cycler board, the controller board and
// the Lumetra2e classes, in that order.
class ScanMediaUSB : public ScanMediaInfo {
public:
    static constexpr const char* kCyclerClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
    static constexpr const char* kControllerClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";
    static constexpr const char* kLumetra2eClass = "{961FA126-C93B-4B96-B0A0-004CD3A5987E}";

    ScanMediaUSB();
    ~ScanMediaUSB() override;
    void scan(DeviceInfoTree* tree) override;
    int buildSettings() override;
};

// Serial: the COM ports found when the medium is built whose "Scan Port"
// is not 0; only Tessel cyclers are looked for.
class ScanMediaSerial : public ScanMediaInfo {
public:
    static constexpr const char* kComPortClass = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";

    ScanMediaSerial();
    ~ScanMediaSerial() override;
    void scan(DeviceInfoTree* tree) override;
    int buildSettings() override;
    // Builds and queries one device on a COM port (types 0 and 3 board, 2
    // cycler); the record when it answered, else null.
    virtual DeviceInfo* probePort(int deviceType, int port);
};

// IPC queues: the share directory of sharehub; every named queue with a key
// is an application.
class ScanMediaIPC : public ScanMediaInfo {
public:
    static constexpr const char* kLibrary = "./sharehub.dll";

    ScanMediaIPC();
    ~ScanMediaIPC() override;
    void scan(DeviceInfoTree* tree) override;
    int buildSettings() override;
};

// Data acquisition: board 1 of the NI-DAQ driver (KV_NIDAQ_LIBRARY).
class ScanMediaDAQ : public ScanMediaInfo {
public:
    ScanMediaDAQ();
    ~ScanMediaDAQ() override;
    void scan(DeviceInfoTree* tree) override;
    int buildSettings() override;
    // The driver was loaded with both calls.
    int driverUsable() const;
};

namespace scanmedia {
// Builds the record class of a device type (0 and 3 controller board, 1
// Lumetra2e, 2 Tessel) with the medium kind; null for another type.
DeviceInfo* MakeDevice(int deviceType, int kind);
}  // namespace scanmedia
