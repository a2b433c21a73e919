/*
 * Tests a block that splits data from memory, a file or a property-tree node into numbered chunk
 * packets and rebuilds it on the receiving side, either in memory or as a file under a receive
 * folder. A sender calls one of the SetFrom methods, then Prepare with a template message, then
 * NextChunkMessage until Remaining reaches zero. A receiver gets SetFolder, then ReceiveChunk for
 * each parsed packet; its state moves from Receiving back to Idle once the transfer is complete.
 * The built packets are compared with hand-written hex packets. The tests also cover the refusal
 * codes, confinement of received paths to the folder, and a size cap read from the environment.
 */
#include "communication/NetworkAndTransport/TxRxDataBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

namespace {

// Relative directory of the hand-written hex packets; each fixture name is appended to it.
const char* const kTxRxDataBlockFixtures = "communication/NetworkAndTransport/tests/fixtures/";

// Returns the decoded bytes of a hex fixture as a binary string, so it can be compared with built
// packets or handed to Received.
std::string TxRxDataBlockFixture(const char* name) { return kvtest::loadHexFixture(std::string(kTxRxDataBlockFixtures) + name); }

// A packet configuration whose chunks from "1" to "2" hold `capacity` data
// bytes: 37 bytes of packet without a body, 6 body marks, 54 of stream.
LinkConfig ConfigFor(uint16_t capacity) {
    // Zeroing first leaves every field not set below at zero; the packetized fields then define
    // the limits the block computes its chunk capacity from.
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatPacketized;
    c.message.packetized.typeTable = kStandardPacketTypes;
    c.message.packetized.typeCount = kPacketTypeCount;
    c.message.packetized.sizesGiven = 1;
    // For capacity 100 this gives 100 + 37 + 6 + 54 = 197, which is the size of a full memory
    // chunk in the 250-byte test. For capacity 0 it gives 97, which leaves no room for data.
    c.message.packetized.maxPacket = static_cast<uint16_t>(capacity + 37 + 6 + 54);
    c.message.packetized.maxBody = c.message.packetized.maxPacket;
    c.message.packetized.maxSource = 32;
    c.message.packetized.maxDestination = 32;
    return c;
}

// The message every chunk of a test transfer is built from: type 3, "1" to "2".
std::unique_ptr<PacketizedMessage> RequestMessage(const LinkConfig& config) {
    // The message keeps a pointer to the config, so the config must outlive it; every test keeps
    // its LinkConfig on the stack for that reason.
    auto m = std::make_unique<PacketizedMessage>(&config);
    uint16_t type = 3;
    m->SetAttr(kAttrType, &type, sizeof type);
    // The length 2 includes the terminating null of the one-character address.
    m->SetAttr(kAttrSource, "1", 2);
    m->SetAttr(kAttrDestination, "2", 2);
    return m;
}

// Returns an empty string when Build yields no buffer, so a failed build shows up as a size or hex
// mismatch instead of a crash.
std::string TxRxDataBlockBuilt(MessageFormat* m) {
    uint32_t n = 0;
    const uint8_t* b = m->Build(&n);
    return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
}

// Copies the chunk attribute into an int32 with memcpy rather than casting the pointer. It returns
// 0 when the attribute is missing, which cannot be told apart from chunk 0.
int32_t ChunkNumber(MessageFormat* m) {
    uint32_t n = 0;
    const void* p = m->GetAttr(kAttrChunk, &n);
    int32_t v = 0;
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

// What the link hands the receiving side: the packet parsed from its bytes.
std::unique_ptr<PacketizedMessage> Received(const LinkConfig& config, const std::string& bytes) {
    auto m = std::make_unique<PacketizedMessage>(&config);
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // Uses EXPECT rather than ASSERT because the helper returns a value. A parse failure is
    // reported with a hex dump, and the partly parsed message is still returned.
    EXPECT_EQ(m->Parse(reinterpret_cast<const uint8_t*>(bytes.data()), &n), 1) << kvtest::hexDump(bytes);
    return m;
}

// Takes every chunk of a loaded, prepared block as the transport's block
// thread does: the built bytes of each, in order.
std::vector<std::string> TakeChunks(TxRxDataBlock& block) {
    // Stops on a null message as well as on Remaining reaching zero. A block that cannot build a
    // chunk, such as one whose capacity is 0, therefore yields an empty vector instead of looping
    // forever.
    std::vector<std::string> chunks;
    while (block.Remaining() > 0) {
        MessageFormat* m = block.NextChunkMessage();
        if (!m) break;
        chunks.push_back(TxRxDataBlockBuilt(m));
    }
    return chunks;
}

// Returns an empty string when the block has no memory to give, for example during a file
// transfer.
std::string Payload(TxRxDataBlock& block) {
    uint32_t n = 0;
    const uint8_t* p = block.GetMemory(&n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

TEST(TxRxDataBlock, MemoryChunkMatchesHandWrittenPacket) {
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock block;
    EXPECT_EQ(block.GetState(), TxRxDataBlock::kStateIdle);
    // A block that has not been given a folder reports the literal "EMPTY".
    EXPECT_STREQ(block.GetFolder(), "EMPTY");
    ASSERT_EQ(block.SetFromMemory("hello", 5), 1);
    EXPECT_EQ(block.GetState(), TxRxDataBlock::kStateLoaded);
    ASSERT_EQ(block.Prepare(request.get()), 1);
    // A memory transfer has no name entry, so its capacity equals the full 100 bytes given to
    // ConfigFor.
    EXPECT_EQ(block.ChunkCapacity(), 100u);
    MessageFormat* m = block.NextChunkMessage();
    ASSERT_NE(m, nullptr) << block.GetError().GetText();
    // Hex dumps are compared instead of raw strings so that a mismatch prints readable bytes.
    EXPECT_EQ(kvtest::hexDump(TxRxDataBlockBuilt(m)), kvtest::hexDump(TxRxDataBlockFixture("chunk_memory_hello.hex")));
    EXPECT_EQ(block.Remaining(), 0u);
    // Once everything is taken, asking for another chunk yields null.
    EXPECT_EQ(block.NextChunkMessage(), nullptr);
}

TEST(TxRxDataBlock, FirstFileChunkCarriesTheNameAndMatchesHandWrittenPacket) {
    kvtest::TempDir tmp;
    kvtest::writeFile(tmp.file("source.bin"), "xyz");
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock block;
    ASSERT_EQ(block.SetFromFile(tmp.file("source.bin").c_str(), "a.txt"), 1);
    ASSERT_EQ(block.Prepare(request.get()), 1);
    // Chunk 0 gives room to the name entry: its header and the name with its terminator.
    EXPECT_EQ(block.ChunkCapacity(), 100u - 5 - 6);
    MessageFormat* m = block.NextChunkMessage();
    ASSERT_NE(m, nullptr) << block.GetError().GetText();
    EXPECT_EQ(kvtest::hexDump(TxRxDataBlockBuilt(m)), kvtest::hexDump(TxRxDataBlockFixture("chunk_file_first.hex")));
    EXPECT_EQ(block.Remaining(), 0u);
}

TEST(TxRxDataBlock, AnEmptyFileTravelsAsOneChunkWithoutData) {
    kvtest::TempDir tmp;
    kvtest::writeFile(tmp.file("empty.bin"), "");
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock sender;
    ASSERT_EQ(sender.SetFromFile(tmp.file("empty.bin").c_str(), "e.txt"), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    // An empty file still counts one chunk remaining, so the name reaches the receiver.
    EXPECT_EQ(sender.Remaining(), 1u);
    std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_EQ(chunks.size(), 1u) << sender.GetError().GetText();
    EXPECT_EQ(kvtest::hexDump(chunks[0]), kvtest::hexDump(TxRxDataBlockFixture("chunk_file_empty.hex")));
    EXPECT_EQ(sender.Remaining(), 0u);

    TxRxDataBlock receiver;
    receiver.SetFolder((tmp.path() + "/in/").c_str());
    // The pre-existing content checks that receiving the empty file replaces the old file instead
    // of leaving it untouched.
    kvtest::writeFile(tmp.path() + "/in/e.txt", "old content");
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, TxRxDataBlockFixture("chunk_file_empty.hex")).get()), 1)
        << receiver.GetError().GetText();
    EXPECT_EQ(receiver.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(kvtest::readFile(tmp.path() + "/in/e.txt"), "");
    // A memory chunk without data is still refused.
    std::string bytes = TxRxDataBlockFixture("chunk_file_empty.hex");
    // A fixed 16-byte marker located in the packet. The byte right after it holds the flags that
    // this test overwrites.
    const std::string guid("\x98\x2C\x1B\x71\xF4\x3E\x45\xDF\xB7\x8C\x70\x1B\x37\xB9\xC0\x04", 16);
    const size_t at = bytes.find(guid);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 16] = 0x00;  // flags: memory
    TxRxDataBlock memory;
    // The patched packet is the same empty chunk marked as memory instead of file, and a fresh
    // receiver refuses it.
    EXPECT_EQ(memory.ReceiveChunk(Received(config, bytes).get()), 0);
}

TEST(TxRxDataBlock, ReceivesHandWrittenChunks) {
    kvtest::TempDir tmp;
    LinkConfig config = ConfigFor(100);

    TxRxDataBlock memory;
    auto first = Received(config, TxRxDataBlockFixture("chunk_memory_first_of_8.hex"));
    ASSERT_EQ(memory.ReceiveChunk(first.get()), 1) << memory.GetError().GetText();
    // After chunk 0 of an 8-byte memory transfer the receiver waits for more, and the expected
    // chunk number stays at the one just taken.
    EXPECT_EQ(memory.GetState(), TxRxDataBlock::kStateReceiving);
    EXPECT_EQ(memory.GetChunkNumber(), 0);
    auto second = Received(config, TxRxDataBlockFixture("chunk_memory_second.hex"));
    ASSERT_EQ(memory.ReceiveChunk(second.get()), 1) << memory.GetError().GetText();
    EXPECT_EQ(memory.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(memory.GetChunkNumber(), TxRxDataBlock::kChunkDone);
    EXPECT_EQ(Payload(memory), "abcdefgh");
    // Asking a memory transfer for a file name yields null and records kErrOtherKind, which is
    // checked next.
    EXPECT_EQ(memory.GetFileName(), nullptr);
    EXPECT_EQ(memory.GetError().GetCode(), TxRxDataBlock::kErrOtherKind);

    TxRxDataBlock file;
    file.SetFolder((tmp.path() + "/in/").c_str());
    auto chunk = Received(config, TxRxDataBlockFixture("chunk_file_first.hex"));
    ASSERT_EQ(file.ReceiveChunk(chunk.get()), 1) << file.GetError().GetText();
    ASSERT_NE(file.GetFileName(), nullptr);
    EXPECT_EQ(std::string(file.GetFileName()), tmp.path() + "/in/a.txt");
    EXPECT_EQ(kvtest::readFile(tmp.path() + "/in/a.txt"), "xyz");
    // The received file and the folder made for it are the receiver's only.
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() + "/in/a.txt").c_str(), &st), 0);
    // Only the permission bits are compared: the file must be 0600 and the folder created for it
    // 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((tmp.path() + "/in").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The mirror of the memory case: a file transfer gives no memory and records kErrOtherKind.
    EXPECT_EQ(file.GetMemory(nullptr), nullptr);
    EXPECT_EQ(file.GetError().GetCode(), TxRxDataBlock::kErrOtherKind);
}

