/*
 * Tests the property tree: the default five-node tree, lookups that respect hidden flags, the two
 * walk orders, and adding nodes by template or by SetNode. It also covers re-creating trees from
 * serialised blocks and .pt1 files, compared byte for byte with a hex fixture of the default tree.
 * Later tests cover ExecNode's checks and the registered node functions it calls. The last tests
 * save .pt1 files: a save killed or failing at any step must leave the old tree or the new tree
 * whole, and oversized files and FIFOs are refused before reading.
 */
#include "communication/utilities/StructuralUtils/PropTree.h"

#include "platform/AtomicSave.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kvtest::hexBytes;
using kvtest::hexDump;
using KBS = KeyByteStream;

namespace {

// The fixture is both the input loaded from disk and the exact output expected from saving the
// default tree.
const char* const kTreeFixture = "communication/utilities/StructuralUtils/tests/fixtures/default_tree.pt1.hex";

// NextNode(1, ...) starts at start, or at the root when start is null, and NextNode(0, ...)
// continues until it returns null. An unknown start yields no names.
std::vector<std::string> Walk(PropTree& tree, int order, const char* start = nullptr) {
    std::vector<std::string> names;
    for (PropTreeNode* n = tree.NextNode(1, order, start); n; n = tree.NextNode(0, order, nullptr))
        names.push_back(n->GetName());
    return names;
}

// Takes the first column of the root's only record as text. Returns an empty string when the root
// is missing or does not have exactly one record.
std::string SerialNumber(PropTree& tree) {
    PropTreeNode* root = tree.Nodes().FindByName(PropTree::kDefaultRootName);
    if (!root || root->GetTable()->GetRecordCount() != 1) return "";
    std::string text;
    root->GetTable()->GetRecord(0)->GetValueAsText(text, 0);
    return text;
}

// An ASSERT inside a void helper only returns from the helper. A failed add is recorded, but the
// calling test carries on.
void AddChild(PropTree& tree, const char* name, const char* parent, uint8_t flags = propflags::kRead) {
    NodeTemplate t;
    t.name = name;
    t.parent = parent;
    t.flags = flags;
    ASSERT_NE(tree.CreateNode(t), nullptr);
}

// A read-write "Gain" node of two records under "Properties".
NodeTemplate GainTemplate(int firstColumn, int secondColumn) {
    NodeTemplate t;
    t.name = "Gain";
    t.parent = "Properties";
    t.flags = propflags::kRead | propflags::kWrite;
    t.recordCount = 2;
    t.columnTypes[0] = firstColumn;
    t.columnTypes[1] = secondColumn;
    return t;
}

// Returns an empty string when Serialize returns null, so a failed serialisation compares unequal
// to any fixture.
std::string Serialized(Serializable& object) {
    uint32_t length = 0;
    const uint8_t* p = object.Serialize(&length);
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

}  // namespace

// Building the tree sets no error and gives five nodes, with the root and Files both carrying
// flags 0x11.
TEST(PropTree, DefaultTree) {
    PropTree tree;
    EXPECT_EQ(tree.GetError().GetCode(), 0u);
    EXPECT_EQ(tree.Nodes().Count(), 5u);
    EXPECT_STREQ(tree.Nodes().RootName(), "KVX Device Tree 1.0");
    EXPECT_EQ(SerialNumber(tree), "abcdefghijklmnopqrstuvwxyz");
    PropTreeNode* root = tree.Nodes().FindByName("KVX Device Tree 1.0");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFlags(), 0x11);
    EXPECT_STREQ(root->GetTable()->GetFields()->GetField(0)->GetName(), "Serial Number");
    // The serial number column is not editable, while Files has no columns at all.
    EXPECT_EQ(root->GetTable()->GetFields()->GetField(0)->IsEditable(), 0);
    PropTreeNode* files = tree.Nodes().FindByName("Files");
    ASSERT_NE(files, nullptr);
    EXPECT_STREQ(files->GetParentName(), "KVX Device Tree 1.0");
    EXPECT_EQ(files->GetFlags(), 0x11);
    EXPECT_EQ(files->GetTable()->GetFields()->GetCount(), 0u);
}

