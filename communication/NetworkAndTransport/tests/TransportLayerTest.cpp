#include "communication/NetworkAndTransport/TransportLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "communication/ExternalInterface/EDIConfig.h"
#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/BlockChunkSource.h"
#include "communication/NetworkAndTransport/tests/LoopbackPeer.h"
#include "testkit/TempDir.h"

using linktest::LoopbackPeer;
using linktest::PeerPacket;

namespace {

// What the owner of a link sees: messages and asynchronous failures. Like the
// layers above the transport it removes a queued message when its
// acknowledgement (type 0, same sequence number) arrives.
struct Owner {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint32_t, int> errors;
    std::vector<std::string> bodies;

    static int OnMessage(MessageFormat* m, TransportLayer* t, void* user) {
        auto* o = static_cast<Owner*>(user);
        uint32_t n = 0;
        uint16_t type = 0;
        uint32_t sequence = 0;
        if (const void* p = m->GetAttr(kAttrType, &n)) std::memcpy(&type, p, sizeof type);
        if (const void* p = m->GetAttr(kAttrSequence, &n)) std::memcpy(&sequence, p, sizeof sequence);
        if (type == 0) t->RemoveNode(sequence, 0);
        const void* body = m->GetAttr(kAttrBody, &n);
        std::lock_guard<std::mutex> lock(o->mutex);
        if (body) o->bodies.emplace_back(static_cast<const char*>(body), n);
        o->changed.notify_all();
        return 1;
    }
    static void OnError(const ErrorInfo& e, TransportLayer*, void* user) {
        auto* o = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> lock(o->mutex);
        ++o->errors[e.GetCode()];
        o->changed.notify_all();
    }
    int count(uint32_t code) {
        std::lock_guard<std::mutex> lock(mutex);
        return errors.count(code) ? errors[code] : 0;
    }
    bool waitFor(uint32_t code, int times, int limitMs = 20000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                                [&] { return errors.count(code) && errors[code] >= times; });
    }
};

// A packet link (TCP/IP kind) to the peer, with its acknowledgement time-out
// and sends per message set for the test.
LinkConfig TransportLayerPacketLink(const LoopbackPeer& peer, double ackTimeout, int32_t sends) {
    const std::string address = peer.connectAddress();
    EDIConfig edi{};
    edi.kind = 2;
    edi.address = address.c_str();
    LinkConfig config{};
    ErrorInfo error;
    EXPECT_EQ(LinkConfigFromEDI(edi, nullptr, &config, &error), 1);
    config.ackTimeout = ackTimeout;
    config.sendsPerMessage = sends;
    return config;
}

// A message of the link's format with a packet type (its row gives the
// priority and whether it waits for an acknowledgement).
std::unique_ptr<PacketizedMessage> Message(const LinkConfig& config, uint16_t type, const std::string& body) {
    auto m = std::make_unique<PacketizedMessage>(&config);
    EXPECT_EQ(m->SetAttr(kAttrType, &type, sizeof type), 1);
    EXPECT_EQ(m->SetAttr(kAttrSource, "E", 2), 1);
    EXPECT_EQ(m->SetAttr(kAttrDestination, "127.0.0.1", 10), 1);
    EXPECT_EQ(m->SetAttr(kAttrBody, body.data(), static_cast<uint32_t>(body.size())), 1);
    return m;
}

std::vector<std::string> Bodies(const std::vector<PeerPacket>& packets) {
    std::vector<std::string> out;
    for (const PeerPacket& p : packets) out.push_back(p.body);
    return out;
}

// Standard packet types: 0 and 1 priority 2 without acknowledgement, 2
// priority 0 and 3 to 9 priority 1, both acknowledged.
constexpr uint16_t kPlain = 0;
constexpr uint16_t kLowAcked = 2;
constexpr uint16_t kMidAcked = 3;

class TransportLayerTest : public kvtest::TempDirTest {};

}  // namespace

