// The key tree of the data-file dyes dialog: adding, finding, both walks,
// the node count and the freeing of nodes and payloads.
#include "gui/setup/KeyTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Tree = KeyTree<std::string>;
using Node = KeyNode<std::string>;

// Counts the nodes alive.
int alive = 0;
struct CountedNode : Node {
    CountedNode(std::string k, std::string p) : Node(std::move(k), std::move(p)) { ++alive; }
    ~CountedNode() override { --alive; }
};

char* text(const char* s)
{
    char* p = new char[std::strlen(s) + 1];
    std::strcpy(p, s);
    return p;
}

std::vector<std::string> walk(Tree& t, int order, const std::string* from = nullptr)
{
    std::vector<std::string> keys;
    for (Node* n = t.Next(true, order, from); n; n = t.Next(false, order))
        keys.push_back(n->key);
    return keys;
}

// root -> a (a1, a2), b (b1)
void build(Tree& t)
{
    t.AddNode(new CountedNode("root", ""), true);
    t.AddNode(new CountedNode("a", "root"), false);
    t.AddNode(new CountedNode("b", "root"), false);
    t.AddNode(new CountedNode("a1", "a"), false);
    t.AddNode(new CountedNode("b1", "b"), false);
    t.AddNode(new CountedNode("a2", "a"), false);
}

}  // namespace

TEST(KeyTree, AddFindAndWalks)
{
    {
        Tree t;
        build(t);
        EXPECT_EQ(alive, 6);
        // A second node of a taken key is refused and stays the caller's.
        CountedNode again("a1", "b");
        EXPECT_FALSE(t.AddNode(&again, false));
        EXPECT_EQ(t.Find("a1")->parentKey, "a");
        EXPECT_EQ(t.Find("none"), nullptr);
        EXPECT_EQ(*t.rootKey, "root");
        // The index: own entry first, then the children in the order added.
        auto range = t.index.equal_range("a");
        std::vector<std::string> underA;
        for (auto it = range.first; it != range.second; ++it)
            underA.push_back(it->second->key);
        EXPECT_EQ(underA, (std::vector<std::string>{"a", "a1", "a2"}));
        EXPECT_EQ(t.Find("a2")->childEntry->first, "a");

        EXPECT_EQ(walk(t, Tree::BreadthFirst), (std::vector<std::string>{"root", "a", "b", "a1", "a2", "b1"}));
        EXPECT_EQ(walk(t, Tree::DepthFirst), (std::vector<std::string>{"root", "a", "a1", "a2", "b", "b1"}));
        const std::string b = "b";
        EXPECT_EQ(walk(t, Tree::BreadthFirst, &b), (std::vector<std::string>{"b", "b1"}));
        const std::string none = "none";
        EXPECT_EQ(walk(t, Tree::BreadthFirst, &none), std::vector<std::string>{});
        EXPECT_EQ(t.NodeCount(), 6u);
        // Clear deletes every node.
        t.Clear();
        EXPECT_EQ(alive, 1);  // `again` only
        EXPECT_EQ(t.NodeCount(), 0u);
        EXPECT_EQ(t.rootKey, nullptr);
        EXPECT_EQ(t.Next(true, Tree::BreadthFirst), nullptr);
        // A new root clears the tree too.
        build(t);
        t.AddNode(new CountedNode("new root", ""), true);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(t.NodeCount(), 1u);
    }
    EXPECT_EQ(alive, 0);  // the destructor deleted the rest
}

TEST(KeyTree, NodeCountAndPayloads)
{
    Tree t;
    EXPECT_EQ(t.NodeCount(), 0u);
    t.AddNode(new Node("root", ""), true);
    EXPECT_EQ(t.NodeCount(), 1u);
    // Payloads owned by their nodes are freed with them (the sanitizer
    // reports a leak otherwise); one not owned is left alone.
    t.AddNode(new Node("x", "root", text("/a/dyes/FAM_white"), true), false);
    static char kept[] = "kept";
    t.AddNode(new Node("y", "root", kept, false), false);
    EXPECT_EQ(t.index.size(), 5u);
    EXPECT_EQ(t.NodeCount(), 3u);
    // A node whose parent never joins is freed as well.
    t.AddNode(new Node("orphan", "missing", text("payload"), true), false);
    EXPECT_EQ(t.Find("missing")->key, "orphan");  // the first entry under that key
    t.Clear();
    EXPECT_STREQ(kept, "kept");
}
