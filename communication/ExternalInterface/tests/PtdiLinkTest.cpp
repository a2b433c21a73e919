// Two processes over a property-tree link: the test is the remote side, the
// peer program serves the test tree, over a sharehub queue and over loopback
// TCP.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "communication/ExternalInterface/tests/PtdiRig.h"

namespace {

namespace fs = std::filesystem;

std::string PtdiLinkValueText(PropTreeNode* node, uint32_t record, uint32_t column) {
    std::string text;
    Record* r = node ? node->GetTable()->GetRecord(record) : nullptr;
    if (r) r->GetValueAsText(text, column);
    return text;
}

class PtdiLinkTest : public ptditest::LinkRig {
protected:
    std::unique_ptr<PropertyDI> OpenRemote(const std::string& connection, double timeout = 30.0) {
        std::unique_ptr<PropertyDI> remote(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
        remote->SetFileFolder(file("local").c_str());
        remote->SetRequestTimeout(timeout);
        PropertyDI::Options options{{'c', connection}, {'r', ""}, {'t', ""}};
        EXPECT_EQ(remote->Open(options), 1) << remote->GetError().GetText();
        return remote;
    }

    // What the remote side does with the serving tree; servedFile is a file
    // node of the serving tree that names a file by its absolute path.
    void Session(PropertyDI& remote, const std::string& servedFile) {
        // The tree came with the open.
        {
            std::lock_guard<std::recursive_mutex> guard(remote.TreeLock());
            ASSERT_NE(remote.GetTree(), nullptr);
            EXPECT_EQ(PtdiLinkValueText(remote.GetNode("KVX Device Tree 1.0", 0), 0, 0), "KV-0042");
            EXPECT_NE(remote.GetNode("Reboot", 0), nullptr);
        }

        // Fetch a node, set it, fetch it again from the device.
        PropTreeNode* gains = remote.GetNode("PMT Gains");
        ASSERT_NE(gains, nullptr) << remote.GetError().GetText();
        EXPECT_EQ(PtdiLinkValueText(gains, 1, 0), "2.50000000e+00");
        PropTreeNode changed;
        ASSERT_TRUE(changed.Assign(*gains));
        char value[] = "7.25";
        ASSERT_EQ(changed.GetTable()->GetRecord(1)->SetValueFromText(value, 0), 1);
        ASSERT_EQ(remote.SetNode(&changed), 1) << remote.GetError().GetText();
        {
            // The local copy is cleared first: what is read back is the device's.
            std::lock_guard<std::recursive_mutex> guard(remote.TreeLock());
            char old[] = "0";
            remote.GetNode("PMT Gains", 0)->GetTable()->GetRecord(1)->SetValueFromText(old, 0);
        }
        EXPECT_EQ(PtdiLinkValueText(remote.GetNode("PMT Gains"), 1, 0), "7.25000000e+00");

        // A node the device lacks.
        EXPECT_EQ(remote.GetNode("No Such Node"), nullptr);
        EXPECT_EQ(remote.GetError().GetCode(), kverr::kNoSuchNode) << remote.GetError().GetText();

        // Execute: the results come back; a function without implementation
        // reports the device's 38.
        PropTreeNode add;
        ASSERT_TRUE(add.Assign(*remote.GetNode("Add", 0)));
        char four[] = "4", five[] = "5";
        add.GetTable()->GetRecord(0)->SetValueFromText(four, 0);
        add.GetTable()->GetRecord(0)->SetValueFromText(five, 1);
        EXPECT_NE(remote.Execute(&add), 0) << remote.GetError().GetText();
        EXPECT_EQ(PtdiLinkValueText(remote.GetNode("Execution Results", 0), 0, 0), "9");
        PropTreeNode reboot;
        ASSERT_TRUE(reboot.Assign(*remote.GetNode("Reboot", 0)));
        EXPECT_EQ(remote.ExecNode(&reboot), 0);
        EXPECT_EQ(remote.GetError().GetCode(), PropTree::kErrNoFunction) << remote.GetError().GetText();

        // Upload a file larger than a chunk, fetch it back under another
        // name, remove it.
        std::string content;
        for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i % 26);
        kvtest::writeFile(file("report.txt"), content);
        ASSERT_EQ(remote.UploadFile(file("report.txt").c_str(), "report.txt"), 1) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("served/report.txt")), content);
        PropTreeNode* uploaded = remote.GetNode("report.txt", 0);
        ASSERT_NE(uploaded, nullptr);
        EXPECT_EQ(uploaded->GetFlags(), 11);
        ASSERT_NE(remote.FetchFile("report.txt", "copy.txt"), 0) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("local/copy.txt")), content);
        ASSERT_EQ(remote.RemoveFile("report.txt"), 1) << remote.GetError().GetText();
        EXPECT_FALSE(fs::exists(file("served/report.txt")));
        EXPECT_EQ(remote.GetNode("report.txt", 0), nullptr);

        // An empty file goes and comes back too.
        kvtest::writeFile(file("empty.txt"), "");
        ASSERT_EQ(remote.UploadFile(file("empty.txt").c_str(), "empty.txt"), 1) << remote.GetError().GetText();
        EXPECT_TRUE(fs::exists(file("served/empty.txt")));
        ASSERT_NE(remote.FetchFile("empty.txt", "empty-copy.txt"), 0) << remote.GetError().GetText();
        EXPECT_TRUE(fs::exists(file("local/empty-copy.txt")));
        EXPECT_EQ(fs::file_size(file("local/empty-copy.txt")), 0u);

        // Upload names that point elsewhere land in the serving folder under
        // their last component; one without any is refused.
        const bool tmpExisted = fs::exists("/tmp/x");
        const std::string tmpBefore = tmpExisted ? kvtest::readFile("/tmp/x") : std::string();
        kvtest::writeFile(file("up.txt"), "first");
        ASSERT_EQ(remote.UploadFile(file("up.txt").c_str(), "../x"), 1) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("served/x")), "first");
        EXPECT_FALSE(fs::exists(file("x")));
        kvtest::writeFile(file("up.txt"), "second");
        ASSERT_EQ(remote.UploadFile(file("up.txt").c_str(), "/tmp/x"), 1) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("served/x")), "second");
        EXPECT_EQ(fs::exists("/tmp/x"), tmpExisted);
        if (tmpExisted) {
            EXPECT_EQ(kvtest::readFile("/tmp/x"), tmpBefore);
        }
        EXPECT_EQ(remote.UploadFile(file("up.txt").c_str(), ".."), 0);
        EXPECT_EQ(remote.GetError().GetCode(), PropertyDI::kErrArgument) << remote.GetError().GetText();
        // The removal of a name that pointed elsewhere removes the folder's file.
        ASSERT_EQ(remote.RemoveFile("/tmp/x"), 1) << remote.GetError().GetText();
        EXPECT_FALSE(fs::exists(file("served/x")));
        EXPECT_EQ(fs::exists("/tmp/x"), tmpExisted);

        // A file the serving tree names by an absolute path arrives here
        // under its last component; the device refuses to delete it, as it
        // never received it.
        ASSERT_NE(remote.FetchFile(servedFile.c_str(), nullptr), 0) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("local/calibration.dat")), "dye table");
        EXPECT_EQ(remote.RemoveFile(servedFile.c_str()), 0);
        EXPECT_EQ(remote.GetError().GetCode(), PropertyDI::kErrNotFile) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(servedFile), "dye table");

        // The instrument server's calls: send a file under a device path and
        // fetch it back into the folder.
        kvtest::writeFile(file("hashes"), "a.dye 0123\n");
        ASSERT_NE(remote.SendFile(file("hashes").c_str(), "./dyes/hashes"), 0) << remote.GetError().GetText();
        fs::remove(file("local/hashes"));
        ASSERT_NE(remote.FetchFile("./dyes/hashes", nullptr), 0) << remote.GetError().GetText();
        EXPECT_EQ(kvtest::readFile(file("local/hashes")), "a.dye 0123\n");
        EXPECT_EQ(kvtest::readFile(file("served/hashes")), "a.dye 0123\n");

        // Saving in remote mode refreshes the copy from the device.
        ASSERT_EQ(remote.SaveTree(nullptr), 1) << remote.GetError().GetText();
        EXPECT_EQ(PtdiLinkValueText(remote.GetNode("PMT Gains", 0), 1, 0), "7.25000000e+00");
    }

    std::string ServedFile() {
        fs::create_directories(file("device"));
        kvtest::writeFile(file("device/calibration.dat"), "dye table");
        return file("device/calibration.dat");
    }
};

