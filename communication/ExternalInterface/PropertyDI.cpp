/*
 * Implements the property device interface on top of ExternalDevice. Open parses the 'c'
 * connection string into an EDIConfig, opens the link, then loads or requests the property tree.
 * The methods here take treeLock_ around every use of tree_. Remote-mode operations that consult
 * the local copy do so under that lock and release it before calling Request, which the base class
 * refuses as not supported. File nodes tie tree names to files in the transfer folder, and
 * ownFiles_ records which of those files this device may delete.
 */
#include "communication/ExternalInterface/PropertyDI.h"

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/NetworkAndTransport/TxRxDataBlock.h"
#include "communication/utilities/CreatorTable.h"
#include "communication/utilities/OSUtils.h"
#include "platform/AtomicSave.h"

namespace {

const char* const kPropertyDIUnit = "PropertyDI";
const char* const kFilesCategory = "Files";
// These are the flags of a node made by AddFile: readable, writable and a file. A node that is
// only asked for carries the file flag alone.
constexpr uint8_t kAddedFileFlags = propflags::kRead | propflags::kWrite | propflags::kFile;

// The registry is built on first use, so registrations made during static initialisation of other
// files find it ready.
CreatorTable<DeviceInterfaceCreate>& Registry() {
    static CreatorTable<DeviceInterfaceCreate> registry;
    return registry;
}

// A decimal field of a connection string: digits only, not empty.
bool ParseNumber(const std::string& text, int32_t* out) {
    // At most nine digits are accepted, so the value always fits in int32_t. "0042" gives 42,
    // while "", "-1" and "1234567890" fail.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// The real path of the folder a path lies in, or empty.
std::string RealFolderOf(const std::string& path) {
    // For "out/a.bin" the folder is "out", for "/a.bin" it is "/", and for "a.bin" it is the
    // current folder. realpath follows links, so two spellings of the same folder compare equal.
    std::string folder = ".";
    const size_t sep = path.find_last_of('/');
    if (sep != std::string::npos) folder = sep == 0 ? "/" : path.substr(0, sep);
    char resolved[PATH_MAX];
    // The result is empty when the folder does not exist or cannot be resolved.
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

bool RegisterDeviceInterface(const char* name, DeviceInterfaceCreate create) { return Registry().Register(name, create); }

PropertyDI* CreateDeviceInterface(const char* name) { return Registry().Create(name); }

PropertyDI::PropertyDI() = default;

PropertyDI::~PropertyDI() {
    // The link's threads stop before the tree goes.
    ExternalDevice::Close();
}

const char* PropertyDI::GetName() const { return "PropertyDI"; }

// config is zeroed and the outputs cleared first, so a 0 return leaves no half-filled description.
// The kind is chosen by the first of "ip;", "usb;", "serial;" and "ipc;" found in the text. For
// the last three, the fields are the text after its first ';'.
int PropertyDI::ParseConnection(const Options& options, EDIConfig* config, std::string* address, bool* listening) {
    std::memset(config, 0, sizeof *config);
    address->clear();
    *listening = false;
    auto c = options.find('c');
    // Without a 'c' option the result is 0 with a zeroed config.
    if (c == options.end()) return 0;
    const std::string& text = c->second;
    const size_t semi = text.find(';');
    const std::string fields = semi == std::string::npos ? std::string() : text.substr(semi + 1);
    // field(i) is the i-th ';'-separated piece of fields, or empty when there are fewer pieces;
    // for fields "3;115200_8N1", field(0) is "3".
    auto field = [&fields](size_t index) {
        size_t start = 0;
        for (size_t i = 0; i < index; ++i) {
            start = fields.find(';', start);
            if (start == std::string::npos) return std::string();
            ++start;
        }
        const size_t end = fields.find(';', start);
        return fields.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };

    size_t at;
    // Everything after "ip;" becomes the address, so "ip;<5000" gives the listening address
    // "<5000".
    if ((at = text.find("ip;")) != std::string::npos) {
        config->kind = 2;
        *address = text.substr(at + 3);
        *listening = !address->empty() && (*address)[0] == '<';
    } else if (text.find("usb;") != std::string::npos) {
        int32_t index = 0;
        // A usb link needs the device index as its first field and an 'i' word naming a known
        // kind; its config carries no address.
        if (!ParseNumber(field(0), &index)) return 0;
        auto kind = options.find('i');
        if (kind == options.end()) return 0;
        const std::string& word = kind->second;
        if (word.find("Harwick") != std::string::npos || word.find("Vireo4") != std::string::npos) config->kind = 4;
        else if (word.find("HXC") != std::string::npos) config->kind = 3;
        else if (word.find("Lumetra2e") != std::string::npos) config->kind = 5;
        else return 0;
        config->port = index;
        return 1;
    } else if (text.find("serial;") != std::string::npos) {
        int32_t port = 0;
        // For "serial;3;115200_8N1" the port is 3 and the setting "115200_8N1". Any other setting
        // text, including one followed by further fields, is refused.
        const size_t settingAt = fields.find(';');
        if (!ParseNumber(field(0), &port) || settingAt == std::string::npos) return 0;
        const std::string setting = fields.substr(settingAt + 1);
        if (setting == "9600_8N1") config->kind = 8;
        else if (setting == "57600_8N1") config->kind = 9;
        else if (setting == "115200_8N1") config->kind = 10;
        else return 0;
        config->port = port;
        return 1;
    } else if (text.find("ipc;") != std::string::npos) {
        int32_t size = 0;
        if (!ParseNumber(field(0), &size)) return 0;
        const size_t nameAt = fields.find(';');
        // For "ipc;8192;own:peer" the size is 8192 and the address is "own:peer". An empty address
        // is refused.
        if (nameAt == std::string::npos || nameAt + 1 >= fields.size()) return 0;
        config->kind = 7;
        config->port = size;
        *address = fields.substr(nameAt + 1);
    } else {
        // Text without a known prefix still succeeds, with kind 0 and no address.
        config->kind = 0;
        return 1;
    }
    // The config points into *address, so that string must outlive the config and stay unchanged
    // while it is used; Open passes its member address_.
    config->address = address->c_str();
    return 1;
}

int PropertyDI::Open(const Options& options) {
    // The 'r' option only needs to be present; its text is not read.
    remote_ = options.count('r') ? 1 : 0;
    if (!options.count('c')) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    EDIConfig config;
    bool listening = false;
    if (!ParseConnection(options, &config, &address_, &listening)) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    // A listening link serves its own tree, so it is never in remote mode.
    if (listening) remote_ = 0;
    // A link whose medium did not open is no open device either. The link's
    // own record tells: the device's is also written by the link's threads,
    // which serve a peer's request as soon as the link is up (a request that
    // came before the tree was loaded is refused there, and would otherwise
    // fail this opening).
    if (!ExternalDevice::Open(config)) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    if (TransportLayer* link = GetTransport(); link && link->GetError().GetCode() != 0) {
        ChainError(link->GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(treeLock_);
        // A tree already present is kept, and the 't' option is then not used.
        if (tree_) return 1;
    }
    auto t = options.find('t');
    // A missing 't' passes null. Local mode then goes on without a tree, and remote mode makes an
    // empty one.
    if (!LoadTree(t == options.end() ? nullptr : t->second.c_str())) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

void PropertyDI::SetShowHidden(int flag) {
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (tree_) tree_->SetShowHidden(flag);
}

void PropertyDI::ReplaceTree(PropTree* tree) {
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    tree_.reset(tree);
}

int PropertyDI::SetTree(Serializable* object) {
    if (!object) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    uint32_t length = 0;
    const uint8_t* bytes = object->Serialize(&length);
    if (!bytes) {
        ChainError(object->GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    std::unique_ptr<PropTree> tree(new (std::nothrow) PropTree(1));
    if (!tree) {
        SetError(kverr::kNotCreated, kPropertyDIUnit, __LINE__);
        return 0;
    }
    if (!tree->Deserialize(bytes, length)) {
        ChainError(tree->GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    ReplaceTree(tree.release());
    return 1;
}

int PropertyDI::LoadTree(const char* path) {
    // In remote mode any path, even an empty text, asks the other side for its tree. A null path
    // creates an empty local tree instead.
    if (remote_) {
        if (path) {
            if (!Request(nullptr, kRequestTree)) {
                ChainError(GetError(), kPropertyDIUnit, __LINE__);
                return 0;
            }
            return 1;
        }
        PropTree* tree = new (std::nothrow) PropTree(1);
        if (!tree) {
            SetError(kverr::kNotCreated, kPropertyDIUnit, __LINE__);
            return 0;
        }
        ReplaceTree(tree);
        return 1;
    }
    // Local mode: the tree of a readable file replaces the own; the device
    // goes on without a (new) tree otherwise.
    if (!path) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        // Local-mode failures only record an error and still return 1. Open therefore succeeds,
        // and the caller must read the error to notice that no tree was loaded.
        return 1;
    }
    PropTree* tree = nullptr;
    const int result = LoadPropTreeFile(path, &tree);
    // Only a successful load replaces the tree and remembers the path; otherwise the old tree
    // stays.
    if (result == Serializable::kCreated && tree) {
        ReplaceTree(tree);
        treePath_ = path;
    } else if (OSUTFileExists(path) != 0) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
    } else {
        SetError(result == kTreeFileUnreadable ? kErrArgument : static_cast<uint32_t>(result), kPropertyDIUnit, __LINE__);
    }
    return 1;
}

int PropertyDI::SaveTree(const char* path) {
    // Remote mode ignores path and sends a tree request.
    if (remote_) {
        if (!Request(nullptr, kRequestTree)) {
            ChainError(GetError(), kPropertyDIUnit, __LINE__);
            return 0;
        }
        return 1;
    }
    // The lock is held until the write ends, so the tree cannot be replaced between serialising
    // and saving.
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (!tree_ || !path) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    uint32_t length = 0;
    const uint8_t* bytes = tree_->Serialize(&length);
    if (!bytes) {
        ChainError(tree_->GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    // Whole or not at all: a save broken off keeps the previous tree.
    kvplat::AtomicSave save(path);
    if (!save.write(bytes, length) || !save.commit()) {
        ErrorInfo external;
        // AtomicSave's error number is reported as a system error, and EIO is used when it gives
        // 0.
        external.Set(static_cast<uint32_t>(save.errorNumber() ? save.errorNumber() : EIO), kPropertyDIUnit, __LINE__, true);
        ChainError(external, kPropertyDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

// Without the flag, a remote device always asks the other side first.
PropTreeNode* PropertyDI::GetNode(const char* name) { return GetNode(name, 1); }

PropTreeNode* PropertyDI::GetNode(const char* name, int fromDevice) {
    if (!name) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return nullptr;
    }
    if (remote_ && fromDevice) {
        // The node travels with its table emptied; an absent node is asked
        // for as a file.
        PropTreeNode request;
        {
            std::lock_guard<std::recursive_mutex> guard(treeLock_);
            PropTreeNode* mine = tree_ ? tree_->Nodes().FindByName(name) : nullptr;
            if (mine) {
                request.SetName(mine->GetName());
                request.SetParentName(mine->GetParentName());
                request.SetFlags(mine->GetFlags());
            } else {
                request.SetName(name);
                request.SetParentName(kFilesCategory);
                request.SetFlags(propflags::kFile);
            }
        }
        // The lock is released before Request waits, so other threads can take it in the meantime.
        // A failed request returns null without looking at the local tree.
        if (!Request(&request, kRequestGetNode)) {
            ChainError(GetError(), kPropertyDIUnit, __LINE__);
            return nullptr;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (!tree_) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return nullptr;
    }
    // The pointer is into tree_ and stays valid only until that node is removed or the tree is
    // replaced. Callers in the shell hold TreeLock while using it.
    PropTreeNode* node = tree_->FindNode(name);
    if (!node) ChainError(tree_->GetError(), kPropertyDIUnit, __LINE__);
    return node;
}

int PropertyDI::SetNode(PropTreeNode* node) {
    {
        std::lock_guard<std::recursive_mutex> guard(treeLock_);
        if (!tree_ || !node) {
            SetError(kErrArgument, kPropertyDIUnit, __LINE__);
            return 0;
        }
        // The local tree is changed first. If the remote request then fails, the local change
        // stays and 0 is returned.
        if (!tree_->SetNode(node, 0)) {
            ChainError(tree_->GetError(), kPropertyDIUnit, __LINE__);
            return 0;
        }
    }
    if (!remote_) return 1;
    if (!Request(node, kRequestSetNode)) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

int PropertyDI::ExecNode(PropTreeNode* node) {
    if (remote_) {
        // Remote execution does not touch the local tree.
        int result = Request(node, kRequestExec);
        if (!result) ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return result;
    }
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (!tree_ || !node) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    // The tree receives this device along with the node.
    int result = tree_->ExecNode(node, this);
    if (!result) ChainError(tree_->GetError(), kPropertyDIUnit, __LINE__);
    return result;
}

std::string PropertyDI::TransferPath(const char* name) const {
    std::string prefix;
    {
        std::lock_guard<std::mutex> guard(folderLock_);
        prefix = folder_;
    }
    // A separator is added only to a real folder: "/data" becomes "/data/", while "/data/" is
    // unchanged. kNoFolder is passed on as it is, and TargetIn handles it.
    if (prefix != kNoFolder && !prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return TxRxDataBlock::TargetIn(prefix, name);
}

void PropertyDI::NoteOwnFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(filesLock_);
    // A failed insert is dropped. The file is then not noted, and a remove request will not delete
    // it.
    try {
        ownFiles_.insert(path);
    } catch (const std::bad_alloc&) {
    }
}

bool PropertyDI::IsOwnFile(const std::string& path) const {
    std::lock_guard<std::mutex> guard(filesLock_);
    return ownFiles_.count(path) != 0;
}

void PropertyDI::ForgetOwnFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(filesLock_);
    ownFiles_.erase(path);
}

int PropertyDI::LocalRemoveFile(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    PropTreeNode* node = tree_ && name ? tree_->Nodes().FindByName(name) : nullptr;
    if (!node || !(node->GetFlags() & propflags::kFile)) {
        SetError(kErrNotFile, kPropertyDIUnit, __LINE__);
        return 0;
    }
    // Only a file this device received or added in its folder is deleted;
    // the node goes in any case.
    const PropNodeInfo& info = node->Info();
    // A node made by AddFile carries its local path as owned user data; other file nodes map to
    // the transfer folder.
    const std::string path =
        info.userDataOwned && info.userData ? std::string(static_cast<const char*>(info.userData)) : TransferPath(name);
    // Deletion needs the path to be noted as own. For any other path the file stays, the node is
    // still removed below, and 0 is returned.
    const bool removed = !path.empty() && IsOwnFile(path) && std::remove(path.c_str()) == 0;
    if (removed) ForgetOwnFile(path);
    tree_->Nodes().Remove(name);
    if (!removed) {
        SetError(kErrNotFile, kPropertyDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

int PropertyDI::RemoveFile(const char* name) {
    if (!remote_) return LocalRemoveFile(name);
    PropTreeNode request;
    {
        std::lock_guard<std::recursive_mutex> guard(treeLock_);
        PropTreeNode* node = tree_ && name ? tree_->Nodes().FindByName(name) : nullptr;
        if (!node || !(node->GetFlags() & propflags::kFile)) {
            SetError(kErrNotFile, kPropertyDIUnit, __LINE__);
            return 0;
        }
        // The node is copied so the request can be sent after the lock is released. The local node
        // is removed only after the other side accepted the request.
        if (!request.Assign(*node)) {
            ChainError(request.GetError(), kPropertyDIUnit, __LINE__);
            return 0;
        }
    }
    if (!Request(&request, kRequestRemoveFile)) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (tree_) tree_->Nodes().Remove(name);
    return 1;
}

int PropertyDI::AddFile(const char* localPath, const char* name) {
    // A nonzero OSUTFileExists means the local file is not there, and the call is refused.
    if (!localPath || !name || !*name || OSUTFileExists(localPath) != 0 || !*localPath) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    std::unique_ptr<PropTreeNode> node(new (std::nothrow) PropTreeNode());
    // The path copy becomes the node's owned user data, which LocalRemoveFile later reads back.
    char* path = strdup(localPath);
    if (!node || !path) {
        std::free(path);
        SetError(kverr::kNotCreated, kPropertyDIUnit, __LINE__);
        return 0;
    }
    node->SetName(name);
    node->SetParentName(kFilesCategory);
    node->SetFlags(kAddedFileFlags);
    node->Info().userData = path;
    node->Info().userDataOwned = true;
    // Remote mode sends the new node before touching the local tree. If that fails, the unique_ptr
    // drops the node.
    if (remote_ && !Request(node.get(), kRequestSetNode)) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    if (!tree_) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    if (!remote_) {
        // A file added in the transfer folder may be removed by a request.
        const std::string folder = RealFolderOf(TransferPath("file"));
        if (!folder.empty() && folder == RealFolderOf(localPath)) NoteOwnFile(localPath);
    }
    // A name already in the tree keeps its node; the new node is then dropped, but the call still
    // returns 1. On a successful Add, release hands the node to the tree.
    if (!tree_->Nodes().FindByName(name) && tree_->Nodes().Add(node.get(), 0)) node.release();
    return 1;
}

int PropertyDI::Reserved() { return 0; }

// The base device has no link to the other side, so remote-mode calls fail as not supported here.
int PropertyDI::Request(PropTreeNode*, int) {
    SetError(kverr::kNotSupported, kPropertyDIUnit, __LINE__);
    return 0;
}

int PropertyDI::OnPropertySet(PropTreeNode*) { return 1; }

int PropertyDI::OnRefresh(PropTreeNode*) { return 1; }

int PropertyDI::SetFileFolder(const char* path) {
    std::lock_guard<std::mutex> guard(folderLock_);
    // A null or empty path selects kNoFolder.
    folder_ = path && *path ? path : kNoFolder;
    return 1;
}

int PropertyDI::FetchFile(const char* devicePath, const char* localName) {
    // Fetching works only in remote mode.
    if (!remote_ || !devicePath) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    // Both paths lie in the transfer folder. With no localName, the file stays where it was
    // received.
    const std::string received = TransferPath(devicePath);
    const std::string target = localName ? TransferPath(localName) : received;
    if (received.empty() || target.empty()) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    PropTreeNode request;
    request.SetName(devicePath);
    request.SetParentName(kFilesCategory);
    request.SetFlags(propflags::kFile);
    // The request carries only the name, the category and the file flag. After it, the node must
    // be in the local tree and the file must be on disk at the received path.
    if (!Request(&request, kRequestGetNode)) {
        ChainError(GetError(), kPropertyDIUnit, __LINE__);
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(treeLock_);
        PropTreeNode* node = tree_ ? tree_->Nodes().FindByName(devicePath) : nullptr;
        if (!node || !(node->GetFlags() & propflags::kFile) || OSUTFileExists(received.c_str()) != 0) {
            SetError(kErrNotFile, kPropertyDIUnit, __LINE__);
            return 0;
        }
    }
    // A rename on POSIX replaces an existing target, and errno gives the error when it fails.
    if (target != received && std::rename(received.c_str(), target.c_str()) != 0) {
        ErrorInfo external;
        external.Set(static_cast<uint32_t>(errno), kPropertyDIUnit, __LINE__, true);
        ChainError(external, kPropertyDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

int PropertyDI::SendFile(const char* localPath, const char* devicePath) {
    if (!remote_) {
        SetError(kErrArgument, kPropertyDIUnit, __LINE__);
        return 0;
    }
    // Sending is AddFile in remote mode, which sends the node before adding it locally.
    return AddFile(localPath, devicePath);
}
