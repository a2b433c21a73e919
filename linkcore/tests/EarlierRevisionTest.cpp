// The earlier revision of the communication library, which linkcore
// carries: each way it differs from the current one.
#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/Mediums/WindowsSerialPort.h"
#include "communication/MessageFormats/DelimitedMessage.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Process.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kBin = KV_BIN_DIR;
const std::string kLibrary = kBin + "/libsharehub.so";

std::string Pid() { return std::to_string(getpid()); }

// One log packet of the earlier frame, put together from its table.
std::string EarlierPacket(int level, const std::string& text) {
    // The type field is a zero byte followed by the level as one raw byte, so level 4 gives the
    // two bytes 00 04.
    std::string type = kvtest::hexBytes("00") + static_cast<char>(level);
    // The pieces go in a fixed order: the framed header holding the type, the framed sender
    // section holding the process id and a NUL, the section naming LOGGING_MECHANISM, the framed
    // body holding the text and a NUL, and the end marker. Tests compare whole queues byte for
    // byte, so this order must match what the logger writes.
    return kvtest::hexBytes(R"(01 "PM_S" 01)") + type + kvtest::hexBytes("FF  FF FF FF FE  00 00 00 00") +
           kvtest::hexBytes(R"(02 "PM_S_S" 02)") + Pid() + std::string(1, '\0') +
           kvtest::hexBytes(R"(03 "PM_S_E" 03  02 "PM_D_S" 02  "LOGGING_MECHANISM" 00  03 "PM_D_E" 03)") +
           kvtest::hexBytes(R"(02 "PM_B_S" 02)") + text + std::string(1, '\0') +
           kvtest::hexBytes(R"(03 "PM_B_E" 03  04 "PM_E" 04)");
}

}  // namespace

// Each test runs under the earlier revision. The revision is set for the whole process and is read
// by the error, message, serial and logging code.
class EarlierRevision : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetLibraryRevision(LibraryRevision::Earlier);
    }
    void TearDown() override {
        // The revision is restored before the base fixture removes the folder, so a test that
        // fails cannot leave the earlier revision on for the tests after it.
        SetLibraryRevision(LibraryRevision::Current);
        TempDirTest::TearDown();
    }
};

// The cases show the mapping. Codes 0 to 2 keep their number, and so do 1000 and 1001, the 19000
// range and external codes carrying the high bit. 5 becomes 1002. 7, 8 and 13 drop by two. 1002
// and the higher listed codes rise by one, for example 1054 becomes 1055.
TEST_F(EarlierRevision, ErrorNumbers) {
    struct Case {
        uint32_t current;
        uint32_t earlier;
    };
    const Case cases[] = {
        {0, 0},         {1, 1},         {2, 2},         {5, 1002},      {7, 5},          {8, 6},
        {13, 11},       {1000, 1000},   {1001, 1001},   {1002, 1003},   {1014, 1015},    {1039, 1040},
        {1041, 1042},   {1053, 1054},   {1054, 1055},   {1055, 1056},   {1060, 1061},    {1069, 1070},
        {19000, 19000}, {19017, 19017}, {0x80000002u, 0x80000002u},
    };
    // The current number is streamed on failure, so a wrong entry names its input.
    for (const Case& c : cases) EXPECT_EQ(EarlierRevisionCode(c.current), c.earlier) << c.current;
}

TEST_F(EarlierRevision, ErrorTexts) {
    ErrorInfo e;
    e.Set(kverr::kSerialNotOpen, "WindowsSerialPort.cpp", 12);
    // The text shows the earlier number, while the stored code stays the library's own.
    EXPECT_STREQ(e.GetText(), "Error Code:1015:WindowsSerialPort.cpp 12");
    EXPECT_EQ(e.GetCode(), kverr::kSerialNotOpen);  // the library keeps its own number

    ErrorInfo x;
    // The fourth argument marks an external code. It is stored with the high bit set, so 2 becomes
    // 0x80000002, while the earlier text prints the plain 2 after "External Error".
    x.Set(2, "USBMedium.cpp", 40, true);
    EXPECT_EQ(x.GetCode(), 0x80000002u);
    EXPECT_STREQ(x.GetText(), "External Error:2:USBMedium.cpp 40");

    ErrorInfo chained;
    // Chaining keeps the first entry's text and appends the new unit and position on a line of
    // their own.
    chained.Chain(x, "ExternalDevice.cpp", 99);
    EXPECT_STREQ(chained.GetText(), "External Error:2:USBMedium.cpp 40\nExternalDevice.cpp 99");

    SetLibraryRevision(LibraryRevision::Current);
    x.Set(2, "USBMedium.cpp", 40, true);
    // The current revision prints the stored code in full: 0x80000002 is 2147483650.
    EXPECT_STREQ(x.GetText(), "External Error:2147483650:USBMedium.cpp 40");
}

