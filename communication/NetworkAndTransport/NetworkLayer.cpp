/*
 * Connects a link's message format to its medium. Construction builds a send and a receive message
 * object of the configured format, a working buffer and a receive ring of the same size, the
 * medium, and an optional named mutex around medium calls. Sending builds a message's bytes and
 * writes them to the medium, passing a destination only on packetized links. Receiving reads what
 * the ring can still take into the buffer, appends it to the ring and tries to cut a whole message
 * from the ring's front. General, send and receive outcomes are kept in three separate error
 * records.
 */
#include "communication/NetworkAndTransport/NetworkLayer.h"

#include <cstring>
#include <new>

#include "communication/Mediums/FileMedium.h"
#include "communication/Mediums/GPIBMedium.h"
#include "communication/Mediums/IPCMedium.h"
#include "communication/Mediums/Medium.h"
#include "communication/Mediums/SocketMedium.h"
#include "communication/Mediums/USBMedium.h"
#include "communication/Mediums/WindowsSerialPort.h"
#include "communication/MessageFormats/DelimitedMessage.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/CircularFifo.h"
#include "communication/utilities/OSUtils.h"

namespace {
const char* NetworkLayerUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}
}  // namespace

// Allocation uses nothrow, so an unknown kind and a failed allocation both return NULL.
Medium* NetworkLayer::CreateMedium(uint8_t kind, const MediumParams& params) {
    switch (kind) {
        case kMediumSerial:
            return new (std::nothrow) WindowsSerialPort(params);
        case kMediumFile:
            return new (std::nothrow) FileMedium(params);
        case kMediumSocket:
            return new (std::nothrow) SocketMedium(params);
        case kMediumUsb:
            return new (std::nothrow) USBMedium(params);
        case kMediumGpib:
            return new (std::nothrow) GPIBMedium(params);
        default:
            return nullptr;
    }
}

Medium* NetworkLayer::CreateMedium(const LinkConfig& config) {
    // The IPC medium names its queues after the link's source and destination.
    if (config.mediumKind == kMediumIpc) return new (std::nothrow) IPCMedium(config);
    return CreateMedium(config.mediumKind, config.medium);
}

NetworkLayer::NetworkLayer(const LinkConfig& config) { Build(config, nullptr, false); }

NetworkLayer::NetworkLayer(const LinkConfig& config, Medium* medium) { Build(config, medium, true); }

void NetworkLayer::Build(const LinkConfig& config, Medium* medium, bool useGiven) {
    // The medium is taken before anything can fail, so the destructor deletes it after every early
    // return.
    if (useGiven) medium_ = medium;  // owned from here on, whatever happens
    format_ = config.format;
    mediumKind_ = config.mediumKind;
    if (format_ == kFormatDelimited) {
        receiveMessage_ = new (std::nothrow) DelimitedMessage(&config);
        sendMessage_ = new (std::nothrow) DelimitedMessage(&config);
    } else if (format_ == kFormatPacketized) {
        receiveMessage_ = new (std::nothrow) PacketizedMessage(&config);
        sendMessage_ = new (std::nothrow) PacketizedMessage(&config);
    } else {
        error_.Set(kverr::kInvalidArgument, NetworkLayerUnit(), __LINE__);
        return;
    }
    if (!receiveMessage_ || !sendMessage_) {
        error_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
        return;
    }

    // The ring and the buffer share this size, and the ring holds at most bufferSize_ - 1 bytes,
    // so a Peek of the whole ring always fits in buffer_.
    bufferSize_ = receiveMessage_->MaxSize() * 10;
    buffer_ = bufferSize_ ? new (std::nothrow) uint8_t[bufferSize_] : nullptr;
    fifo_ = new (std::nothrow) CircularFifo(bufferSize_);
    if (!buffer_ || !fifo_ || fifo_->GetError().GetCode() != 0) {
        error_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
        return;
    }

    if (!useGiven) medium_ = CreateMedium(config);
    if (!medium_) {
        error_.Set(kverr::kInvalidArgument, NetworkLayerUnit(), __LINE__);
        return;
    }

    bool mutexFailed = false;
    if (config.useMutex) {
        // The configured name field need not be terminated, so it is copied into an array one byte
        // longer and then terminated.
        char name[sizeof config.mutexName + 1];
        std::memcpy(name, config.mutexName, sizeof config.mutexName);
        name[sizeof config.mutexName] = '\0';
        mediumMutex_ = new (std::nothrow) NamedMutex(name);
        mutexFailed = !mediumMutex_;
    }
    // A mutex failure is recorded only when the medium opened; otherwise the general record takes
    // over the medium's outcome through Chain.
    if (medium_->GetError().GetCode() == 0 && mutexFailed) error_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
    else error_.Chain(medium_->GetError(), NetworkLayerUnit(), __LINE__);
}

