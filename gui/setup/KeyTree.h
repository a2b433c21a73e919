// KeyTree<Key>: a small tree of KeyNode<Key> nodes indexed by key. Each
// node names its parent by key. The index is a multimap: every node has an
// entry under its own key, and every node but the root a second entry under
// its parent's key. Under one key the node's own entry comes first, its
// children's entries follow in the order they were added. The tree owns its
// nodes and deletes them (through their virtual destructor) in Clear and
// in its destructor.
#pragma once

#include <deque>
#include <iterator>
#include <map>
#include <vector>

class QTreeWidgetItem;

template <class Key>
class KeyNode {
public:
    using Index = std::multimap<Key, KeyNode*>;

    KeyNode(Key nodeKey, Key parent) : key(std::move(nodeKey)), parentKey(std::move(parent)) {}
    // With `owns` the node frees the payload (made with new[]).
    KeyNode(Key nodeKey, Key parent, char* data, bool owns)
        : key(std::move(nodeKey)), parentKey(std::move(parent)), ownsPayload(owns), payload(data)
    {
    }
    virtual ~KeyNode()
    {
        if (ownsPayload)
            delete[] payload;
    }
    KeyNode(const KeyNode&) = delete;
    KeyNode& operator=(const KeyNode&) = delete;

    Key key;        // unique within a tree
    Key parentKey;  // empty for the root
    bool ownsPayload = false;
    char* payload = nullptr;
    QTreeWidgetItem* treeItem = nullptr;  // the item that shows the node, none until shown
    typename Index::iterator childEntry{};  // the entry under the parent's key
};

template <class Key>
class KeyTree {
public:
    using Node = KeyNode<Key>;
    using Index = typename Node::Index;
    enum Order { BreadthFirst = 0, DepthFirst = 1 };

    KeyTree() = default;
    virtual ~KeyTree() { Clear(); }
    KeyTree(const KeyTree&) = delete;
    KeyTree& operator=(const KeyTree&) = delete;

    // With `root` the tree is cleared first and the node becomes its root.
    // Otherwise false, with the tree unchanged and the node still the
    // caller's, when a node of that key exists; else the tree takes it.
    bool AddNode(Node* node, bool root)
    {
        if (root) {
            Clear();
            rootKey = &node->key;
            index.insert(index.lower_bound(node->key), {node->key, node});
            return true;
        }
        const Node* same = Find(node->key);
        if (same && same->key == node->key)
            return false;
        node->childEntry = index.insert({node->parentKey, node});  // after its siblings
        index.insert(index.lower_bound(node->key), {node->key, node});  // first under its key
        return true;
    }

    // The node of the first entry under `key`; nullptr when there is none.
    Node* Find(const Key& key) const
    {
        auto it = index.lower_bound(key);
        return it != index.end() && !(key < it->first) ? it->second : nullptr;
    }

    // One step of a walk. With `start` the walk begins at the node of `key`
    // (the root when `key` is null). The node returned has had its children
    // queued, in the order they were added: behind the others for
    // BreadthFirst, in front of them for DepthFirst. nullptr at the end.
    Node* Next(bool start, int order, const Key* key = nullptr)
    {
        if (start) {
            queue.clear();
            Node* first = key ? Find(*key) : rootKey ? Find(*rootKey) : nullptr;
            if (first)
                queue.push_back(first);
        }
        if (queue.empty())
            return nullptr;
        Node* node = queue.front();
        queue.pop_front();
        std::vector<Node*> children;
        auto range = index.equal_range(node->key);
        for (auto it = range.first; it != range.second; ++it) {
            if (it != range.first)
                children.push_back(it->second);
        }
        if (order == DepthFirst)
            queue.insert(queue.begin(), children.begin(), children.end());
        else
            queue.insert(queue.end(), children.begin(), children.end());
        return node;
    }

    // Deletes every node (those whose parent never joined the tree as
    // well), then empties the index and the queue and forgets the root.
    void Clear()
    {
        std::vector<Node*> nodes;
        for (auto it = index.begin(); it != index.end(); ++it) {
            if (it->second->key == it->first && (it == index.begin() || std::prev(it)->first < it->first))
                nodes.push_back(it->second);  // the node's own entry
        }
        index.clear();
        queue.clear();
        rootKey = nullptr;
        for (Node* n : nodes)
            delete n;
    }

    // Entries n: n below 2, else (n - 1) / 2 + 1.
    virtual size_t NodeCount() const
    {
        const size_t n = index.size();
        return n < 2 ? n : (n - 1) / 2 + 1;
    }

    const Key* rootKey = nullptr;
    Index index;
    std::deque<Node*> queue;
};