TEST(TxRxDataBlock, TwoHundredFiftyBytesTravelInChunksOf100_100_50) {
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    std::string data;
    // Bytes 0 through 249 make each position distinct, so a misplaced or repeated chunk would
    // change the payload.
    for (int i = 0; i < 250; ++i) data += static_cast<char>(i);
    TxRxDataBlock sender;
    ASSERT_EQ(sender.SetFromMemory(data.data(), 250), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_EQ(chunks.size(), 3u);
    // Every chunk but the data is 37 + 6 + 54 bytes long.
    EXPECT_EQ(chunks[0].size(), 97u + 100);
    EXPECT_EQ(chunks[1].size(), 97u + 100);
    EXPECT_EQ(chunks[2].size(), 97u + 50);

    TxRxDataBlock receiver;
    for (size_t i = 0; i < chunks.size(); ++i) {
        auto m = Received(config, chunks[i]);
        // Chunk numbers count from 0 in sending order.
        EXPECT_EQ(ChunkNumber(m.get()), static_cast<int32_t>(i));
        ASSERT_EQ(receiver.ReceiveChunk(m.get()), 1) << receiver.GetError().GetText();
        EXPECT_EQ(receiver.GetState(), i + 1 < chunks.size() ? TxRxDataBlock::kStateReceiving
                                                             : TxRxDataBlock::kStateIdle);
    }
    EXPECT_EQ(receiver.GetChunkNumber(), TxRxDataBlock::kChunkDone);
    EXPECT_EQ(Payload(receiver), data);
}

TEST(TxRxDataBlock, ChunkOutOfSequenceIsRefusedAndTheTransferRecovers) {
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    std::string data(250, 'q');
    // A single distinct byte inside chunk 1 (bytes 100 to 199) shows whether that chunk landed in
    // its place.
    data[120] = 'Z';
    TxRxDataBlock sender;
    ASSERT_EQ(sender.SetFromMemory(data.data(), 250), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_EQ(chunks.size(), 3u);

    TxRxDataBlock receiver;
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[0]).get()), 1);
    // Skipping chunk 1 is refused, and the receiver stays at chunk 0 so the transfer can continue.
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[2]).get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOutOfSequence);
    EXPECT_EQ(receiver.GetChunkNumber(), 0);
    // The same chunk again is out of sequence too; the missing one is taken.
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[0]).get()), 1);
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[1]).get()), 1);
    // Repeating chunk 1 after it has been taken is refused as out of sequence.
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[1]).get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOutOfSequence);
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[2]).get()), 1);
    EXPECT_EQ(receiver.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(Payload(receiver), data);
}

