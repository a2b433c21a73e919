/*
 * A byte ring of fixed size with separate read and write indexes. Write copies in at write_, Peek
 * copies out from read_ without moving it, Discard advances read_, and Read is Peek followed by
 * Discard. Both indexes wrap modulo size_, and Write refuses any length that would make them meet
 * again, so equal indexes mean empty. Failures set the error record and return 0, and successful
 * calls leave the record as it was.
 */
#include "communication/NetworkAndTransport/CircularFifo.h"

#include <cstring>
#include <new>

#include "communication/utilities/OSUtils.h"

namespace {
const char* CircularFifoUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}
}  // namespace

CircularFifo::CircularFifo(uint32_t size) {
    // A zero size or a failed allocation leaves size_ at 0 and the record at not-created.
    bytes_ = size ? new (std::nothrow) uint8_t[size] : nullptr;
    if (!bytes_) {
        error_.Set(kverr::kNotCreated, CircularFifoUnit(), __LINE__);
        return;
    }
    size_ = size;
    error_.Set(kverr::kNone, CircularFifoUnit(), __LINE__);
}

CircularFifo::~CircularFifo() { delete[] bytes_; }

uint32_t CircularFifo::Count() const {
    if (read_ == write_) return 0;
    if (read_ < write_) return write_ - read_;
    // This is the wrapped case: with size 8, read 6 and write 2, the count is 2 + 8 - 6 = 4 bytes.
    return write_ + size_ - read_;
}

uint32_t CircularFifo::FreeSpace() const { return size_ - Count(); }

int CircularFifo::Write(const void* data, uint32_t length) {
    // Refusing a length equal to the free space keeps one slot empty, so a full ring holds size -
    // 1 bytes.
    if (length >= FreeSpace()) {
        error_.Set(kverr::kRingFull, CircularFifoUnit(), __LINE__);
        return 0;
    }
    if (length == 0) return 1;
    const auto* src = static_cast<const uint8_t*>(data);
    // The copy splits at the end of the array: with size 8, write_ 6 and length 4, it copies 2
    // bytes to the end and 2 to the front, and write_ becomes 2.
    const uint32_t first = length < size_ - write_ ? length : size_ - write_;
    std::memcpy(bytes_ + write_, src, first);
    if (length > first) std::memcpy(bytes_, src + first, length - first);
    write_ = (write_ + length) % size_;
    return 1;
}

int CircularFifo::Peek(void* buffer, uint32_t length) {
    if (length > Count()) {
        error_.Set(kverr::kInvalidArgument, CircularFifoUnit(), __LINE__);
        return 0;
    }
    if (length == 0) return 1;
    auto* dst = static_cast<uint8_t*>(buffer);
    const uint32_t first = length < size_ - read_ ? length : size_ - read_;
    std::memcpy(dst, bytes_ + read_, first);
    if (length > first) std::memcpy(dst + first, bytes_, length - first);
    return 1;
}

int CircularFifo::Read(void* buffer, uint32_t length) {
    if (!Peek(buffer, length)) return 0;
    return Discard(length);
}

int CircularFifo::Discard(uint32_t length) {
    if (length > Count()) {
        error_.Set(kverr::kInvalidArgument, CircularFifoUnit(), __LINE__);
        return 0;
    }
    if (length) read_ = (read_ + length) % size_;
    return 1;
}

int32_t CircularFifo::Find(const void* pattern, uint32_t length) {
    const uint32_t count = Count();
    // An empty pattern returns -1 without touching the record.
    if (length == 0 || length > count) {
        if (length > count) error_.Set(kverr::kInvalidArgument, CircularFifoUnit(), __LINE__);
        return -1;
    }
    const auto* pat = static_cast<const uint8_t*>(pattern);
    // Each comparison wraps its index, so a match may straddle the end of the array.
    for (uint32_t off = 0; off + length <= count; ++off) {
        uint32_t i = 0;
        while (i < length && bytes_[(read_ + off + i) % size_] == pat[i]) ++i;
        if (i == length) return static_cast<int32_t>(off);
    }
    return -1;
}

void CircularFifo::Clear() {
    read_ = 0;
    write_ = 0;
}