TEST_F(TransportLayerTest, QueuedMessagesGoByPriorityOnceTheHeadIsAcknowledged) {
    LoopbackPeer peer;
    peer.setAcks(LoopbackPeer::Acks::Never);
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
    ASSERT_EQ(link.GetError().GetCode(), 0u) << link.GetError().GetText();

    ASSERT_EQ(link.Send(Message(config, kLowAcked, "A").get(), 1, 1), 1);
    ASSERT_TRUE(peer.waitForCount(1));
    // While A waits for its acknowledgement nothing else goes out.
    ASSERT_EQ(link.Send(Message(config, kMidAcked, "B").get(), 1, 1), 1);
    ASSERT_EQ(link.Send(Message(config, kPlain, "C").get(), 1, 1), 1);
    ASSERT_EQ(link.Send(Message(config, kMidAcked, "D").get(), 1, 1), 1);
    EXPECT_EQ(link.GetQueueCount(), 4);
    EXPECT_EQ(peer.count(), 1u);

    peer.setAcks(LoopbackPeer::Acks::Acknowledge);
    peer.acknowledge(peer.packets()[0]);
    ASSERT_TRUE(peer.waitForCount(4));
    link.WaitSent();
    const std::vector<PeerPacket> sent = peer.packets();
    EXPECT_EQ(Bodies(sent), (std::vector<std::string>{"A", "C", "B", "D"}));
    // Each carries the id of its node as its sequence number.
    EXPECT_EQ(sent[0].sequence, 0u);
    EXPECT_EQ(sent[1].sequence, 2u);
    EXPECT_EQ(sent[2].sequence, 1u);
    EXPECT_EQ(sent[3].sequence, 3u);
    EXPECT_EQ(sent[1].chunk, -2);
    EXPECT_EQ(owner.count(kverr::kTimeout), 0);
}

TEST_F(TransportLayerTest, TheSeventeenthSendWaitsUntilTheQueueHasRoom) {
    LoopbackPeer peer;
    peer.setAcks(LoopbackPeer::Acks::Never);
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);

    ASSERT_EQ(link.Send(Message(config, kLowAcked, "head").get(), 1, 1), 1);
    ASSERT_TRUE(peer.waitForCount(1));
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(link.Send(Message(config, kPlain, std::to_string(i)).get(), 1, 1), 1);
    ASSERT_EQ(link.GetQueueCount(), 16);

    std::atomic<int> done{0};
    auto m17 = Message(config, kPlain, "16");  // the seventeenth send
    std::thread seventeenth([&] {
        link.Send(m17.get(), 1, 1);
        done = 1;
    });
    // The head keeps waiting for its acknowledgement: nothing leaves the
    // queue, so the send cannot have finished.
    for (int pass = 0; pass < 20; ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(done.load(), 0);
        EXPECT_EQ(link.GetQueueCount(), 16);
    }
    peer.acknowledge(peer.packets()[0]);
    seventeenth.join();
    link.WaitSent();
    ASSERT_TRUE(peer.waitForCount(17));
    std::vector<std::string> expected{"head"};
    for (int i = 1; i <= 16; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(Bodies(peer.packets()), expected);
}

TEST_F(TransportLayerTest, AnAcknowledgedMessageIsSentUpToItsSendsAndThenGivenUpWith1053) {
    struct Case {
        LoopbackPeer::Acks acks;
        int delayMs;
        double ackTimeout;
        int32_t sends;
        size_t copies;  // of the message at the peer
        int timeouts;   // 1053 reported
    };
    const Case cases[] = {
        {LoopbackPeer::Acks::Acknowledge, 0, 10.0, 3, 1, 0},
        {LoopbackPeer::Acks::Delay, 20, 10.0, 1, 1, 0},
        {LoopbackPeer::Acks::Never, 0, 0.02, 1, 1, 1},
        {LoopbackPeer::Acks::Never, 0, 0.02, 3, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sends " + std::to_string(c.sends) + ", copies " + std::to_string(c.copies));
        LoopbackPeer peer;
        peer.setAcks(c.acks, c.delayMs);
        LinkConfig config = TransportLayerPacketLink(peer, c.ackTimeout, c.sends);
        Owner owner;
        TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);

        ASSERT_EQ(link.Send(Message(config, kLowAcked, "ping").get(), 1, 1), 1);
        link.WaitSent();  // returns once acknowledged or given up
        // The queue moves on: the next message follows all copies.
        ASSERT_EQ(link.Send(Message(config, kPlain, "next").get(), 1, 1), 1);
        link.WaitSent();
        ASSERT_TRUE(peer.waitForCount(c.copies + 1));
        std::vector<std::string> expected(c.copies, "ping");
        expected.push_back("next");
        EXPECT_EQ(Bodies(peer.packets()), expected);
        for (const PeerPacket& p : peer.packets()) EXPECT_EQ(p.sequence, p.body == "ping" ? 0u : 1u);
        EXPECT_EQ(owner.count(kverr::kTimeout), c.timeouts);
        EXPECT_EQ(link.GetError().GetCode(), c.timeouts ? kverr::kTimeout : 0u);
    }
}

