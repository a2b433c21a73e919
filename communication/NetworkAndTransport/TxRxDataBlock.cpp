/*
 * Holds one data block, taken from memory, a file or a serialized object, and cuts it into
 * numbered chunk messages; on the other side it rebuilds a block from received chunks. For
 * sending, a Set method loads the source and Prepare copies a message into the template. Each
 * NextChunkMessage then serializes the next part of the block into the template's body, until
 * Remaining reports zero. For receiving, ReceiveChunk decodes each body into a temporary block and
 * Append checks it against the running transfer. The data goes to memory or into an atomically
 * saved file. chunk_ numbers chunks on both sides, and counters_ holds remaining, in-chunk and
 * total byte counts.
 */
#include "communication/NetworkAndTransport/TxRxDataBlock.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "communication/utilities/OSUtils.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "platform/AtomicSave.h"
#include "platform/Settings.h"

namespace {

const char* TxRxDataBlockUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

}  // namespace

const Guid TxRxDataBlock::kClassGuid = {0x982C1B71, 0xF43E, 0x45DF, {0xB7, 0x8C, 0x70, 0x1B, 0x37, 0xB9, 0xC0, 0x04}};

TxRxDataBlock::TxRxDataBlock()
    : Serializable(kClassGuid), template_(new (std::nothrow) PacketizedMessage(nullptr)) {
    if (!template_) error_.Set(kErrMemory, TxRxDataBlockUnit(), __LINE__);
}

TxRxDataBlock::~TxRxDataBlock() { CloseFile(); }

// Returns 0 so callers record and fail in one statement; external is passed on to the record and
// is set here for errno codes and read failures.
int TxRxDataBlock::Fail(uint32_t code, int position, bool external) {
    error_.Set(code, TxRxDataBlockUnit(), position, external);
    return 0;
}

void TxRxDataBlock::CloseFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Leaves template_, prepared_, chunk_, prefix_ and the remembered node's path and name untouched,
// so a prepared template and a pending remembered file survive a new source.
void TxRxDataBlock::Reset() {
    buffer_.reset();
    CloseFile();
    receiving_.reset();  // an unfinished received file goes
    received_.clear();
    received_.shrink_to_fit();
    receivedMemory_ = false;
    name_.clear();
    hasName_ = false;
    flags_ = 0;
    counters_[kRemaining] = counters_[kInChunk] = counters_[kTotal] = 0;
    emptyPending_ = false;
    state_ = kStateIdle;
}

int TxRxDataBlock::SetFromMemory(const void* data, uint32_t size) {
    // The bytes are copied, so the caller may free data once this returns.
    if (!data || size == 0) return Fail(kErrArgument, __LINE__);
    Reset();
    // A memory source has no file to follow; SetFromObject sets the flag again after this call.
    remembered_ = false;
    buffer_.reset(new (std::nothrow) uint8_t[size]);
    if (!buffer_) return Fail(kErrMemory, __LINE__);
    std::memcpy(buffer_.get(), data, size);
    counters_[kRemaining] = counters_[kTotal] = size;
    state_ = kStateLoaded;
    chunk_ = 0;
    return 1;
}

int TxRxDataBlock::SetFromFile(const char* path, const char* name) {
    struct stat st;
    // Only an existing regular file is taken. Folders, devices and missing paths fail before the
    // current source is dropped.
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kErrArgument, __LINE__);
    Reset();
    // The file stays open until the block is reset or destroyed, and each chunk reads on from
    // where the last one stopped.
    file_ = std::fopen(path, "rb");
    if (!file_) return Fail(kErrSourceOpen, __LINE__);
    flags_ |= kFlagFile;
    // Blocks count in 32 bits; a larger file is sent up to that count.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // A 5 GiB file, for example, is counted as UINT32_MAX bytes.
    counters_[kRemaining] = counters_[kTotal] = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    // An empty file still travels: as one chunk without data.
    emptyPending_ = size == 0;
    state_ = kStateLoaded;
    name_ = name ? name : path;
    hasName_ = true;
    chunk_ = 0;
    return 1;
}