// A hidden node is reported as kErrHidden, which is distinct from kErrNoSuchNode, and is only
// found after SetShowHidden(1).
TEST(PropTree, FindNodeHonoursVisibility) {
    PropTree tree;
    EXPECT_NE(tree.FindNode("Properties"), nullptr);
    EXPECT_EQ(tree.FindNode("missing"), nullptr);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNoSuchNode);
    AddChild(tree, "Secret", "Properties", propflags::kHiddenRead);
    EXPECT_EQ(tree.FindNode("Secret"), nullptr);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrHidden);
    tree.SetShowHidden(1);
    EXPECT_NE(tree.FindNode("Secret"), nullptr);
}

// Order 0 lists each node's children in the order they were added, and order 1 lists them in
// reverse. Both go level by level, so A1 comes after B either way.
TEST(PropTree, WalkOrders) {
    PropTree tree;
    EXPECT_EQ(Walk(tree, 0), (std::vector<std::string>{"KVX Device Tree 1.0", "Properties", "Functions", "Files",
                                                        "Execution Results"}));
    EXPECT_EQ(Walk(tree, 1), (std::vector<std::string>{"KVX Device Tree 1.0", "Execution Results", "Files",
                                                        "Functions", "Properties"}));
    // A finished walk leaves kErrEndOfWalk as the error, so that code after a walk is not a
    // failure.
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrEndOfWalk);

    AddChild(tree, "A", "Properties");
    AddChild(tree, "B", "Properties");
    AddChild(tree, "A1", "A");
    EXPECT_EQ(Walk(tree, 0), (std::vector<std::string>{"KVX Device Tree 1.0", "Properties", "Functions", "Files",
                                                        "Execution Results", "A", "B", "A1"}));
    EXPECT_EQ(Walk(tree, 1), (std::vector<std::string>{"KVX Device Tree 1.0", "Execution Results", "Files",
                                                        "Functions", "Properties", "B", "A", "A1"}));
    // A named start walks only its subtree, and an unknown start gives nothing along with
    // kErrNoSuchNode.
    EXPECT_EQ(Walk(tree, 0, "Properties"), (std::vector<std::string>{"Properties", "A", "B", "A1"}));
    EXPECT_TRUE(Walk(tree, 0, "nowhere").empty());
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNoSuchNode);
}

// Remove takes out one node only. The count drops from 7 to 6, A1 can still be found but is no
// longer reached by the walk, and removing A again returns 0.
TEST(PropTree, RemovedNodeLeavesItsChildren) {
    PropTree tree;
    AddChild(tree, "A", "Properties");
    AddChild(tree, "A1", "A");
    ASSERT_EQ(tree.Nodes().Remove("A"), 1);
    EXPECT_EQ(tree.Nodes().Count(), 6u);
    EXPECT_NE(tree.Nodes().FindByName("A1"), nullptr);
    EXPECT_EQ(Walk(tree, 0).size(), 5u);  // A1 is no longer reached from the root
    EXPECT_EQ(tree.Nodes().Remove("A"), 0);
}

