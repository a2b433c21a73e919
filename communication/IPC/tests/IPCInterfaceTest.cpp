/*
 * Tests IPCInterface against the built libsharehub.so, and then the IPCMedium and NetworkLayer
 * that run on such a binding through a LinkConfig. Library result codes are compared as raw
 * numbers, which shows they reach the error record unchanged. A helper process owns one queue, so
 * a tracking binding can be shown to remove only the queues it made. The last test passes sixteen
 * requests and their replies between a client queue and a server queue.
 */
#include "communication/IPC/IPCInterface.h"

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/Mediums/IPCMedium.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/NetworkLayer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Path to the library built alongside the tests.
const std::string kLibrary = std::string(KV_BIN_DIR) + "/libsharehub.so";

std::vector<std::string> Names(ShareEntry* list, int count) {
    std::vector<std::string> out;
    // Entries are taken in the order FindShares listed them.
    for (int i = 0; i < count; ++i) out.emplace_back(list[i].queueName);
    return out;
}

class IPCInterfaceTest : public kvtest::TempDirTest {};

TEST_F(IPCInterfaceTest, LoadingAndBinding) {
    // Without a path nothing is loaded, and every later call reports kIpcNotLoaded.
    IPCInterface none(nullptr, 0);
    EXPECT_EQ(none.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(none.GetFunctions(), nullptr);
    EXPECT_EQ(none.GetError().GetCode(), kverr::kIpcNotLoaded);
    EXPECT_EQ(none.Send("Q", "x", 1), 0);
    EXPECT_EQ(none.GetError().GetCode(), kverr::kIpcNotLoaded);

    IPCInterface missing((dir() + "/nothing.so").c_str(), 0);
    EXPECT_EQ(missing.GetError().GetCode(), kverr::kIpcLoadFailed);

    // A library without the entry points (the C library itself).
    Dl_info info{};
    // dladdr names the file of the loaded C library that holds strlen. That library lacks the
    // sharehub exports, so binding fails.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::strlen), &info), 0);
    IPCInterface foreign(info.dli_fname, 0);
    EXPECT_EQ(foreign.GetError().GetCode(), kverr::kIpcEntryMissing);
    EXPECT_EQ(foreign.IsLoaded(), 0);

    IPCInterface good(kLibrary.c_str(), 0);
    EXPECT_EQ(good.GetError().GetCode(), kverr::kNone);
    ASSERT_NE(good.GetFunctions(), nullptr);
    EXPECT_NE(good.GetFunctions()->library, nullptr);
    // A second Load on a loaded binding is refused.
    EXPECT_EQ(good.Load(kLibrary.c_str()), 0);
    EXPECT_EQ(good.GetError().GetCode(), kverr::kIpcNotLoaded);
    // FreeLibrary leaves the binding unloaded.
    EXPECT_EQ(good.FreeLibrary(), 1);
    EXPECT_EQ(good.IsLoaded(), 0);
}

TEST_F(IPCInterfaceTest, QueueOperationsPassTheLibraryResults) {
    IPCInterface ipc(kLibrary.c_str(), 0);
    ASSERT_EQ(ipc.GetError().GetCode(), kverr::kNone);
    // Argument checks run before the library is called.
    EXPECT_EQ(ipc.Create(nullptr, 10), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(ipc.Create("Q", 0), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kInvalidArgument);

    ASSERT_EQ(ipc.Create("Q", 64), 1);
    // A second queue with the same name fails with the library's own code.
    EXPECT_EQ(ipc.Create("Q", 64), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), 19002u);
    EXPECT_EQ(ipc.Send("Nope", "x", 1), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), 19005u);

    ASSERT_EQ(ipc.Send("Q", "<a>", 3), 1);
    ASSERT_EQ(ipc.Send("Q", "<b>", 3), 1);
    char buf[64];
    uint32_t len = sizeof buf;
    // Delimited mode takes one "<...>" message and leaves the rest. All mode then takes "<b>", and
    // a third read of the now empty queue fails.
    ASSERT_EQ(ipc.Receive("Q", buf, &len, kShareReceiveDelimited, "<", 1, ">", 1), 1);
    EXPECT_EQ(std::string(buf, len), "<a>");
    len = sizeof buf;
    ASSERT_EQ(ipc.Receive("Q", buf, &len, kShareReceiveAll, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(std::string(buf, len), "<b>");
    len = sizeof buf;
    EXPECT_EQ(ipc.Receive("Q", buf, &len, kShareReceiveAll, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), 19016u);

    // The entry carries a unique global mapping name and our process id.
    int count = 0;
    ShareEntry* found = ipc.FindShares("Q", &count);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(count, 1);
    // Create supplied the mapping name from OSUTUniqueName, and the key is this process's id.
    EXPECT_EQ(std::strncmp(found[0].mappingName, "KV_G_", 5), 0);
    EXPECT_EQ(found[0].key, static_cast<int32_t>(getpid()));

    ShareEntry entry = found[0];
    ASSERT_EQ(ipc.SetAttachedPID(&entry), 1);
    EXPECT_EQ(entry.attachedPid, static_cast<int32_t>(getpid()));
    // The attach is stored in the library's entry, not only in the local copy.
    EXPECT_EQ(ipc.FindShares("Q", &count)[0].attachedPid, static_cast<int32_t>(getpid()));
    // Attaching the same entry a second time fails.
    EXPECT_EQ(ipc.SetAttachedPID(&entry), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), 19017u);

    EXPECT_EQ(ipc.Remove("Q"), 1);
    EXPECT_EQ(ipc.Remove("Q"), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), 19005u);
}