TEST_F(PtdiLinkTest, RemoteSessionOverTheQueueLibrary) {
    const std::string served = ServedFile();
    ASSERT_TRUE(StartPeer("ipc;16384;KVI_TEST", served));
    std::unique_ptr<PropertyDI> remote = OpenRemote("ipc;8192;kvt" + std::to_string(getpid()) + ":KVI_TEST");
    ASSERT_EQ(remote->GetKind(), 7);
    Session(*remote, served);
    remote.reset();
    EXPECT_EQ(StopPeer(), 0);
}

TEST_F(PtdiLinkTest, RemoteSessionOverLoopbackTcp) {
    const std::string served = ServedFile();
    const std::string port = std::to_string(FreePort());
    ASSERT_TRUE(StartPeer("ip;<127.0.0.1:" + port, served));
    std::unique_ptr<PropertyDI> remote = OpenRemote("ip;>127.0.0.1:" + port);
    ASSERT_EQ(remote->GetKind(), 2);
    Session(*remote, served);
    remote.reset();
    EXPECT_EQ(StopPeer(), 0);
}

TEST_F(PtdiLinkTest, ASilentTcpPeerCannotHoldARequest) {
    // A listener that never reads: the connection is made, nothing answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::unique_ptr<PropertyDI> remote(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    remote->SetRequestTimeout(0.3);
    PropertyDI::Options options{{'c', "ip;>127.0.0.1:" + std::to_string(ntohs(a.sin_port))}, {'r', ""}, {'t', ""}};
    EXPECT_EQ(remote->Open(options), 0);
    EXPECT_EQ(remote->GetError().GetCode(), kverr::kWaitRanOut) << remote->GetError().GetText();
    EXPECT_EQ(remote->GetTree(), nullptr);
    remote.reset();
    close(listener);
}