// A non-file node not already in the tree is refused with kErrNoSuchNode. A kFile node under Files
// is added with kWrite also set and comes last in the walk.
TEST(PropTree, SetNode) {
    PropTree tree;
    PropTreeNode plain;
    plain.SetName("New");
    plain.SetParentName("Files");
    plain.SetFlags(propflags::kRead);
    EXPECT_EQ(tree.SetNode(&plain, 0), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNoSuchNode);

    PropTreeNode file;
    file.SetName("log.txt");
    file.SetParentName("Files");
    file.SetFlags(propflags::kFile);
    ASSERT_EQ(tree.SetNode(&file, 0), 1);
    PropTreeNode* added = tree.Nodes().FindByName("log.txt");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetFlags(), propflags::kFile | propflags::kWrite);
    EXPECT_EQ(Walk(tree, 0).back(), "log.txt");

    // An existing node takes the given node's content.
    PropTreeNode update;
    update.SetName("Functions");
    update.SetParentName("KVX Device Tree 1.0");
    update.SetFlags(propflags::kCategory | propflags::kHiddenRead);
    ASSERT_EQ(tree.SetNode(&update, 0), 1);
    EXPECT_EQ(tree.Nodes().FindByName("Functions")->GetFlags(), propflags::kCategory | propflags::kHiddenRead);
    EXPECT_EQ(tree.Nodes().Count(), 6u);

    // As root: the tree is rebuilt around the node.
    PropTreeNode root;
    root.SetName("Cycler");
    root.SetFlags(0x11);
    // With the second argument 1, the tree is rebuilt around the node: the count goes from 6 back
    // to 5, and Files is re-parented to the new root.
    ASSERT_EQ(tree.SetNode(&root, 1), 1);
    EXPECT_EQ(tree.Nodes().Count(), 5u);
    EXPECT_STREQ(tree.Nodes().RootName(), "Cycler");
    EXPECT_STREQ(tree.Nodes().FindByName("Files")->GetParentName(), "Cycler");
}

// The template's column types become fields in index order, marked editable, with two records. A
// second CreateNode with the same name returns the same node and adds nothing.
TEST(PropTree, CreateNodeFromTemplate) {
    PropTree tree;
    const NodeTemplate t = GainTemplate(KBS::K_INT32, KBS::K_STRING);
    PropTreeNode* node = tree.CreateNode(t);
    ASSERT_NE(node, nullptr);
    const FieldList* fields = node->GetTable()->GetFields();
    ASSERT_EQ(fields->GetCount(), 2u);
    EXPECT_EQ(fields->GetField(1)->GetType(), KBS::K_STRING);
    EXPECT_EQ(fields->GetField(1)->GetIndex(), 1);
    EXPECT_EQ(fields->GetField(1)->IsEditable(), 1);
    EXPECT_EQ(node->GetTable()->GetRecordCount(), 2u);
    EXPECT_EQ(tree.CreateNode(t), node);  // an existing name gives that node
    EXPECT_EQ(tree.Nodes().Count(), 6u);
}

TEST(PropTree, TreeFileOfTheDefaultTree) {
    // The factories must be registered before LoadPropTreeFile can re-create a tree from the
    // file's bytes.
    RegisterStructuralUtilsClasses();
    kvtest::TempDir dir;
    std::string fixture = kvtest::loadHexFixture(kTreeFixture);
    std::string path = dir.file("default.pt1");
    kvtest::writeFile(path, fixture);

    PropTree* loaded = nullptr;
    ASSERT_EQ(LoadPropTreeFile(path.c_str(), &loaded), Serializable::kCreated);
    std::unique_ptr<PropTree> tree(loaded);
    EXPECT_EQ(tree->Nodes().Count(), 5u);
    EXPECT_EQ(Walk(*tree, 0), (std::vector<std::string>{"KVX Device Tree 1.0", "Properties", "Functions", "Files",
                                                         "Execution Results"}));
    EXPECT_EQ(SerialNumber(*tree), "abcdefghijklmnopqrstuvwxyz");
    PropTreeNode* root = tree->Nodes().FindByName("KVX Device Tree 1.0");
    EXPECT_STREQ(root->GetParentName(), " ");  // written as a blank, read back as one
    EXPECT_EQ(root->GetFlags(), 0x11);
    EXPECT_STREQ(root->GetTable()->GetFields()->GetField(0)->GetName(), "Serial Number");
    EXPECT_EQ(tree->Nodes().FindByName("Execution Results")->GetFlags(), 0x11);

    std::string saved = dir.file("saved.pt1");
    ASSERT_EQ(SavePropTreeFile(*tree, saved.c_str()), 1);
    EXPECT_EQ(kvtest::readFile(saved), fixture) << hexDump(kvtest::readFile(saved));
    EXPECT_EQ(tree->GetError().GetCode(), PropTree::kErrEndOfWalk);  // the walk's end, not a failure

    // A tree built in memory writes the same bytes.
    PropTree fresh;
    EXPECT_EQ(Serialized(fresh), fixture);
}

