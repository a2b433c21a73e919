// Property trees: one device or application described as a tree of named
// nodes, each holding a small typed table and a byte of access flags. The
// top of every tree is a root node and the four category nodes
// "Properties", "Functions", "Files" and "Execution Results".
// A ".pt1" file holds the serialised block of one tree and nothing else.
#pragma once

#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PropTreeNode;

// Node flags.
namespace propflags {
constexpr uint8_t kRead = 0x01;        // visible; a file node may be downloaded
constexpr uint8_t kWrite = 0x02;
constexpr uint8_t kExecute = 0x04;     // a function
constexpr uint8_t kFile = 0x08;
constexpr uint8_t kCategory = 0x10;    // the root and the four category nodes
constexpr uint8_t kHiddenRead = 0x20;  // readable while hidden nodes are shown
constexpr uint8_t kHiddenWrite = 0x40;
constexpr uint8_t kHiddenExecute = 0x80;
}  // namespace propflags

// The part of a node the tree's index sees.
struct PropNodeInfo {
    std::string name;
    std::string parentName;  // empty for the root
    void* userData = nullptr;
    bool userDataOwned = false;  // owned user data is freed with std::free
    // The node's entry under its parent's name, for removal.
    std::multimap<std::string, PropTreeNode*>::iterator parentEntry;
    bool hasParentEntry = false;
    uint8_t flags = 0;
};

// What runs a function node. Made through the node-function registry by the
// node's name on first execution; used as Initialise (once), Accept, Run.
class NodeFunction {
public:
    virtual ~NodeFunction() = default;
    virtual int Initialise(void* argument) = 0;
    virtual bool Accept(PropTreeNode* node) = 0;
    virtual int Run() = 0;  // nonzero on success
    const ErrorInfo& GetError() const { return error_; }

protected:
    ErrorInfo error_;
};

using NodeFunctionCreate = NodeFunction* (*)();
// The node-function registry: node name to create function. The library
// registers none.
bool RegisterNodeFunction(const char* nodeName, NodeFunctionCreate create);
NodeFunction* CreateNodeFunction(const char* nodeName);

class PropTreeNode : public Serializable {
public:
    static const Guid kClassGuid;
    static constexpr uint32_t kErrNoFunction = 38;

    PropTreeNode();
    ~PropTreeNode() override;

    PropNodeInfo& Info() { return info_; }
    const PropNodeInfo& Info() const { return info_; }
    const char* GetName() const { return info_.name.c_str(); }
    void SetName(const char* name) { info_.name = name ? name : ""; }
    const char* GetParentName() const { return info_.parentName.c_str(); }
    void SetParentName(const char* name) { info_.parentName = name ? name : ""; }
    uint8_t GetFlags() const { return info_.flags; }
    void SetFlags(uint8_t flags) { info_.flags = flags; }
    SimpleRelationalTable* GetTable() { return &table_; }
    const SimpleRelationalTable* GetTable() const { return &table_; }

    // Name, parent name, flags and a copy of the table.
    int Assign(const PropTreeNode& other);
    // Runs the node's function with the argument; the run's nonzero result,
    // or 0 with the error set (38 when no function exists for the name).
    int Execute(void* argument);

    int ReadBody() override;
    int WriteBody() override;

protected:
    explicit PropTreeNode(const Guid& classGuid);

private:
    PropNodeInfo info_;
    SimpleRelationalTable table_;
    std::unique_ptr<NodeFunction> function_;
    // Kept while the node's block is built.
    std::string header_;
    std::vector<ColumnDescriptor> columns_;
    uint8_t writeFlags_ = 0;
};

// The tree's index: every node has an entry under its own name and, except
// the root, one under its parent's name, so the entries under a name are the
// node itself followed by its children in the order they were added.
class PropNodeList {
public:
    using Index = std::multimap<std::string, PropTreeNode*>;
    static constexpr int kBreadthFirst = 0;
    static constexpr int kReversedDepthFirst = 1;

    PropNodeList() = default;
    ~PropNodeList();
    PropNodeList(const PropNodeList&) = delete;
    PropNodeList& operator=(const PropNodeList&) = delete;

