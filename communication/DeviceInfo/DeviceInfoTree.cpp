/*
 * Builds and keeps the device-information tree. A DeviceInfoNode carries one DeviceInfo record
 * under a name and a parent name, and DeviceInfoTree files such nodes in a PropNodeList under a
 * root and four category nodes. Reset builds that skeleton, AddDevice files scan records by
 * category, Complete pairs detector records with cycler records by serial text, and DeviceListText
 * renders the list file. Each of these four takes the tree's named mutex through TreeGuard, while
 * Walk, FindDevice and the serialising methods take no lock themselves. WriteBody stores the nodes
 * root first, which lets ReadBody add the first stored node as the root.
 */
#include "communication/DeviceInfo/DeviceInfoTree.h"

#include <cstring>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"

namespace {

// Passed with __LINE__ to every error this file sets or chains.
const char* const kDeviceInfoTreeUnit = "DeviceInfoTree.cpp";

// Class identities under which the tree and its nodes are serialised and their factories
// registered.
constexpr Guid kTreeGuid = {0xF01CB0CB, 0x1AEE, 0x47C7, {0x99, 0xB1, 0xED, 0xDC, 0x2A, 0x88, 0x80, 0x02}};
constexpr Guid kNodeGuid = {0xD76BD9F8, 0xC05A, 0x434D, {0xA6, 0x32, 0x05, 0x66, 0xE9, 0x0A, 0x6C, 0xA6}};

// The category nodes in the order Reset adds them under the root; a breadth-first walk returns
// them in this order.
const char* const kCategories[] = {devinfo::kCategoryDetectors, devinfo::kCategoryCyclers, devinfo::kCategoryNiDaq,
                                   devinfo::kCategoryApplications};

// Reads a stored name entry as text that ends at the first NUL or at the entry's length, whichever
// comes first; 0 when the entry is missing.
int ReadName(KeyByteStream* s, uint32_t entry, std::string* out) {
    uint32_t length = 0;
    const uint8_t* data = s->Entry(entry, nullptr, &length);
    if (!data) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    out->assign(text, strnlen(text, length));
    return 1;
}

// Holds the tree's mutex for one scope, so every return path of a locked method unlocks; the
// result of Lock is not checked.
class TreeGuard {
public:
    explicit TreeGuard(DeviceInfoTree& tree) : tree_(tree) { tree_.Lock(); }
    ~TreeGuard() { tree_.Unlock(); }

private:
    DeviceInfoTree& tree_;
};

}  // namespace

const Guid DeviceInfoNode::kClassGuid = kNodeGuid;
const Guid DeviceInfoTree::kClassGuid = kTreeGuid;

// ------------------------------------------------------------ DeviceInfoNode

DeviceInfoNode::DeviceInfoNode() : PropTreeNode(kNodeGuid) {}

DeviceInfoNode::~DeviceInfoNode() = default;

// Also serves Describe and DeviceListText, so a category node without a record renders as
// "!DeviceInfo".
void DeviceInfoNode::toString(std::string& out) const {
    out = record_ ? record_->DeviceString() : std::string("!DeviceInfo");
}

