// The five kinds of device the enumerator knows, each a DeviceInfo with its
// own way to open, identify and reach the device.
#pragma once

#include "communication/DeviceInfo/DeviceInfo.h"

class PropertyDI;
class ExternalDevice;

// A Lumetra2e detector, reached over USB or the network as a property-tree
// device. open() gives a PropertyDI* (KVX_PM_PTDI).
class Lumetra2eInfo : public DeviceInfo {
public:
    static const Guid kClassGuid;
    explicit Lumetra2eInfo(int kind = devinfo::kKindTcp);
    void* open() override;
    int openTerminal() override;
    void setName(const char* text) override;  // the text unchanged
    int fetchTree() override;
    int query() override;
    // The connection text given with 'c': "usb;<n>" or "ip;>a.b.c.d:port;1;6;0".
    std::string ConnectionText() const;
};

// An application serving a property tree over an IPC queue.
class KVXApplicationInfo : public DeviceInfo {
public:
    static const Guid kClassGuid;
    explicit KVXApplicationInfo(int kind = devinfo::kKindIpc);
    void* open() override;
    int openTerminal() override;
    int fetchTree() override;
    int query() override;
    // "ipc;8192;<own program>//<pid>:<queue>", the queue being the first word
    // of the record's name.
    std::string ConnectionText() const;
};

// The controller board of a Vireo4 or Petilux detector. open() gives an
// ExternalDevice* (closeEDI).
class HarwickBelmoorInfo : public DeviceInfo {
public:
    static const Guid kClassGuid;
    explicit HarwickBelmoorInfo(int kind = devinfo::kKindUsb);
    void* open() override;
    int openTerminal() override;
    int query() override;
    // The link kind of the record's kind (4 USB, 1 serial), -1 for none.
    int LinkKind() const;
};

// A Tessel thermal cycler. open() gives an ExternalDevice* (closeEDI).
class TesselInfo : public DeviceInfo {
public:
    static const Guid kClassGuid;
    explicit TesselInfo(int kind = devinfo::kKindSerial);
    void* open() override;
    int openTerminal() override;
    int query() override;
    int readOrbelSerial(ExternalDevice* link);
    int LinkKind() const;  // 3 USB, 0 serial, 11 GPIB, -1 none
};

// The data-acquisition board of the older detector: listed, never opened.
class NiDAQDeviceInfo : public DeviceInfo {
public:
    static const Guid kClassGuid;
    explicit NiDAQDeviceInfo(int kind = devinfo::kKindDaq);
    int query() override { return 1; }
};