int TxRxDataBlock::SetFromObject(Serializable* object, int remember) {
    if (!object) return Fail(kErrArgument, __LINE__);
    uint32_t length = 0;
    const uint8_t* bytes = object->Serialize(&length);
    if (!bytes) {
        error_.Chain(object->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    if (!SetFromMemory(bytes, length)) return 0;
    // What the file of a remembered node needs is taken now: the node may be
    // changed or freed while its block is on the way.
    remembered_ = false;
    rememberedPath_.clear();
    rememberedName_.clear();
    if (remember) {
        auto* node = dynamic_cast<PropTreeNode*>(object);
        // Only a property tree node flagged as a file is remembered; any other object is sent as
        // plain memory.
        if (node && (node->GetFlags() & propflags::kFile)) {
            const PropNodeInfo& info = node->Info();
            rememberedName_ = node->GetName();
            // The path comes from owned user data holding text; otherwise the node's name is used
            // as the path.
            rememberedPath_ = info.userDataOwned && info.userData ? static_cast<const char*>(info.userData)
                                                                   : rememberedName_;
            remembered_ = true;
        }
    }
    return 1;
}

int TxRxDataBlock::Prepare(const MessageFormat* message) {
    if (!template_) return Fail(kErrMemory, __LINE__);
    // Every chunk reuses the copied template, so later changes to message do not reach the chunks.
    if (!message || !template_->CopyFrom(message)) {
        if (message) error_.Chain(template_->GetError(), TxRxDataBlockUnit(), __LINE__);
        else Fail(kErrArgument, __LINE__);
        prepared_ = 0;
        return 0;
    }
    prepared_ = 1;
    return 1;
}

uint32_t TxRxDataBlock::Remaining() {
    // Once all memory is out, the node's file is loaded in place of the memory block. This happens
    // only once, since remembered_ is cleared first.
    if (counters_[kRemaining] == 0 && remembered_ && !IsFile() && state_ != kStateReceiving) {
        // The node's block is out; its file follows once.
        remembered_ = false;
        std::string path = rememberedPath_;
        std::string name = rememberedName_;
        if (!SetFromFile(path.c_str(), name.c_str())) return 0;
    }
    // A pending empty file reports one, so the sender still builds its single chunk.
    if (counters_[kRemaining] == 0 && emptyPending_ && state_ == kStateLoaded) return 1;
    return counters_[kRemaining];
}

uint32_t TxRxDataBlock::ChunkCapacity() {
    if (!template_) return 0;
    // Measures the template without its current body: a 1000-byte template carrying a 600-byte
    // body from the last chunk counts 400. With no body, the marks a body adds are counted
    // instead.
    uint32_t length = template_->Length();
    uint32_t body = 0;
    if (template_->GetAttr(kAttrBody, &body) && body) length -= body;
    else length += kBodyMarks;
    const int64_t room = static_cast<int64_t>(template_->MaxSize()) - length;
    const int64_t overhead = (IsFile() && chunk_ == 0) ? static_cast<int64_t>(name_.size()) + kFirstFileChunkOverhead
                                                       : kChunkOverhead;
    const int64_t capacity = room - overhead;
    // A negative room gives 0, which WriteBody refuses.
    return capacity > 0 ? static_cast<uint32_t>(capacity) : 0;
}

MessageFormat* TxRxDataBlock::NextChunkMessage() {
    if (state_ != kStateLoaded || !prepared_) {
        Fail(kErrNotReady, __LINE__);
        return nullptr;
    }
    if (Remaining() == 0) return nullptr;
    if (!BuildChunk()) return nullptr;
    // The template itself is returned: it stays owned by this block, and the next call overwrites
    // it.
    return template_.get();
}

int TxRxDataBlock::BuildChunk() {
    int32_t number = chunk_;
    // chunk_ still holds this chunk's number while the body is serialized and advances only
    // afterwards, so the first chunk is number 0 and carries a file's name.
    if (!template_->SetAttr(kAttrChunk, &number, sizeof number)) {
        error_.Chain(template_->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    uint32_t length = 0;
    const uint8_t* bytes = Serialize(&length);
    if (!bytes) return 0;
    ++chunk_;
    if (!template_->SetAttr(kAttrBody, bytes, length)) {
        error_.Chain(template_->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    return 1;
}

int TxRxDataBlock::WriteBody() {
    // The entries go in order: flags, the three counters, the name on a file's first chunk, then
    // the data.
    KeyByteStream* s = Stream();
    if (!s->Put(KeyByteStream::K_UCHAR, &flags_, 1) ||
        !s->Put(KeyByteStream::K_UINT32, counters_, sizeof counters_)) {
        error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    const uint32_t capacity = ChunkCapacity();
    // A template too long for any data would never finish the block.
    if (capacity == 0) return Fail(kErrArgument, __LINE__);
    const uint8_t* data = nullptr;
    if (IsFile() && emptyPending_) {
        // The one chunk of an empty file: its name and no data entry.
        nameEntry_ = name_;
        if (!s->Put(KeyByteStream::K_STRING, nameEntry_.c_str(), static_cast<uint32_t>(nameEntry_.size()) + 1)) {
            error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
            return 0;
        }
        counters_[kInChunk] = counters_[kRemaining] = 0;
        emptyPending_ = false;
        return 1;
    }
    if (IsFile()) {
        if (chunk_ == 0) {
            nameEntry_ = name_;
            if (!s->Put(KeyByteStream::K_STRING, nameEntry_.c_str(), static_cast<uint32_t>(nameEntry_.size()) + 1)) {
                error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
                return 0;
            }
        }
        // Reads at most one chunk's capacity, and never past what is left of the counted size.
        const uint32_t want = capacity < counters_[kRemaining] ? capacity : counters_[kRemaining];
        try {
            chunkData_.resize(want);
        } catch (const std::bad_alloc&) {
            return Fail(kErrMemory, __LINE__);
        }
        const size_t got = std::fread(chunkData_.data(), 1, want, file_);
        counters_[kInChunk] = static_cast<uint32_t>(got);
        // End of file ends the block, even when the file has shrunk since it was counted.
        if (std::feof(file_)) {
            counters_[kRemaining] = 0;
        } else if (got == 0) {
            return Fail(kErrStreamRead, __LINE__, true);
        } else {
            counters_[kRemaining] -= static_cast<uint32_t>(got);
        }
        data = chunkData_.data();
    } else {
        // For total 1000, remaining 400 and capacity 250, the chunk takes bytes 600 to 849 and
        // leaves 150.
        const uint32_t offset = counters_[kTotal] - counters_[kRemaining];
        const uint32_t n = capacity < counters_[kRemaining] ? capacity : counters_[kRemaining];
        counters_[kInChunk] = n;
        counters_[kRemaining] -= n;
        data = buffer_.get() + offset;
    }
    if (!s->Put(KeyByteStream::K_UCHAR, data, counters_[kInChunk])) {
        error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    return 1;
}

int TxRxDataBlock::ReadBody() {
    KeyByteStream* s = Stream();
    uint8_t flags = 0;
    uint32_t length = sizeof flags;
    // Entries 2 and 3 hold the flags and the counters, in the order WriteBody puts them.
    if (!s->Get(2, &flags, &length)) {
        error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    uint32_t counters[3] = {0, 0, 0};
    length = sizeof counters;
    if (!s->Get(3, counters, &length)) {
        error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    // Counters of another size mean a body from another kind of transfer.
    if (length != sizeof counters) return Fail(kErrOtherTransfer, __LINE__);
    uint32_t dataEntry = 4;
    name_.clear();
    hasName_ = false;
    // ReceiveChunk set chunk_ to the chunk's number. So only chunk 0 of a file reads a name, and
    // its data sits one entry later.
    if ((flags & kFlagFile) && chunk_ == 0) {
        const uint8_t* text = s->Entry(4, nullptr, &length);
        if (!text) {
            error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
            return 0;
        }
        const char* chars = reinterpret_cast<const char*>(text);
        // strnlen keeps the name within the entry even without a terminating zero.
        name_.assign(chars, strnlen(chars, length));
        hasName_ = true;
        dataEntry = 5;
    }
    const uint8_t* data = nullptr;
    // The first chunk of a file counted as empty may lack the data entry.
    if (s->GetCount() <= dataEntry && (flags & kFlagFile) && chunk_ == 0 && counters[kTotal] == 0) {
        length = 0;  // an empty file has no data entry
    } else if (!(data = s->Entry(dataEntry, nullptr, &length))) {
        error_.Chain(s->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    buffer_.reset(length ? new (std::nothrow) uint8_t[length] : nullptr);
    if (length && !buffer_) return Fail(kErrMemory, __LINE__);
    if (length) std::memcpy(buffer_.get(), data, length);
    // Only the file bit is taken from the peer, and the block is marked as received data.
    flags_ = static_cast<uint8_t>((flags & kFlagFile) | kFlagReceivedData);
    counters_[kRemaining] = counters[kRemaining];
    counters_[kInChunk] = length;
    counters_[kTotal] = counters[kTotal];
    return 1;
}

int TxRxDataBlock::ReceiveChunk(MessageFormat* message) {
    // A block loaded for sending cannot receive.
    if (state_ == kStateLoaded) return Fail(kErrNotReady, __LINE__);
    if (!message) return Fail(kErrArgument, __LINE__);
    uint32_t length = 0;
    const void* attr = message->GetAttr(kAttrChunk, &length);
    if (!attr || length < sizeof(int32_t)) {
        error_.Chain(message->GetError(), TxRxDataBlockUnit(), __LINE__);
        return 0;
    }
    int32_t number;
    std::memcpy(&number, attr, sizeof number);
    // Numbers from kChunkFinal up to 0 pass without a sequence check; a positive number must
    // follow the last one, so 3 is accepted only after 2.
    if (number < kChunkFinal || (number > 0 && number != chunk_ + 1)) return Fail(kErrOutOfSequence, __LINE__);

    const void* body = message->GetAttr(kAttrBody, &length);
    TxRxDataBlock chunk;
    // The temporary block is given its number so its read knows whether to expect a file name.
    chunk.chunk_ = number;
    if (!body || !chunk.Deserialize(body, length)) {
        if (body) error_.Chain(chunk.GetError(), TxRxDataBlockUnit(), __LINE__);
        else Fail(kErrOtherTransfer, __LINE__);
        return 0;
    }
    return Append(chunk, number);
}

int TxRxDataBlock::Append(TxRxDataBlock& chunk, int32_t number) {
    const uint32_t total = chunk.counters_[kTotal];
    // Chunk 0 starts a new transfer and discards anything unfinished; every chunk, the first
    // included, is then checked and its data added.
    if (number == 0) {
        Reset();
        // The announced size is the peer's word: bounded, never allocated.
        if (static_cast<long long>(total) > kvplat::blockTransferCap()) return Fail(kErrTooLarge, __LINE__);
        counters_[kTotal] = counters_[kRemaining] = total;
        if (chunk.IsFile()) {
            // Keeps only the last component of the sender's name, placed in the folder set by
            // SetFolder.
            const std::string target = TargetPath(chunk.name_.c_str());
            if (target.empty()) return Fail(kErrArgument, __LINE__);
            const size_t slash = target.find_last_of("/\\");
            const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
            if (!folder.empty()) {
                // Missing folders of the target are made; a file the call returns is closed at
                // once.
                if (FILE* none = OSUTMakePath(folder.c_str())) std::fclose(none);  // folders only
            }
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                return Fail(ELOOP, __LINE__, true);  // a link (or device, folder) is never written through
            struct statvfs vfs {};
            // Refused when the announced size exceeds the free bytes of the target's file system;
            // when statvfs fails, the check is skipped.
            if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 &&
                static_cast<unsigned long long>(total) >
                    static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize))
                return Fail(kErrTooLarge, __LINE__);
            // A received file is its receiver's only.
            receiving_.reset(new (std::nothrow) kvplat::AtomicSave(target, 0600));
            if (!receiving_ || !receiving_->ok()) {
                receiving_.reset();
                counters_[kTotal] = counters_[kRemaining] = 0;
                // The code is errno from the failed attempt, or EACCES when errno is zero.
                return Fail(static_cast<uint32_t>(errno ? errno : EACCES), __LINE__, true);
            }
            flags_ = kFlagFile;
            name_ = target;
            hasName_ = true;
        } else {
            receivedMemory_ = true;
        }
        state_ = kStateReceiving;
    }
    const uint32_t count = chunk.counters_[kInChunk];
    // Bytes already received: for total 1000 and 400 remaining, the chunk must start at 600.
    const uint32_t offset = counters_[kTotal] - counters_[kRemaining];
    // The chunk must continue this transfer and fit into what is left of it;
    // only the chunk of an empty file carries no data.
    const bool emptyFile = number == 0 && IsFile() && total == 0;
    // With 400 remaining, a chunk of 150 accepts a peer's remaining of up to 250. A chunk of 500,
    // an empty one, or one of another kind or total is refused.
    if (state_ != kStateReceiving || total != counters_[kTotal] || chunk.IsFile() != IsFile() ||
        (count == 0 && !emptyFile) ||
        count > counters_[kRemaining] || chunk.counters_[kRemaining] > counters_[kRemaining] - count)
        return Fail(kErrOtherTransfer, __LINE__);
    if (IsFile()) {
        // A failed write drops the pending save, and the transfer fails.
        if (count && (!receiving_ || !receiving_->write(chunk.buffer_.get(), count))) {
            receiving_.reset();
            return Fail(kErrShortWrite, __LINE__);
        }
    } else {
        // Chunks arrive in order: the block grows by what each one brings.
        if (offset != received_.size()) return Fail(kErrOtherTransfer, __LINE__);
        try {
            received_.insert(received_.end(), chunk.buffer_.get(), chunk.buffer_.get() + count);
        } catch (const std::bad_alloc&) {
            return Fail(kErrMemory, __LINE__);
        }
    }
    counters_[kRemaining] = chunk.counters_[kRemaining];
    chunk_ = number;
    if (number == kChunkFinal || counters_[kRemaining] == 0) {
        if (receiving_) {
            // A target that became a link meanwhile is not replaced either.
            struct stat st {};
            // Checked again just before committing, since the target path may have changed during
            // the transfer.
            const bool link = ::lstat(name_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
            const bool committed = !link && receiving_->commit();
            receiving_.reset();
            if (!committed) return Fail(link ? ELOOP : kErrShortWrite, __LINE__, link);
        }
        CloseFile();
        state_ = kStateIdle;
        chunk_ = kChunkDone;
    }
    return 1;
}

const uint8_t* TxRxDataBlock::GetMemory(uint32_t* size) {
    // Refused while a block is loaded for sending; a file block has no memory to give.
    if (state_ == kStateLoaded) {
        Fail(kErrArgument, __LINE__);
        return nullptr;
    }
    if (IsFile()) {
        Fail(kErrOtherKind, __LINE__);
        return nullptr;
    }
    // A received memory block answers with the bytes gathered so far.
    if (receivedMemory_) {
        // What arrived (all of it once the transfer is complete).
        if (size) *size = static_cast<uint32_t>(received_.size());
        return received_.empty() ? nullptr : received_.data();
    }
    if (size) *size = counters_[kTotal];
    return buffer_.get();
}

const char* TxRxDataBlock::GetFileName() {
    if (state_ == kStateLoaded) {
        Fail(kErrArgument, __LINE__);
        return nullptr;
    }
    if (!IsFile()) {
        Fail(kErrOtherKind, __LINE__);
        return nullptr;
    }
    return name_.c_str();
}

// A null prefix selects kNoFolder, under which received files keep their bare name.
void TxRxDataBlock::SetFolder(const char* prefix) { prefix_ = prefix ? prefix : kNoFolder; }

std::string TxRxDataBlock::TargetPath(const char* receivedName) const { return TargetIn(prefix_, receivedName); }

std::string TxRxDataBlock::TargetIn(const std::string& prefix, const char* receivedName) {
    // For example, "../up/a.txt" gives "a.txt" and "C:\x\b.bin" gives "b.bin", while "C:" or "a:b"
    // is refused for its colon.
    if (!receivedName) return std::string();
    // Only the last component of the sender's name is used: folders, drive
    // letters, ".." and absolute paths of the other side never reach this one.
    std::string name = receivedName;
    const size_t sep = name.find_last_of("/\\");
    if (sep != std::string::npos) name.erase(0, sep + 1);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos) return std::string();
    if (prefix == kNoFolder) return name;
    std::string folder = prefix;
    if (!folder.empty() && folder.back() == '\\') folder.back() = '/';
    return folder + name;
}
