/*
 * Keeps a named tree of property nodes, each with a small relational table, and serialises nodes
 * and trees through KeyByteStream. PropNodeList owns the nodes by name and files each one in a
 * multimap under its own name and, unless it is the root, under its parent's name. The children of
 * a node are therefore the entries under its name other than itself. Find walks this index from a
 * start node with a pending queue, either breadth-first or reversed depth-first. PropTree builds a
 * default root with a serial-number record and category children, checks flags before lookups and
 * execution, and writes every node as a raw nested block; ReadBody reads them back in that order,
 * the first becoming root. Node functions come from a registry keyed by node name, and whole trees
 * are saved to and loaded from files.
 */
#include "communication/utilities/StructuralUtils/PropTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "communication/utilities/CreatorTable.h"
#include "platform/AtomicSave.h"

namespace {

const char* const kPropTreeUnit = "PropTree";

// Joins the name, the parent name and the column names in a node's header string.
const char kSeparator = '\x04';

// Function-local static: one registry, created on first use.
CreatorTable<NodeFunctionCreate>& FunctionRegistry() {
    static CreatorTable<NodeFunctionCreate> registry;
    return registry;
}

}  // namespace

bool RegisterNodeFunction(const char* nodeName, NodeFunctionCreate create) { return FunctionRegistry().Register(nodeName, create); }

NodeFunction* CreateNodeFunction(const char* nodeName) { return FunctionRegistry().Create(nodeName); }

// ------------------------------------------------------------ PropTreeNode

const Guid PropTreeNode::kClassGuid = {0x1E2084CD, 0xF9A3, 0x40E6, {0xB1, 0xCB, 0x03, 0x53, 0x59, 0xE4, 0xF4, 0x1C}};

PropTreeNode::PropTreeNode() : PropTreeNode(kClassGuid) {}

// By default userData points at the node itself; the destructor frees it only when userDataOwned
// is set.
PropTreeNode::PropTreeNode(const Guid& classGuid) : Serializable(classGuid) { info_.userData = this; }

PropTreeNode::~PropTreeNode() {
    if (info_.userDataOwned) std::free(info_.userData);
}

