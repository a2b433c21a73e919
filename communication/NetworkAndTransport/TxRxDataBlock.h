// Data blocks larger than one packet: a block of bytes, a file or the
// serialised form of an object, carried across a packetized link in chunks.
//
// Sending: a Set... operation loads the block, Prepare gives it the message
// whose addresses and type every chunk takes, and the transport's block
// thread takes NextChunkMessage while Remaining is not 0.
// Receiving: every chunk message is handed to ReceiveChunk, which checks its
// number and appends it to a memory buffer or to the target file.
//
// Each chunk is itself a serialised TxRxDataBlock placed in the packet's body;
// the packet's chunk number counts the chunks of one transfer from 0.
//
//   entry 1  K_GUID            the class GUID
//   entry 2  K_UCHAR           flags (bit 0: a file)
//   entry 3  K_UINT32 x 3      bytes remaining after this chunk, bytes in it, total
//   entry 4  K_STRING          chunk 0 of a file only: the file name, terminated
//   next     K_UCHAR bytes     the chunk's data
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/BlockChunkSource.h"
#include "communication/utilities/StructuralUtils/Serializable.h"

namespace kvplat {
class AtomicSave;
}

class TxRxDataBlock : public Serializable, public BlockChunkSource {
public:
    static const Guid kClassGuid;  // {982C1B71-F43E-45DF-B78C-701B37B9C004}

    // Flags.
    static constexpr uint8_t kFlagFile = 0x01;
    static constexpr uint8_t kFlagReceivedData = 0x02;  // the data belongs to a received chunk

    // States.
    static constexpr uint8_t kStateLoaded = 4;     // loaded for sending
    static constexpr uint8_t kStateReceiving = 5;  // chunk 0 received, more to come
    static constexpr uint8_t kStateIdle = 6;       // idle, or the reception is complete

    // Chunk number after a completed reception.
    static constexpr int32_t kChunkDone = -2;
    // The packet chunk number that closes a transfer whatever remains.
    static constexpr int32_t kChunkFinal = -1;

    // Target prefix that leaves received files in the current folder.
    static constexpr const char* kNoFolder = "EMPTY";

    // Bytes of one chunk's stream besides its data: the stream header, the
    // GUID, flags and counter entries and the data entry's header; chunk 0 of
    // a file adds the name entry's header and the name's terminator.
    static constexpr uint32_t kChunkOverhead = 54;
    static constexpr uint32_t kFirstFileChunkOverhead = 60;
    // Body start and end marks kept free in a template without a body.
    static constexpr uint32_t kBodyMarks = 6;

    // Error codes of the unit.
    static constexpr uint32_t kErrMemory = 1;
    static constexpr uint32_t kErrArgument = 2;
    static constexpr uint32_t kErrStreamRead = 32;
    static constexpr uint32_t kErrSourceOpen = 1061;
    static constexpr uint32_t kErrShortWrite = 1063;
    static constexpr uint32_t kErrNotReady = 1064;
    static constexpr uint32_t kErrOtherKind = 1065;
    static constexpr uint32_t kErrOtherTransfer = 1066;
    static constexpr uint32_t kErrOutOfSequence = 1067;
    // A transfer announcing more than kvplat::blockTransferCap() bytes, or
    // more than the target's file system has free.
    static constexpr uint32_t kErrTooLarge = 1068;

    TxRxDataBlock();
    ~TxRxDataBlock() override;

    // Frees the buffer or closes the file, drops the name, counters 0, idle.
    void Reset();

    // Loads a copy of the bytes: 1; 2 for no data or size 0, 1 when the copy
    // cannot be made.
    int SetFromMemory(const void* data, uint32_t size);
    // Loads a file: 1; 2 when the path cannot be examined, 1061 when it does
    // not open. The name travels with chunk 0 (the path when name is null).
    int SetFromFile(const char* path, const char* name);
    // Loads the object's serialised block. With remember set and the object a
    // file node of a property tree, the node's file follows the block: once
    // the block is sent, Remaining loads the file (the node's local path, or
    // its name when it has none) under the node's name.
    int SetFromObject(Serializable* object, int remember);

