/*
 * Tests for ExternalDevice and its exported calls (openEDI, sendEDI, rcvEDI, closeEDI, the error
 * and time-out getters) run against a LoopbackPeer on a local socket. Each test opens a link
 * through openEDI, or builds a device directly, then exchanges packets with the peer and checks
 * return values, the per-device and global error records, the bounded received queue, the time-out
 * flag and which failures pass the device's filter to its error hook. The hook counts live in a
 * mutex-guarded map shared by all tests and cleared in SetUp. CountingDevice swaps in its own
 * transport error callback to see failures before the filter does.
 */
#include "communication/ExternalInterface/ExternalDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/MessageFormats/DelimitedMessage.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/NetworkAndTransport/tests/LoopbackPeer.h"
#include "testkit/TempDir.h"

using linktest::LoopbackPeer;
using linktest::PeerPacket;

namespace {

// Casts the signed code to unsigned and ORs in the external bit; the first test's final check
// expects External(-3) in the global record to read back through getErrorCode as -3.
uint32_t External(int32_t code) { return static_cast<uint32_t>(code) | ErrorInfo::kExternalBit; }

// The config only borrows address.c_str(), so the caller's string must outlive every use of the
// returned config.
EDIConfig SocketEDI(const std::string& address) {
    EDIConfig edi{};
    edi.kind = 2;
    edi.address = address.c_str();
    return edi;
}

// A raw settings block for a socket medium with short time-outs; the kind
// still decides the format, the addresses and the mutex.
LinkConfig RawSocketBlock(const std::string& address, double ackTimeout, int32_t sends) {
    LinkConfig block;
    // Zeroing the whole block first leaves every field not set below at zero, and it gives strncpy
    // a zero final byte.
    std::memset(&block, 0, sizeof block);
    block.mediumKind = kMediumSocket;
    // Copying at most size - 1 bytes keeps the last byte zero, so an over-long address is cut but
    // stays terminated.
    std::strncpy(block.medium.path, address.c_str(), sizeof block.medium.path - 1);
    block.ackTimeout = ackTimeout;
    block.pollPeriod = 0.001;
    block.sendsPerMessage = sends;
    return block;
}

// Failures that passed the device's filter, by code.
std::mutex gHookMutex;
// Failure code to the number of times it reached CountingHook; guarded by gHookMutex because
// transport threads call the hook while the test thread reads.
std::map<uint32_t, int> gHooked;

void CountingHook(const ErrorInfo& error, TransportLayer*, ExternalDevice*) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    ++gHooked[error.GetCode()];
}

// Checks count first, so an unseen code gives 0 without operator[] inserting an entry.
int Hooked(uint32_t code) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gHooked.count(code) ? gHooked[code] : 0;
}

// A device that also counts every failure its transport reports, before
// the device's filter sees it.
class CountingDevice : public ExternalDevice {
public:
    // Atomic because the transport's thread increments it while the test thread polls it.
    std::atomic<int> idle{0};

protected:
    // Keeps ExternalDevice::OnMessage for messages but routes errors through Counting, with this
    // as the user pointer that Counting casts back.
    TransportLayer* MakeTransport(LinkConfig& config) override {
        return new TransportLayer(config, ExternalDevice::OnMessage, Counting, this);
    }

private:
    // Counts the idle report, then forwards every error to ExternalDevice::OnError so the device's
    // own filter and hook still run.
    static void Counting(const ErrorInfo& error, TransportLayer* transport, void* user) {
        if (error.GetCode() == kverr::kLinkIdle) ++static_cast<CountingDevice*>(user)->idle;
        ExternalDevice::OnError(error, transport, user);
    }
};

class NoTransportDevice : public ExternalDevice {
protected:
    // A null transport makes Open fail with kNotCreated and leaves the device unopened.
    TransportLayer* MakeTransport(LinkConfig&) override { return nullptr; }
};