TEST_F(TransportLayerTest, AQuietLinkReportsIdleAgainAfterEveryTenTimeOuts) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 0.005, 1);
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
    ASSERT_TRUE(owner.waitFor(kverr::kLinkIdle, 3));
    EXPECT_EQ(owner.count(kverr::kTimeout), 0);
    // Nothing received, nothing else went wrong.
    std::lock_guard<std::mutex> lock(owner.mutex);
    EXPECT_EQ(owner.errors.size(), 1u);
}

namespace {

// A clock the test moves by hand; every read is counted, so that the test
// can wait for the receive thread to have made some passes.
std::atomic<double> gFakeNow{100.0};
std::atomic<uint64_t> gClockReads{0};

double FakeNow() {
    ++gClockReads;
    return gFakeNow.load();
}

struct FakeClock {
    FakeClock() { TransportLayer::SetClock(&FakeNow); }
    ~FakeClock() { TransportLayer::SetClock(nullptr); }
};

// Waits for a number of further clock reads (each pass reads it several times).
void WaitClockReads(uint64_t reads) {
    const uint64_t target = gClockReads.load() + reads;
    for (int i = 0; i < 30000 && gClockReads.load() < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(gClockReads.load(), target);
}

}  // namespace

TEST_F(TransportLayerTest, IdleIsReportedOnceMoreThanTenTimeOutsHavePassedSinceTheQuietMark) {
    FakeClock clock;
    gFakeNow = 100.0;
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 1.0, 1);  // time-out 1 s: idle after more than 10 s
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
    ASSERT_EQ(link.GetError().GetCode(), 0u) << link.GetError().GetText();
    WaitClockReads(20);  // the quiet mark is 100 s

    gFakeNow = 110.0;  // exactly 10 time-outs: not yet
    WaitClockReads(40);
    EXPECT_EQ(owner.count(kverr::kLinkIdle), 0);

    gFakeNow = 110.25;  // more than 10 time-outs
    ASSERT_TRUE(owner.waitFor(kverr::kLinkIdle, 1));
    // The report sets the quiet mark again (110.25 s): no second report
    // until another 10 time-outs have passed.
    WaitClockReads(40);
    gFakeNow = 120.25;
    WaitClockReads(40);
    EXPECT_EQ(owner.count(kverr::kLinkIdle), 1);

    gFakeNow = 120.5;
    ASSERT_TRUE(owner.waitFor(kverr::kLinkIdle, 2));
    EXPECT_EQ(owner.count(kverr::kTimeout), 0);
}

TEST_F(TransportLayerTest, ReceivedMessagesReachTheOwnerInOrder) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
    ASSERT_TRUE(peer.waitConnected());
    const std::string one = "one", two = "two";
    // Both in one write: the second is cut from the ring on a later poll.
    peer.sendBytes(linktest::PacketBytes(1, 5, std::string("P\0", 2), std::string("E\0", 2), &one) +
                   linktest::PacketBytes(1, 6, std::string("P\0", 2), std::string("E\0", 2), &two));
    std::unique_lock<std::mutex> lock(owner.mutex);
    ASSERT_TRUE(owner.changed.wait_for(lock, std::chrono::seconds(20), [&] { return owner.bodies.size() >= 2; }));
    EXPECT_EQ(owner.bodies, (std::vector<std::string>{"one", "two"}));
}

TEST_F(TransportLayerTest, RemovingAnIdThatIsNotQueuedGives1048AndWaitSentReturnsOnAnEmptyQueue) {
    LoopbackPeer peer;
    peer.setAcks(LoopbackPeer::Acks::Never);
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    TransportLayer link(config, nullptr, nullptr, nullptr);
    link.WaitSent();
    EXPECT_EQ(link.RemoveNode(7, 0), 0);
    EXPECT_EQ(link.GetError().GetCode(), kverr::kNoQueuedId);

    ASSERT_EQ(link.Send(Message(config, kLowAcked, "x").get(), 1, 1), 1);
    ASSERT_TRUE(peer.waitForCount(1));
    EXPECT_EQ(link.RemoveNode(0, 0), 1);
    EXPECT_EQ(link.RemoveNode(0, 0), 0);
    EXPECT_EQ(link.GetError().GetCode(), kverr::kNoQueuedId);
    link.WaitSent();
    EXPECT_EQ(link.GetQueueCount(), 0);
}