// Deletes everything the layer built, including a medium supplied by the caller.
NetworkLayer::~NetworkLayer() {
    delete mediumMutex_;
    delete receiveMessage_;
    delete sendMessage_;
    delete fifo_;
    delete medium_;
    delete[] buffer_;
}

void NetworkLayer::LockMedium() {
    if (mediumMutex_) mediumMutex_->Lock(-1);
}

void NetworkLayer::UnlockMedium() {
    if (mediumMutex_) mediumMutex_->Unlock();
}

int NetworkLayer::SendBytes(const uint8_t* bytes, uint32_t length) {
    if (!sendMessage_) {
        sendError_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
        return 0;
    }
    uint32_t n = length;
    // The raw bytes are parsed into the layer's own send message, so they must form a message the
    // format accepts before anything is written.
    if (!sendMessage_->Parse(bytes, &n)) {
        sendError_.Chain(sendMessage_->GetError(), NetworkLayerUnit(), __LINE__);
        return 0;
    }
    return SendMessage(sendMessage_);
}

int NetworkLayer::SendMessage(MessageFormat* message) {
    if (!message || !medium_) {
        sendError_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
        return 0;
    }
    uint32_t length = 0;
    const uint8_t* bytes = message->Build(&length);
    if (!bytes) {
        sendError_.Chain(message->GetError(), NetworkLayerUnit(), __LINE__);
        return 0;
    }
    // The destination as a C text; the bytes of a received packet need not
    // carry their terminator.
    char destination[256];
    const char* dest = nullptr;
    // Other formats write with a NULL destination, and a destination longer than 255 bytes is cut
    // to fit.
    if (format_ == kFormatPacketized) {
        uint32_t n = 0;
        const void* d = message->GetAttr(kAttrDestination, &n);
        if (d && n > 0) {
            if (n >= sizeof destination) n = sizeof destination - 1;
            std::memcpy(destination, d, n);
            destination[n] = '\0';
            dest = destination;
        }
    }
    // When a mutex is configured, it is held only for the write itself.
    LockMedium();
    const int wrote = medium_->Write(bytes, length, dest);
    UnlockMedium();
    if (!wrote) {
        sendError_.Chain(medium_->GetError(), NetworkLayerUnit(), __LINE__);
        return 0;
    }
    sendError_.Set(kverr::kNone, NetworkLayerUnit(), __LINE__);
    return 1;
}

// The object returned is the layer's own receive message, so the next successful Poll replaces its
// contents.
MessageFormat* NetworkLayer::Poll() { return Receive(receiveMessage_) ? receiveMessage_ : nullptr; }

