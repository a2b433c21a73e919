/*
 * PropertyDI is exercised here without a peer. ParseConnection turns an option map into an
 * EDIConfig, an address and a listening flag, and Open rejects malformed options. A tree built by
 * ptditest::BuildTree is saved and loaded, changed with SetNode and run through registered
 * functions. Its file nodes are added and removed with AddFile and RemoveFile against the file
 * folder. PropertyDIQuiet points KV_APP_DIR at an application folder without the queue library and
 * registers KVX_PM_PTDI, and PropertyDILocal adds the loaded tree and a file folder.
 * kvplat::setSaveFaultHook lets a test fail or kill a SaveTree at a chosen step.
 */
#include "communication/ExternalInterface/PropertyDI.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/tests/PtdiTestTree.h"
#include "platform/AtomicSave.h"
#include "testkit/TempDir.h"

namespace {

using Options = PropertyDI::Options;

// Returns empty text when the node is null or the record index lies past the table. column picks
// the field within the record.
std::string ValueText(PropTreeNode* node, uint32_t record, uint32_t column) {
    std::string text;
    Record* r = node ? node->GetTable()->GetRecord(record) : nullptr;
    if (r) r->GetValueAsText(text, column);
    return text;
}

TEST(PropertyDIConnection, ConnectionStringsGiveTheirLinkDescriptions) {
    struct Case {
        Options options;
        // ok is the expected result of ParseConnection; the other fields are checked only when it
        // is 1.
        int ok;
        int32_t kind;
        int32_t port;
        const char* address;  // null: none
        bool listening;
    } cases[] = {
        {{{'c', "ipc;8192;shell//12:KVI_TEST"}, {'r', ""}}, 1, 7, 8192, "shell//12:KVI_TEST", false},
        {{{'c', "ipc;16384;KVI_TEST"}}, 1, 7, 16384, "KVI_TEST", false},
        {{{'c', "ip;>10.0.0.5:55000;1;6;1"}}, 1, 2, 0, ">10.0.0.5:55000;1;6;1", false},
        {{{'c', "ip;<127.0.0.1:4000"}, {'r', ""}}, 1, 2, 0, "<127.0.0.1:4000", true},
        {{{'c', "usb;2"}, {'i', "Harwick"}}, 1, 4, 2, nullptr, false},
        {{{'c', "usb;0"}, {'i', "Vireo4 board"}}, 1, 4, 0, nullptr, false},
        {{{'c', "usb;1"}, {'i', "HXC"}}, 1, 3, 1, nullptr, false},
        {{{'c', "usb;3"}, {'i', "Lumetra2e"}}, 1, 5, 3, nullptr, false},
        {{{'c', "serial;4;9600_8N1"}}, 1, 8, 4, nullptr, false},
        {{{'c', "serial;1;57600_8N1"}}, 1, 9, 1, nullptr, false},
        {{{'c', "serial;2;115200_8N1"}}, 1, 10, 2, nullptr, false},
        {{{'c', "none of the forms"}}, 1, 0, 0, nullptr, false},
        // Malformed.
        {{{'c', "usb;2"}}, 0, 0, 0, nullptr, false},
        {{{'c', "usb;2"}, {'i', "Petilux"}}, 0, 0, 0, nullptr, false},
        {{{'c', "usb;"}, {'i', "HXC"}}, 0, 0, 0, nullptr, false},
        {{{'c', "serial;4;19200_8N1"}}, 0, 0, 0, nullptr, false},
        {{{'c', "serial;4"}}, 0, 0, 0, nullptr, false},
        {{{'c', "serial;;9600_8N1"}}, 0, 0, 0, nullptr, false},
        {{{'c', "ipc;8192"}}, 0, 0, 0, nullptr, false},
        {{{'c', "ipc;;name"}}, 0, 0, 0, nullptr, false},
        {{{'c', "ipc;8192;"}}, 0, 0, 0, nullptr, false},
        {{{'r', ""}}, 0, 0, 0, nullptr, false},
    };
    // The USB kind follows the instrument name under 'i', and a missing or unknown name fails. The
    // serial kind follows the baud: 9600, 57600 and 115200 give kinds 8, 9 and 10, and any other
    // baud fails. ipc needs both a queue size and a name. A string matching no form still
    // succeeds, with kind 0. A lone 'r' fails.
    for (const Case& c : cases) {
        EDIConfig config;
        std::string address;
        bool listening = false;
        // Used only to label failure messages.
        const std::string text = c.options.count('c') ? c.options.at('c') : "(none)";
        // listening is true only for the ip address starting with '<', given together with 'r'.
        ASSERT_EQ(PropertyDI::ParseConnection(c.options, &config, &address, &listening), c.ok) << text;
        if (!c.ok) continue;
        EXPECT_EQ(config.kind, c.kind) << text;
        EXPECT_EQ(config.port, c.port) << text;
        if (c.address) {
            ASSERT_NE(config.address, nullptr) << text;
            EXPECT_STREQ(config.address, c.address) << text;
        } else {
            EXPECT_EQ(config.address, nullptr) << text;
        }
        EXPECT_EQ(listening, c.listening) << text;
        // No connection string asks for a delimiter or a raw block.
        EXPECT_EQ(config.useDelimiter, 0);
        EXPECT_EQ(config.useRaw, 0);
    }
}

// Devices made here find no queue library in their application folder: they
// log nowhere and start no log drain.
class PropertyDIQuiet : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories(file("app"));
        setenv("KV_APP_DIR", file("app").c_str(), 1);
        // Registering KVX_PM_PTDI here is what lets CreateDeviceInterface make it by name.
        KVX_PM_PTDI::Register();
    }
    std::unique_ptr<PropertyDI> device_;
    void TearDown() override {
        // The device is destroyed before KV_APP_DIR is removed and the temporary folder goes.
        device_.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
};