TEST_F(PtdiLinkTest, ASilentQueuePeerCannotHoldARequest) {
    // A queue nobody reads.
    IPCInterface silent(ptditest::Library().c_str(), 1);
    ASSERT_EQ(silent.Create("SILENT", 65536), 1);
    std::unique_ptr<PropertyDI> remote(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    remote->SetRequestTimeout(0.3);
    PropertyDI::Options options{{'c', "ipc;8192;kvt" + std::to_string(getpid()) + ":SILENT"}, {'r', ""}};
    ASSERT_EQ(remote->Open(options), 1) << remote->GetError().GetText();
    EXPECT_EQ(remote->GetNode("PMT Gains"), nullptr);
    const uint32_t code = remote->GetError().GetCode();
    // The request's own limit, or the link's acknowledgement time-out, whichever ends it.
    EXPECT_TRUE(code == kverr::kWaitRanOut || code == kverr::kTimeout) << remote->GetError().GetText();
}

// A serving device whose link takes a peer's request the moment it is up,
// before the tree is loaded: the handler refuses it and writes the device's
// error record, from the link's thread, while the opening still runs (as a
// scanning enumerator does to a program that has just started).
class AskedWhileOpening : public KVX_PM_PTDI {
public:
    ErrorInfo GetError() const override {
        ErrorInfo error = KVX_PM_PTDI::GetError();
        if (linkUp_ && error.GetCode() == 0) error.Set(2, "request handler", 297);
        return error;
    }

protected:
    TransportLayer* MakeTransport(LinkConfig& config) override {
        linkUp_ = true;
        return KVX_PM_PTDI::MakeTransport(config);
    }

private:
    std::atomic<bool> linkUp_{false};
};

TEST_F(PtdiLinkTest, ARequestRefusedWhileTheServerOpensDoesNotFailTheOpening) {
    std::unique_ptr<PropTree> tree(ptditest::BuildTree());
    ASSERT_TRUE(SavePropTreeFile(*tree, file("served.pt1").c_str()));
    AskedWhileOpening server;
    PropertyDI::Options options{{'c', "ipc;16384;EARLY"}, {'t', file("served.pt1")}};
    ASSERT_EQ(server.Open(options), 1) << server.GetError().GetText();
    ASSERT_NE(server.GetTree(), nullptr);
    // The next request is served.
    std::unique_ptr<PropertyDI> remote = OpenRemote("ipc;8192;kvt" + std::to_string(getpid()) + ":EARLY");
    std::lock_guard<std::recursive_mutex> guard(remote->TreeLock());
    ASSERT_NE(remote->GetTree(), nullptr);
    EXPECT_NE(remote->GetNode("Reboot", 0), nullptr);
}

}  // namespace