int NetworkLayer::Receive(MessageFormat* message) {
    if (!message || !medium_ || !fifo_ || !buffer_) {
        receiveError_.Set(kverr::kNotCreated, NetworkLayerUnit(), __LINE__);
        return 0;
    }
    // Offer the medium only what the ring can still take, so that no byte
    // read is ever dropped.
    const uint32_t fits = fifo_->FreeSpace() > 0 ? fifo_->FreeSpace() - 1 : 0;
    uint32_t n = fits < bufferSize_ ? fits : bufferSize_;
    int parsed = 0;
    // With no room left, the medium is not read at all and only the buffered bytes are parsed.
    if (n == 0) {
        parsed = ParseFromFifo(message);
    } else {
        LockMedium();
        if (medium_->Read(buffer_, &n)) {
            UnlockMedium();
            if (n > 0 && !fifo_->Write(buffer_, n)) {
                receiveError_.Chain(fifo_->GetError(), NetworkLayerUnit(), __LINE__);
                return 0;
            }
            parsed = ParseFromFifo(message);
        } else {
            receiveError_.Chain(medium_->GetError(), NetworkLayerUnit(), __LINE__);
            UnlockMedium();
            // Nothing read is not a failure here, because bytes already in the ring may still
            // complete a message.
            if (receiveError_.GetCode() != kverr::kNothingRead) return 0;
            parsed = ParseFromFifo(message);
        }
    }
    // Packetized socket links stamp the sender's name as the source, cut to 16 characters and
    // stored with its terminator.
    if (parsed && mediumKind_ == kMediumSocket && format_ == kFormatPacketized) {
        char peer[17] = {};
        if (medium_->PeerName(kPeerNameRemote, sizeof peer, peer)) {
            peer[sizeof peer - 1] = '\0';
            message->SetAttr(kAttrSource, peer, static_cast<uint32_t>(std::strlen(peer) + 1));
        }
    }
    return parsed;
}

int NetworkLayer::ParseFromFifo(MessageFormat* message) {
    uint32_t count = fifo_->Count();
    if (count == 0) {
        receiveError_.Set(kverr::kNothingRead, NetworkLayerUnit(), __LINE__);
        return 0;
    }
    for (;;) {
        // The whole stored content is offered to Parse, which reports through consumed how many
        // bytes it used or rejected.
        fifo_->Peek(buffer_, count);
        uint32_t consumed = count;
        if (message->Parse(buffer_, &consumed)) {
            fifo_->Discard(consumed);
            receiveError_.Set(kverr::kNone, NetworkLayerUnit(), __LINE__);
            return 1;
        }
        // Bytes that can never become a message (one over the size limit,
        // say) are dropped at once, so they do not hold up what follows.
        if (consumed == 0 || consumed > count) break;
        // A failed parse that names 1 to count bytes drops just those bytes and retries on the
        // rest.
        fifo_->Discard(consumed);
        count = fifo_->Count();
        if (count == 0) break;
    }
    // A free space of 1 means the ring holds bufferSize_ - 1 bytes. A 1000-byte ring holding 999
    // bytes drops its oldest 500, so that reading can go on.
    if (fifo_->FreeSpace() <= 1) {  // full, and no message in it: drop the oldest half
        const uint32_t half = fifo_->Size() / 2;
        count = fifo_->Count();
        fifo_->Discard(half < count ? half : count);
    }
    receiveError_.Set(kverr::kIncompleteMessage, NetworkLayerUnit(), __LINE__);
    return 0;
}

int NetworkLayer::ClearFifo() {
    if (fifo_) fifo_->Clear();
    // Only the general record is reset here; the receive record keeps its last outcome.
    error_.Set(kverr::kNone, NetworkLayerUnit(), __LINE__);
    return 1;
}

const ErrorInfo& NetworkLayer::GetError() const { return error_; }
const ErrorInfo& NetworkLayer::GetSendError() const { return sendError_; }
const ErrorInfo& NetworkLayer::GetReceiveError() const { return receiveError_; }

// Always reports not supported through the general record.
int NetworkLayer::PeerName() {
    error_.Set(kverr::kNotSupported, NetworkLayerUnit(), __LINE__);
    return 0;
}

int NetworkLayer::WaitForInput(int wake, long ms) {
    if (medium_) return medium_->WaitForInput(wake, ms);
    // Without a medium, this falls back to WaitForDescriptors with no descriptors of its own and
    // passes on the wake descriptor and the timeout.
    return WaitForDescriptors(nullptr, 0, wake, ms);
}
