#include "communication/Mediums/FileMedium.h"

#include <cstdio>
#include <cstring>

#include "communication/Mediums/FifoFile.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* Unit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

void CopyName(char* target, size_t size, const char* text, size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// A name must stay inside the folder: no separators, not "." or "..".
bool IsPlainName(const char* name) {
    if (!name || !*name) return false;
    if (std::strpbrk(name, "/\\")) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

FileMedium::FileMedium(const MediumParams& params) {
    Open(params);
    error_.Set(kverr::kNone, Unit(), __LINE__);
}

FileMedium::~FileMedium() = default;

int FileMedium::Open(const MediumParams& params) {
    const char* folder = params.file.folder ? params.file.folder : "";
    const char* own = params.file.ownName ? params.file.ownName : "";
    CopyName(folder_, sizeof folder_, folder, std::strlen(folder));
    const char* colon = std::strchr(own, ':');
    if (colon) {
        CopyName(ownName_, sizeof ownName_, own, static_cast<size_t>(colon - own));
        CopyName(peerName_, sizeof peerName_, colon + 1, std::strlen(colon + 1));
    } else {
        CopyName(ownName_, sizeof ownName_, own, std::strlen(own));
        peerName_[0] = '\0';
    }
    return 1;
}

int FileMedium::IsOpen() { return 1; }

int FileMedium::Close() { return 1; }

const ErrorInfo& FileMedium::GetError() const { return error_; }

int FileMedium::PeerName(int, size_t, char*) { return 1; }

int FileMedium::PathOf(const char* name, char* path, size_t size) {
    if (!IsPlainName(name)) {
        error_.Set(kverr::kInvalidArgument, Unit(), __LINE__);
        return 0;
    }
    const int n = std::snprintf(path, size, "%s%s", folder_, name);
    if (n < 0 || static_cast<size_t>(n) > FifoFile::kMaxPath) {
        error_.Set(kverr::kInvalidArgument, Unit(), __LINE__);
        return 0;
    }
    return 1;
}

int FileMedium::Write(const void* data, uint32_t length, const char* destination) {
    char path[FifoFile::kMaxPath + 2];
    if (!PathOf(destination ? destination : peerName_, path, sizeof path)) return 0;
    FifoFile fifo(1);
    if (!fifo.Open(path)) {
        error_.Chain(fifo.GetError(), Unit(), __LINE__);
        return 0;
    }
    const int wrote = fifo.Write(data, length);
    if (!wrote) error_.Chain(fifo.GetError(), Unit(), __LINE__);
    if (!fifo.Close() && wrote) {
        error_.Chain(fifo.GetError(), Unit(), __LINE__);
        return 0;
    }
    if (!wrote) return 0;
    error_.Set(kverr::kNone, Unit(), __LINE__);
    return 1;
}

int FileMedium::Read(void* buffer, uint32_t* length) {
    char path[FifoFile::kMaxPath + 2];
    if (!length) {
        error_.Set(kverr::kInvalidArgument, Unit(), __LINE__);
        return 0;
    }
    if (!PathOf(ownName_, path, sizeof path)) {
        *length = 0;
        return 0;
    }
    FifoFile fifo(1);
    if (!fifo.Open(path)) {
        error_.Chain(fifo.GetError(), Unit(), __LINE__);
        *length = 0;
        return 0;
    }
    if (fifo.IsEmpty()) {
        fifo.Close();
        error_.Set(kverr::kNothingRead, Unit(), __LINE__);
        *length = 0;
        return 0;
    }
    const int got = fifo.Read(buffer, length);
    if (!got) error_.Chain(fifo.GetError(), Unit(), __LINE__);
    if (!fifo.Close() && got) {
        // The bytes were taken; report them, and the failed close with them.
        error_.Chain(fifo.GetError(), Unit(), __LINE__);
        return 1;
    }
    if (!got) return 0;
    error_.Set(kverr::kNone, Unit(), __LINE__);
    return 1;
}
