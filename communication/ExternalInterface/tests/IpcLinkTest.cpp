// IPC links over sharehub, between threads of this process and between
// processes: the "SERVER" routing, and the log lines of asynchronous failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TransportLayer.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace fs = std::filesystem;

namespace {

// KV_BIN_DIR comes from the build; both the kvediclient program and libsharehub.so are expected in
// that folder.
const std::string kBin = KV_BIN_DIR;
const std::string kLibrary = kBin + "/libsharehub.so";

// The server's side: every request is answered with "re:" and its body, as
// a reply (source and destination swapped, same sequence number).
std::mutex gServedMutex;
// Keyed by the requester's source attribute. Every access holds gServedMutex, because the
// translator fills it and the test body reads it.
std::map<std::string, int> gServed;  // requests per requester queue

// Installed with SetTranslator on the "SERVER" device. It returns 0 when the reply cannot be built
// and otherwise whatever Send returns. For example, a request with the body "a1" gets a reply with
// the body "re:a1".
int IpcLinkAnswer(MessageFormat* request, TransportLayer* transport, ExternalDevice* device) {
    PacketizedMessage reply(&device->GetLinkConfig());
    if (!reply.CopyFrom(request) || !reply.MakeReply(kReplyAcknowledge)) return 0;
    uint32_t n = 0;
    const void* body = request->GetAttr(kAttrBody, &n);
    // A request without a body still gets a reply, with the body "re:".
    const std::string text = "re:" + (body ? std::string(static_cast<const char*>(body), n) : std::string());
    if (!reply.SetAttr(kAttrBody, text.data(), static_cast<uint32_t>(text.size()))) return 0;
    // n is reused and now holds the length of the source attribute.
    const void* source = request->GetAttr(kAttrSource, &n);
    {
        std::lock_guard<std::mutex> lock(gServedMutex);
        // The last byte of the source attribute is dropped, so the key is the plain queue name the
        // first test expects, such as "CLIENT_A". A zero length gives the empty key.
        ++gServed[std::string(static_cast<const char*>(source), n > 0 ? n - 1 : 0)];
    }
    // The count is taken before sending, so a reply that fails to send still counts as served.
    return transport->Send(&reply, 0, 0);
}

// Kind 7 is the IPC kind of the link table, and its port carries the queue size, here 65536. The
// address is "own" or "own:peer".
EDIConfig IpcEDI(const char* address) {
    EDIConfig edi{};
    edi.kind = 7;
    edi.port = 1 << 16;
    edi.address = address;
    return edi;
}

// The program folder holds the queue library where the logger client looks
// for it; the test plays the log drain, so that no drain program starts and
// the lines can be read.
class IpcLinkTest : public kvtest::TempDirTest {
protected:
    // The "Logger" queue must exist before any device of the test is made. gServed is emptied so
    // counts from an earlier test do not carry over.
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fs::create_directories(file("utils"));
        fs::create_symlink(kLibrary, file("utils/libsharehub.so"));
        drain_ = std::make_unique<IPCInterface>(kLibrary.c_str(), 1);
        ASSERT_EQ(drain_->Create("Logger", 1 << 20), 1);
        std::lock_guard<std::mutex> lock(gServedMutex);
        gServed.clear();
    }
    void TearDown() override {
        drain_.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    // The log lines queued so far that contain the text.
    std::vector<std::string> LogLines(const std::string& text) {
        // n goes in as the buffer's capacity of 1 << 20 bytes and comes back as the count
        // received.
        std::string bytes(1 << 20, '\0');
        uint32_t n = static_cast<uint32_t>(bytes.size());
        std::vector<std::string> lines;
        // kShareReceiveAll takes everything queued at once. When Receive fails, nothing is
        // returned, not even text read by earlier calls.
        if (!drain_->Receive("Logger", bytes.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) return lines;
        bytes.resize(n);
        // Bytes accumulate across calls, so each call searches every line read so far, not only
        // the new ones.
        logged_ += bytes;
        // Each match runs up to the next NUL, which separates queued lines. The search resumes one
        // byte past the match.
        for (size_t at = logged_.find(text); at != std::string::npos; at = logged_.find(text, at + 1))
            lines.push_back(logged_.substr(at, logged_.find('\0', at) - at));
        return lines;
    }

    std::unique_ptr<IPCInterface> drain_;
    std::string logged_;
};

}  // namespace

TEST_F(IpcLinkTest, ClientsInOtherProcessesAreAnsweredThroughTheServerQueue) {
    EDIConfig serverEdi = IpcEDI("SERVER");
    ExternalDevice server(serverEdi);
    ASSERT_EQ(server.GetError().GetCode(), 0u) << server.GetError().GetText();
    server.SetTranslator(IpcLinkAnswer);

    // Each client sends its next request after a reply was received into
    // its message object; the request must still go to "SERVER".
    const std::vector<std::vector<std::string>> clients = {{"CLIENT_A", "a1", "a2", "a3"},
                                                           {"CLIENT_B", "b1", "b2", "b3"}};
    std::vector<pid_t> pids;
    for (const auto& args : clients) {
        std::vector<std::string> argv{"kvediclient"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Each client gets its own queue name followed by three bodies. Both clients run at once
        // against the one server.
        const pid_t pid = kvplat::spawnProcess(kBin + "/kvediclient", argv);
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::lock_guard<std::mutex> lock(gServedMutex);
    // Three requests per client, counted by requester queue. A request sent anywhere but "SERVER"
    // would be missing from these counts.
    EXPECT_EQ(gServed, (std::map<std::string, int>{{"CLIENT_A", 3}, {"CLIENT_B", 3}}));
}

TEST_F(IpcLinkTest, ALinkWithANamedPeerTalksToThatQueue) {
    EDIConfig leftEdi = IpcEDI("LEFT:RIGHT");
    EDIConfig rightEdi = IpcEDI("RIGHT:LEFT");
    ExternalDevice* left = openEDI(&leftEdi);
    ASSERT_NE(left, nullptr) << getErrorCode(nullptr);
    ExternalDevice* right = openEDI(&rightEdi);
    ASSERT_NE(right, nullptr) << getErrorCode(nullptr);

    char buffer[32];
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(sendEDI(left, "ping", 4, 1), 1);
        // rcvEDI returns the byte count. EXPECT_STREQ also needs the text to end with a NUL inside
        // the 32-byte buffer.
        ASSERT_EQ(rcvEDI(right, buffer, sizeof buffer, 1, 20.0f), 4);
        EXPECT_STREQ(buffer, "ping");
        ASSERT_EQ(sendEDI(right, "pong", 4, 1), 1);
        ASSERT_EQ(rcvEDI(left, buffer, sizeof buffer, 1, 20.0f), 4);
        EXPECT_STREQ(buffer, "pong");
    }
    closeEDI(right);
    closeEDI(left);
}

TEST_F(IpcLinkTest, OpeningAQueueNameTwiceFails) {
    EDIConfig edi = IpcEDI("TWICE");
    ExternalDevice* first = openEDI(&edi);
    ASSERT_NE(first, nullptr);
    // A second open of a queue name that a live link holds returns null and leaves a nonzero code
    // for getErrorCode(nullptr).
    EXPECT_EQ(openEDI(&edi), nullptr);
    EXPECT_NE(getErrorCode(nullptr), 0);
    closeEDI(first);
    ExternalDevice* again = openEDI(&edi);  // the queue went with its link
    EXPECT_NE(again, nullptr);
    closeEDI(again);
}

TEST_F(IpcLinkTest, EachDistinctAsynchronousFailureIsLoggedOnce) {
    EDIConfig edi = IpcEDI("LOGGED");
    ExternalDevice device(edi);
    ASSERT_EQ(device.GetError().GetCode(), 0u);
    // Three lines are expected. The run of 1030 is logged once and 1031 once. The later 1030 is
    // logged again because it differs from the code before it. kLinkIdle gives no line with this
    // prefix.
    const uint32_t codes[] = {1030, 1030, 1030, 1031, 1030, kverr::kLinkIdle};
    for (uint32_t code : codes) {
        ErrorInfo e;
        e.Set(code, "IpcLinkTest", static_cast<int>(code));
        ExternalDevice::OnError(e, nullptr, &device);
    }
    const std::vector<std::string> lines = LogLines("ASYNCH ERROR IN COMMUNICATIONS:");
    ASSERT_EQ(lines.size(), 3u);
    // A line shows the code, the error's source text and the number passed as the third argument
    // to Set.
    EXPECT_NE(lines[0].find("Error Code:1030:IpcLinkTest 1030"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Error Code:1031:"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Error Code:1030:"), std::string::npos) << lines[2];

    ErrorInfo timeout;
    timeout.Set(kverr::kTimeout, "IpcLinkTest", 1);
    ExternalDevice::OnError(timeout, nullptr, &device);
    // A timeout gets its own "TIMEOUT:" tag and moves the device to kStateTimedOut. The earlier
    // lines still in logged_ do not match this longer text.
    const std::vector<std::string> after = LogLines("ASYNCH ERROR IN COMMUNICATIONS:TIMEOUT:Error Code:1053:");
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(device.GetState(), ExternalDevice::kStateTimedOut);
}