// There are three distinct results. A missing file gives kTreeFileUnreadable, and a valid
// serialised table gives kTreeFileNotTree. The fixture cut to 200 bytes gives kCreateNoParse, and
// no tree is handed back.
TEST(PropTree, TreeFileFailures) {
    RegisterStructuralUtilsClasses();
    kvtest::TempDir dir;
    PropTree* tree = nullptr;
    EXPECT_EQ(LoadPropTreeFile(dir.file("missing.pt1").c_str(), &tree), kTreeFileUnreadable);
    std::string table = dir.file("table.pt1");
    SimpleRelationalTable t;
    kvtest::writeFile(table, Serialized(t));
    EXPECT_EQ(LoadPropTreeFile(table.c_str(), &tree), kTreeFileNotTree);
    std::string cut = dir.file("cut.pt1");
    kvtest::writeFile(cut, kvtest::loadHexFixture(kTreeFixture).substr(0, 200));
    EXPECT_EQ(LoadPropTreeFile(cut.c_str(), &tree), Serializable::kCreateNoParse);
    EXPECT_EQ(tree, nullptr);
}

// One node with a typed column but no records makes the whole tree's Serialize return null with
// kErrArgument.
TEST(PropTree, NodeWithColumnsButNoRecordsDoesNotSerialise) {
    PropTree tree;
    NodeTemplate t;
    t.name = "Empty";
    t.parent = "Properties";
    t.flags = propflags::kRead;
    t.columnTypes[0] = KBS::K_INT32;
    ASSERT_NE(tree.CreateNode(t), nullptr);
    uint32_t length = 0;
    EXPECT_EQ(tree.Serialize(&length), nullptr);
    EXPECT_EQ(tree.GetError().GetCode(), KBS::kErrArgument);
}