template <typename F>
bool WaitUntil(F condition, int limitMs = 20000) {
    // Polls every millisecond and tests the condition before the clock, so true is returned
    // whenever the condition holds first; false after limitMs, 20 seconds by default.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The program folder is an empty temporary one: the devices find no queue
// library there, so they run without the logger.
class ExternalDeviceTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // Points the program folder at the fresh temporary directory before any device is made in
        // the test.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        std::lock_guard<std::mutex> lock(gHookMutex);
        // Clears counts left by earlier tests so each test starts from zero.
        gHooked.clear();
    }
    void TearDown() override {
        // Unset before the base teardown removes the directory it names.
        unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

    // Opens a socket link to the peer through the exported call and waits
    // until the peer has taken the connection.
    static void OpenSocketLink(LoopbackPeer& peer, ExternalDevice** link) {
        const std::string address = peer.connectAddress();
        const EDIConfig edi = SocketEDI(address);
        *link = openEDI(&edi);
        // A fatal assertion here only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_NE(*link, nullptr);
        ASSERT_TRUE(peer.waitConnected());
    }
};

}  // namespace

TEST_F(ExternalDeviceTest, OpenEDIOfAKindThatCannotOpenGivesNullAndTheGlobalRecordAsItShould) {
    // The probe takes a port and closes it when the lambda returns, so connecting to that port
    // fails.
    const std::string closed = ">127.0.0.1:" + std::to_string([] {
        LoopbackPeer probe;  // a port nobody listens on once the probe is gone
        return probe.port();
    }());
    struct Case {
        EDIConfig edi;
        bool touchesGlobal;
        uint32_t code;  // global code after the call
    };
    EDIConfig kind8{}, kind12{}, noAddress{}, bad{};
    kind8.kind = 8;
    kind12.kind = 12;
    noAddress.kind = 2;
    bad = SocketEDI(closed);
    // Kinds 8 and 12 fail without touching the global record; kind 2 without an address sets
    // kInvalidArgument; kind 2 with the closed port sets External(-3).
    const Case cases[] = {
        {kind8, false, 0},
        {kind12, false, 0},
        {noAddress, true, kverr::kInvalidArgument},
        {bad, true, External(-3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edi.kind);
        // Calling closeEDI with no handle puts 2 into the global record, so an openEDI that leaves
        // the record alone is visible as 2 afterwards.
        EXPECT_EQ(closeEDI(nullptr), 0);  // leaves 2 in the global record
        ASSERT_EQ(getErrorCode(nullptr), 2);
        EXPECT_EQ(openEDI(&c.edi), nullptr);
        EXPECT_EQ(static_cast<uint32_t>(getErrorCode(nullptr)), c.touchesGlobal ? c.code : 2u);
    }
    EXPECT_EQ(getErrorCode(nullptr), -3);  // as callers read an external connect failure
}

TEST_F(ExternalDeviceTest, OpenReportsFailureWhenTheTransportCannotBeBuilt) {
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    NoTransportDevice device;
    // Open returns 0, the device is not open, and Send on it returns 0 as well.
    EXPECT_EQ(device.Open(SocketEDI(address)), 0);
    EXPECT_EQ(device.GetError().GetCode(), kverr::kNotCreated);
    EXPECT_EQ(device.IsOpen(), 0);
    EXPECT_EQ(device.Send(device.GetMessage(), 0), 0);
}

TEST_F(ExternalDeviceTest, BodiesTravelBothWaysWithTheConfiguredAddresses) {
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    const EDIConfig edi = SocketEDI(address);
    ExternalDevice* link = openEDI(&edi);
    ASSERT_NE(link, nullptr) << getErrorCode(nullptr);
    EXPECT_EQ(getErrorCode(nullptr), 0);

    ASSERT_EQ(sendEDI(link, "hello", 5, 1), 1);
    ASSERT_TRUE(peer.waitForCount(1));
    PeerPacket sent = peer.packets()[0];
    EXPECT_EQ(sent.type, 0);
    EXPECT_EQ(sent.body, "hello");
    // Both names go out with their terminating zero counted in their length: "E" as two bytes, the
    // address as ten.
    EXPECT_EQ(sent.source, std::string("E\0", 2));
    EXPECT_EQ(sent.destination, std::string("127.0.0.1\0", 10));

    const std::string body = "world";
    peer.sendPacket(1, 9, &body);
    char buffer[64];
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 10.0f), 5);
    EXPECT_STREQ(buffer, "world");
    // A non-waiting receive on an empty queue returns 0 and records kNoMessage on the link.
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 0, 0.0f), 0);
    EXPECT_EQ(getErrorCode(link), static_cast<int32_t>(kverr::kNoMessage));
    EXPECT_EQ(closeEDI(link), 1);
}

