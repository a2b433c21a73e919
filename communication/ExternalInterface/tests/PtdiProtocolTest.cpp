// The serving device's answers, packet by packet: the test writes packets
// into the device's queue by hand and reads what comes back in a queue of
// its own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/ExternalInterface/tests/PtdiRig.h"
#include "communication/NetworkAndTransport/TxRxDataBlock.h"

namespace {

// One packet read back from "RAW". Type, sequence and chunk are copied from the attributes of
// those names. Body and source are filled only when present. Bytes keeps the whole packet as it
// arrived, so a test can parse it again, as the execute test does with the results upload.
struct Answer {
    uint16_t type = 0;
    uint32_t sequence = 0;
    int32_t chunk = 0;
    std::string source;
    std::string body;
    std::string bytes;
};

LinkConfig QueueConfig(uint16_t maxPacket) {
    LinkConfig c;
    // The struct is zeroed first, so the fields the initializer below leaves out hold no leftover
    // bytes.
    std::memset(&c, 0, sizeof c);
    c.format = kFormatPacketized;
    c.message.packetized = {kIpcPacketTypes, kPacketTypeCount, 1, maxPacket, 2048, 32, 32};
    return c;
}

// The device serves the saved test tree on queue "KVI_PROTO", and the test owns the queue "RAW".
// Send pushes packets to the device, and Answers gathers its replies from "RAW". pending_ keeps a
// partial packet between Answers calls, so a packet split across two reads is not lost.
class PtdiProtocolTest : public ptditest::LinkRig {
protected:
    void SetUp() override {
        LinkRig::SetUp();
        std::unique_ptr<PropTree> tree(ptditest::BuildTree());
        ASSERT_EQ(SavePropTreeFile(*tree, file("served.pt1").c_str()), 1);
        server_.reset(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
        // The device opens the tree file saved just above, so the save must come first.
        ASSERT_EQ(server_->Open({{'c', "ipc;16384;KVI_PROTO"}, {'t', file("served.pt1")}}), 1)
            << server_->GetError().GetText();
        raw_ = std::make_unique<IPCInterface>(ptditest::Library().c_str(), 1);
        ASSERT_EQ(raw_->Create("RAW", 1 << 16), 1);
        // With 120 as its packet size, small_ splits a node's block into several chunks; the
        // out-of-sequence test needs at least three. large_ parses every answer and carries the
        // single-chunk requests.
        small_ = QueueConfig(120);
        large_ = QueueConfig(2048);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the device goes first, then the raw queue,
        // then the rig.
        server_.reset();
        raw_.reset();
        LinkRig::TearDown();
    }

    // A packet from "RAW" to the device.
    std::unique_ptr<PacketizedMessage> Packet(uint16_t type, uint32_t sequence, const LinkConfig& config) {
        auto m = std::make_unique<PacketizedMessage>(&config);
        m->SetAttr(kAttrType, &type, sizeof type);
        m->SetAttr(kAttrSequence, &sequence, sizeof sequence);
        // Attribute lengths count the terminating NUL: 4 for "RAW", 10 for "KVI_PROTO".
        m->SetAttr(kAttrSource, "RAW", 4);
        m->SetAttr(kAttrDestination, "KVI_PROTO", 10);
        return m;
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(raw_->Send("KVI_PROTO", bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    }

    void Send(MessageFormat* m) {
        uint32_t n = 0;
        // Build returns the encoded bytes and sets n to their count. They are copied into a string
        // for the byte overload of Send.
        const uint8_t* b = m->Build(&n);
        ASSERT_NE(b, nullptr);
        Send(std::string(reinterpret_cast<const char*>(b), n));
    }

    // The chunk messages of a node's block, numbered from `first`.
    std::vector<std::string> Chunks(PropTreeNode* node, uint16_t type, uint32_t first, bool small = true) {
        TxRxDataBlock block;
        // The node is serialized into the block. Prepare takes a request carrying the packet type,
        // source and destination.
        EXPECT_EQ(block.SetFromObject(node, 0), 1);
        auto request = Packet(type, 0, small ? small_ : large_);
        EXPECT_EQ(block.Prepare(request.get()), 1);
        std::vector<std::string> chunks;
        // Each chunk gets its own sequence counting up from first; for example, first = 20 with
        // three chunks gives 20, 21, 22. The loop ends when nothing remains or no chunk message
        // comes.
        for (uint32_t seq = first; block.Remaining() > 0; ++seq) {
            MessageFormat* m = block.NextChunkMessage();
            if (!m) break;
            m->SetAttr(kAttrSequence, &seq, sizeof seq);
            uint32_t n = 0;
            const uint8_t* b = m->Build(&n);
            chunks.emplace_back(reinterpret_cast<const char*>(b), n);
        }
        return chunks;
    }

    // The next `count` packets that arrive in "RAW" (fewer only when none
    // come for several seconds: a guard against a hung test, not a timing).
    std::vector<Answer> Answers(size_t count) {
        std::vector<Answer> out;
        // This limit only stops a hung test; a test that gets fewer answers than asked fails on
        // its size check.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < count && std::chrono::steady_clock::now() < guard) {
            std::string chunk(1 << 16, '\0');
            // n goes in as the buffer size and comes back as the bytes received. When nothing
            // arrives, the loop sleeps 1 ms instead of spinning.
            uint32_t n = static_cast<uint32_t>(chunk.size());
            if (raw_->Receive("RAW", chunk.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0) && n) {
                pending_.append(chunk.data(), n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Every whole packet in pending_ is taken out. A failed Parse means the tail is still
            // partial, so it waits for the next Receive.
            while (!pending_.empty()) {
                PacketizedMessage m(&large_);
                // len goes in as the bytes available and comes back as the parsed packet's length.
                // That many bytes are then cut from the front.
                uint32_t len = static_cast<uint32_t>(pending_.size());
                if (!m.Parse(reinterpret_cast<const uint8_t*>(pending_.data()), &len)) break;
                Answer a;
                uint32_t k = 0;
                std::memcpy(&a.type, m.GetAttr(kAttrType, &k), 2);
                std::memcpy(&a.sequence, m.GetAttr(kAttrSequence, &k), 4);
                std::memcpy(&a.chunk, m.GetAttr(kAttrChunk, &k), 4);
                if (const void* body = m.GetAttr(kAttrBody, &k)) a.body.assign(static_cast<const char*>(body), k);
                if (const void* source = m.GetAttr(kAttrSource, &k))
                    a.source.assign(static_cast<const char*>(source), strnlen(static_cast<const char*>(source), k));
                a.bytes = pending_.substr(0, len);
                pending_.erase(0, len);
                out.push_back(a);
            }
        }
        return out;
    }

    // Reads the first column of a record straight from the server's own tree, under its tree lock.
    // It checks what an upload changed on the device.
    std::string Value(const char* name, uint32_t record) {
        std::lock_guard<std::recursive_mutex> guard(server_->TreeLock());
        std::string text;
        server_->GetTree()->FindNode(name)->GetTable()->GetRecord(record)->GetValueAsText(text, 0);
        return text;
    }

    std::unique_ptr<PropertyDI> server_;
    std::unique_ptr<IPCInterface> raw_;
    LinkConfig small_;
    LinkConfig large_;
    std::string pending_;
};

TEST_F(PtdiProtocolTest, ChunkOutOfSequenceIsRefusedAndTheUploadRecovers) {
    std::unique_ptr<PropTree> tree(ptditest::BuildTree());
    PropTreeNode node;
    ASSERT_TRUE(node.Assign(*tree->FindNode("LED Warmup Time")));
    char value[] = "45";
    node.GetTable()->GetRecord(0)->SetValueFromText(value, 0);
    // The chunks are numbered from 0, so each acknowledgement should carry its chunk's index as
    // its sequence.
    std::vector<std::string> chunks = Chunks(&node, KVX_PM_PTDI::kPacketNode, 0);
    ASSERT_GE(chunks.size(), 3u);

    Send(chunks[0]);
    std::vector<Answer> a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketAck);
    EXPECT_EQ(a[0].sequence, 0u);
    EXPECT_TRUE(a[0].body.empty());

    // Chunk 1 is skipped. The failure answer carries the sequence of the refused packet, 2.
    Send(chunks[2]);
    a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketFailure);
    EXPECT_EQ(a[0].sequence, 2u);
    EXPECT_EQ(a[0].body.rfind("Error Code:1067:", 0), 0u) << a[0].body;

    // Resending from chunk 1 onward is accepted, so the refused chunk did not move the upload on.
    // Once the last chunk is in, the served value reads 45.
    for (size_t i = 1; i < chunks.size(); ++i) {
        Send(chunks[i]);
        a = Answers(1);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketAck) << a[0].body;
        EXPECT_EQ(a[0].sequence, i);
    }
    EXPECT_EQ(Value("LED Warmup Time", 0), "45");
}

TEST_F(PtdiProtocolTest, APacketOfATypeWithoutHandlerIsDroppedAndLogged) {
    // The packet of type 6 is sent first and the no-op after it. The single answer, with sequence
    // 101, shows the first packet got no reply at all.
    Send(Packet(6, 100, large_).get());
    Send(Packet(KVX_PM_PTDI::kPacketNoop, 101, large_).get());
    std::vector<Answer> a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketAck);
    EXPECT_EQ(a[0].sequence, 101u);
    EXPECT_EQ(server_->ReceivedCount(), 0u);
    bool logged = false;
    for (const std::string& line : LogLines())
        if (line.find("Error in XL8TION iMsg = 6 : 1002\n") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(PtdiProtocolTest, FailureTextsAreCutTo256Characters) {
    const std::string unit(400, 'u');
    // The error's text comes out longer than 256 characters. The failure body must be exactly its
    // first 256.
    server_->SetError(77, unit.c_str(), 1);
    const std::string text = server_->GetError().GetText();
    ASSERT_GT(text.size(), 256u);
    Send(Packet(KVX_PM_PTDI::kPacketErrorQuery, 7, large_).get());
    std::vector<Answer> a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketFailure);
    EXPECT_EQ(a[0].sequence, 7u);
    EXPECT_EQ(a[0].body, text.substr(0, 256));
}

TEST_F(PtdiProtocolTest, GetOfANodeTheTreeLacksIsAnsweredWithTheTreesError) {
    PropTreeNode node;
    // Only the name, parent and file flag are set. With large_, the node's block fits in one
    // chunk, numbered 10.
    node.SetName("No Such Node");
    node.SetParentName("Files");
    node.SetFlags(propflags::kFile);
    std::vector<std::string> chunks = Chunks(&node, KVX_PM_PTDI::kPacketGetNode, 10, false);
    ASSERT_EQ(chunks.size(), 1u);
    Send(chunks[0]);
    std::vector<Answer> a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketFailure);
    EXPECT_EQ(a[0].sequence, 10u);
    EXPECT_EQ(a[0].body.rfind("Error Code:28:PropTree ", 0), 0u) << a[0].body;
}

TEST_F(PtdiProtocolTest, ExecuteAnswersWithTheResultsNodeOrWith38) {
    std::unique_ptr<PropTree> tree(ptditest::BuildTree());
    PropTreeNode add;
    ASSERT_TRUE(add.Assign(*tree->FindNode("Add")));
    std::vector<std::string> chunks = Chunks(&add, KVX_PM_PTDI::kPacketExec, 20);
    // Every chunk but the last is acknowledged on its own. The last one brings both the
    // acknowledgement and the results upload.
    for (size_t i = 0; i + 1 < chunks.size(); ++i) {
        Send(chunks[i]);
        ASSERT_EQ(Answers(1).size(), 1u);
    }
    Send(chunks.back());
    // The acknowledgement, then the results as a node upload.
    std::vector<Answer> a = Answers(2);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketAck);
    EXPECT_EQ(a[1].type, KVX_PM_PTDI::kPacketNode);
    EXPECT_EQ(a[1].chunk, 0);
    TxRxDataBlock received;
    PacketizedMessage upload(&large_);
    uint32_t len = static_cast<uint32_t>(a[1].bytes.size());
    // The results packet is parsed again from its raw bytes. Since its chunk is 0 and the block is
    // idle after it, the whole object came in that one packet.
    ASSERT_EQ(upload.Parse(reinterpret_cast<const uint8_t*>(a[1].bytes.data()), &len), 1);
    ASSERT_EQ(received.ReceiveChunk(&upload), 1) << received.GetError().GetText();
    ASSERT_EQ(received.GetState(), TxRxDataBlock::kStateIdle);
    uint32_t n = 0;
    const uint8_t* bytes = received.GetMemory(&n);
    Serializable* object = nullptr;
    ASSERT_EQ(Serializable::CreateFromBytes(bytes, n, &object), Serializable::kCreated);
    std::unique_ptr<Serializable> owned(object);
    auto* results = dynamic_cast<PropTreeNode*>(object);
    ASSERT_NE(results, nullptr);
    EXPECT_STREQ(results->GetName(), "Execution Results");
    std::string sum;
    results->GetTable()->GetRecord(0)->GetValueAsText(sum, 0);
    EXPECT_EQ(sum, "5");
    // Acknowledged, so the device does not wait for it.
    auto ack = Packet(KVX_PM_PTDI::kPacketAck, a[1].sequence, large_);
    // Sent with the upload's own sequence, so the device can pair the acknowledgement with its
    // packet.
    Send(ack.get());

