// The byte encoding shared by the analysis engine's "_SerID" streams: an
// identifier text with its NUL, a version word, then fields one after the
// other. Integers and reals are 32-bit little-endian, flags one byte, texts
// NUL-terminated without a length. Writers append to a byte vector; readers
// check the bounds before every field and raise kStreamFailure for a field
// that would run past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace serstream {

// Raised (as a plain int) by a reader that would pass the end of its bytes,
// and by the readers for any malformed stream.
constexpr int kStreamFailure = 1;

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void u8(uint8_t v) { out_.push_back(v); }
    void flag(bool v) { out_.push_back(v ? 1 : 0); }
    // The text and a NUL.
    void text(const std::string& s)
    {
        const size_t at = out_.size();
        out_.resize(at + s.size() + 1);  // the added bytes are zero: the NUL is in place
        if (!s.empty()) std::memcpy(out_.data() + at, s.data(), s.size());
    }
    void bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, uint8_t(0)); }
    // Position of the next byte, and a word written over an earlier one.
    size_t position() const { return out_.size(); }
    void patchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t>& out_;
};

class Reader {
public:
    Reader(const uint8_t* bytes, size_t length, size_t pos = 0) : bytes_(bytes), length_(length), pos_(pos) {}

    // Whether the bytes begin with id and its NUL (compared over at most the
    // available length).
    static bool startsWith(const uint8_t* bytes, size_t length, const char* id)
    {
        const size_t n = std::strlen(id) + 1;
        return bytes && length >= n && std::memcmp(bytes, id, n) == 0;
    }

    size_t position() const { return pos_; }
    size_t length() const { return length_; }
    size_t remaining() const { return length_ - pos_; }
    const uint8_t* here() const { return bytes_ + pos_; }

    // Fails unless n more bytes are there.
    void need(size_t n) const
    {
        if (n > length_ - pos_) throw kStreamFailure;
    }
    void skip(size_t n)
    {
        need(n);
        pos_ += n;
    }
    uint32_t u32()
    {
        need(4);
        const uint8_t* p = bytes_ + pos_;
        pos_ += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint8_t u8()
    {
        need(1);
        return bytes_[pos_++];
    }
    // A NUL-terminated text; its NUL must lie inside the bytes.
    std::string text()
    {
        need(1);
        const void* nul = std::memchr(bytes_ + pos_, 0, length_ - pos_);
        if (!nul) throw kStreamFailure;
        const size_t end = size_t(static_cast<const uint8_t*>(nul) - bytes_);
        std::string s(reinterpret_cast<const char*>(bytes_ + pos_), end - pos_);
        pos_ = end + 1;
        return s;
    }

private:
    const uint8_t* bytes_;
    size_t length_;
    size_t pos_;
};

// Lists of items that serialise themselves (write() / read()): the list
// count, then per list its item count and per item a size word and the
// item's bytes.

// False when an item writes nothing.
template <class Item>
bool writeNested(Writer& w, const std::vector<std::vector<Item>>& lists)
{
    w.u32(uint32_t(lists.size()));
    for (const auto& list : lists) {
        w.u32(uint32_t(list.size()));
        for (const Item& item : list) {
            const std::vector<uint8_t> bytes = item.write();
            if (bytes.empty()) return false;
            w.u32(uint32_t(bytes.size()));
            w.bytes(bytes);
        }
    }
    return true;
}

// Replaces the lists (each count checked against the bytes left, as every
// entry takes at least a word). onCount(n) runs once the list count is
// known, onItem(i, item) after each item read into list i.
template <class Item, class OnCount, class OnItem>
void readNested(Reader& r, std::vector<std::vector<Item>>& lists, OnCount onCount, OnItem onItem)
{
    const uint32_t count = r.u32();
    if (count > r.remaining() / 4) throw kStreamFailure;
    onCount(count);
    lists.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto& list = lists[i];
        list.clear();
        const uint32_t c = r.u32();
        if (c > r.remaining() / 4) throw kStreamFailure;
        for (uint32_t j = 0; j < c; ++j) {
            const uint32_t s = r.u32();
            r.need(s);
            Item item;
            size_t used = 0;
            item.read(r.here(), s, used);
            r.skip(used);
            list.push_back(item);
            onItem(i, list.back());
        }
    }
}

}  // namespace serstream