TEST(TxRxDataBlock, ChunkNumbersBelowMinusOneAreRefusedAndMinusOneEndsTheTransfer) {
    LinkConfig config = ConfigFor(100);
    auto first = Received(config, TxRxDataBlockFixture("chunk_memory_first_of_8.hex"));
    auto second = Received(config, TxRxDataBlockFixture("chunk_memory_second.hex"));
    TxRxDataBlock receiver;
    ASSERT_EQ(receiver.ReceiveChunk(first.get()), 1);
    int32_t number = -3;
    second->SetAttr(kAttrChunk, &number, sizeof number);
    // Chunk numbers below the final marker are refused, but the transfer stays open; the next call
    // shows this.
    EXPECT_EQ(receiver.ReceiveChunk(second.get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOutOfSequence);
    // The final marker ends the transfer even though chunk 1 was expected. The 8 bytes from chunk
    // 0 form the whole payload.
    number = TxRxDataBlock::kChunkFinal;
    second->SetAttr(kAttrChunk, &number, sizeof number);
    ASSERT_EQ(receiver.ReceiveChunk(second.get()), 1) << receiver.GetError().GetText();
    EXPECT_EQ(receiver.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(Payload(receiver), "abcdefgh");
}

TEST(TxRxDataBlock, ChunksOfAnotherTransferOrWithoutRoomAreRefused) {
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    // Chunk 1 of a transfer of another total after chunk 0 of 8 bytes.
    std::string other(150, 'o');
    TxRxDataBlock sender;
    ASSERT_EQ(sender.SetFromMemory(other.data(), 150), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    std::vector<std::string> chunks = TakeChunks(sender);
    // 150 bytes split at capacity 100 gives two chunks.
    ASSERT_EQ(chunks.size(), 2u);

    TxRxDataBlock receiver;
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, TxRxDataBlockFixture("chunk_memory_first_of_8.hex")).get()), 1);
    // Chunk 1 of the 150-byte transfer arrives while an 8-byte transfer is open and is refused as
    // another transfer.
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[1]).get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOtherTransfer);

    // A chunk with more bytes than remain is not written past the buffer.
    auto tooLong = Received(config, TxRxDataBlockFixture("chunk_memory_first_of_8.hex"));
    int32_t one = 1;
    tooLong->SetAttr(kAttrChunk, &one, sizeof one);
    // Chunk 0's data relabelled as chunk 1 would exceed the 8-byte total. It is refused as another
    // transfer instead of overrunning.
    EXPECT_EQ(receiver.ReceiveChunk(tooLong.get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOtherTransfer);

    // A chunk of another total.
    std::string bad = TxRxDataBlockFixture("chunk_memory_second.hex");
    // A 12-byte pattern located in the second chunk. Only its last byte is changed, to give the
    // chunk a different total.
    const std::string counters("\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x08", 12);
    const size_t at = bad.find(counters);
    ASSERT_NE(at, std::string::npos);
    bad[at + 11] = 0x06;  // total 6: another transfer
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, bad).get()), 0);
    EXPECT_EQ(receiver.GetError().GetCode(), TxRxDataBlock::kErrOtherTransfer);
    // None of the refusals above dropped the open transfer: the genuine second chunk still
    // completes it.
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, TxRxDataBlockFixture("chunk_memory_second.hex")).get()), 1);
    EXPECT_EQ(Payload(receiver), "abcdefgh");

    // A chunk without a body is no chunk of anything.
    auto empty = RequestMessage(config);
    int32_t number = 0;
    empty->SetAttr(kAttrChunk, &number, sizeof number);
    TxRxDataBlock fresh;
    EXPECT_EQ(fresh.ReceiveChunk(empty.get()), 0);
    EXPECT_EQ(fresh.GetError().GetCode(), TxRxDataBlock::kErrOtherTransfer);
}