TEST_F(PropertyDIQuiet, MalformedOptionsFailOpenWithError2) {
    // A lone 'r', usb without 'i', an unsupported serial setting and ipc without a name all make
    // Open fail with kErrArgument and leave no tree.
    for (Options o : {Options{{'r', ""}}, Options{{'c', "usb;1"}}, Options{{'c', "serial;1;300_7E2"}},
                      Options{{'c', "ipc;8192"}, {'r', ""}}}) {
        PropertyDI device;
        EXPECT_EQ(device.Open(o), 0);
        EXPECT_EQ(device.GetError().GetCode(), PropertyDI::kErrArgument);
        EXPECT_EQ(device.GetTree(), nullptr);
    }
}

class PropertyDILocal : public PropertyDIQuiet {
protected:
    void SetUp() override {
        PropertyDIQuiet::SetUp();
        device_ = std::make_unique<PropertyDI>();
        // The test functions are registered before the tree is loaded, and the tree reaches the
        // device through a saved file and LoadTree.
        ptditest::RegisterFunctions();
        std::unique_ptr<PropTree> tree(ptditest::BuildTree());
        ASSERT_EQ(SavePropTreeFile(*tree, file("device.pt1").c_str()), 1);
        ASSERT_EQ(device_->LoadTree(file("device.pt1").c_str()), 1);
        ASSERT_NE(device_->GetTree(), nullptr);
        std::filesystem::create_directories(file("folder"));
        device_->SetFileFolder(file("folder").c_str());
    }
};

TEST_F(PropertyDILocal, SavedTreeLoadsBackWithTheSameNodes) {
    ASSERT_EQ(device_->SaveTree(file("copy.pt1").c_str()), 1);
    PropertyDI other;
    ASSERT_EQ(other.LoadTree(file("copy.pt1").c_str()), 1);
    ASSERT_NE(other.GetTree(), nullptr);
    std::vector<std::string> a, b;
    // NextNode with a first argument of 1 starts the walk and 0 continues it. The name, parent and
    // flags of every node must match, in order.
    for (PropTreeNode* n = device_->GetTree()->NextNode(1, 0, nullptr); n; n = device_->GetTree()->NextNode(0, 0, nullptr))
        a.push_back(std::string(n->GetName()) + "/" + n->GetParentName() + "/" + std::to_string(n->GetFlags()));
    for (PropTreeNode* n = other.GetTree()->NextNode(1, 0, nullptr); n; n = other.GetTree()->NextNode(0, 0, nullptr))
        b.push_back(std::string(n->GetName()) + "/" + n->GetParentName() + "/" + std::to_string(n->GetFlags()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 9u);
    // Record 1, column 0 of "PMT Gains" reads back as "2.50000000e+00", so values survive the
    // round trip.
    EXPECT_EQ(ValueText(other.GetNode("PMT Gains"), 1, 0), "2.50000000e+00");

    // A missing tree file leaves the tree as it was, with error 2.
    EXPECT_EQ(other.LoadTree(file("missing.pt1").c_str()), 1);
    EXPECT_EQ(other.GetError().GetCode(), PropertyDI::kErrArgument);
    EXPECT_NE(other.GetNode("PMT Gains"), nullptr);
    // A file that cannot be written.
    EXPECT_EQ(device_->SaveTree(file("no/such/folder/x.pt1").c_str()), 0);
    // A system error is reported as its errno with ErrorInfo::kExternalBit set.
    EXPECT_EQ(device_->GetError().GetCode(), static_cast<uint32_t>(ENOENT) | ErrorInfo::kExternalBit);
}

// A save that fails (a full disk) or is killed half-way keeps the previous
// tree file whole.
TEST_F(PropertyDILocal, BrokenOffSaveKeepsThePreviousTreeFile) {
    const std::string path = file("device.pt1");
    const std::string before = kvtest::readFile(path);
    PropTreeNode copy;
    // Changing a node first makes the tree differ from the file, so an unchanged file shows that
    // the broken save left no trace.
    ASSERT_TRUE(copy.Assign(*device_->GetNode("LED Warmup Time")));
    char text[] = "45";
    ASSERT_EQ(copy.GetTable()->GetRecord(0)->SetValueFromText(text, 0), 1);
    ASSERT_EQ(device_->SetNode(&copy), 1);
    // The hook fails the write step with ENOSPC and lets every other step pass. It is cleared
    // right after, so later saves run normally.
    kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Write ? ENOSPC : 0; });
    EXPECT_EQ(device_->SaveTree(path.c_str()), 0);
    kvplat::setSaveFaultHook(nullptr);
    EXPECT_EQ(device_->GetError().GetCode(), static_cast<uint32_t>(ENOSPC) | ErrorInfo::kExternalBit);
    EXPECT_EQ(kvtest::readFile(path), before);

    // The child installs a hook that kills it at the rename step, and the parent checks that the
    // old file is still whole. The child's _exit is not expected to run.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) {
            if (step == kvplat::SaveStep::Rename) raise(SIGKILL);
            return 0;
        });
        _exit(device_->SaveTree(path.c_str()) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(kvtest::readFile(path), before);

    // A normal save then succeeds, and a fresh device reads the changed value back.
    ASSERT_EQ(device_->SaveTree(path.c_str()), 1);
    PropertyDI other;
    ASSERT_EQ(other.LoadTree(path.c_str()), 1);
    EXPECT_EQ(ValueText(other.GetNode("LED Warmup Time"), 0, 0), "45");
}