    // Copies the message into the template every chunk is built from.
    int Prepare(const MessageFormat* message);

    // Bytes left to send (an empty file counts 1 until its one chunk, which
    // carries no data entry, is taken); loads a remembered node's file when
    // the block ran out.
    uint32_t Remaining() override;
    // The next chunk message (owned by the block, valid until the next call),
    // or null: 1064 when not loaded or not prepared, null without an error
    // when nothing remains or the chunk cannot be built (its failure recorded).
    MessageFormat* NextChunkMessage() override;
    const ErrorInfo& GetError() const override { return Serializable::GetError(); }

    // Adds a received chunk message to the transfer; 1, or 0 with the reason.
    // A received block grows as its chunks arrive (nothing is allocated for
    // the size a peer announces); a transfer announcing more than the cap
    // (kvplat::blockTransferCap()) or, for a file, more than the free space
    // is refused at its first chunk. A received file is written into a
    // temporary file beside its target as the chunks arrive and takes the
    // target's name when complete; a target that is a symbolic link (or
    // anything but a regular file) is refused, never followed or replaced.
    int ReceiveChunk(MessageFormat* message);

    // The received (or loaded) bytes and their count: null with 2 while
    // loaded for sending, with 1065 for a file block.
    const uint8_t* GetMemory(uint32_t* size);
    // The received file's path: null with 2 while loaded for sending, with
    // 1065 for a memory block.
    const char* GetFileName();

    // Data bytes that fit into one chunk message built from the template.
    uint32_t ChunkCapacity();

    // The folder prefix of received files (copied as given; kNoFolder leaves
    // them in the current folder).
    void SetFolder(const char* prefix);
    const char* GetFolder() const { return prefix_.c_str(); }
    // Where a received file of that name is written: the prefix (or nothing
    // for kNoFolder) followed by the name's last component. Empty when the
    // name has no usable last component (empty, ".", "..", a drive or stream
    // name with ':').
    std::string TargetPath(const char* receivedName) const;
    // The same for a given prefix.
    static std::string TargetIn(const std::string& prefix, const char* receivedName);

    uint8_t GetState() const { return state_; }
    int32_t GetChunkNumber() const { return chunk_; }
    uint32_t GetTotal() const { return counters_[kTotal]; }
    uint8_t GetFlags() const { return flags_; }
    bool IsFile() const { return (flags_ & kFlagFile) != 0; }
    const MessageFormat* Template() const { return template_.get(); }

    int ReadBody() override;
    int WriteBody() override;

private:
    enum Counter { kRemaining = 0, kInChunk = 1, kTotal = 2 };

    int BuildChunk();
    int Append(TxRxDataBlock& chunk, int32_t number);
    void CloseFile();
    int Fail(uint32_t code, int position, bool external = false);

    uint8_t flags_ = 0;
    uint32_t counters_[3] = {0, 0, 0};  // remaining, in the current chunk, total
    std::unique_ptr<PacketizedMessage> template_;
    int prepared_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;  // memory data, or a received chunk's data
    FILE* file_ = nullptr;
    std::unique_ptr<kvplat::AtomicSave> receiving_;  // the received file, until complete
    std::vector<uint8_t> received_;                  // a received memory block
    bool receivedMemory_ = false;
    std::string name_;
    bool hasName_ = false;
    // What a remembered file node needs to send its file.
    bool remembered_ = false;
    std::string rememberedPath_;
    std::string rememberedName_;
    bool emptyPending_ = false;  // an empty file whose chunk is still to be taken
    uint8_t state_ = kStateIdle;
    int32_t chunk_ = 0;
    std::string prefix_ = kNoFolder;

    // Scratch of the chunk being written or read.
    std::vector<uint8_t> chunkData_;
    std::string nameEntry_;
};
