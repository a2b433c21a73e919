// A dense array of any number of dimensions: one block of all elements in
// row-major order. The run's data stages, the analyses' data blocks and the
// stored curve fits live in these.
//
// An array keeps its block when it is made again with no more elements than
// the block holds, so that an analysis run over and over allocates nothing.
#pragma once

#include "analysis/BlockStorage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

template <typename T>
class MultiArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

public:
    MultiArray() = default;
    explicit MultiArray(std::initializer_list<uint32_t> extents) { create(extents); }
    MultiArray(const MultiArray& other) { copyFrom(other); }
    MultiArray& operator=(const MultiArray& other)
    {
        if (this != &other) copyFrom(other);
        return *this;
    }
    MultiArray(MultiArray&& other) noexcept { take(other); }
    MultiArray& operator=(MultiArray&& other) noexcept
    {
        if (this != &other) {
            destroy();
            take(other);
        }
        return *this;
    }
    ~MultiArray() { destroy(); }

    // Makes a zero-filled array of the given extents. Any zero extent gives
    // an empty array (extents kept, no elements). False, with an empty array
    // of rank 0, when memory is short.
    bool create(std::initializer_list<uint32_t> extents) { return create(extents.begin(), uint32_t(extents.size())); }
    bool create(const uint32_t* extents, uint32_t rank)
    {
        if (!shape(extents, rank)) return false;
        if (data_) std::memset(static_cast<void*>(data_), 0, size() * sizeof(T));
        return true;
    }

    // As create, but the elements are left as they are: for arrays that the
    // caller writes whole before anything reads them.
    bool shape(std::initializer_list<uint32_t> extents) { return shape(extents.begin(), uint32_t(extents.size())); }
    bool shape(const uint32_t* extents, uint32_t rank)
    {
        size_t count = rank ? 1 : 0;
        for (uint32_t k = 0; k < rank; ++k) {
            if (count && extents[k] > (SIZE_MAX / sizeof(T)) / count) {
                destroy();
                return false;
            }
            count *= extents[k];
        }
        if (!dims_ || rank != rank_) {
            uint32_t* dims = new (std::nothrow) uint32_t[rank + 1];
            if (!dims) {
                destroy();
                return false;
            }
            delete[] dims_;
            dims_ = dims;
        }
        if (count > capacity_) {
            blockstorage::release(storage_);
            storage_ = nullptr;
            capacity_ = 0;
            storage_ = static_cast<T*>(blockstorage::allocate(count * sizeof(T)));
            if (!storage_) {
                destroy();
                return false;
            }
            capacity_ = count;
        }
        for (uint32_t k = 0; k < rank; ++k) dims_[k] = extents[k];
        dims_[rank] = 0;
        rank_ = rank;
        data_ = count ? storage_ : nullptr;
        return true;
    }

    // Three-dimensional resize. With keep set, the region the old and the
    // new extents share is copied over; everything else is zero. False, with
    // the array unchanged, when memory is short.
    bool resize(uint32_t d0, uint32_t d1, uint32_t d2, bool keep) { return regrow(d0, d1, d2, keep, true); }
    // As resize with keep, but what lies outside the shared region is left
    // unset: for callers that write it whole before anything reads it.
    bool resizeKeeping(uint32_t d0, uint32_t d1, uint32_t d2) { return regrow(d0, d1, d2, true, false); }

    void destroy()
    {
        blockstorage::release(storage_);
        delete[] dims_;
        storage_ = nullptr;
        capacity_ = 0;
        data_ = nullptr;
        dims_ = nullptr;
        rank_ = 0;
    }

    uint32_t rank() const { return rank_; }
    // Extent of dimension k; 0 beyond the rank.
    uint32_t extent(uint32_t k) const { return k < rank_ ? dims_[k] : 0; }
    size_t size() const
    {
        if (!rank_) return 0;
        size_t n = 1;
        for (uint32_t k = 0; k < rank_; ++k) n *= dims_[k];
        return n;
    }
    bool empty() const { return data_ == nullptr; }

    T* data() { return data_; }
    const T* data() const { return data_; }

    // Element access for two and three dimensions; no bounds test.
    T* row(uint32_t i) { return data_ + size_t(i) * dims_[1]; }
    const T* row(uint32_t i) const { return data_ + size_t(i) * dims_[1]; }
    T* row(uint32_t i, uint32_t j) { return data_ + (size_t(i) * dims_[1] + j) * dims_[2]; }
    const T* row(uint32_t i, uint32_t j) const { return data_ + (size_t(i) * dims_[1] + j) * dims_[2]; }
    T& at(uint32_t i, uint32_t j) { return row(i)[j]; }
    const T& at(uint32_t i, uint32_t j) const { return row(i)[j]; }
    T& at(uint32_t i, uint32_t j, uint32_t k) { return row(i, j)[k]; }
    const T& at(uint32_t i, uint32_t j, uint32_t k) const { return row(i, j)[k]; }

private:
    bool regrow(uint32_t d0, uint32_t d1, uint32_t d2, bool keep, bool zero)
    {
        MultiArray next;
        if (!(zero ? next.create({d0, d1, d2}) : next.shape({d0, d1, d2}))) return false;
        if (keep && data_ && next.data_ && rank_ == 3) {
            const uint32_t n0 = std::min(d0, dims_[0]), n1 = std::min(d1, dims_[1]), n2 = std::min(d2, dims_[2]);
            for (uint32_t i = 0; i < n0; ++i)
                for (uint32_t j = 0; j < n1; ++j)
                    std::memcpy(static_cast<void*>(next.row(i, j)), row(i, j), n2 * sizeof(T));
        }
        *this = std::move(next);
        return true;
    }
    void copyFrom(const MultiArray& other)
    {
        if (!other.dims_) {
            destroy();
            return;
        }
        if (shape(other.dims_, other.rank_) && data_)
            std::memcpy(static_cast<void*>(data_), other.data_, size() * sizeof(T));
    }
    void take(MultiArray& other)
    {
        rank_ = other.rank_;
        dims_ = other.dims_;
        data_ = other.data_;
        storage_ = other.storage_;
        capacity_ = other.capacity_;
        other.rank_ = 0;
        other.dims_ = nullptr;
        other.data_ = nullptr;
        other.storage_ = nullptr;
        other.capacity_ = 0;
    }

    uint32_t rank_ = 0;
    uint32_t* dims_ = nullptr;  // rank_ + 1 extents, the last one 0
    T* data_ = nullptr;         // storage_ while the array has elements, else null
    T* storage_ = nullptr;
    size_t capacity_ = 0;       // elements storage_ holds
};