TEST_F(IPCInterfaceTest, FindSharesByPattern) {
    // count starts at -1 to show that FindShares resets it even when nothing matches.
    IPCInterface ipc(kLibrary.c_str(), 1);
    int count = -1;
    EXPECT_EQ(ipc.FindShares("Dev", &count), nullptr);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kIpcNoMatch);
    EXPECT_EQ(count, 0);
    for (const char* q : {"DevA", "Logger", "xDevB"}) ASSERT_EQ(ipc.Create(q, 16), 1);
    ShareEntry* found = ipc.FindShares("Dev", &count);
    ASSERT_NE(found, nullptr);
    // Matching is by substring, so "xDevB" is found and "Logger" is not.
    EXPECT_EQ(Names(found, count), (std::vector<std::string>{"DevA", "xDevB"}));
    EXPECT_EQ(ipc.FindShares("nothing", &count), nullptr);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kIpcNoMatch);
}

TEST_F(IPCInterfaceTest, CreatedQueueList) {
    // Track works on the name list alone, so no library is needed.
    IPCInterface ipc(nullptr, 1);
    for (int i = 0; i < IPCInterface::kMaxQueues; ++i) ASSERT_EQ(ipc.Track(("q" + std::to_string(i)).c_str(), 1), 1);
    // All kMaxQueues slots are taken here; freeing "q7" afterwards opens one slot for the next
    // name.
    EXPECT_EQ(ipc.Track("one more", 1), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kIpcListFull);
    EXPECT_EQ(ipc.Track("q7", 0), 1);
    EXPECT_EQ(ipc.Track("q7", 0), 0);
    EXPECT_EQ(ipc.GetError().GetCode(), kverr::kIpcQueueNotListed);
    EXPECT_EQ(ipc.Track("one more", 1), 1);
}