TEST_F(PropertyDILocal, SetNodeChangesAnExistingPropertyOnly) {
    PropTreeNode copy;
    ASSERT_TRUE(copy.Assign(*device_->GetNode("LED Warmup Time")));
    char text[] = "45";
    ASSERT_EQ(copy.GetTable()->GetRecord(0)->SetValueFromText(text, 0), 1);
    // SetNode takes the values of the copy into the tree's node of the same name.
    EXPECT_EQ(device_->SetNode(&copy), 1);
    EXPECT_EQ(ValueText(device_->GetNode("LED Warmup Time"), 0, 0), "45");

    PropTreeNode stranger;
    stranger.SetName("Not There");
    stranger.SetParentName("Properties");
    stranger.SetFlags(0x03);
    // A name the tree lacks is refused with kNoSuchNode, and no node is added.
    EXPECT_EQ(device_->SetNode(&stranger), 0);
    EXPECT_EQ(device_->GetError().GetCode(), kverr::kNoSuchNode);
    EXPECT_EQ(device_->GetTree()->Nodes().FindByName("Not There"), nullptr);
}

TEST_F(PropertyDILocal, ExecutesRegisteredFunctionsAndReports38ForOthers) {
    PropTreeNode add;
    ASSERT_TRUE(add.Assign(*device_->GetNode("Add")));
    // The registered Add function writes its result, 5, into the "Execution Results" node.
    EXPECT_NE(device_->Execute(&add), 0) << device_->GetError().GetText();
    EXPECT_EQ(ValueText(device_->GetNode("Execution Results"), 0, 0), "5");

    PropTreeNode reboot;
    ASSERT_TRUE(reboot.Assign(*device_->GetNode("Reboot")));
    // "Reboot" is a node of the tree, but no function is registered for it, hence kErrNoFunction.
    EXPECT_EQ(device_->ExecNode(&reboot), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropTree::kErrNoFunction);

    // A property is no function.
    PropTreeNode gains;
    ASSERT_TRUE(gains.Assign(*device_->GetNode("PMT Gains")));
    EXPECT_EQ(device_->ExecNode(&gains), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropTree::kErrNotExecutable);
}

TEST_F(PropertyDILocal, RemoveFileRefusesNodesThatAreNoFiles) {
    const uint32_t before = device_->GetTree()->Nodes().Count();
    // A node that is not a file and a name the tree lacks are both refused with kErrNotFile, and
    // the node count stays the same.
    EXPECT_EQ(device_->RemoveFile("Properties"), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropertyDI::kErrNotFile);
    EXPECT_EQ(device_->GetTree()->Nodes().Count(), before);
    EXPECT_EQ(device_->RemoveFile("No Such File"), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropertyDI::kErrNotFile);
}

TEST_F(PropertyDILocal, AddFileOfAMissingFileAddsNothing) {
    const uint32_t before = device_->GetTree()->Nodes().Count();
    // A missing source file adds no node and gives kErrArgument.
    EXPECT_EQ(device_->AddFile(file("missing.dat").c_str(), "missing.dat"), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropertyDI::kErrArgument);
    EXPECT_EQ(device_->GetTree()->Nodes().Count(), before);
}