TEST_F(EarlierRevision, SerialPortNotOpenIs1015AndRefuses14400) {
    kvsim::PtyPeer peer;
    // The pseudo-terminal peer is mapped to port 1 so that the name "COM1:" opens.
    ASSERT_TRUE(peer.mapTo(1));
    MediumParams m{};
    std::snprintf(m.serial.portName, sizeof m.serial.portName, "COM1:");
    m.serial.baud = 14400;
    m.serial.dataBits = 8;
    m.serial.stopBits = 1;
    WindowsSerialPort refused(m);
    // The refusal of 14400 baud is recorded by the constructor itself, so it is read without any
    // further call. Its earlier number is 1010.
    EXPECT_EQ(EarlierRevisionCode(refused.GetError().GetCode()), 1010u);

    m.serial.baud = 9600;
    WindowsSerialPort port(m);
    ASSERT_EQ(port.IsOpen(), 1) << port.GetError().GetText();
    ASSERT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Write("x", 1, nullptr), 0);
    EXPECT_EQ(EarlierRevisionCode(port.GetError().GetCode()), 1015u);
    // Only the prefix is checked, because the position part of the text is a line in the port's
    // source.
    EXPECT_EQ(std::string(port.GetError().GetText()).rfind("Error Code:1015:WindowsSerialPort.cpp ", 0), 0u)
        << port.GetError().GetText();
}

// The 2000-byte limit holds even though the configured maximum is 4096. The earlier revision
// refuses a 2001-byte body both when it is set and when it is parsed, while the current one
// accepts both.
TEST_F(EarlierRevision, DelimitedBodiesOf2000BytesAtMost) {
    LinkConfig config{};
    config.format = kFormatDelimited;
    config.message.delimited = {4096, "\r\n", 2};
    const std::string at(2000, 'a'), over(2001, 'b');
    for (auto revision : {LibraryRevision::Earlier, LibraryRevision::Current}) {
        SetLibraryRevision(revision);
        const bool earlier = revision == LibraryRevision::Earlier;
        // Each revision is checked with a freshly built message.
        DelimitedMessage m(&config);
        EXPECT_EQ(m.SetAttr(kAttrBody, at.data(), 2000), 1);
        EXPECT_EQ(m.SetAttr(kAttrBody, over.data(), 2001), earlier ? 0 : 1);
        const std::string wire = over + "\r\n";
        // Parse takes the length by pointer. The whole 2003-byte line, body plus CR LF, is
        // offered.
        uint32_t length = static_cast<uint32_t>(wire.size());
        EXPECT_EQ(m.Parse(reinterpret_cast<const uint8_t*>(wire.data()), &length), earlier ? 0 : 1);
        if (earlier) {
            EXPECT_EQ(m.GetError().GetCode(), kverr::kMessageTooLong);
        }
    }
}

TEST_F(EarlierRevision, UniqueNames) {
    char local[64], global[64];
    OSUTUniqueName(local, 0);
    OSUTUniqueName(global, 1);
    int n = 0;
    char rest = 0;
    // A return of 1 means %c matched nothing after the number, so the name is exactly the prefix
    // and a decimal number.
    EXPECT_EQ(std::sscanf(local, "Local\\%d%c", &n, &rest), 1) << local;
    EXPECT_GE(n, 100);
    EXPECT_EQ(std::sscanf(global, "Global\\%d%c", &n, &rest), 1) << global;
}

// --- logging -----------------------------------------------------------------

