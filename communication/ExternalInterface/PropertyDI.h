// The property device interface: an external device that also holds a
// property tree and offers property-tree operations on it (read and set
// nodes, execute functions, add and remove files, load and save the tree).
//
// Local mode: the tree is the device's own and every operation acts on it
// (the serving side of a property-tree link). Remote mode: the tree is a copy
// of the tree at the other end of the link and every operation is also sent
// there through Request, which a subclass provides (KVX_PM_PTDI).
//
// A device is opened from command-line style options:
//   c  connection string (required)
//        "ip;" address                       TCP/IP; an address beginning with
//                                            '<' listens and clears remote mode
//        "usb;" n    with i naming the kind  USB device n
//        "serial;" port ";" 9600_8N1 | 57600_8N1 | 115200_8N1
//        "ipc;" size ";" own ":" peer        a sharehub queue link
//   i  device kind word (with "usb;")
//   r  remote mode when present
//   t  tree file loaded after the link is open; in remote mode any text asks
//      for the device's tree instead
//
// Received files are kept in the device's transfer folder (SetFileFolder;
// the current folder until one is set), under the last component of the
// name they were sent with. A remove request deletes only a file that this
// device received or added inside that folder.
//
// Every request waits for its answer at most the request time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/utilities/StructuralUtils/PropTree.h"

class PropertyDI : public ExternalDevice {
public:
    using Options = std::map<char, std::string>;

    // Request kinds.
    static constexpr int kRequestSetNode = 0;
    static constexpr int kRequestRemoveFile = 1;
    static constexpr int kRequestExec = 2;
    static constexpr int kRequestGetNode = 3;
    static constexpr int kRequestTree = 4;

    // Error codes of the unit.
    static constexpr uint32_t kErrArgument = 2;
    static constexpr uint32_t kErrNotFile = 27;

    static constexpr double kDefaultRequestTimeout = 60.0;
    static constexpr const char* kNoFolder = "EMPTY";

    PropertyDI();
    ~PropertyDI() override;

    using ExternalDevice::Open;
    virtual int Open(const Options& options);
    virtual const char* GetName() const;
    virtual void SetShowHidden(int flag);
    // The tree becomes a new tree (hidden nodes shown) read from the object's block.
    virtual int SetTree(Serializable* object);
    virtual int LoadTree(const char* path);
    virtual int SaveTree(const char* path);
    // The tree's node; in remote mode read from the device first.
    virtual PropTreeNode* GetNode(const char* name);
    virtual int SetNode(PropTreeNode* node);
    // Runs a filled copy of a function node; nonzero on success.
    virtual int ExecNode(PropTreeNode* node);
    virtual int RemoveFile(const char* name);
    virtual int AddFile(const char* localPath, const char* name);
    virtual int Reserved();
    // Sends the request of that kind to the other side and waits for it.
    virtual int Request(PropTreeNode* node, int kind);
    virtual int OnPropertySet(PropTreeNode* node);
    virtual int OnRefresh(PropTreeNode* node);
    // The folder received files are kept in; 1.
    virtual int SetFileFolder(const char* path);

    // What the instrument server uses.
    // GetNode; with fromDevice 0 only the local copy is looked up.
    PropTreeNode* GetNode(const char* name, int fromDevice);
    int Execute(PropTreeNode* node) { return ExecNode(node); }
    // AddFile under the name the file is to have on the device.
    int UploadFile(const char* localPath, const char* deviceName) { return AddFile(localPath, deviceName); }
    // Fetches the device file into the transfer folder, under localName
    // (its last component) or else the last component of devicePath.
    // Nonzero on success.
    int FetchFile(const char* devicePath, const char* localName);
    // Sends a local file to the device under devicePath; nonzero on success.
    int SendFile(const char* localPath, const char* devicePath);

    PropTree* GetTree() { return tree_.get(); }
    int IsRemote() const { return remote_; }
    // Valid until the folder is set again.
    const char* GetFileFolder() const { return folder_.c_str(); }
    // Where a file received under that name is kept; empty when the name
    // has no usable last component.
    std::string TransferPath(const char* name) const;
    void SetRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    double GetRequestTimeout() const { return requestTimeout_; }
    // Guards the tree against the link's receive thread.
    std::recursive_mutex& TreeLock() { return treeLock_; }

    // The link description of a connection string (the address text is kept
    // in *address, which the config points at). 1, or 0 for a malformed one.
    // *listening is set for an "ip;" address beginning with '<'.
    static int ParseConnection(const Options& options, EDIConfig* config, std::string* address, bool* listening);

protected:
    // Notes a file this device received or added inside its folder, so that
    // a remove request may delete it.
    void NoteOwnFile(const std::string& path);
    bool IsOwnFile(const std::string& path) const;
    void ForgetOwnFile(const std::string& path);
    void ReplaceTree(PropTree* tree);
    // RemoveFile against the own tree and folder.
    int LocalRemoveFile(const char* name);

    std::unique_ptr<PropTree> tree_;
    std::string treePath_;
    int32_t remote_ = 0;
    int32_t reserved_ = 0;
    std::string folder_ = kNoFolder;
    mutable std::mutex folderLock_;  // folder_: the link's receive thread reads it
    std::atomic<double> requestTimeout_{kDefaultRequestTimeout};
    std::recursive_mutex treeLock_;

private:
    std::string address_;
    mutable std::mutex filesLock_;
    std::set<std::string> ownFiles_;
};

// The device-interface registry: name to a function making a new device.
using DeviceInterfaceCreate = PropertyDI* (*)();
// Stores or replaces the mapping; false when the registry cannot be made.
bool RegisterDeviceInterface(const char* name, DeviceInterfaceCreate create);
// A new device of the registered name, or null.
PropertyDI* CreateDeviceInterface(const char* name);
