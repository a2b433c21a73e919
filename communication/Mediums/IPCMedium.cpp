#include "communication/Mediums/IPCMedium.h"

#include <cstring>

#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* Unit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

void CopyName(char* target, size_t size, const char* text, size_t fieldSize) {
    size_t n = strnlen(text, fieldSize);
    if (n >= size) n = size - 1;
    std::memcpy(target, text, n);
    target[n] = '\0';
}

}  // namespace

IPCMedium::IPCMedium(const LinkConfig& config) {
    CopyName(ownName_, sizeof ownName_, config.source, sizeof config.source);
    CopyName(peerName_, sizeof peerName_, config.destination, sizeof config.destination);
    Open(config.medium);
}

IPCMedium::~IPCMedium() {
    // Only the queue this medium made: another one of the same name belongs
    // to someone else, even within this process.
    if (created_ && binding_) binding_->Remove(ownName_);
}

int IPCMedium::Open(const MediumParams& params) {
    binding_ = params.ipc.binding;
    peerNamed_ = std::strcmp(peerName_, kServerName) != 0;
    if (!binding_) {
        // No binding: the logger client could not start, so neither can
        // any IPC link of this process.
        error_.Set(kverr::kIpcNotLoaded, Unit(), __LINE__);
        return 0;
    }
    if (created_ || !binding_->Create(ownName_, params.ipc.queueSize)) {
        if (created_) error_.Set(kverr::kInvalidArgument, Unit(), __LINE__);
        else error_.Chain(binding_->GetError(), Unit(), __LINE__);
        return 0;
    }
    created_ = 1;
    error_.Set(kverr::kNone, Unit(), __LINE__);
    return 1;
}

int IPCMedium::IsOpen() {
    error_.Set(kverr::kNotSupported, Unit(), __LINE__);
    return 0;
}

int IPCMedium::Close() {
    error_.Set(kverr::kNotSupported, Unit(), __LINE__);
    return 0;
}

const ErrorInfo& IPCMedium::GetError() const { return error_; }

int IPCMedium::Write(const void* data, uint32_t length, const char* destination) {
    if (!binding_) {
        error_.Set(kverr::kIpcNotLoaded, Unit(), __LINE__);
        return 0;
    }
    const char* target = peerNamed_ ? peerName_ : destination;
    if (!target || !*target) {
        error_.Set(kverr::kInvalidArgument, Unit(), __LINE__);
        return 0;
    }
    if (!binding_->Send(target, data, length)) {
        error_.Chain(binding_->GetError(), Unit(), __LINE__);
        return 0;
    }
    return 1;
}

int IPCMedium::Read(void* buffer, uint32_t* length) {
    if (!binding_) {
        error_.Set(kverr::kIpcNotLoaded, Unit(), __LINE__);
        return 0;
    }
    const uint32_t offered = *length;
    if (!binding_->Receive(ownName_, buffer, length, kShareReceiveAll, nullptr, 0, nullptr, 0)) {
        // More stored than the reader offers room for: take one whole packet
        // instead, so that a queue larger than the reader's ring cannot stall
        // the link for good.
        if (binding_->GetError().GetCode() == static_cast<uint32_t>(sharehub_rc::kBufferTooSmall)) {
            static const uint8_t start[] = {0x01, 'P', 'M', 'S', 0x01};
            static const uint8_t end[] = {0x04, 'P', 'M', 'E', 0x04};
            *length = offered;
            if (binding_->Receive(ownName_, buffer, length, kShareReceiveDelimited, start, sizeof start, end,
                                  sizeof end))
                return 1;
            *length = offered;
        }
        if (binding_->GetError().GetCode() == static_cast<uint32_t>(sharehub_rc::kQueueEmpty))
            error_.Set(kverr::kNothingRead, Unit(), __LINE__);
        else
            error_.Chain(binding_->GetError(), Unit(), __LINE__);
        return 0;
    }
    return 1;
}

int IPCMedium::PeerName(int, size_t, char*) {
    error_.Set(kverr::kNotSupported, Unit(), __LINE__);
    return 0;
}