TEST_F(ExternalDeviceTest, ABodyIsHandedOverOnlyWithRoomForItsTerminator) {
    LoopbackPeer peer;
    ExternalDevice* link = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSocketLink(peer, &link));
    const std::string body = "hello";
    peer.sendPacket(1, 1, &body);

    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    // A 5-byte buffer cannot hold "hello" plus its terminator: the call returns 0, sets code 1,
    // writes nothing and leaves the message queued.
    EXPECT_EQ(rcvEDI(link, buffer, 5, 1, 10.0f), 0);
    EXPECT_EQ(getErrorCode(link), 1);
    EXPECT_EQ(buffer[0], 'Z');
    EXPECT_EQ(link->ReceivedCount(), 1u);  // kept for a larger buffer
    // Six bytes is enough: 5 is returned and the terminator is written after the body.
    EXPECT_EQ(rcvEDI(link, buffer, 6, 0, 0.0f), 5);
    EXPECT_EQ(std::string(buffer, 6), std::string("hello\0", 6));
    EXPECT_EQ(link->ReceivedCount(), 0u);
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, APacketWithoutBodyIsDroppedSoTheNextOneComes) {
    LoopbackPeer peer;
    ExternalDevice* link = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSocketLink(peer, &link));
    const std::string next = "next";
    peer.sendPacket(1, 1, nullptr);
    peer.sendPacket(1, 2, &next);
    // Waiting for both packets to be queued makes the next two receives see them in order.
    ASSERT_TRUE(WaitUntil([&] { return link->ReceivedCount() == 2; }));

    char buffer[16];
    // The bodiless packet is taken off the queue with result 0, which leaves "next" at the front.
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 10.0f), 0);
    EXPECT_EQ(link->ReceivedCount(), 1u);
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 10.0f), 4);
    EXPECT_STREQ(buffer, "next");
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, SendEDIUsesTheConfiguredAddressesAfterAReceive) {
    LoopbackPeer peer;
    ExternalDevice* link = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSocketLink(peer, &link));
    const std::string question = "q";
    // The incoming packet carries its own names, "X" as source and "Y" as destination.
    peer.sendBytes(linktest::PacketBytes(1, 4, std::string("X\0", 2), std::string("Y\0", 2), &question));
    char buffer[16];
    ASSERT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 10.0f), 1);
    // The received packet's names are in the message object now.
    uint32_t n = 0;
    const void* dest = link->GetMessage()->GetAttr(kAttrDestination, &n);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(dest), n), std::string("Y\0", 2));

    ASSERT_EQ(sendEDI(link, "r", 1, 1), 1);
    ASSERT_TRUE(peer.waitForCount(1));
    const PeerPacket answer = peer.packets()[0];
    // The reply still uses the configured source and destination, not the names from the received
    // packet.
    EXPECT_EQ(answer.source, std::string("E\0", 2));
    EXPECT_EQ(answer.destination, std::string("127.0.0.1\0", 10));
    EXPECT_EQ(answer.body, "r");
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, TheTimeOutFlagStaysSetUntilTheNextWaitStarts) {
    LoopbackPeer peer;
    ExternalDevice* link = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSocketLink(peer, &link));
    EXPECT_EQ(getTimeoutFlag(link), 0);

    char buffer[16];
    // A waiting receive that runs out its 0.02 time-out returns 0, sets the flag and records
    // kNoMessage.
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 0.02f), 0);
    EXPECT_EQ(getTimeoutFlag(link), 1);
    EXPECT_EQ(getErrorCode(link), static_cast<int32_t>(kverr::kNoMessage));

    // A message arriving meanwhile, and taking it without a wait, changes
    // nothing; clearing the records neither.
    const std::string late = "late";
    peer.sendPacket(1, 1, &late);
    ASSERT_TRUE(WaitUntil([&] { return link->ReceivedCount() == 1; }));
    EXPECT_EQ(getTimeoutFlag(link), 1);
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 0, 0.0f), 4);
    EXPECT_EQ(clearError(link), 1);
    EXPECT_EQ(getTimeoutFlag(link), 1);

    // The next wait clears it.
    std::thread sender([&] {
        // Sends only once the link is in its waiting state, so the packet arrives during the wait
        // that resets the flag.
        WaitUntil([&] { return link->GetState() == ExternalDevice::kStateWaiting; });
        const std::string again = "again";
        peer.sendPacket(1, 2, &again);
    });
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 1, 0.0f), 5);
    sender.join();
    // The wait that just succeeded cleared the flag it found set.
    EXPECT_EQ(getTimeoutFlag(link), 0);
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, AnUnacknowledgedSendOnASerialKindIsSentThreeTimesThenGivenUp) {
    // Kind 0 sends a message three times before it gives up; a raw block
    // moves the link onto the loopback and shortens the time-out.
    LoopbackPeer peer(LoopbackPeer::Framing::Lines);
    const std::string address = peer.connectAddress();
    // An acknowledgement time-out of 0.02 with three sends per message keeps the give-up quick.
    LinkConfig block = RawSocketBlock(address, 0.02, 3);
    EDIConfig edi{};
    edi.kind = 0;
    edi.useRaw = 1;
    edi.raw = &block;
    ExternalDevice* link = openEDI(&edi);
    ASSERT_NE(link, nullptr) << getErrorCode(nullptr);
    link->SetErrorHook(CountingHook);

    // The message asks for an acknowledgement; the peer never gives one.
    uint8_t props[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(link->GetMessage()->SetAttr(kAttrSendProps, props, sizeof props), 1);
    // The call returns 1 even though no acknowledgement came; the give-up shows in the flag, the
    // hook count and the async error.
    EXPECT_EQ(sendEDI(link, "PING", 4, 1), 1);  // returns once given up
    EXPECT_EQ(getTimeoutFlag(link), 1);
    EXPECT_EQ(Hooked(kverr::kTimeout), 1);
    EXPECT_EQ(link->GetAsyncError().GetCode(), kverr::kTimeout);

    // The link goes on with the next message.
    uint8_t plain[8] = {};
    ASSERT_EQ(link->GetMessage()->SetAttr(kAttrSendProps, plain, sizeof plain), 1);
    EXPECT_EQ(sendEDI(link, "NEXT", 4, 1), 1);
    ASSERT_TRUE(peer.waitForCount(4));
    // Line framing lets the peer see each send: three tries of PING, then NEXT once.
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{"PING", "PING", "PING", "NEXT"}));
    // The second message caused no new time-out report.
    EXPECT_EQ(Hooked(kverr::kTimeout), 1);
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, TheIdleReportOfAQuietLinkIsFilteredOut) {
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    // A 0.002 acknowledgement time-out makes the quiet link report kLinkIdle over and over.
    LinkConfig block = RawSocketBlock(address, 0.002, 1);
    EDIConfig edi = SocketEDI(address);
    edi.useRaw = 1;
    edi.raw = &block;
    CountingDevice device;
    device.SetErrorHook(CountingHook);
    ASSERT_EQ(device.Open(edi), 1);
    ASSERT_EQ(device.GetError().GetCode(), 0u) << device.GetError().GetText();
    // At least three idle reports reached the transport callback, yet none reached the hook or
    // either error record.
    ASSERT_TRUE(WaitUntil([&] { return device.idle.load() >= 3; }));
    EXPECT_EQ(Hooked(kverr::kLinkIdle), 0);
    EXPECT_EQ(device.GetAsyncError().GetCode(), 0u);
    EXPECT_EQ(device.GetError().GetCode(), 0u);
    EXPECT_EQ(device.GetState(), ExternalDevice::kStateRest);
}

