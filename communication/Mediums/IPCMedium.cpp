#include "communication/Mediums/IPCMedium.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Settings.h"

namespace {

const char* IPCMediumUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

void IPCMediumCopyName(char* target, size_t size, const char* text, size_t fieldSize) {
    size_t n = strnlen(text, fieldSize);
    if (n >= size) n = size - 1;
    std::memcpy(target, text, n);
    target[n] = '\0';
}

}  // namespace

IPCMedium::IPCMedium(const LinkConfig& config) {
    IPCMediumCopyName(ownName_, sizeof ownName_, config.source, sizeof config.source);
    IPCMediumCopyName(peerName_, sizeof peerName_, config.destination, sizeof config.destination);
    Open(config.medium);
}

IPCMedium::~IPCMedium() {
    // Only the queue this medium made: another one of the same name belongs
    // to someone else, even within this process.
    if (created_ && binding_) binding_->Remove(ownName_);
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        const std::string path = WakePath(ownName_);
        if (!path.empty()) ::unlink(path.c_str());
    }
    if (nudgeFd_ >= 0) ::close(nudgeFd_);
}

std::string IPCMedium::WakePath(const char* queueName) {
    std::string path = "/dev/shm" + kvplat::kernelObjectName("wake", queueName ? queueName : "");
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::string();
    return path;
}

namespace {

bool FillAddress(const std::string& path, sockaddr_un* address) {
    if (path.empty()) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

void IPCMedium::OpenWake() {
    sockaddr_un address;
    const std::string path = WakePath(ownName_);
    if (!FillAddress(path, &address)) return;
    // The queue is ours alone (it was just made), so a wake object left by a
    // process that died with it is ours to replace; anything else is not.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Owner only from the start: the socket file takes its mode from fchmod
    // before bind.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0) {
        ::close(fd);
        return;
    }
    wakeFd_ = fd;
}

void IPCMedium::Nudge(const char* queueName) {
    if (nudgeFd_ < 0) return;
    sockaddr_un address;
    if (!FillAddress(WakePath(queueName), &address)) return;
    // No reader, a full wake queue or a stranger's file: the reader polls.
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::sendto(nudgeFd_, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int IPCMedium::WaitForInput(int wake, long ms) {
    const int woke = WaitForDescriptors(&wakeFd_, 1, wake, ms);
    if (woke && wakeFd_ >= 0) {
        char bytes[64];
        while (::recv(wakeFd_, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
        }
    }
    return woke;
}

int IPCMedium::Open(const MediumParams& params) {
    binding_ = params.ipc.binding;
    peerNamed_ = std::strcmp(peerName_, kServerName) != 0;
    if (!binding_) {
        // No binding: the logger client could not start, so neither can
        // any IPC link of this process.
        error_.Set(kverr::kIpcNotLoaded, IPCMediumUnit(), __LINE__);
        return 0;
    }
    if (created_ || !binding_->Create(ownName_, params.ipc.queueSize)) {
        if (created_) error_.Set(kverr::kInvalidArgument, IPCMediumUnit(), __LINE__);
        else error_.Chain(binding_->GetError(), IPCMediumUnit(), __LINE__);
        return 0;
    }
    created_ = 1;
    OpenWake();
    if (nudgeFd_ < 0) nudgeFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    error_.Set(kverr::kNone, IPCMediumUnit(), __LINE__);
    return 1;
}

int IPCMedium::IsOpen() {
    error_.Set(kverr::kNotSupported, IPCMediumUnit(), __LINE__);
    return 0;
}

int IPCMedium::Close() {
    error_.Set(kverr::kNotSupported, IPCMediumUnit(), __LINE__);
    return 0;
}

const ErrorInfo& IPCMedium::GetError() const { return error_; }

int IPCMedium::Write(const void* data, uint32_t length, const char* destination) {
    if (!binding_) {
        error_.Set(kverr::kIpcNotLoaded, IPCMediumUnit(), __LINE__);
        return 0;
    }
    const char* target = peerNamed_ ? peerName_ : destination;
    if (!target || !*target) {
        error_.Set(kverr::kInvalidArgument, IPCMediumUnit(), __LINE__);
        return 0;
    }
    if (!binding_->Send(target, data, length)) {
        error_.Chain(binding_->GetError(), IPCMediumUnit(), __LINE__);
        return 0;
    }
    Nudge(target);
    return 1;
}

int IPCMedium::Read(void* buffer, uint32_t* length) {
    if (!binding_) {
        error_.Set(kverr::kIpcNotLoaded, IPCMediumUnit(), __LINE__);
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
            error_.Set(kverr::kNothingRead, IPCMediumUnit(), __LINE__);
        else
            error_.Chain(binding_->GetError(), IPCMediumUnit(), __LINE__);
        return 0;
    }
    return 1;
}

int IPCMedium::PeerName(int, size_t, char*) {
    error_.Set(kverr::kNotSupported, IPCMediumUnit(), __LINE__);
    return 0;
}