// A queue made by another process: the helper makes it and waits.
class QueueOfAnotherProcess {
public:
    // Starts sharehub_helper with the ready file, the queue name, a fixed mapping name and a size.
    // It then waits for the ready file and keeps the number written in it. A failed spawn leaves
    // the pid at -1 but still waits.
    QueueOfAnotherProcess(const std::string& ready, const char* queue) {
        std::vector<std::string> args{std::string(KV_BIN_DIR) + "/sharehub_helper", "create", ready, queue,
                                      "KV_G_424242", "64"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        result_ = std::atoi(kvtest::waitForFile(ready, 20000).c_str());
    }
    ~QueueOfAnotherProcess() {
        if (pid_ <= 0) return;
        // The helper is killed and reaped so that no process outlives the test.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int result() const { return result_; }

private:
    pid_t pid_ = -1;
    int result_ = -1;
};

TEST_F(IPCInterfaceTest, UnloadingATrackingBindingRemovesOnlyItsQueues) {
    IPCInterface keeper(kLibrary.c_str(), 0);
    ASSERT_EQ(keeper.Create("Kept", 16), 1);
    QueueOfAnotherProcess other(file("ready"), "Theirs");
    ASSERT_EQ(other.result(), 0);
    {
        IPCInterface tracking(kLibrary.c_str(), 1);
        ASSERT_EQ(tracking.Create("Mine1", 16), 1);
        ASSERT_EQ(tracking.Create("Mine2", 16), 1);
        int count = 0;
        ASSERT_NE(keeper.FindShares("", &count), nullptr);
        // Four queues exist: Kept, Theirs, Mine1 and Mine2.
        EXPECT_EQ(count, 4);
        // Another process's queue cannot be removed by us.
        EXPECT_EQ(tracking.Remove("Theirs"), 0);
        EXPECT_EQ(tracking.GetError().GetCode(), 19012u);
    }
    // Leaving the scope unloaded the tracking binding, which removed Mine1 and Mine2. Kept belongs
    // to a non-tracking binding and Theirs to the helper, so both remain.
    int count = 0;
    ShareEntry* left = keeper.FindShares("", &count);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(Names(left, count), (std::vector<std::string>{"Kept", "Theirs"}));
}

// --- the medium --------------------------------------------------------

LinkConfig IpcLink(IPCInterface* binding, const char* address, int32_t queueSize = 4096) {
    // queueSize travels in the port field, and the address names the queues.
    EDIConfig edi{};
    edi.kind = 7;
    edi.port = queueSize;
    edi.address = address;
    LinkConfig config{};
    ErrorInfo error;
    // The config is returned even when conversion fails; the failure is recorded only through
    // EXPECT.
    EXPECT_EQ(LinkConfigFromEDI(edi, binding, &config, &error), 1);
    return config;
}

std::string Take(IPCInterface& ipc, const char* queue) {
    char buf[4096];
    uint32_t len = sizeof buf;
    // An empty or missing queue yields "".
    if (!ipc.Receive(queue, buf, &len, kShareReceiveAll, nullptr, 0, nullptr, 0)) return "";
    return std::string(buf, len);
}

TEST_F(IPCInterfaceTest, MediumWithAPeerWritesToThePeer) {
    IPCInterface ipc(kLibrary.c_str(), 1);
    ASSERT_EQ(ipc.Create("B", 256), 1);
    ASSERT_EQ(ipc.Create("X", 256), 1);
    // "A:B" gives the medium its own queue A and the peer B. The write goes to B even though "X"
    // is named as the destination.
    IPCMedium medium(IpcLink(&ipc, "A:B"));
    ASSERT_EQ(medium.GetError().GetCode(), kverr::kNone);
    EXPECT_EQ(medium.Write("hello", 5, "X"), 1);
    EXPECT_EQ(Take(ipc, "B"), "hello");
    EXPECT_EQ(Take(ipc, "X"), "");

    // Reading the empty own queue is "nothing read", not the library's code.
    char buf[16];
    uint32_t len = sizeof buf;
    EXPECT_EQ(medium.Read(buf, &len), 0);
    EXPECT_EQ(medium.GetError().GetCode(), kverr::kNothingRead);
    ASSERT_EQ(ipc.Send("A", "in", 2), 1);
    len = sizeof buf;
    EXPECT_EQ(medium.Read(buf, &len), 1);
    EXPECT_EQ(std::string(buf, len), "in");

    // IsOpen reports kNotSupported, and Close and PeerName both return 0.
    EXPECT_EQ(medium.IsOpen(), 0);
    EXPECT_EQ(medium.GetError().GetCode(), kverr::kNotSupported);
    EXPECT_EQ(medium.Close(), 0);
    EXPECT_EQ(medium.PeerName(kPeerNameRemote, sizeof buf, buf), 0);
}

TEST_F(IPCInterfaceTest, MediumWithoutAPeerRoutesByDestination) {
    IPCInterface ipc(kLibrary.c_str(), 1);
    ASSERT_EQ(ipc.Create("SERVER", 256), 1);
    ASSERT_EQ(ipc.Create("Other", 256), 1);
    int count = 0;
    {
        IPCMedium medium(IpcLink(&ipc, "A"));
        ASSERT_EQ(medium.GetError().GetCode(), kverr::kNone);
        // The medium created its own queue "A".
        ASSERT_NE(ipc.FindShares("A", &count), nullptr);
        EXPECT_EQ(medium.Write("to server", 9, "SERVER"), 1);
        EXPECT_EQ(medium.Write("to other", 8, "Other"), 1);
        // Without a peer the destination picks the queue, so a null destination fails and an
        // unknown one returns the library's code.
        EXPECT_EQ(medium.Write("nowhere", 7, nullptr), 0);
        EXPECT_EQ(medium.Write("missing", 7, "Missing"), 0);
        EXPECT_EQ(medium.GetError().GetCode(), 19005u);
    }
    EXPECT_EQ(Take(ipc, "SERVER"), "to server");
    EXPECT_EQ(Take(ipc, "Other"), "to other");
    // The medium removed its own queue as it went.
    ShareEntry* left = ipc.FindShares("", &count);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(Names(left, count), (std::vector<std::string>{"SERVER", "Other"}));
}

TEST_F(IPCInterfaceTest, MediumOpenFailsCleanly) {
    // Without a binding the medium records kIpcNotLoaded at construction, and every write fails.
    IPCMedium unbound(IpcLink(nullptr, "A"));
    EXPECT_EQ(unbound.GetError().GetCode(), kverr::kIpcNotLoaded);
    EXPECT_EQ(unbound.Write("x", 1, "SERVER"), 0);

    IPCInterface ipc(kLibrary.c_str(), 1);
    ASSERT_EQ(ipc.Create("Taken", 64), 1);
    {
        IPCMedium twice(IpcLink(&ipc, "Taken"));
        // The medium's own queue name is already taken, so opening fails with the library's code.
        EXPECT_EQ(twice.GetError().GetCode(), 19002u);
    }
    // The failed medium left the queue of the same name alone.
    int count = 0;
    EXPECT_NE(ipc.FindShares("Taken", &count), nullptr);
}

// A requester and a server talking over two network layers: the request goes
// to "SERVER", the reply made from it back to the requester's queue. The
// server's queue holds more than the reader's ring takes at once.
TEST_F(IPCInterfaceTest, RequestAndReplyThroughTheServerQueue) {
    IPCInterface ipc(kLibrary.c_str(), 1);
    // The server's queue of 1 << 16 bytes holds all sixteen requests, about 30400 body bytes,
    // which the client's default of 4096 could not.
    NetworkLayer server(IpcLink(&ipc, "SERVER", 1 << 16));
    ASSERT_EQ(server.GetError().GetCode(), kverr::kNone);
    NetworkLayer client(IpcLink(&ipc, "Client7"));
    ASSERT_EQ(client.GetError().GetCode(), kverr::kNone);

    LinkConfig clientConfig = IpcLink(&ipc, "Client7");
    PacketizedMessage request(&clientConfig);
    constexpr int kRequests = 16;
    const std::string body(1900, 'b');
    for (int i = 0; i < kRequests; ++i) {
        request.Reset();
        uint16_t type = 2;
        int32_t seq = i;
        request.SetAttr(kAttrType, &type, sizeof type);
        request.SetAttr(kAttrSequence, &seq, sizeof seq);
        // The string attributes include their terminators: 8 bytes for "Client7" and 7 for
        // "SERVER".
        request.SetAttr(kAttrSource, "Client7", 8);
        request.SetAttr(kAttrDestination, "SERVER", 7);
        request.SetAttr(kAttrBody, body.data(), static_cast<uint32_t>(body.size()));
        ASSERT_EQ(client.SendMessage(&request), 1) << client.GetSendError().GetText();
    }
    for (int i = 0; i < kRequests; ++i) {
        MessageFormat* got = nullptr;
        // Poll can return null before a whole message is in, so each message gets up to 100 tries.
        for (int tries = 0; tries < 100 && !got; ++tries) got = server.Poll();
        ASSERT_NE(got, nullptr) << i << " " << server.GetReceiveError().GetText();
        uint32_t n = 0;
        EXPECT_EQ(*static_cast<const int32_t*>(got->GetAttr(kAttrSequence, &n)), i);
        // The received message is turned into its own reply and sent back. The client then sees
        // each reply addressed to "Client7", with the same sequence numbers in the same order.
        ASSERT_EQ(got->MakeReply(kReplyAcknowledge), 1);
        ASSERT_EQ(server.SendMessage(got), 1) << server.GetSendError().GetText();
    }
    for (int i = 0; i < kRequests; ++i) {
        MessageFormat* reply = nullptr;
        for (int tries = 0; tries < 100 && !reply; ++tries) reply = client.Poll();
        ASSERT_NE(reply, nullptr) << i;
        uint32_t n = 0;
        EXPECT_STREQ(static_cast<const char*>(reply->GetAttr(kAttrDestination, &n)), "Client7");
        EXPECT_EQ(*static_cast<const int32_t*>(reply->GetAttr(kAttrSequence, &n)), i);
    }
}

}  // namespace