// Values set from text read back in the table's own format: 2.25 becomes 2.25000000e+00 and false
// becomes FALSE. The node count goes from 5 to 6 in the copy.
TEST(PropTree, SerialisedNodesReadBack) {
    PropTree tree;
    PropTreeNode* node = tree.CreateNode(GainTemplate(KBS::K_F64, KBS::K_BOOL));
    ASSERT_NE(node, nullptr);
    char value[] = "2.25", flag[] = "false";
    node->GetTable()->GetRecord(1)->SetValueFromText(value, 0);
    node->GetTable()->GetRecord(1)->SetValueFromText(flag, 1);
    std::string block = Serialized(tree);
    ASSERT_FALSE(block.empty()) << tree.GetError().GetText();

    PropTree back;
    ASSERT_EQ(back.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1) << back.GetError().GetText();
    EXPECT_EQ(back.Nodes().Count(), 6u);
    PropTreeNode* gain = back.Nodes().FindByName("Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetFlags(), propflags::kRead | propflags::kWrite);
    EXPECT_STREQ(gain->GetParentName(), "Properties");
    ASSERT_EQ(gain->GetTable()->GetRecordCount(), 2u);
    std::string text;
    gain->GetTable()->GetRecord(1)->GetValueAsText(text, 0);
    EXPECT_EQ(text, "2.25000000e+00");
    gain->GetTable()->GetRecord(1)->GetValueAsText(text, 1);
    EXPECT_EQ(text, "FALSE");
    // Column names written as blanks read back as blanks.
    EXPECT_STREQ(gain->GetTable()->GetFields()->GetField(0)->GetName(), " ");
}

TEST(PropTree, MalformedTreeBlocksAreRefused) {
    PropTree source;
    std::string good = Serialized(source);
    ASSERT_FALSE(good.empty());
    // The same node twice: the second cannot be added.
    std::string nodeBlock = good.substr(35 + 16 + 106, 69);  // "Properties"
    KeyByteStream s;
    uint8_t guid[16];
    std::memcpy(guid, &PropTree::kClassGuid, 16);
    // The tree block is rebuilt by hand: the class GUID, the root's sub-block, then the Properties
    // sub-block twice, each stored as a raw K_KEYBYTESTREAM entry.
    s.Put(KBS::K_GUID, guid, 16);
    std::string root = good.substr(35 + 16, 106);
    s.PutArray(1, root.data(), static_cast<uint32_t>(root.size()), 1);
    s.PutArray(1, nodeBlock.data(), static_cast<uint32_t>(nodeBlock.size()), 1);
    s.PutArray(1, nodeBlock.data(), static_cast<uint32_t>(nodeBlock.size()), 1);
    uint32_t length = 0;
    const uint8_t* twice = s.GetBytes(&length);
    PropTree tree;
    EXPECT_EQ(tree.Deserialize(twice, length), 0);
    // The refused duplicate is reported here as kErrEndOfWalk.
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrEndOfWalk);

    // A node whose INT32 column holds a value and a half, and whose header
    // text has no terminator (the entry's end ends the text).
    std::string node = hexBytes(
        "51 00 00 00 05  54 00 00 00 10  CD 00 00 00 06  C6 00 00 00 06  42 00 00 00 01"
        "1E 20 84 CD F9 A3 40 E6 B1 CB 03 53 59 E4 F4 1C"
        "\"N\" 04 \"P\" 04 \"c\" 04"
        "00 00 00 01 00 00"
        "01");
    PropTreeNode n;
    EXPECT_EQ(n.Deserialize(node.data(), static_cast<uint32_t>(node.size())), 0);
    // The table's parse error surfaces on the node, and its text names the table class.
    EXPECT_EQ(n.GetError().GetCode(), SimpleRelationalTable::kErrArgument);
    EXPECT_NE(std::string(n.GetError().GetText()).find("SimpleRelationalTable"), std::string::npos)
        << n.GetError().GetText();
}

// A node that is its own parent appears once in either walk. It can still be removed, leaving the
// five default nodes.
TEST(PropTree, NodeNamingItselfAsParentDoesNotLoopTheWalk) {
    PropTree tree;
    AddChild(tree, "Loop", "Loop");
    EXPECT_EQ(Walk(tree, 0, "Loop"), (std::vector<std::string>{"Loop"}));
    EXPECT_EQ(Walk(tree, 1, "Loop"), (std::vector<std::string>{"Loop"}));
    EXPECT_EQ(tree.Nodes().Remove("Loop"), 1);
    EXPECT_EQ(tree.Nodes().Count(), 5u);
}

namespace {

// Counts Initialise calls across the test binary, so ExecNodeChecks can check that the function
// was set up only once.
int g_initialised = 0;

// Accepts only nodes with exactly one record, and returns that record's first INT32 value times
// the factor given to Initialise.
class Doubler : public NodeFunction {
public:
    int Initialise(void* argument) override {
        ++g_initialised;
        // argument is ExecNode's second argument, an int in these tests.
        factor_ = *static_cast<int*>(argument);
        return 1;
    }
    bool Accept(PropTreeNode* node) override {
        node_ = node;
        return node->GetTable()->GetRecordCount() == 1;
    }
    int Run() override {
        int32_t v = 0;
        // The value's bytes are copied out with memcpy instead of being read through a cast
        // pointer.
        std::memcpy(&v, node_->GetTable()->GetRecord(0)->GetValue(0)->Data(), 4);
        return v * factor_;
    }

private:
    int factor_ = 1;
    PropTreeNode* node_ = nullptr;
};

NodeFunction* MakeDoubler() { return new Doubler(); }

}  // namespace