    // Takes the node over on success. As root every node is deleted first;
    // otherwise a name already present is refused (0, the node stays the
    // caller's).
    int Add(PropTreeNode* node, int asRoot);
    // Deletes the node; its children stay, listed under the removed name.
    int Remove(const char* name);
    // One step of a walk; with first set the walk restarts at the start node
    // (null: the root) and returns it. Null when the walk is done.
    PropTreeNode* Find(int first, int order, const char* startName);
    PropTreeNode* FindByName(const char* name) const;
    void DeleteAll();
    // The children of the named node, in the order they were added.
    std::vector<PropTreeNode*> SelectRange(const char* name) const;
    void ClearPending() { pending_.clear(); }
    uint32_t Count() const { return static_cast<uint32_t>(nodes_.size()); }
    // Null while the tree has no root.
    const char* RootName() const { return hasRoot_ ? rootName_.c_str() : nullptr; }
    // Moves a node's parent entry to the parent name it now holds.
    int Reparent(PropTreeNode* node);

private:
    Index index_;
    std::map<std::string, std::unique_ptr<PropTreeNode>> nodes_;  // owner, by name
    std::string rootName_;
    bool hasRoot_ = false;
    std::deque<PropTreeNode*> pending_;
};

// Argument of PropTree::CreateNode.
struct NodeTemplate {
    std::string name;
    std::string parent;
    uint8_t flags = 0;
    uint32_t recordCount = 0;
    int columnTypes[4] = {-1, -1, -1, -1};  // ended by -1 when fewer than four
};

class PropTree : public Serializable {
public:
    static const Guid kClassGuid;
    static constexpr uint32_t kErrMemory = 1;
    static constexpr uint32_t kErrColumnTypes = 26;
    static constexpr uint32_t kErrNoSuchNode = 28;
    static constexpr uint32_t kErrEndOfWalk = 29;
    static constexpr uint32_t kErrHidden = 31;
    static constexpr uint32_t kErrNotExecutable = 32;
    static constexpr uint32_t kErrNoFunction = 38;

    static constexpr const char* kDefaultRootName = "KVX Device Tree 1.0";
    static constexpr const char* kSerialNumberColumn = "Serial Number";
    static constexpr const char* kDefaultSerialNumber = "abcdefghijklmnopqrstuvwxyz";
    static constexpr const char* kCategoryNames[4] = {"Properties", "Functions", "Files", "Execution Results"};
    static constexpr uint8_t kCategoryFlags = propflags::kCategory | propflags::kRead;

    explicit PropTree(int showHidden = 0);
    ~PropTree() override;

    // The node; null with error 28 (none) or 31 (neither R, nor DR while
    // hidden nodes are shown).
    PropTreeNode* FindNode(const char* name);
    // Order 0 breadth-first, 1 reversed depth-first; null with error 29 when
    // the walk is done (28 when the start node does not exist).
    PropTreeNode* NextNode(int first, int order, const char* startName);
    // As root: BuildDefault with the node. Otherwise the node of the same name
    // takes the given node's content; a new name is added (with W) only for a
    // file node, else error 28.
    int SetNode(const PropTreeNode* node, int asRoot);
    // Checks a filled copy of a function node against the tree and runs it.
    int ExecNode(PropTreeNode* copy, void* argument);
    // The node of the template's name, made and added when missing.
    PropTreeNode* CreateNode(const NodeTemplate& t);
    // Every node removed; the root a copy of the template node (or the
    // default root) with the "Serial Number" table, then the four categories.
    int BuildDefault(const PropTreeNode* templateNode);
    void SetShowHidden(int showHidden) { showHidden_ = showHidden ? 1 : 0; }
    int GetShowHidden() const { return showHidden_; }
    PropNodeList& Nodes() { return nodes_; }

    int ReadBody() override;
    int WriteBody() override;

protected:
    PropTree(int showHidden, const Guid& classGuid);
    // A new empty node of the tree's node class.
    virtual PropTreeNode* NewNode();

private:
    PropNodeList nodes_;
    int32_t showHidden_ = 0;
};

// ".pt1" files.
constexpr int kTreeFileUnreadable = -1;  // the file cannot be read whole
constexpr int kTreeFileNotTree = -2;     // its block is an object but not a tree
// The largest .pt1 file read. A tree describes one instrument's settings: a
// few hundred nodes of short values, some kilobytes; even a tree with
// thousands of nodes and their tables stays far below a megabyte. Anything
// larger is not a tree of ours and is refused before it is read.
constexpr size_t kMaxTreeFileBytes = 16u * 1024u * 1024u;
// Writes the tree's block through the atomic save (a failed or broken-off
// save leaves the previous file); 1, or 0 (the tree's error tells a failed
// build).
int SavePropTreeFile(PropTree& tree, const char* path);
// Reads a file and re-creates its tree: Serializable::kCreated with the tree,
// another result of Serializable::CreateFromBytes, kTreeFileUnreadable (also
// for anything but a regular file, or one over kMaxTreeFileBytes) or
// kTreeFileNotTree; *out is set on success only.
int LoadPropTreeFile(const char* path, PropTree** out);