// Stores the name and parent name with their terminating NUL, then the record's own serialised
// bytes as one array entry, only when a record is present; ReadBody expects them as entries 2, 3
// and, if present, 4.
int DeviceInfoNode::WriteBody() {
    KeyByteStream* s = Stream();
    const std::string& name = Info().name;
    const std::string& parent = Info().parentName;
    if (!s->Put(KeyByteStream::K_CHAR, name.c_str(), static_cast<uint32_t>(name.size() + 1)) ||
        !s->Put(KeyByteStream::K_CHAR, parent.c_str(), static_cast<uint32_t>(parent.size() + 1))) {
        error_.Chain(s->GetError(), kDeviceInfoTreeUnit, __LINE__);
        return 0;
    }
    if (record_) {
        uint32_t length = 0;
        const uint8_t* bytes = record_->Serialize(&length);
        if (!bytes) {
            error_.Chain(record_->GetError(), kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
        if (!s->PutArray(1, bytes, length, 1)) {
            error_.Chain(s->GetError(), kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
    }
    return 1;
}

int DeviceInfoNode::ReadBody() {
    // Set before anything is read, so even a failed read leaves the node marked changed.
    changed_ = 1;
    KeyByteStream* s = Stream();
    std::string name, parent;
    if (!ReadName(s, 2, &name) || !ReadName(s, 3, &parent)) {
        error_.Chain(s->GetError(), kDeviceInfoTreeUnit, __LINE__);
        return 0;
    }
    SetName(name.c_str());
    SetParentName(parent.c_str());
    // The old record is dropped first, so a stored node without entry 4 ends up with no record.
    record_.reset();
    if (s->GetCount() > 4) {
        uint32_t length = 0;
        const uint8_t* data = s->Entry(4, nullptr, &length);
        Serializable* object = nullptr;
        // A missing entry is treated like bytes that do not parse.
        const int made = data ? Serializable::CreateFromBytes(data, length, &object) : Serializable::kCreateNoParse;
        auto* record = dynamic_cast<DeviceInfo*>(object);
        if (made != Serializable::kCreated || !record) {
            delete object;
            // The error code is the creation result, or kWrongClass when the bytes built an object
            // that is not a DeviceInfo; that object is deleted either way.
            error_.Set(made != Serializable::kCreated ? static_cast<uint32_t>(made) : kverr::kWrongClass, kDeviceInfoTreeUnit,
                       __LINE__);
            return 0;
        }
        record_.reset(record);
    }
    return 1;
}

// ------------------------------------------------------------ DeviceInfoTree

DeviceInfoTree::DeviceInfoTree() : Serializable(kTreeGuid) {
    // A unique name gives each tree its own mutex; a probe with zero wait that succeeds proves the
    // mutex works and clears the error, otherwise the error is left as kErrNotBuilt.
    OSUTUniqueName(mutexName_, 0);
    mutex_ = std::make_unique<NamedMutex>(mutexName_);
    if (mutex_->Lock(0) == NamedMutex::kAcquired) {
        mutex_->Unlock();
        error_.Set(0, kDeviceInfoTreeUnit, __LINE__);
    } else {
        error_.Set(devinfo::kErrNotBuilt, kDeviceInfoTreeUnit, __LINE__);
    }
}

// All nodes, and with them their records, are deleted before the mutex is released.
DeviceInfoTree::~DeviceInfoTree() {
    nodes_.DeleteAll();
    mutex_.reset();
}

int DeviceInfoTree::Lock() {
    // -1 waits without limit; an abandoned mutex, left by a holder that ended without unlocking,
    // also counts as taken.
    const int r = mutex_->Lock(-1);
    return r == NamedMutex::kAcquired || r == NamedMutex::kAbandoned ? 1 : 0;
}

int DeviceInfoTree::Unlock() { return mutex_->Unlock() == 0 ? 1 : 0; }

// Everything in the tree is deleted. The root is added with flag 1 and the categories under the
// root name with 0. A refused category is deleted and leaves a partial tree behind with error
// 3005.
int DeviceInfoTree::Reset() {
    TreeGuard guard(*this);
    nodes_.DeleteAll();
    auto* root = new DeviceInfoNode();
    root->SetName(devinfo::kRootName);
    root->SetParentName("");
    nodes_.Add(root, 1);
    for (const char* category : kCategories) {
        auto* node = new DeviceInfoNode();
        node->SetName(category);
        node->SetParentName(devinfo::kRootName);
        if (!nodes_.Add(node, 0)) {
            delete node;
            error_.Set(devinfo::kErrNodeRefused, kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
    }
    changed_ = 1;
    return 1;
}

DeviceInfoNode* DeviceInfoTree::FindDevice(const char* name) {
    // A null name, an unknown name and a node of another class all give null with error 3003.
    auto* node = dynamic_cast<DeviceInfoNode*>(name ? nodes_.FindByName(name) : nullptr);
    if (!node) error_.Set(devinfo::kErrNoSuchNode, kDeviceInfoTreeUnit, __LINE__);
    return node;
}

// A nonzero first restarts at the root. Reaching the end sets error 3004, so each complete walk
// leaves that code in error_.
DeviceInfoNode* DeviceInfoTree::Walk(int first, int depthFirst) {
    auto* node = dynamic_cast<DeviceInfoNode*>(
        nodes_.Find(first, depthFirst ? PropNodeList::kReversedDepthFirst : PropNodeList::kBreadthFirst, nullptr));
    if (!node) error_.Set(devinfo::kErrEndOfWalk, kDeviceInfoTreeUnit, __LINE__);
    return node;
}

int DeviceInfoTree::AddDevice(DeviceInfo* record) {
    // A null record is refused with error 2 before the lock is taken.
    if (!record) {
        error_.Set(devinfo::kErrArgument, kDeviceInfoTreeUnit, __LINE__);
        return 0;
    }
    TreeGuard guard(*this);
    auto node = std::make_unique<DeviceInfoNode>();
    node->SetRecord(record);
    DeviceInfoBlock block;
    record->getInfo(&block);
    // A category that equals none of the four files the device directly under the root; exact
    // comparison makes the order of the list irrelevant.
    const char* parent = devinfo::kRootName;
    for (const char* category : {devinfo::kCategoryDetectors, devinfo::kCategoryCyclers,
                                 devinfo::kCategoryApplications, devinfo::kCategoryNiDaq})
        if (std::strcmp(block.category, category) == 0) {
            parent = category;
            break;
        }
    // The node takes the device name from the block, which is why two devices with the same name
    // cannot both be filed.
    node->SetName(block.name);
    node->SetParentName(parent);
    DeviceInfoNode* raw = node.get();
    if (!nodes_.Add(raw, 0)) {
        error_.Set(devinfo::kErrNodeRefused, kDeviceInfoTreeUnit, __LINE__);
        return 0;  // the node goes, and the record with it
    }
    node.release();
    // Both the node and the tree are marked, so a reader of IsChanged sees the addition.
    raw->SetChanged(1);
    changed_ = 1;
    return 1;
}

int DeviceInfoTree::Complete() {
    TreeGuard guard(*this);
    std::vector<DeviceInfoNode*> detectors;
    // First pass: collects the nodes whose record name contains a detector model text and marks
    // them changed.
    for (DeviceInfoNode* n = Walk(1, 1); n; n = Walk(0, 1)) {
        DeviceInfo* r = n->GetRecord();
        if (!r) continue;
        const char* name = r->Block().name;
        if (std::strstr(name, "KVX Vireo4") || std::strstr(name, "KVX Petilux")) {
            detectors.push_back(n);
            n->SetChanged(1);
            changed_ = 1;
        }
    }
    // With no detector there is nothing to pair, and the result is still 1.
    if (detectors.empty()) return 1;
    for (DeviceInfoNode* n = Walk(1, 1); n; n = Walk(0, 1)) {
        DeviceInfo* cycler = n->GetRecord();
        if (!cycler || std::strcmp(cycler->Block().category, devinfo::kCategoryCyclers) != 0) continue;
        const char* pattern = cycler->Block().serialNumber;
        while (*pattern >= 'A' && *pattern <= 'z') ++pattern;
        // Only the first detector whose serial contains the pattern is paired, and break ends the
        // search for this cycler.
        for (DeviceInfoNode* d : detectors) {
            DeviceInfo* detector = d->GetRecord();
            if (!std::strstr(detector->Block().serialNumber, pattern)) continue;
            // The two blocks are copied out, pointed at each other and written back with queryFlag
            // 1. Only the cycler node is marked here, because the detector nodes were marked in
            // the first pass.
            DeviceInfoBlock cb, db;
            cycler->getInfo(&cb);
            detector->getInfo(&db);
            cb.associated = 1;
            cb.associatedDevice = detector;
            db.associated = 1;
            db.associatedDevice = cycler;
            n->SetChanged(1);
            cycler->setInfo(&cb, 1);
            detector->setInfo(&db, 1);
            break;
        }
    }
    return 1;
}

std::string DeviceInfoTree::DeviceListText() {
    TreeGuard guard(*this);
    std::string out;
    int n = 0;
    // Root and category nodes have no record and are skipped without using a number, so the lines
    // run "0:…", "1:…" over devices only.
    for (DeviceInfoNode* node = Walk(1, 1); node; node = Walk(0, 1)) {
        if (!node->GetRecord()) continue;
        std::string line;
        node->toString(line);
        out += std::to_string(n++) + ":" + line + "\n";
    }
    return out;
}

// Takes no lock. The walk starts at the root, which ReadBody relies on.
int DeviceInfoTree::WriteBody() {
    KeyByteStream* s = Stream();
    for (DeviceInfoNode* node = Walk(1, 1); node; node = Walk(0, 1)) {
        uint32_t length = 0;
        const uint8_t* bytes = node->Serialize(&length);
        if (!bytes) {
            error_.Chain(node->GetError(), kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
        if (!s->PutArray(1, bytes, length, 1)) {
            error_.Chain(s->GetError(), kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
    }
    return 1;
}

int DeviceInfoTree::ReadBody() {
    changed_ = 1;
    KeyByteStream* s = Stream();
    // Entries start at 2, and entry 2 is added as the root. On failure the current node is freed,
    // and nodes added before it stay in the list.
    for (uint32_t entry = 2; entry < s->GetCount(); ++entry) {
        uint32_t length = 0;
        const uint8_t* data = s->Entry(entry, nullptr, &length);
        auto node = std::make_unique<DeviceInfoNode>();
        if (!data || !node->Deserialize(data, length)) {
            if (data) error_.Chain(node->GetError(), kDeviceInfoTreeUnit, __LINE__);
            else error_.Chain(s->GetError(), kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
        if (!nodes_.Add(node.get(), entry == 2 ? 1 : 0)) {
            error_.Set(devinfo::kErrNodeRefused, kDeviceInfoTreeUnit, __LINE__);
            return 0;
        }
        node.release();
    }
    return 1;
}

namespace devinfo {

// Factories are keyed by the GUID text under which the tree and its nodes serialise.
void RegisterTreeClasses() {
    RegisterClassFactory(GuidToText(kTreeGuid).c_str(), []() -> Serializable* { return new DeviceInfoTree(); });
    RegisterClassFactory(GuidToText(kNodeGuid).c_str(), []() -> Serializable* { return new DeviceInfoNode(); });
}

// Each factory builds its class with one fixed medium kind. The structural classes are registered
// first, then the tree and node, then the device classes.
void RegisterDeviceInfoClasses() {
    RegisterStructuralUtilsClasses();
    RegisterTreeClasses();
    RegisterClassFactory(GuidToText(Lumetra2eInfo::kClassGuid).c_str(),
                         []() -> Serializable* { return new Lumetra2eInfo(kKindTcp); });
    RegisterClassFactory(GuidToText(KVXApplicationInfo::kClassGuid).c_str(),
                         []() -> Serializable* { return new KVXApplicationInfo(kKindIpc); });
    RegisterClassFactory(GuidToText(HarwickBelmoorInfo::kClassGuid).c_str(),
                         []() -> Serializable* { return new HarwickBelmoorInfo(kKindUsb); });
    RegisterClassFactory(GuidToText(TesselInfo::kClassGuid).c_str(),
                         []() -> Serializable* { return new TesselInfo(kKindSerial); });
    RegisterClassFactory(GuidToText(NiDAQDeviceInfo::kClassGuid).c_str(),
                         []() -> Serializable* { return new NiDAQDeviceInfo(kKindDaq); });
}

}  // namespace devinfo