    PropTreeNode reboot;
    ASSERT_TRUE(reboot.Assign(*tree->FindNode("Reboot")));
    // Reboot fits in one large_ chunk. The device answers it with a single failure instead of the
    // results node.
    chunks = Chunks(&reboot, KVX_PM_PTDI::kPacketExec, 30, false);
    ASSERT_EQ(chunks.size(), 1u);
    Send(chunks[0]);
    a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketFailure);
    EXPECT_EQ(a[0].body.rfind("Error Code:38:", 0), 0u) << a[0].body;
}

// The remote side: a request under way ends on its own answer only. A
// failure answer to an earlier request that comes late (here: once more,
// after that request has ended) leaves the request under way waiting, its
// wait flags untouched; its own failure answer then ends it. "RAW" plays
// the serving device.
TEST_F(PtdiProtocolTest, ALateFailureAnswerToAnEarlierRequestLeavesTheRequestUnderWayWaiting) {
    std::unique_ptr<PropertyDI> remote(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    // A guard against a hung test only: each request here is answered.
    remote->SetRequestTimeout(60.0);
    // The remote side links to "RAW" through a queue of its own, whose name carries this process
    // id.
    PropertyDI::Options options{{'c', "ipc;8192;kvt" + std::to_string(getpid()) + ":RAW"}, {'r', ""}};
    ASSERT_EQ(remote->Open(options), 1) << remote->GetError().GetText();
    auto* link = dynamic_cast<KVX_PM_PTDI*>(remote.get());
    ASSERT_NE(link, nullptr);
    // A packet from "RAW" to the remote side.
    auto to = [&](const std::string& queue, uint16_t type, uint32_t sequence, const std::string& body) {
        auto m = Packet(type, sequence, large_);
        m->SetAttr(kAttrDestination, queue.c_str(), static_cast<uint32_t>(queue.size() + 1));
        if (!body.empty()) m->SetAttr(kAttrBody, body.c_str(), static_cast<uint32_t>(body.size() + 1));
        uint32_t n = 0;
        const uint8_t* bytes = m->Build(&n);
        return bytes && raw_->Send(queue.c_str(), bytes, n) == 1;
    };

    // The earlier request: a get of a node the device lacks, failed by its answer.
    std::future<PropTreeNode*> got = std::async(std::launch::async, [&] { return remote->GetNode("Gone"); });
    std::vector<Answer> a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].type, KVX_PM_PTDI::kPacketGetNode);
    // The remote side's queue name is taken from the request's source attribute.
    const std::string queue = a[0].source;
    const uint32_t earlier = a[0].sequence;
    ASSERT_TRUE(to(queue, KVX_PM_PTDI::kPacketFailure, earlier, "Error Code:28:PropTree 1:no such node"));
    EXPECT_EQ(got.get(), nullptr);

    // The request under way: an execute, its packet acknowledged, no answer yet.
    std::unique_ptr<PropTree> tree(ptditest::BuildTree());
    PropTreeNode add;
    ASSERT_TRUE(add.Assign(*tree->FindNode("Add")));
    std::future<int> executed = std::async(std::launch::async, [&] { return remote->Execute(&add); });
    a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].type, KVX_PM_PTDI::kPacketExec);
    const uint32_t current = a[0].sequence;
    // Only the packet is acknowledged. The execute keeps waiting for its answer.
    ASSERT_TRUE(to(queue, KVX_PM_PTDI::kPacketAck, current, ""));

    // The earlier request's failure answer once more, then a no-op: its
    // acknowledgement shows both handled, in order.
    ASSERT_TRUE(to(queue, KVX_PM_PTDI::kPacketFailure, earlier, "Error Code:28:PropTree 1:no such node"));
    // The sequence is current + 100, so it cannot be confused with the execute's own. The queue
    // keeps order, so the no-op's acknowledgement comes after the late failure was handled.
    ASSERT_TRUE(to(queue, KVX_PM_PTDI::kPacketNoop, current + 100, ""));
    a = Answers(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, KVX_PM_PTDI::kPacketAck);
    EXPECT_EQ(a[0].sequence, current + 100);
    EXPECT_TRUE(link->IsWaiting()) << "the execute ended on an earlier request's answer";

    // Its own answer ends it, as a failure.
    ASSERT_TRUE(to(queue, KVX_PM_PTDI::kPacketFailure, current, "Error Code:38:PropTree 1:no function"));
    EXPECT_EQ(executed.get(), 0);
    EXPECT_FALSE(link->IsWaiting());
}

}  // namespace