TEST_F(ExternalDeviceTest, AsynchronousFailuresPassTheFilterAsTheyShould) {
    ExternalDevice unopened;  // medium errors are not reported before an open
    unopened.SetErrorHook(CountingHook);
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    ExternalDevice opened(SocketEDI(address));
    ASSERT_EQ(opened.GetError().GetCode(), 0u);
    opened.SetErrorHook(CountingHook);

    struct Case {
        ExternalDevice* device;
        uint32_t code;
        bool passes;
    };
    const Case cases[] = {
        {&opened, 0, false},        {&opened, kverr::kLinkIdle, false}, {&opened, 19016, false},
        {&unopened, 1014, false},   {&unopened, 1024, false},           {&unopened, 1029, false},
        {&unopened, 1040, false},   {&opened, 1029, true},              {&unopened, 1030, true},
        {&opened, External(32), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int before = Hooked(c.code);
        ErrorInfo e;
        e.Set(c.code, "test", 1);
        // Calls the static callback directly with the device as user pointer and no transport.
        ExternalDevice::OnError(e, nullptr, c.device);
        EXPECT_EQ(Hooked(c.code), before + (c.passes ? 1 : 0));
    }
    // The same code again passes to the hook but does not replace the
    // record of the last reported failure (which is logged once).
    ErrorInfo first;
    first.Set(1030, "first", 1);
    ExternalDevice::OnError(first, nullptr, &opened);
    const std::string recorded = opened.GetAsyncError().GetText();
    ErrorInfo again;
    again.Set(1030, "again", 2);
    ExternalDevice::OnError(again, nullptr, &opened);
    // The repeated 1030 kept the first text, so the record still holds "first".
    EXPECT_EQ(opened.GetAsyncError().GetText(), recorded);
    ErrorInfo other;
    other.Set(1031, "other", 3);
    ExternalDevice::OnError(other, nullptr, &opened);
    // A different code does replace the record.
    EXPECT_EQ(opened.GetAsyncError().GetCode(), 1031u);
}

TEST_F(ExternalDeviceTest, WithATranslatorNothingIsQueued) {
    // Static so the captureless lambda below can reach it.
    static std::atomic<int> translated{0};
    translated = 0;
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    ExternalDevice device(SocketEDI(address));
    device.SetTranslator([](MessageFormat*, TransportLayer*, ExternalDevice*) {
        ++translated;
        return 1;
    });
    ASSERT_TRUE(peer.waitConnected());
    const std::string body = "b";
    peer.sendPacket(1, 1, &body);
    ASSERT_TRUE(WaitUntil([] { return translated.load() == 1; }));
    PacketizedMessage into(&device.GetLinkConfig());
    // The translator took the message, so the non-waiting receive finds nothing and records
    // kNoMessage.
    EXPECT_EQ(device.Receive(&into, 0, 0.0f, 1), 0);
    EXPECT_EQ(device.GetError().GetCode(), kverr::kNoMessage);
    EXPECT_EQ(device.ReceivedCount(), 0u);
}

TEST_F(ExternalDeviceTest, TheReceivedQueueIsBounded) {
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    ExternalDevice device(SocketEDI(address));
    PacketizedMessage m(&device.GetLinkConfig());
    m.SetAttr(kAttrSource, "P", 2);
    m.SetAttr(kAttrDestination, "E", 2);
    m.SetAttr(kAttrBody, "x", 1);
    // kMaxReceived + 1 deliveries; the queue stops at kMaxReceived.
    for (size_t i = 0; i <= ExternalDevice::kMaxReceived; ++i) ExternalDevice::OnMessage(&m, nullptr, &device);
    EXPECT_EQ(device.ReceivedCount(), ExternalDevice::kMaxReceived);
    EXPECT_EQ(device.PopReceived(), 1);
    // After one pop there is room again: the delivery returns 1 and the queue is back at its
    // bound.
    EXPECT_EQ(ExternalDevice::OnMessage(&m, nullptr, &device), 1);
    EXPECT_EQ(device.ReceivedCount(), ExternalDevice::kMaxReceived);
    EXPECT_EQ(clearRcvEDIbuff(&device), 1);
    EXPECT_EQ(device.ReceivedCount(), 0u);
    // Popping an empty queue returns 0 and records kNoMessage on the device.
    EXPECT_EQ(device.PopReceived(), 0);
    EXPECT_EQ(device.GetError().GetCode(), kverr::kNoMessage);
}

TEST_F(ExternalDeviceTest, ErrorTextsAndClearing) {
    EXPECT_EQ(closeEDI(nullptr), 0);
    char text[8];
    std::memset(text, 'Z', sizeof text);
    // Copies exactly 4 characters and returns 4; the fifth byte stays 'Z'.
    EXPECT_EQ(getErrorString(nullptr, text, 4), 4);
    EXPECT_EQ(std::string(text, 5), "ErroZ");  // no terminator added

    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    const EDIConfig edi = SocketEDI(address);
    ExternalDevice* link = openEDI(&edi);
    ASSERT_NE(link, nullptr);
    char buffer[4];
    EXPECT_EQ(rcvEDI(link, buffer, sizeof buffer, 0, 0.0f), 0);
    EXPECT_EQ(getErrorCode(link), static_cast<int32_t>(kverr::kNoMessage));
    EXPECT_EQ(closeEDI(nullptr), 0);

    // With no handle only the global record is cleared; the link keeps kNoMessage.
    EXPECT_EQ(clearError(nullptr), 1);  // the global record only
    EXPECT_EQ(getErrorCode(nullptr), 0);
    EXPECT_EQ(getErrorCode(link), static_cast<int32_t>(kverr::kNoMessage));
    EXPECT_EQ(closeEDI(nullptr), 0);
    // Clearing through a handle resets the link's record and also the global one, set to 2 just
    // before.
    EXPECT_EQ(clearError(link), 1);
    EXPECT_EQ(getErrorCode(link), 0);
    EXPECT_EQ(getErrorCode(nullptr), 0);
    closeEDI(link);
}

TEST_F(ExternalDeviceTest, CallsWithoutAHandleReportTwoInTheGlobalRecord) {
    char buffer[4];
    const struct {
        const char* name;
        int result;
    } calls[] = {
        {"closeEDI", closeEDI(nullptr)},
        {"sendEDI", sendEDI(nullptr, "x", 1, 0)},
        {"rcvEDI", rcvEDI(nullptr, buffer, sizeof buffer, 0, 0.0f)},
        {"clearRcvEDIbuff", clearRcvEDIbuff(nullptr)},
        {"getTimeoutFlag", getTimeoutFlag(nullptr)},
    };
    for (const auto& c : calls) EXPECT_EQ(c.result, 0) << c.name;
    for (int i = 0; i < 5; ++i) {
        // Clears the global record first, so the 2 read below can only come from the single call
        // that follows.
        clearError(nullptr);
        switch (i) {
            case 0: closeEDI(nullptr); break;
            case 1: sendEDI(nullptr, "x", 1, 0); break;
            case 2: rcvEDI(nullptr, buffer, sizeof buffer, 0, 0.0f); break;
            case 3: clearRcvEDIbuff(nullptr); break;
            case 4: getTimeoutFlag(nullptr); break;
        }
        EXPECT_EQ(getErrorCode(nullptr), 2) << i;
    }
}

TEST_F(ExternalDeviceTest, ABodyTheFormatRefusesLeavesTheDeviceRecordAlone) {
    LoopbackPeer peer;
    const std::string address = peer.connectAddress();
    const EDIConfig edi = SocketEDI(address);
    ExternalDevice* link = openEDI(&edi);
    ASSERT_NE(link, nullptr);
    const std::string tooLong(PacketizedMessage::kDefaultMaxBody + 1, 'x');
    // The body is one byte over kDefaultMaxBody; sendEDI returns 0 but the refusal lands only in
    // the message object's record, not the link's.
    EXPECT_EQ(sendEDI(link, tooLong.data(), static_cast<int>(tooLong.size()), 0), 0);
    EXPECT_EQ(getErrorCode(link), 0);
    EXPECT_EQ(link->GetMessage()->GetError().GetCode(), kverr::kInvalidArgument);
    closeEDI(link);
}