// The outcomes tested: unknown name; a node that is not executable; a hidden executable node while
// hidden nodes are not shown; column types differing from the tree's node; and, once Hidden is
// visible, no function registered for its name.
TEST(PropTree, ExecNodeChecks) {
    PropTree tree;
    NodeTemplate t;
    t.name = "Scale";
    t.parent = "Functions";
    t.flags = propflags::kExecute;
    t.recordCount = 1;
    t.columnTypes[0] = KBS::K_INT32;
    ASSERT_NE(tree.CreateNode(t), nullptr);
    t.name = "Hidden";
    t.flags = propflags::kHiddenExecute;
    ASSERT_NE(tree.CreateNode(t), nullptr);
    int factor = 2;

    PropTreeNode missing;
    missing.SetName("Nothing");
    EXPECT_EQ(tree.ExecNode(&missing, &factor), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNoSuchNode);

    PropTreeNode notFunction;
    notFunction.SetName("Files");
    EXPECT_EQ(tree.ExecNode(&notFunction, &factor), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNotExecutable);

    PropTreeNode hidden;
    hidden.Assign(*tree.Nodes().FindByName("Hidden"));
    EXPECT_EQ(tree.ExecNode(&hidden, &factor), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNotExecutable);

    PropTreeNode wrongTypes;
    wrongTypes.Assign(*tree.Nodes().FindByName("Scale"));
    wrongTypes.GetTable()->GetFields()->SetFieldType(KBS::K_F32, 0);
    EXPECT_EQ(tree.ExecNode(&wrongTypes, &factor), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrColumnTypes);

    // No function registered for the name.
    tree.SetShowHidden(1);
    EXPECT_EQ(tree.ExecNode(&hidden, &factor), 0);
    EXPECT_EQ(tree.GetError().GetCode(), PropTree::kErrNoFunction);

    ASSERT_TRUE(RegisterNodeFunction("Scale", MakeDoubler));
    PropTreeNode call;
    call.Assign(*tree.Nodes().FindByName("Scale"));
    char twentyOne[] = "21";
    call.GetTable()->GetRecord(0)->SetValueFromText(twentyOne, 0);
    // The 21 is set only on the caller's copy, and the result is 21 × 2 = 42, so the function
    // reads the values passed in. The second call gives the same result.
    EXPECT_EQ(tree.ExecNode(&call, &factor), 42);
    EXPECT_EQ(tree.ExecNode(&call, &factor), 42);
    EXPECT_EQ(g_initialised, 1);  // made and initialised once per node
}

// ------------------------------------------------ saves and loads of .pt1 files

namespace {

// Every test gets a fresh temporary directory and registered factories. TearDown clears the save
// fault hook so a failed test cannot leave it set for the next one.
class PropTreeFileTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        RegisterStructuralUtilsClasses();
    }
    void TearDown() override {
        kvplat::setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }
    // The bytes of the tree in a .pt1 file, "" when it does not load.
    static std::string LoadedBytes(const std::string& path) {
        PropTree* loaded = nullptr;
        if (LoadPropTreeFile(path.c_str(), &loaded) != Serializable::kCreated) return "";
        std::unique_ptr<PropTree> tree(loaded);
        return Serialized(*tree);
    }
};

}  // namespace