TEST_F(TransportLayerTest, AMessageThatDoesNotBuildIsRefusedWithItsReason) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    TransportLayer link(config, nullptr, nullptr, nullptr);
    PacketizedMessage noAddress(&config);  // no source or destination: 1005
    EXPECT_EQ(link.Send(&noAddress, 1, 1), 0);
    EXPECT_EQ(link.GetError().GetCode(), kverr::kPacketNoAddress);
    EXPECT_EQ(link.GetNextId(), 0u);
}

TEST_F(TransportLayerTest, TheIntervalStretchesOnlyOnAdaptiveLinksAndFallsBackWhenAMessageArrives) {
    for (int adaptive : {0, 1}) {
        SCOPED_TRACE(adaptive);
        LoopbackPeer peer;
        LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
        config.adaptive = adaptive;
        Owner owner;
        TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
        const double start = config.pollPeriod * 0.125;
        ASSERT_TRUE(peer.waitConnected());
        if (!adaptive) {
            for (int pass = 0; pass < 20; ++pass) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_EQ(link.GetInterval(), start);
            }
            continue;
        }
        // Quiet: the interval grows 5 % per pass.
        while (link.GetInterval() < 0.01) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string body = "wake";
        peer.sendPacket(1, 1, &body);
        while (link.GetInterval() >= 0.01) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LE(link.GetInterval(), TransportLayer::kMaxInterval);
    }
}

namespace {

// A data block of a few chunks that waits at a gate before its first chunk,
// so that the test sees the transfer running.
class GatedBlock : public BlockChunkSource {
public:
    GatedBlock(const LinkConfig& config, int chunks) : message_(&config), remaining_(chunks), total_(chunks) {
        const uint16_t type = kPlain;
        message_.SetAttr(kAttrType, &type, sizeof type);
        message_.SetAttr(kAttrSource, "E", 2);
        message_.SetAttr(kAttrDestination, "127.0.0.1", 10);
    }
    uint32_t Remaining() override { return remaining_.load(); }
    MessageFormat* NextChunkMessage() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
        const int32_t chunk = total_ - remaining_.load();
        const std::string body = "chunk" + std::to_string(chunk);
        message_.SetAttr(kAttrChunk, &chunk, sizeof chunk);
        message_.SetAttr(kAttrBody, body.data(), static_cast<uint32_t>(body.size()));
        --remaining_;
        return &message_;
    }
    const ErrorInfo& GetError() const override { return error_; }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    PacketizedMessage message_;
    std::atomic<uint32_t> remaining_;
    int32_t total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    ErrorInfo error_;
};

}  // namespace

TEST_F(TransportLayerTest, ABlockTransferQueuesItsChunksAndRefusesOverlaps) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    TransportLayer link(config, nullptr, nullptr, nullptr);
    GatedBlock block(config, 3);
    ASSERT_EQ(link.StartBlockTransfer(&block), 1);
    EXPECT_TRUE(link.IsBlockRunning());
    EXPECT_EQ(link.StartBlockTransfer(&block), 0);
    EXPECT_EQ(link.GetError().GetCode(), kverr::kBlockRunning);
    EXPECT_EQ(link.Send(Message(config, kPlain, "refused").get(), 1, 1), 0);
    EXPECT_EQ(link.GetError().GetCode(), kverr::kSendRefusedBlock);

    block.open();
    link.WaitSent();  // also waits for the block thread
    EXPECT_FALSE(link.IsBlockRunning());
    ASSERT_EQ(link.Send(Message(config, kPlain, "after").get(), 1, 0), 1);
    link.WaitSent();
    ASSERT_TRUE(peer.waitForCount(4));
    const std::vector<PeerPacket> sent = peer.packets();
    EXPECT_EQ(Bodies(sent), (std::vector<std::string>{"chunk0", "chunk1", "chunk2", "after"}));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i].sequence, i);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i].chunk, static_cast<int32_t>(i));
}

TEST_F(TransportLayerTest, AMediumThatDidNotOpenLeavesItsFailureInTheRecord) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    std::strcpy(config.medium.path, ">127.0.0.1:");  // port 0: nobody listens there
    TransportLayer link(config, nullptr, nullptr, nullptr);
    EXPECT_EQ(link.GetError().GetCode(), static_cast<uint32_t>(-3));
}

namespace {

using WaitClock = std::chrono::steady_clock;

double SecondsSince(WaitClock::time_point start) {
    return std::chrono::duration<double>(WaitClock::now() - start).count();
}

// The times at which the owner heard of an idle link.
struct IdleTimes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WaitClock::time_point> idle;
    std::map<uint32_t, int> others;