class EarlierLogging : public EarlierRevision {
protected:
    void SetUp() override {
        EarlierRevision::SetUp();
        // Logger client state lives for the whole process. It is reset so that no test sees
        // another's connection.
        LogResetClient();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fs::create_directories(file("utils"));
        // The queue library is linked into utils under the folder named by KV_APP_DIR, which is
        // where the logger client looks for it.
        fs::create_symlink(kLibrary, file("utils/libsharehub.so"));
    }
    void TearDown() override {
        client_.reset();
        LogResetClient();
        unsetenv("KV_APP_DIR");
        EarlierRevision::TearDown();
    }
    // The test plays the drain.
    std::unique_ptr<IPCInterface> Connect() {
        auto drain = std::make_unique<IPCInterface>(kLibrary.c_str(), 1);
        // The 1 MiB queue named "Logger" exists before LogStart. The client therefore connects,
        // and its connection notice is the first packet queued.
        EXPECT_EQ(drain->Create("Logger", 1 << 20), 1);
        client_.reset(LogStart(1, (dir() + "/").c_str()));
        EXPECT_NE(client_, nullptr);
        return drain;
    }
    static std::string Queued(IPCInterface& drain) {
        // The buffer is as large as the queue, so one receive takes everything queued. n goes in
        // as the capacity and comes back as the byte count. A failed receive yields "", which
        // tests read as nothing logged.
        std::string bytes(1 << 20, '\0');
        uint32_t n = static_cast<uint32_t>(bytes.size());
        if (!drain.Receive("Logger", bytes.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) return {};
        bytes.resize(n);
        return bytes;
    }
    std::unique_ptr<IPCInterface> client_;
};

TEST_F(EarlierLogging, NotConnectedIs1040) {
    // Before LogStart, plain, formatted and verbose calls all return 1040, the earlier
    // not-connected number.
    EXPECT_EQ(LogDiag("x"), 1040);
    EXPECT_EQ(LogEventF("%d", 1), 1040);
    EXPECT_EQ(LogVerboseF("x"), 1040);
}

TEST_F(EarlierLogging, BareTextInTheEarlierFrameWithoutRepeatSuppression) {
    auto drain = Connect();
    // Three identical events give three packets: repeats are not suppressed.
    ASSERT_EQ(LogEvent("hello"), 0);
    ASSERT_EQ(LogEvent("hello"), 0);
    ASSERT_EQ(LogEvent("hello"), 0);
    ASSERT_EQ(LogDiagF("%s-%d", "v", 7), 0);
    // No flag file is needed for verbose lines.
    ASSERT_EQ(LogVerboseF("trace %d", 1), 0);
    // LogStart sends the connection notice at level 0. The levels follow the calls: event 4, diag
    // 2, verbose 5.
    const std::string expected = EarlierPacket(0, "Connection Established: " + Pid()) + EarlierPacket(4, "hello") +
                                 EarlierPacket(4, "hello") + EarlierPacket(4, "hello") + EarlierPacket(2, "v-7") +
                                 EarlierPacket(5, "trace 1");
    EXPECT_EQ(kvtest::hexDump(Queued(*drain)), kvtest::hexDump(expected));
}

TEST_F(EarlierLogging, APacketHoldsAt256Bytes) {
    auto drain = Connect();
    // This drains the connection notice, so only the error packet is left.
    Queued(*drain);
    ASSERT_EQ(LogError(std::string(600, 'x').c_str()), 0);
    const std::string packet = Queued(*drain);
    ASSERT_EQ(packet.size(), 256u);
    const std::string head = EarlierPacket(3, "");
    // The text gets what remains of 256 bytes after an empty-text packet. The 600 characters are
    // cut to that room and the closing framing is kept.
    const size_t room = 256 - head.size();
    EXPECT_EQ(packet, EarlierPacket(3, std::string(room, 'x')));
}

TEST_F(EarlierLogging, TheFourthFolderLayoutIsNotSearched) {
    // Only the development tree's enumerator folder has the queue library.
    fs::remove(file("utils/libsharehub.so"));
    const std::string base = file("a/b/c/d/");
    fs::create_directories(base);
    fs::create_directories(file("enumerator/Debug"));
    fs::create_symlink(kLibrary, file("enumerator/Debug/libsharehub.so"));
    IPCInterface drain(kLibrary.c_str(), 1);
    ASSERT_EQ(drain.Create("Logger", 1 << 16), 1);
    client_.reset(LogStart(1, base.c_str()));
    // The earlier revision does not search that layout, so LogStart returns null.
    EXPECT_EQ(client_, nullptr);
#ifndef NDEBUG
    // The current revision's debug builds find it there.
    SetLibraryRevision(LibraryRevision::Current);
    client_.reset(LogStart(1, base.c_str()));
    EXPECT_NE(client_, nullptr);
#endif
}

TEST_F(EarlierLogging, TheDrainProgramWritesEarlierLines) {
    fs::create_directories(file("app"));
    fs::create_symlink(kLibrary, file("app/libsharehub.so"));
    fs::create_symlink(kBin + "/kvlogger", file("app/kvlogger"));
    // The test creates no queue here. The queue found below therefore belongs to the drain program
    // started from app.
    client_.reset(LogStart(1, file("app/").c_str()));
    ASSERT_NE(client_, nullptr);
    ASSERT_EQ(LogEvent("from the earlier frame"), 0);
    IPCInterface probe(kLibrary.c_str(), 0);
    int count = 0;
    ShareEntry* e = probe.FindShares("Logger", &count);
    ASSERT_TRUE(e && count == 1);
    // The share's key is taken as the drain's process id.
    const pid_t drainPid = e[0].key;
    kill(drainPid, SIGTERM);
    // The loop waits up to 20000 times 1 ms for the drain to exit after SIGTERM, so its log file
    // is complete before it is read.
    for (int i = 0; i < 20000 && kvplat::processAlive(drainPid); ++i) usleep(1000);
    ASSERT_FALSE(kvplat::processAlive(drainPid));
    // Each line holds the level, a space, the text and CR LF.
    EXPECT_EQ(kvtest::readFile(file("logs/kvlogger.log")),
              "0 Connection Established: " + Pid() + "\r\n4 from the earlier frame\r\n");
}

// --- asynchronous errors -------------------------------------------------------

namespace {
int gHookCalls = 0;
void CountingHook(const ErrorInfo&, TransportLayer*, ExternalDevice*) { ++gHookCalls; }

// The resulting text has the form "Error Code:<number>:<unit> <position>", which is "test 7"
// unless other values are given.
ErrorInfo Failure(uint32_t code, const char* unit = "test", int position = 7) {
    ErrorInfo e;
    e.Set(code, unit, position);
    return e;
}
}  // namespace

TEST_F(EarlierLogging, AsynchronousErrors) {
    auto drain = Connect();
    ExternalDevice device;  // not opened: medium errors are not reported yet
    Queued(*drain);
    const std::string prefix = "Asynch Error in Communications:\n ";

    // On this device, the not-open, link-idle and none codes put nothing in the queue.
    ExternalDevice::OnError(Failure(kverr::kSerialNotOpen), nullptr, &device);
    ExternalDevice::OnError(Failure(kverr::kLinkIdle), nullptr, &device);
    ExternalDevice::OnError(Failure(kverr::kNone), nullptr, &device);
    EXPECT_EQ(Queued(*drain), "");

    // A queue code the current revision passes over is logged here.
    ExternalDevice::OnError(Failure(19016), nullptr, &device);
    std::string got = Queued(*drain);
    const std::string queueText = prefix + "Error Code:19016:test 7\nExternalDevice.cpp ";
    EXPECT_NE(got.find(queueText), std::string::npos) << kvtest::hexDump(got);

    // No acknowledgement: time-out state, logged without a time-out mark, once.
    ExternalDevice::OnError(Failure(kverr::kTimeout), nullptr, &device);
    EXPECT_EQ(device.GetState(), ExternalDevice::kStateTimedOut);
    got = Queued(*drain);
    EXPECT_NE(got.find(prefix + "Error Code:1054:test 7\nExternalDevice.cpp "), std::string::npos)
        << kvtest::hexDump(got);
    EXPECT_EQ(got.find("TIMEOUT"), std::string::npos);
    // The device is already in the time-out state, so a second time-out logs nothing.
    ExternalDevice::OnError(Failure(kverr::kTimeout), nullptr, &device);
    EXPECT_EQ(Queued(*drain), "");

    // A long text is cut (at 255 characters, and to what a packet holds).
    const std::string longUnit(400, 'u');
    // The 400-character unit makes the text run past both limits. The expected packet is the text
    // cut to the packet's room.
    ExternalDevice::OnError(Failure(kverr::kRingFull, longUnit.c_str()), nullptr, &device);
    got = Queued(*drain);
    const std::string text = prefix + "Error Code:5:" + longUnit;
    const size_t room = 256 - EarlierPacket(2, "").size();
    EXPECT_EQ(kvtest::hexDump(got), kvtest::hexDump(EarlierPacket(2, text.substr(0, room))));
}

TEST_F(EarlierLogging, AnErrorHookReplacesTheWholeHandling) {
    auto drain = Connect();
    ExternalDevice device;
    // With a hook set, OnError calls only the hook. All three codes reach it, no time-out state is
    // entered and nothing is queued.
    device.SetErrorHook(CountingHook);
    Queued(*drain);
    gHookCalls = 0;
    ExternalDevice::OnError(Failure(kverr::kLinkIdle), nullptr, &device);
    ExternalDevice::OnError(Failure(kverr::kSerialNotOpen), nullptr, &device);
    ExternalDevice::OnError(Failure(kverr::kTimeout), nullptr, &device);
    EXPECT_EQ(gHookCalls, 3);
    EXPECT_NE(device.GetState(), ExternalDevice::kStateTimedOut);
    EXPECT_EQ(Queued(*drain), "");
}