TEST(TxRxDataBlock, LoadingAndAskingFailures) {
    kvtest::TempDir tmp;
    TxRxDataBlock block;
    // A zero length is refused even with a non-null pointer, and a null pointer is refused even
    // with a length.
    EXPECT_EQ(block.SetFromMemory("x", 0), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    EXPECT_EQ(block.SetFromMemory(nullptr, 3), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    // A file without a name to send it under is refused as an argument error before the missing
    // path matters.
    EXPECT_EQ(block.SetFromFile(tmp.file("missing").c_str(), nullptr), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    EXPECT_EQ(block.SetFromObject(nullptr, 0), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);

    ASSERT_EQ(block.SetFromMemory("abc", 3), 1);
    // Not prepared: no chunk.
    EXPECT_EQ(block.NextChunkMessage(), nullptr);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrNotReady);
    // Loaded for sending: neither memory, nor a name, nor a received chunk.
    EXPECT_EQ(block.GetMemory(nullptr), nullptr);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    EXPECT_EQ(block.GetFileName(), nullptr);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    LinkConfig config = ConfigFor(100);
    // A block loaded for sending refuses incoming chunks with kErrNotReady.
    EXPECT_EQ(block.ReceiveChunk(Received(config, TxRxDataBlockFixture("chunk_memory_hello.hex")).get()), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrNotReady);

    // A template with no room for data never yields a chunk.
    LinkConfig tight = ConfigFor(0);
    auto request = RequestMessage(tight);
    // Prepare succeeds even with no room for data; the failure only appears when a chunk is asked
    // for.
    ASSERT_EQ(block.Prepare(request.get()), 1);
    EXPECT_EQ(block.ChunkCapacity(), 0u);
    EXPECT_EQ(block.NextChunkMessage(), nullptr);
    // Nothing was taken, so all 3 loaded bytes remain until Reset clears them.
    EXPECT_EQ(block.Remaining(), 3u);

    block.Reset();
    EXPECT_EQ(block.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(block.Remaining(), 0u);
}

TEST(TxRxDataBlock, ReceivedFilesLandOnlyInsideTheFolderUnderTheirLastComponent) {
    TxRxDataBlock block;
    block.SetFolder("/base/in/");
    // Each name is paired with the path it must map to under "/base/in/"; an empty target means
    // the name is refused.
    struct Case {
        const char* name;
        const char* target;
    } cases[] = {
        {"x", "/base/in/x"},
        {"../x", "/base/in/x"},
        {"/tmp/x", "/base/in/x"},
        {"..\\..\\x.bin", "/base/in/x.bin"},
        {"./dyes/hashes", "/base/in/hashes"},
        {"C:\\Windows\\x.ini", "/base/in/x.ini"},
        {"C:x", ""},
        {"..", ""},
        {"a/..", ""},
        {".", ""},
        {"dir/", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(block.TargetPath(c.name), c.target) << c.name;

    block.SetFolder("C:\\in\\");
    // A folder ending in a backslash has that backslash replaced by '/' before the name is
    // appended.
    EXPECT_EQ(block.TargetPath("x"), "C:\\in/x");
    block.SetFolder(TxRxDataBlock::kNoFolder);
    // With kNoFolder the bare last component is returned, so parent steps are still stripped.
    EXPECT_EQ(block.TargetPath("x.txt"), "x.txt");
    EXPECT_EQ(block.TargetPath("../../x.txt"), "x.txt");
}

TEST(TxRxDataBlock, RefusedFileNameWritesNothing) {
    kvtest::TempDir tmp;
    LinkConfig config = ConfigFor(100);
    std::string bytes = TxRxDataBlockFixture("chunk_file_first.hex");
    // Same length as "a.txt": a name that is only a parent folder.
    const size_t at = bytes.find("a.txt");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 5, "x/../");
    TxRxDataBlock block;
    block.SetFolder((tmp.path() + "/in/").c_str());
    EXPECT_EQ(block.ReceiveChunk(Received(config, bytes).get()), 0);
    EXPECT_EQ(block.GetError().GetCode(), TxRxDataBlock::kErrArgument);
    // A refused name must not leave the block waiting for further chunks.
    EXPECT_NE(block.GetState(), TxRxDataBlock::kStateReceiving);
}

TEST(TxRxDataBlock, ReceivedFileUnderThePrefixOrItsPlainName) {
    kvtest::TempDir tmp;
    kvtest::writeFile(tmp.file("source.bin"), std::string(230, 'f') + "END");
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock sender;
    // The name has 16 characters, so chunk 0 holds 100 - 16 - 6 = 78 bytes. The remaining 155
    // bytes split into 100 and 55.
    ASSERT_EQ(sender.SetFromFile(tmp.file("source.bin").c_str(), "../up/target.bin"), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    std::vector<std::string> chunks = TakeChunks(sender);
    // 100 - 16 - 6 = 78 in chunk 0, then 100, then 55.
    ASSERT_EQ(chunks.size(), 3u);

    TxRxDataBlock receiver;
    receiver.SetFolder((tmp.path() + "/folder/").c_str());
    for (const std::string& c : chunks) ASSERT_EQ(receiver.ReceiveChunk(Received(config, c).get()), 1);
    EXPECT_EQ(receiver.GetState(), TxRxDataBlock::kStateIdle);
    // Only "target.bin" is kept from the sent name, placed under the receiver's folder.
    EXPECT_EQ(std::string(receiver.GetFileName()), tmp.path() + "/folder/target.bin");
    EXPECT_EQ(kvtest::readFile(tmp.path() + "/folder/target.bin"), std::string(230, 'f') + "END");
}

TEST(TxRxDataBlock, RememberedFileNodeSendsItsFileAfterItsBlock) {
    kvtest::TempDir tmp;
    const std::string content(150, 'c');
    kvtest::writeFile(tmp.file("local.dat"), content);
    RegisterStructuralUtilsClasses();

    PropTreeNode node;
    node.SetName("./dyes/remote.dat");
    node.SetParentName("Files");
    node.SetFlags(propflags::kRead | propflags::kWrite | propflags::kFile);
    // A heap copy of the local path is placed in the node's user data and marked as owned by the
    // node.
    char* path = static_cast<char*>(std::malloc(tmp.file("local.dat").size() + 1));
    std::strcpy(path, tmp.file("local.dat").c_str());
    node.Info().userData = path;
    node.Info().userDataOwned = true;

    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock sender;
    // The second argument asks for the node's file to be sent after the node itself, giving at
    // least the node's block and more file chunks.
    ASSERT_EQ(sender.SetFromObject(&node, 1), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_GE(chunks.size(), 3u);

    TxRxDataBlock receiver;
    receiver.SetFolder((tmp.path() + "/in/").c_str());
    size_t i = 0;
    // First the node's block, in memory.
    for (; i < chunks.size(); ++i) {
        ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[i]).get()), 1) << i;
        // The node's block ends where the receiver first returns to Idle; later chunks belong to
        // the file.
        if (receiver.GetState() == TxRxDataBlock::kStateIdle) break;
    }
    ASSERT_LT(i, chunks.size());
    const size_t nodeChunks = i + 1;
    uint32_t n = 0;
    const uint8_t* bytes = receiver.GetMemory(&n);
    Serializable* object = nullptr;
    // The reassembled memory must rebuild a PropTreeNode with the same name; the unique_ptr
    // releases it at the end of the test.
    ASSERT_EQ(Serializable::CreateFromBytes(bytes, n, &object), Serializable::kCreated);
    std::unique_ptr<Serializable> owned(object);
    auto* received = dynamic_cast<PropTreeNode*>(object);
    ASSERT_NE(received, nullptr);
    EXPECT_STREQ(received->GetName(), "./dyes/remote.dat");
    // Then the file, numbered from 0 again, under the node's name.
    auto next = Received(config, chunks[++i]);
    // The file transfer restarts its numbering at chunk 0 on the same receiver.
    EXPECT_EQ(ChunkNumber(next.get()), 0);
    for (; i < chunks.size(); ++i) ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[i]).get()), 1) << i;
    EXPECT_EQ(receiver.GetState(), TxRxDataBlock::kStateIdle);
    EXPECT_EQ(std::string(receiver.GetFileName()), tmp.path() + "/in/remote.dat");
    EXPECT_EQ(kvtest::readFile(tmp.path() + "/in/remote.dat"), content);

    // Without the remember flag only the node travels.
    TxRxDataBlock plain;
    ASSERT_EQ(plain.SetFromObject(&node, 0), 1);
    ASSERT_EQ(plain.Prepare(request.get()), 1);
    std::vector<std::string> only = TakeChunks(plain);
    // Sending the same node with 0 yields exactly the node's chunks and no file.
    EXPECT_EQ(only.size(), nodeChunks);
    EXPECT_EQ(plain.Remaining(), 0u);
    EXPECT_FALSE(plain.IsFile());
}

}  // namespace