    static void OnError(const ErrorInfo& e, TransportLayer*, void* user) {
        auto* o = static_cast<IdleTimes*>(user);
        std::lock_guard<std::mutex> lock(o->mutex);
        if (e.GetCode() == kverr::kLinkIdle) o->idle.push_back(WaitClock::now());
        else ++o->others[e.GetCode()];
        o->changed.notify_all();
    }
};

}  // namespace

TEST_F(TransportLayerTest, AMessageArrivingDuringAPauseIsHandledBeforeThePauseEnds) {
    LoopbackPeer peer;
    LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
    // A period of 16 s: the receive thread pauses 2 s between polls.
    config.pollPeriod = 16.0;
    Owner owner;
    TransportLayer link(config, Owner::OnMessage, Owner::OnError, &owner);
    ASSERT_TRUE(peer.waitConnected());
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Let the thread settle into its pause after the previous message.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const std::string body = "reply" + std::to_string(i);
        const auto sent = WaitClock::now();
        peer.sendPacket(1, i, &body);
        std::unique_lock<std::mutex> lock(owner.mutex);
        ASSERT_TRUE(owner.changed.wait_for(lock, std::chrono::seconds(20), [&] { return owner.bodies.size() > i; }));
        // Well within the 2 s pause the message came in.
        EXPECT_LT(SecondsSince(sent), 1.0);
        EXPECT_EQ(owner.bodies.back(), body);
    }
}

TEST_F(TransportLayerTest, TheIdleReportIsTimedByTheClockHoweverOftenInputWakesTheThread) {
    LoopbackPeer peer;
    // Idle after 10 x 0.03 s = 0.3 s without a message.
    LinkConfig config = TransportLayerPacketLink(peer, 0.03, 1);
    IdleTimes owner;
    const auto start = WaitClock::now();
    TransportLayer link(config, nullptr, IdleTimes::OnError, &owner);
    ASSERT_TRUE(peer.waitConnected());
    // Stray bytes that never make a message wake the thread every few
    // milliseconds without being a message.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop.load()) {
            peer.sendBytes("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<WaitClock::time_point> idle;
    {
        std::unique_lock<std::mutex> lock(owner.mutex);
        const bool three =
            owner.changed.wait_for(lock, std::chrono::seconds(20), [&] { return owner.idle.size() >= 3; });
        idle = owner.idle;
        EXPECT_TRUE(three);
        EXPECT_TRUE(owner.others.empty());
    }
    stop = true;
    trickle.join();
    ASSERT_GE(idle.size(), 3u);
    // Each report comes more than 0.3 s after the quiet mark: the first
    // after the start, each later one after the one before.
    EXPECT_GT(std::chrono::duration<double>(idle[0] - start).count(), 0.3);
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_GT(std::chrono::duration<double>(idle[i] - idle[i - 1]).count(), 0.3) << i;
}

TEST_F(TransportLayerTest, StoppingEndsThePausesAtOnce) {
    // The receive thread in a 2 s pause: the link closes long before it ends.
    {
        LoopbackPeer peer;
        LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
        config.pollPeriod = 16.0;
        auto link = std::make_unique<TransportLayer>(config, nullptr, nullptr, nullptr);
        ASSERT_TRUE(peer.waitConnected());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = WaitClock::now();
        link.reset();
        EXPECT_LT(SecondsSince(start), 1.0);
    }
    // A sender waiting for room in a full queue (a period of 16 s: nothing
    // leaves it) gives up as soon as the link stops.
    {
        LoopbackPeer peer;
        peer.setAcks(LoopbackPeer::Acks::Never);
        LinkConfig config = TransportLayerPacketLink(peer, 30.0, 1);
        config.pollPeriod = 16.0;
        TransportLayer link(config, nullptr, nullptr, nullptr);
        for (int i = 0; i < TransportLayer::kQueueCapacity; ++i)
            ASSERT_EQ(link.Send(Message(config, kLowAcked, "m" + std::to_string(i)).get(), 1, 0), 1);
        std::atomic<int> result{-1};
        std::atomic<bool> returned{false};
        WaitClock::time_point end;
        std::thread sender([&] {
            result = link.Send(Message(config, kLowAcked, "seventeenth").get(), 1, 0);
            end = WaitClock::now();
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned.load());  // it waits for room
        const auto start = WaitClock::now();
        link.StopThreads();
        sender.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_LT(std::chrono::duration<double>(end - start).count(), 1.0);
    }
}
