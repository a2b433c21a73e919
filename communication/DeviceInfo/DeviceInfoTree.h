// The device-information tree: the records of a scan filed under the fixed
// category nodes, guarded by a named mutex that the scan workers take to
// add devices and the window's watcher takes while it shows the tree.
//
//   "KVX Devices/Instances"                      the root
//     "KVX Continuous Fluorescence Detectors"
//     "KVX Thermal Cyclers"
//     "KVX NiDAQ based QPX"
//     "KVX Applications"
//
// Walks: depth-first is pre-order with the children of a node last-added
// first (list file, serialising, pairing); breadth-first gives the children
// in the order they were added.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "communication/DeviceInfo/DeviceInfo.h"
#include "communication/utilities/OSUtils.h"
#include "communication/utilities/StructuralUtils/PropTree.h"

class DeviceInfoNode : public PropTreeNode {
public:
    static const Guid kClassGuid;

    DeviceInfoNode();
    ~DeviceInfoNode() override;

    // The device string of the record ("!DeviceInfo" without one).
    void toString(std::string& out) const;
    void Describe(std::string& out) const override { toString(out); }

    DeviceInfo* GetRecord() const { return record_.get(); }
    // Takes the record over (the old one is destroyed).
    void SetRecord(DeviceInfo* record) { record_.reset(record); }
    int IsChanged() const { return changed_; }
    void SetChanged(int changed) { changed_ = changed ? 1 : 0; }

    int ReadBody() override;
    int WriteBody() override;

private:
    std::unique_ptr<DeviceInfo> record_;
    std::atomic<int> changed_{1};
};

class DeviceInfoTree : public Serializable {
public:
    static const Guid kClassGuid;

    DeviceInfoTree();
    ~DeviceInfoTree() override;

    int ReadBody() override;
    int WriteBody() override;

    // Waits without limit for the tree's mutex; 1 when taken.
    int Lock();
    int Unlock();
    // Under the lock: every node deleted and the default tree built; 1 or 0.
    int Reset();
    // The node of that name, or null with error 3003.
    DeviceInfoNode* FindDevice(const char* name);
    // With first the root, else the next node; null with error 3004 at the end.
    DeviceInfoNode* Walk(int first, int depthFirst);
    // Files the record (taken over) under its category node; 1, or 0 when a
    // node of the name is already listed (error 3005; the record is destroyed).
    int AddDevice(DeviceInfo* record);
    // Pairs detector boards with the cyclers they sit on; 1.
    int Complete();

    int IsChanged() const { return changed_; }
    void SetChanged(int changed) { changed_ = changed ? 1 : 0; }
    uint32_t NodeCount() const { return nodes_.Count(); }
    ErrorInfo& Error() { return error_; }

    // Every line of the device-list file: "<n>:<device string>\n" for each
    // node with a record in depth-first walk order. Takes the lock.
    std::string DeviceListText();

private:
    PropNodeList nodes_;
    std::atomic<int> changed_{0};
    char mutexName_[32] = {};
    std::unique_ptr<NamedMutex> mutex_;
};

namespace devinfo {
// Registers DeviceInfoTree and DeviceInfoNode (part of RegisterDeviceInfoClasses).
void RegisterTreeClasses();
}  // namespace devinfo