// Copies the name, parent name, flags and table only; the node function and the index entry stay
// the node's own.
int PropTreeNode::Assign(const PropTreeNode& other) {
    if (this == &other) return 1;
    info_.name = other.info_.name;
    info_.parentName = other.info_.parentName;
    info_.flags = other.info_.flags;
    if (!table_.Assign(other.table_)) {
        error_.Chain(table_.GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    return 1;
}

// The function is created from the node's name on the first call and initialised once with that
// call's argument; later calls reuse it. A refused node or a Run result of 0 both chain the
// function's error.
int PropTreeNode::Execute(void* argument) {
    if (!function_) {
        function_.reset(CreateNodeFunction(GetName()));
        if (!function_) {
            error_.Set(kErrNoFunction, kPropTreeUnit, __LINE__);
            return 0;
        }
        function_->Initialise(argument);
    }
    if (function_->Accept(this)) {
        int result = function_->Run();
        if (result) return result;
    }
    error_.Chain(function_->GetError(), kPropTreeUnit, __LINE__);
    return 0;
}

// ReadBody expects this order: the header string at entry 2, one entry per column after it, then
// the flags byte.
int PropTreeNode::WriteBody() {
    KeyByteStream* s = Stream();
    if (!table_.ExportColumns(columns_)) {
        error_.Chain(table_.GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    header_ = info_.name;
    header_ += kSeparator;
    // An empty name is written as one space, because ReadBody drops empty pieces and would
    // otherwise shift every later name. A space therefore reads back as a space.
    header_ += info_.parentName.empty() ? std::string(" ") : info_.parentName;
    header_ += kSeparator;
    for (const auto& c : columns_) {
        header_ += c.name.empty() ? std::string(" ") : c.name;
        header_ += kSeparator;
    }
    // The length includes the terminator.
    if (!s->Put(KeyByteStream::K_STRING, header_.c_str(), static_cast<uint32_t>(header_.size()) + 1)) {
        error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    // A column without bytes (columns but no records) cannot be put.
    for (const auto& c : columns_) {
        if (!s->Put(c.type, c.buffer.empty() ? nullptr : c.buffer.data(), c.total)) {
            error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
    }
    // A member, not a local: Put keeps only the pointer until the block is built.
    writeFlags_ = info_.flags;
    if (!s->Put(KeyByteStream::K_UCHAR, &writeFlags_, 1)) {
        error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    return 1;
}

int PropTreeNode::ReadBody() {
    KeyByteStream* s = Stream();
    uint32_t length = 0;
    const uint8_t* text = s->Entry(2, nullptr, &length);
    if (!text) {
        error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    // The header is read no further than its entry, terminator or not.
    const char* chars = reinterpret_cast<const char*>(text);
    std::string header(chars, strnlen(chars, length));
    std::vector<std::string> pieces;
    size_t start = 0;
    // Example: name, separator, space, separator, "a", separator gives the pieces name, space and
    // "a". The empty piece after the last separator is dropped.
    while (start <= header.size()) {
        size_t end = header.find(kSeparator, start);
        if (end == std::string::npos) end = header.size();
        if (end > start) pieces.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    info_.name = pieces.size() > 0 ? pieces[0] : std::string();
    info_.parentName = pieces.size() > 1 ? pieces[1] : std::string();

    std::vector<ColumnDescriptor> columns;
    // Column i of pieces is read from entry i + 1; once the loop ends, entry is the flags entry.
    uint32_t entry = 3;
    for (size_t i = 2; i < pieces.size(); ++i, ++entry) {
        int type = 0;
        const uint8_t* data = s->Entry(entry, &type, &length);
        if (!data) {
            error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
        ColumnDescriptor c;
        c.name = pieces[i];
        c.type = type;
        c.buffer.assign(data, data + length);
        c.total = length;
        columns.push_back(std::move(c));
    }
    if (!columns.empty()) {
        if (!table_.ImportColumns(columns)) {
            error_.Chain(table_.GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
    } else {
        // A node without columns gets an empty field list.
        FieldList none;
        table_.SetFields(&none);
    }
    uint8_t flags = 0;
    length = sizeof flags;
    // Fails with error 21 when the flags entry is longer than one byte.
    if (!s->Get(entry, &flags, &length)) {
        error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    info_.flags = flags;
    return 1;
}

// ------------------------------------------------------------ PropNodeList

PropNodeList::~PropNodeList() { DeleteAll(); }

// asRoot empties the whole list first, so the root skips the duplicate check and gets only its own
// index entry. Any other node with a name already listed is refused.
int PropNodeList::Add(PropTreeNode* node, int asRoot) {
    if (!node) return 0;
    PropNodeInfo& info = node->Info();
    if (asRoot) {
        DeleteAll();
    } else if (nodes_.count(info.name)) {
        return 0;
    }
    Index::iterator parentEntry = index_.end();
    Index::iterator ownEntry = index_.end();
    try {
        // The parent entry's iterator is kept in the node. Multimap iterators survive other
        // inserts and erases, so Reparent and Remove can erase exactly this entry later.
        if (!asRoot) parentEntry = index_.emplace(info.parentName, node);
        ownEntry = index_.emplace(info.name, node);
        // The list takes ownership only after both index entries exist. On failure the node still
        // belongs to the caller.
        nodes_.emplace(info.name, nullptr).first->second.reset(node);
    } catch (const std::bad_alloc&) {
        // Nothing of the node stays listed; it is still the caller's.
        if (ownEntry != index_.end()) index_.erase(ownEntry);
        if (parentEntry != index_.end()) index_.erase(parentEntry);
        return 0;
    }
    info.parentEntry = parentEntry;
    info.hasParentEntry = !asRoot;
    if (asRoot) {
        rootName_ = info.name;
        hasRoot_ = true;
    }
    return 1;
}

// Moves the parent entry when Assign changed the parent name. The new entry is inserted before the
// old one is erased, so a failed insert keeps the old link.
int PropNodeList::Reparent(PropTreeNode* node) {
    PropNodeInfo& info = node->Info();
    if (!info.hasParentEntry || info.parentEntry->first == info.parentName) return 1;
    try {
        auto entry = index_.emplace(info.parentName, node);
        index_.erase(info.parentEntry);
        info.parentEntry = entry;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int PropNodeList::Remove(const char* name) {
    if (!name) return 0;
    auto owned = nodes_.find(name);
    if (owned == nodes_.end()) return 0;
    PropTreeNode* node = owned->second.get();
    auto range = index_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        // A node that names itself as parent has two entries under its own name; the one used as
        // its parent entry is skipped here and erased next.
        if (it->second == node && !(node->Info().hasParentEntry && it == node->Info().parentEntry)) {
            index_.erase(it);
            break;
        }
    }
    if (node->Info().hasParentEntry) index_.erase(node->Info().parentEntry);
    // Children are not removed; their parent entries remain under the name.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), node), pending_.end());
    if (hasRoot_ && rootName_ == name) hasRoot_ = false;
    nodes_.erase(owned);
    return 1;
}

PropTreeNode* PropNodeList::FindByName(const char* name) const {
    if (!name) return nullptr;
    auto it = nodes_.find(name);
    return it == nodes_.end() ? nullptr : it->second.get();
}

// FindByName handles a null name, so it can run before the check.
std::vector<PropTreeNode*> PropNodeList::SelectRange(const char* name) const {
    std::vector<PropTreeNode*> children;
    const PropTreeNode* self = FindByName(name);
    if (!name) return children;
    auto range = index_.equal_range(name);
    // Every entry under the name but the node's own; a node naming itself as
    // its parent is not its own child.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != self) children.push_back(it->second);
    return children;
}

// pending_ is shared by every walk, so two walks must not be interleaved. Example: root has
// children A then B, and A has child C. Breadth-first gives root, A, B, C. Reversed depth-first
// pushes each child to the front and gives root, B, A, C.
PropTreeNode* PropNodeList::Find(int first, int order, const char* startName) {
    if (first) {
        pending_.clear();
        PropTreeNode* start = FindByName(startName ? startName : RootName());
        if (!start) return nullptr;
        pending_.push_back(start);
    }
    if (pending_.empty()) return nullptr;
    PropTreeNode* node = pending_.front();
    pending_.pop_front();
    std::vector<PropTreeNode*> children = SelectRange(node->GetName());
    for (PropTreeNode* child : children) {
        if (order == kReversedDepthFirst) pending_.push_front(child);
        else pending_.push_back(child);
    }
    return node;
}

// Clears the index before nodes_ frees the nodes it points to.
void PropNodeList::DeleteAll() {
    pending_.clear();
    index_.clear();
    nodes_.clear();
    rootName_.clear();
    hasRoot_ = false;
}

// ---------------------------------------------------------------- PropTree

const Guid PropTree::kClassGuid = {0x6B927053, 0x1800, 0x43AB, {0x93, 0x76, 0xD2, 0x5F, 0xA5, 0xA6, 0x4B, 0x13}};

PropTree::PropTree(int showHidden) : PropTree(showHidden, kClassGuid) {}

PropTree::PropTree(int showHidden, const Guid& classGuid) : Serializable(classGuid), showHidden_(showHidden ? 1 : 0) {
    // The error is cleared only when the default tree was built; otherwise BuildDefault's error
    // stays.
    if (BuildDefault(nullptr)) error_.Set(0, kPropTreeUnit, __LINE__);
}

PropTree::~PropTree() = default;

PropTreeNode* PropTree::NewNode() { return new (std::nothrow) PropTreeNode(); }

PropTreeNode* PropTree::FindNode(const char* name) {
    PropTreeNode* node = nodes_.FindByName(name);
    if (!node) {
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return nullptr;
    }
    uint8_t flags = node->GetFlags();
    // A node is visible when readable, or when hidden-readable and the tree shows hidden nodes.
    if (!(flags & propflags::kRead) && !(showHidden_ && (flags & propflags::kHiddenRead))) {
        error_.Set(kErrHidden, kPropTreeUnit, __LINE__);
        return nullptr;
    }
    return node;
}

PropTreeNode* PropTree::NextNode(int first, int order, const char* startName) {
    // Checked here so that a missing start gives kErrNoSuchNode instead of an end-of-walk error.
    if (first && !nodes_.FindByName(startName ? startName : nodes_.RootName())) {
        nodes_.ClearPending();
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return nullptr;
    }
    PropTreeNode* node = nodes_.Find(first, order, startName);
    if (!node) error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
    return node;
}

int PropTree::SetNode(const PropTreeNode* node, int asRoot) {
    if (!node) {
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return 0;
    }
    // asRoot rebuilds the whole tree, with node as the root's template.
    if (asRoot) return BuildDefault(node);
    PropTreeNode* mine = nodes_.FindByName(node->GetName());
    if (mine) {
        // An existing node is overwritten in place and moved if its parent changed.
        if (!mine->Assign(*node) || !nodes_.Reparent(mine)) {
            error_.Chain(mine->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
        return 1;
    }
    // A node not yet in the tree is accepted only with kFile set, and it is added with kWrite set
    // as well.
    if (!(node->GetFlags() & propflags::kFile)) {
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return 0;
    }
    std::unique_ptr<PropTreeNode> added(NewNode());
    if (!added) {
        error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
        return 0;
    }
    if (!added->Assign(*node)) {
        error_.Chain(added->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    added->SetFlags(static_cast<uint8_t>(node->GetFlags() | propflags::kWrite));
    if (!nodes_.Add(added.get(), 0)) {
        error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
        return 0;
    }
    // Released only after Add succeeds; on every earlier return the unique_ptr frees the new node.
    added.release();
    return 1;
}

// Permission and column types are checked on the tree's own node, but the caller's copy is the one
// executed.
int PropTree::ExecNode(PropTreeNode* copy, void* argument) {
    if (!copy) {
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return 0;
    }
    PropTreeNode* mine = nodes_.FindByName(copy->GetName());
    if (!mine) {
        error_.Set(kErrNoSuchNode, kPropTreeUnit, __LINE__);
        return 0;
    }
    uint8_t flags = mine->GetFlags();
    if (!(flags & propflags::kExecute) && !(showHidden_ && (flags & propflags::kHiddenExecute))) {
        error_.Set(kErrNotExecutable, kPropTreeUnit, __LINE__);
        return 0;
    }
    if (!copy->GetTable()->GetFields()->SameTypes(mine->GetTable()->GetFields())) {
        error_.Set(kErrColumnTypes, kPropTreeUnit, __LINE__);
        return 0;
    }
    int result = copy->Execute(argument);
    if (!result) error_.Chain(copy->GetError(), kPropTreeUnit, __LINE__);
    return result;
}

PropTreeNode* PropTree::CreateNode(const NodeTemplate& t) {
    // An existing node is returned unchanged and the template is ignored.
    if (PropTreeNode* existing = nodes_.FindByName(t.name.c_str())) return existing;
    std::unique_ptr<PropTreeNode> node(NewNode());
    if (!node) {
        error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
        return nullptr;
    }
    node->SetName(t.name.c_str());
    node->SetParentName(t.parent.c_str());
    node->SetFlags(t.flags);
    FieldList fields;
    // Up to four columns; -1 ends the list early. Each column is editable and indexed by its
    // position.
    for (int i = 0; i < 4 && t.columnTypes[i] != -1; ++i) {
        FieldDef f;
        f.SetType(t.columnTypes[i]);
        f.SetEditable(1);
        f.SetIndex(i);
        fields.AddField(&f);
    }
    SimpleRelationalTable* table = node->GetTable();
    table->SetFields(&fields);
    for (uint32_t r = 0; r < t.recordCount; ++r) {
        if (!table->AddRecord()) {
            error_.Chain(table->GetError(), kPropTreeUnit, __LINE__);
            return nullptr;
        }
    }
    if (!nodes_.Add(node.get(), 0)) {
        error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
        return nullptr;
    }
    return node.release();
}

// The list is emptied first. A failure later leaves the root and the categories added so far.
int PropTree::BuildDefault(const PropTreeNode* templateNode) {
    nodes_.DeleteAll();
    std::unique_ptr<PropTreeNode> root(NewNode());
    if (!root) {
        error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
        return 0;
    }
    if (templateNode) {
        root->Assign(*templateNode);
    } else {
        root->SetName(kDefaultRootName);
        root->SetFlags(kCategoryFlags);
    }
    FieldList fields;
    FieldDef serial;
    serial.SetName(kSerialNumberColumn);
    serial.SetType(KeyByteStream::K_STRING);
    serial.SetEditable(0);
    fields.AddField(&serial);
    SimpleRelationalTable* table = root->GetTable();
    table->SetFields(&fields);
    Record* record = table->AddRecord();
    if (!record) {
        error_.Chain(table->GetError(), kPropTreeUnit, __LINE__);
        return 0;
    }
    char serialText[32];
    // A serial number longer than 31 characters is cut short to fit the buffer.
    std::snprintf(serialText, sizeof serialText, "%s", kDefaultSerialNumber);
    record->SetValueFromText(serialText, 0);
    // Copied before Add so each category can name the root as its parent.
    std::string rootName = root->GetName();
    if (!nodes_.Add(root.get(), 1)) {
        error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
        return 0;
    }
    root.release();
    for (const char* name : kCategoryNames) {
        std::unique_ptr<PropTreeNode> category(NewNode());
        if (!category) {
            error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
            return 0;
        }
        category->SetName(name);
        category->SetParentName(rootName.c_str());
        category->SetFlags(kCategoryFlags);
        if (!nodes_.Add(category.get(), 0)) {
            error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
            return 0;
        }
        category.release();
    }
    return 1;
}

// Walks breadth-first from the root, so the root is written first; ReadBody relies on this when it
// makes entry 2 the root.
int PropTree::WriteBody() {
    KeyByteStream* s = Stream();
    for (PropTreeNode* node = nodes_.Find(1, PropNodeList::kBreadthFirst, nullptr); node;
         node = nodes_.Find(0, PropNodeList::kBreadthFirst, nullptr)) {
        uint32_t length = 0;
        const uint8_t* block = node->Serialize(&length);
        if (!block) {
            // The walk's pending queue is cleared so a broken-off walk does not remain.
            nodes_.ClearPending();
            error_.Chain(node->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
        // Each node's bytes go in as one raw entry (type 0) of one-byte elements.
        if (!s->PutArray(1, block, length, 1)) {
            nodes_.ClearPending();
            error_.Chain(s->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
    }
    // The walk ran to its end.
    error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
    return 1;
}

int PropTree::ReadBody() {
    KeyByteStream* s = Stream();
    // Entry 2 is added as root, which empties the list again; every later entry is added as a
    // child.
    nodes_.DeleteAll();
    for (uint32_t entry = 2; entry < s->GetCount(); ++entry) {
        uint32_t length = 0;
        const uint8_t* block = s->Entry(entry, nullptr, &length);
        std::unique_ptr<PropTreeNode> node(NewNode());
        if (!node) {
            error_.Set(kErrMemory, kPropTreeUnit, __LINE__);
            return 0;
        }
        if (!node->Deserialize(block, length)) {
            error_.Chain(node->GetError(), kPropTreeUnit, __LINE__);
            return 0;
        }
        if (!nodes_.Add(node.get(), entry == 2)) {
            error_.Set(kErrEndOfWalk, kPropTreeUnit, __LINE__);
            return 0;
        }
        node.release();
    }
    return 1;
}

// ------------------------------------------------------------ ".pt1" files

int SavePropTreeFile(PropTree& tree, const char* path) {
    uint32_t length = 0;
    const uint8_t* block = tree.Serialize(&length);
    // Serialises before the path is checked.
    if (!block || !path) return 0;
    // Whole or not at all: a save broken off keeps the previous tree.
    return kvplat::saveFile(path, std::string(reinterpret_cast<const char*>(block), length)) ? 1 : 0;
}

int LoadPropTreeFile(const char* path, PropTree** out) {
    // Cleared first so that every failure leaves *out null.
    if (out) *out = nullptr;
    if (!path) return kTreeFileUnreadable;
    // Refused before anything is read when larger than kMaxTreeFileBytes.
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, kMaxTreeFileBytes)) return kTreeFileUnreadable;

    Serializable* object = nullptr;
    int result = Serializable::CreateFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<uint32_t>(bytes.size()), &object);
    // Any result other than kCreated is passed on unchanged, and an object already created is
    // freed.
    if (result != Serializable::kCreated) {
        delete object;
        return result;
    }
    PropTree* tree = dynamic_cast<PropTree*>(object);
    if (!tree) {
        delete object;
        return kTreeFileNotTree;
    }
    // With no out the tree is built and then freed, so the call works as a check of the file.
    if (out) *out = tree;
    else delete tree;
    return Serializable::kCreated;
}