// Each pass restores the old file and forks. In the child, the killAt-th call of the save fault
// hook kills the process, and the parent checks that the file loads as exactly the old tree or the
// new one. The loop ends once a child completes the save, meaning killAt has passed the last hook
// call.
TEST_F(PropTreeFileTest, SaveKilledAtAnyStepLeavesTheOldOrTheNewTreeWhole) {
    const std::string path = file("device.pt1");
    const std::string oldTree = kvtest::loadHexFixture(kTreeFixture);
    PropTree changed;
    AddChild(changed, "Lamp Hours", "Properties");
    const std::string newTree = Serialized(changed);
    ASSERT_NE(newTree, oldTree);

    bool finished = false;
    int sawOld = 0, sawNew = 0;
    for (int killAt = 1; killAt < 40 && !finished; ++killAt) {
        kvtest::writeFile(path, oldTree);
        // Forking confines the SIGKILL to the child, so the test process survives every killed
        // save.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int calls = 0;
            kvplat::setSaveFaultHook([&](kvplat::SaveStep, int) {
                if (++calls == killAt) raise(SIGKILL);
                return 0;
            });
            // _exit ends the child without running exit handlers or the test framework state
            // copied from the parent.
            _exit(SavePropTreeFile(changed, path.c_str()) == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED is false for a child killed by a signal, so finished only becomes true when
        // the save ran to its end.
        finished = WIFEXITED(status);
        if (finished) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const std::string now = LoadedBytes(path);
        if (now == oldTree) ++sawOld;
        else if (now == newTree) ++sawNew;
        else ADD_FAILURE() << "killed at step " << killAt << ": the file holds neither tree";
    }
    EXPECT_TRUE(finished);
    // Killed before the rename: the old tree; after it: the new one.
    EXPECT_GE(sawOld, 4);
    EXPECT_GE(sawNew, 1);
}

// Each of the four save steps in turn is made to fail with ENOSPC. The save must return 0, and the
// file must still hold the old bytes exactly.
TEST_F(PropTreeFileTest, FailedSaveKeepsThePreviousTree) {
    const std::string path = file("device.pt1");
    const std::string oldTree = kvtest::loadHexFixture(kTreeFixture);
    PropTree changed;
    AddChild(changed, "Lamp Hours", "Properties");
    for (kvplat::SaveStep failing : {kvplat::SaveStep::Create, kvplat::SaveStep::Write, kvplat::SaveStep::Fsync,
                                     kvplat::SaveStep::Rename}) {
        kvtest::writeFile(path, oldTree);
        kvplat::setSaveFaultHook([&](kvplat::SaveStep step, int) { return step == failing ? ENOSPC : 0; });
        EXPECT_EQ(SavePropTreeFile(changed, path.c_str()), 0) << int(failing);
        kvplat::setSaveFaultHook(nullptr);
        EXPECT_EQ(kvtest::readFile(path), oldTree) << int(failing);
    }
}

// truncate makes files of the given size without writing data. The 16 MiB limit is inclusive:
// exactly 16777216 bytes is read and then found not to be a tree, while one byte more is refused.
TEST_F(PropTreeFileTest, OversizedFilesAreRefusedBeforeReading) {
    // Sparse files: nothing is on disk, so only a reader that reads them
    // (or allocates their size) is slow.
    const struct {
        const char* name;
        off_t size;
        bool refused;
    } cases[] = {
        {"gib.pt1", off_t(1) << 30, true},
        {"over.pt1", off_t(16 * 1024 * 1024 + 1), true},
        {"cap.pt1", off_t(16 * 1024 * 1024), false},  // read, and then found to be no tree
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        {
            // A temporary ofstream creates the empty file and closes it at once, before truncate
            // sets its size.
            std::ofstream(path.c_str());
        }
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        PropTree* tree = nullptr;
        const int result = LoadPropTreeFile(path.c_str(), &tree);
        if (c.refused) {
            EXPECT_EQ(result, kTreeFileUnreadable) << c.name;
        } else {
            EXPECT_NE(result, kTreeFileUnreadable) << c.name;
        }
        EXPECT_EQ(tree, nullptr);
    }
    // A FIFO is not read at all (an open for reading would wait for a writer).
    const std::string fifo = file("fifo.pt1");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PropTree* tree = nullptr;
    EXPECT_EQ(LoadPropTreeFile(fifo.c_str(), &tree), kTreeFileUnreadable);
}