namespace {

class TxRxDataBlockLimits : public kvtest::TempDirTest {
protected:
    // Clears the cap variable after each test so that a cap set in one test does not leak into the
    // next.
    void TearDown() override {
        unsetenv("KV_TRANSFER_CAP");
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(TxRxDataBlockLimits, AnnouncedSizeIsNeverAllocatedAndIsCapped) {
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock sender;
    const std::string data(250, 'm');
    ASSERT_EQ(sender.SetFromMemory(data.data(), 250), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    const std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_EQ(chunks.size(), 3u);

    // The block grows by what each chunk brings.
    TxRxDataBlock receiver;
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[0]).get()), 1);
    // After one chunk the receiver holds only the 100 bytes received, not the 250 announced.
    EXPECT_EQ(Payload(receiver).size(), 100u);
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[1]).get()), 1);
    ASSERT_EQ(receiver.ReceiveChunk(Received(config, chunks[2]).get()), 1);
    EXPECT_EQ(Payload(receiver), data);

    // Over the cap: refused at the first chunk.
    setenv("KV_TRANSFER_CAP", "249", 1);
    TxRxDataBlock capped;
    EXPECT_EQ(capped.ReceiveChunk(Received(config, chunks[0]).get()), 0);
    EXPECT_EQ(capped.GetError().GetCode(), TxRxDataBlock::kErrTooLarge);
    // After the refusal no transfer is open, so chunk 1 is refused too.
    EXPECT_EQ(capped.ReceiveChunk(Received(config, chunks[1]).get()), 0);
}