TEST_F(PropertyDILocal, RemoveDeletesOnlyFilesAddedInsideTheFolder) {
    kvtest::writeFile(file("folder/inside.dat"), "in");
    kvtest::writeFile(file("outside.dat"), "out");
    ASSERT_EQ(device_->AddFile(file("folder/inside.dat").c_str(), "inside.dat"), 1);
    ASSERT_EQ(device_->AddFile(file("outside.dat").c_str(), "outside.dat"), 1);
    PropTreeNode* node = device_->GetNode("inside.dat");
    ASSERT_NE(node, nullptr);
    // AddFile puts the node under "Files" with flags 11, wherever the file lies.
    EXPECT_EQ(node->GetFlags(), 11);
    EXPECT_STREQ(node->GetParentName(), "Files");

    EXPECT_EQ(device_->RemoveFile("inside.dat"), 1);
    EXPECT_FALSE(std::filesystem::exists(file("folder/inside.dat")));
    EXPECT_EQ(device_->GetTree()->Nodes().FindByName("inside.dat"), nullptr);

    // A file outside the folder stays; the node goes all the same.
    EXPECT_EQ(device_->RemoveFile("outside.dat"), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropertyDI::kErrNotFile);
    EXPECT_EQ(kvtest::readFile(file("outside.dat")), "out");
    EXPECT_EQ(device_->GetTree()->Nodes().FindByName("outside.dat"), nullptr);

    // So does a file node of the tree that names a file this device never got.
    kvtest::writeFile(file("folder/listed.dat"), "listed");
    PropTreeNode listed;
    listed.SetName("listed.dat");
    listed.SetParentName("Files");
    listed.SetFlags(0x09);
    // SetNode accepts only existing nodes, so the tree already holds "listed.dat". Since this
    // device never added that file itself, RemoveFile leaves it on disk.
    ASSERT_EQ(device_->SetNode(&listed), 1);
    EXPECT_EQ(device_->RemoveFile("listed.dat"), 0);
    EXPECT_EQ(kvtest::readFile(file("folder/listed.dat")), "listed");
}

TEST_F(PropertyDILocal, InstrumentServerFileCallsNeedALink) {
    kvtest::writeFile(file("x.dat"), "x");
    // The device was never opened, so there is no link and both calls fail, the last one with
    // kErrArgument.
    EXPECT_EQ(device_->FetchFile("./dyes/hashes", nullptr), 0);
    EXPECT_EQ(device_->SendFile(file("x.dat").c_str(), "./dyes/x.dat"), 0);
    EXPECT_EQ(device_->GetError().GetCode(), PropertyDI::kErrArgument);
}

TEST_F(PropertyDIQuiet, RegisteredInterfacesAreMadeByName) {
    // The unique_ptr takes ownership of the returned device. A name that was never registered
    // gives null.
    std::unique_ptr<PropertyDI> device(CreateDeviceInterface("KVX_PM_PTDI"));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->GetName(), "KVX_PM_PTDI");
    EXPECT_EQ(CreateDeviceInterface("lumetra2e-not-registered"), nullptr);
    PropertyDI plain;
    EXPECT_STREQ(plain.GetName(), "PropertyDI");
    EXPECT_EQ(plain.Reserved(), 0);
}

TEST_F(PropertyDIQuiet, FileFolderGetsItsSeparator) {
    KVX_PM_PTDI device;
    // Without a folder, the receive folder reads "EMPTY".
    EXPECT_STREQ(device.GetReceiveFolder(), "EMPTY");
    device.SetFileFolder("/data/unit/dyes");
    // A '/' is appended to the receive folder when the folder does not end in a separator, while
    // GetFileFolder keeps the text as given. A folder ending in '\\' is kept unchanged.
    EXPECT_STREQ(device.GetReceiveFolder(), "/data/unit/dyes/");
    EXPECT_STREQ(device.GetFileFolder(), "/data/unit/dyes");
    device.SetFileFolder("/data/unit/dyes/");
    EXPECT_STREQ(device.GetReceiveFolder(), "/data/unit/dyes/");
    device.SetFileFolder("C:\\unit\\dyes\\");
    EXPECT_STREQ(device.GetReceiveFolder(), "C:\\unit\\dyes\\");
    EXPECT_EQ(device.TransferPath("../../x"), "C:\\unit\\dyes/x");
    device.SetFileFolder(nullptr);
    EXPECT_STREQ(device.GetReceiveFolder(), "EMPTY");
    // With the folder cleared, only the last part of the path is kept: "/tmp/x" gives "x".
    EXPECT_EQ(device.TransferPath("/tmp/x"), "x");
}

}  // namespace