TEST_F(TxRxDataBlockLimits, ReceivedFileOverTheCapOrOverALinkIsRefused) {
    kvtest::writeFile(file("source.bin"), std::string(230, 'f') + "END");
    LinkConfig config = ConfigFor(100);
    auto request = RequestMessage(config);
    TxRxDataBlock sender;
    ASSERT_EQ(sender.SetFromFile(file("source.bin").c_str(), "target.bin"), 1);
    ASSERT_EQ(sender.Prepare(request.get()), 1);
    const std::vector<std::string> chunks = TakeChunks(sender);
    ASSERT_EQ(chunks.size(), 3u);

    // A link already lying under the target's name is neither followed nor replaced.
    kvtest::writeFile(file("outside"), "keep me");
    mkdir(file("in").c_str(), 0700);
    // A symbolic link is placed under the target's name, pointing at a file outside the folder.
    ASSERT_EQ(symlink(file("outside").c_str(), file("in/target.bin").c_str()), 0);
    TxRxDataBlock receiver;
    receiver.SetFolder((dir() + "/in/").c_str());
    // The first chunk is refused, the outside file keeps its content, and lstat shows the link
    // still in place.
    EXPECT_EQ(receiver.ReceiveChunk(Received(config, chunks[0]).get()), 0);
    EXPECT_EQ(kvtest::readFile(file("outside")), "keep me");
    struct stat st {};
    ASSERT_EQ(lstat(file("in/target.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Until complete the file is not under its name; over the cap nothing is written.
    unlink(file("in/target.bin").c_str());
    TxRxDataBlock partial;
    partial.SetFolder((dir() + "/in/").c_str());
    ASSERT_EQ(partial.ReceiveChunk(Received(config, chunks[0]).get()), 1);
    // After one chunk of three, nothing exists under the target's name yet.
    EXPECT_NE(lstat(file("in/target.bin").c_str(), &st), 0);
    partial.Reset();
    // The 233-byte file exceeds a cap of 100, so its first chunk is refused and no file appears
    // under the name.
    setenv("KV_TRANSFER_CAP", "100", 1);
    TxRxDataBlock capped;
    capped.SetFolder((dir() + "/in/").c_str());
    EXPECT_EQ(capped.ReceiveChunk(Received(config, chunks[0]).get()), 0);
    EXPECT_EQ(capped.GetError().GetCode(), TxRxDataBlock::kErrTooLarge);
    EXPECT_NE(lstat(file("in/target.bin").c_str(), &st), 0);
}

}  // namespace
