/*
 * Builds and parses a tag-length-value block. Adding an entry records a five-byte header and a
 * pointer to the caller's data. GetBytes then writes the whole header table first and every
 * entry's data after it in order, reversing byte units when the stream is in big-endian mode.
 * SetBytes copies a block, checks that each entry lies within the given length, converts the data
 * in place and points the entries into that copy. Every failure records a code and a source line
 * through Fail, and the caller gets 0 or null.
 */
#include "communication/utilities/StructuralUtils/KeyByteStream.h"

#include "communication/utilities/OSUtils.h"

#include <bit>
#include <cstring>
#include <new>

// Big-endian mode reverses units, which is right for a little-endian host only.
static_assert(std::endian::native == std::endian::little, "byte-order conversion assumes a little-endian host");

namespace {

// Unit name recorded with every error of this file.
const char* const kKeyByteStreamUnit = "KeyByteStream";

// Indexed by type number, so the order must match the Type enum for TypeName and TypeFromName; the
// longest name has 15 characters and fits kTypeNameSize with its terminator.
const char* const kTypeNames[] = {
    "K_KEYBYTESTREAM", "K_CHAR",   "K_UCHAR",  "K_WCHAR", "K_INT16",      "K_UINT16", "K_INT32",
    "K_UINT32",        "K_BOOL",   "K_F32",    "K_F64",   "K_INT64",      "K_UINT64", "K_STRING",
    "K_WIDESTRING",    "K_1BYTE",  "K_2BYTE",  "K_4BYTE", "K_8BYTE",      "K_NETMASK", "K_GUID",
};

// Element size behind the multi-element flag (types 1 to 17), else 0.
uint32_t ElementSize(int type) {
    // Example: a type 6 entry of length 8 holds two 4-byte elements, so AddEntry sets kMultiBit;
    // types 0 and 18 to 20 return 0 and never get that bit.
    switch (type) {
    case 1: case 2: case 13: case 15: return 1;
    case 3: case 4: case 5: case 14: case 16: return 2;
    case 6: case 7: case 8: case 9: case 17: return 4;
    case 10: case 11: case 12: return 8;
    default: return 0;
    }
}

// Size of the units reversed in big-endian mode: 0 none, -1 not convertible,
// 16 for the GUID layout.
int ConversionUnit(int type) {
    // Type 19 and any number above 20 give -1, so a big-endian build or parse of such an entry
    // fails with error 18.
    switch (type) {
    case 0: case 1: case 2: case 13: case 15: return 0;
    case 3: case 4: case 5: case 14: case 16: return 2;
    case 6: case 7: case 8: case 9: case 17: return 4;
    case 10: case 11: case 12: case 18: return 8;
    case 20: return 16;
    default: return -1;
    }
}

// Converts every whole unit of an entry; the unit count has no upper limit,
// so an entry is never left half converted. false for a type that has no
// big-endian form.
bool ConvertEntry(int type, uint8_t* data, uint32_t length) {
    int unit = ConversionUnit(type);
    if (unit < 0) return false;
    if (unit == 0) return true;
    // A tail shorter than a unit stays as it is: a type 6 entry of length 10 has its first two
    // 4-byte units reversed and its last 2 bytes kept.
    uint32_t units = length / static_cast<uint32_t>(unit);
    for (uint32_t i = 0; i < units; ++i) {
        uint8_t* p = data + static_cast<size_t>(i) * static_cast<uint32_t>(unit);
        // Only the first three GUID fields are reversed (4, 2 and 2 bytes); the last 8 bytes keep
        // their order.
        if (unit == 16) {
            OSUTReverseBytes(p, 4);
            OSUTReverseBytes(p + 4, 2);
            OSUTReverseBytes(p + 6, 2);
        } else {
            // Reversing is its own inverse, so building and parsing share this routine.
            OSUTReverseBytes(p, unit);
        }
    }
    return true;
}

// Byte by byte, so the result does not depend on host order: 0x00000102 is written 00 00 01 02
// when big, 02 01 00 00 otherwise.
void WriteU32(uint8_t* p, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) {
        int shift = big ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<uint8_t>(v >> shift);
    }
}

uint32_t ReadU32(const uint8_t* p, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int shift = big ? 24 - 8 * i : 8 * i;
        v |= static_cast<uint32_t>(p[i]) << shift;
    }
    return v;
}

}  // namespace

// Any nonzero argument selects big-endian mode; Reset then creates the stream header.
KeyByteStream::KeyByteStream(int bigEndian) : bigEndian_(bigEndian ? 1 : 0) { Reset(); }

KeyByteStream::~KeyByteStream() = default;

// Returns 0 so callers can write return Fail(...).
int KeyByteStream::Fail(uint32_t code, int position) {
    error_.Set(code, kKeyByteStreamUnit, position);
    return 0;
}

void KeyByteStream::Reset() {
    built_.reset();
    parsed_.reset();
    data_.clear();
    // Header 0 counts the entries including itself, so an empty stream has count 1 and total_ is
    // one header long.
    headers_.assign(1, Header{K_4BYTE, 1});
    total_ = kHeaderSize;
    cached_ = 0;
    // Freeing both blocks makes pointers returned earlier by GetBytes or Entry invalid.
    error_.Set(0, kKeyByteStreamUnit, __LINE__);
}

// position indexes headers_: 1 puts the entry right after the stream header and GetCount()
// appends. Only the pointer is stored, at data_ index position - 1.
int KeyByteStream::AddEntry(uint32_t position, int type, const void* data, uint32_t length) {
    if (!data || length == 0 || type < 0 || type > K_GUID) return Fail(kErrArgument, __LINE__);
    if (position < 1 || position > GetCount()) return Fail(kErrArgument, __LINE__);
    // The block's size is a 32-bit number.
    if (static_cast<uint64_t>(total_) + kHeaderSize + length > UINT32_MAX) return Fail(kErrArgument, __LINE__);
    Header h{static_cast<uint8_t>(type), length};
    uint32_t unit = ElementSize(type);
    // Types whose ElementSize is 0 never get the multi-element bit.
    if (unit != 0 && length > unit) h.tag |= kMultiBit;
    // Reserving first keeps both inserts from reallocating, so a failed allocation cannot leave
    // headers_ and data_ with different lengths.
    try {
        headers_.reserve(headers_.size() + 1);
        data_.reserve(data_.size() + 1);
    } catch (const std::bad_alloc&) {
        return Fail(kErrMemory, __LINE__);
    }
    headers_.insert(headers_.begin() + position, h);
    data_.insert(data_.begin() + (position - 1), static_cast<const uint8_t*>(data));
    total_ += length + kHeaderSize;
    // Any change forces GetBytes to build a new block.
    cached_ = 0;
    return 1;
}

int KeyByteStream::Put(int type, const void* data, uint32_t length) {
    return AddEntry(GetCount(), type, data, length);
}

// raw wins over the element size; sizes other than 1, 2, 4 or 8 give -1 and so an argument error.
static int ArrayType(uint32_t elementSize, int raw) {
    if (raw) return KeyByteStream::K_KEYBYTESTREAM;
    switch (elementSize) {
    case 1: return KeyByteStream::K_1BYTE;
    case 2: return KeyByteStream::K_2BYTE;
    case 4: return KeyByteStream::K_4BYTE;
    case 8: return KeyByteStream::K_8BYTE;
    default: return -1;
    }
}

int KeyByteStream::PutArray(uint32_t elementSize, const void* data, uint32_t count, int raw) {
    return InsertArray(GetCount(), elementSize, data, count, raw);
}

int KeyByteStream::Insert(uint32_t position, int type, const void* data, uint32_t length) {
    return AddEntry(position, type, data, length);
}

int KeyByteStream::InsertArray(uint32_t position, uint32_t elementSize, const void* data, uint32_t count,
                               int raw) {
    int type = ArrayType(elementSize, raw);
    // Computed in 64 bits: 4 bytes times 0x40000000 elements is 2^32 and is refused.
    uint64_t length = static_cast<uint64_t>(elementSize) * count;
    if (type < 0 || !data || elementSize == 0 || count == 0 || length > UINT32_MAX)
        return Fail(kErrArgument, __LINE__);
    return AddEntry(position, type, data, static_cast<uint32_t>(length));
}

const uint8_t* KeyByteStream::GetBytes(uint32_t* length) {
    // Unchanged since the last build: the same block is returned.
    if (cached_ && built_) {
        if (length) *length = total_;
        return built_.get();
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[total_]);
    if (!block) {
        Fail(kErrMemory, __LINE__);
        return nullptr;
    }
    const uint32_t n = GetCount();
    headers_[0].length = n;
    const bool big = bigEndian_ != 0;
    // Data starts after the table of n headers.
    uint8_t* out = block.get() + static_cast<size_t>(kHeaderSize) * n;
    for (uint32_t i = 0; i < n; ++i) {
        const Header& h = headers_[i];
        uint8_t* hp = block.get() + static_cast<size_t>(kHeaderSize) * i;
        // Every header gets the big-endian bit, the stream header included.
        hp[0] = big ? static_cast<uint8_t>(h.tag | kBigEndianBit) : h.tag;
        WriteU32(hp + 1, h.length, big);
        if (i == 0) continue;
        if (h.length) std::memcpy(out, data_[i - 1], h.length);
        // Conversion works on the copy, so the caller's data is never changed. On failure the new
        // block is freed, and built_ and cached_ stay as they were.
        if (big && !ConvertEntry(h.tag & kTypeMask, out, h.length)) {
            Fail(kErrNotConvertible, __LINE__);
            return nullptr;
        }
        out += h.length;
    }
    built_ = std::move(block);
    cached_ = 1;
    if (length) *length = total_;
    return built_.get();
}

int KeyByteStream::SetBytes(const void* block, uint32_t length) {
    // Reset first, so every failure below leaves an empty stream.
    Reset();
    if (!block && length) return Fail(kErrArgument, __LINE__);
    if (length < kHeaderSize) return Fail(kErrShortBlock, __LINE__);
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (!copy) return Fail(kErrMemory, __LINE__);
    std::memcpy(copy.get(), block, length);
    uint8_t* bytes = copy.get();

    // The byte order of the lengths comes from the block's own first tag.
    const bool blockBig = (bytes[0] & kBigEndianBit) != 0;
    const uint32_t n = ReadU32(bytes + 1, blockBig);
    // The header table must lie within the block before anything is sized by
    // its count; a count of 0 would not even hold the stream header.
    if (n == 0 || static_cast<uint64_t>(n) * kHeaderSize > length) return Fail(kErrShortBlock, __LINE__);
    std::vector<Header> headers;
    std::vector<const uint8_t*> data;
    try {
        headers.reserve(n);
        data.reserve(n - 1);
    } catch (const std::bad_alloc&) {
        return Fail(kErrMemory, __LINE__);
    }
    // The running total of headers and data equals the data offset.
    uint64_t offset = static_cast<uint64_t>(n) * kHeaderSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* hp = bytes + static_cast<size_t>(kHeaderSize) * i;
        // The big-endian bit is dropped; the multi-element bit is kept.
        Header h{hp[0], ReadU32(hp + 1, blockBig)};
        if (blockBig) h.tag &= static_cast<uint8_t>(~kBigEndianBit);
        if (i >= 1) {
            // Data beyond the given bytes is never touched.
            if (offset + h.length > length) return Fail(kErrShortBlock, __LINE__);
            uint8_t* p = bytes + offset;
            // Conversion follows this stream's mode, not the bit in the block.
            if (bigEndian_ && !ConvertEntry(h.tag & kTypeMask, p, h.length))
                return Fail(kErrNotConvertible, __LINE__);
            data.push_back(p);
            offset += h.length;
        }
        headers.push_back(h);
    }
    headers_.swap(headers);
    data_.swap(data);
    // Bytes after the last entry are ignored: with length 30, two entries and an entry of 3 bytes,
    // offset is 13 and 17 bytes are dropped.
    total_ = static_cast<uint32_t>(offset);
    parsed_ = std::move(copy);
    cached_ = 0;
    return 1;
}

int KeyByteStream::Get(uint32_t n, void* buffer, uint32_t* length) {
    // Valid numbers run from 1 to GetCount() - 1; *length is the buffer size on the way in.
    if (n < 1 || n >= GetCount() || !length || !buffer) return Fail(kErrArgument, __LINE__);
    const Header& h = headers_[n];
    if (*length < h.length) return Fail(kErrBufferShort, __LINE__);
    if (h.length) std::memcpy(buffer, data_[n - 1], h.length);
    *length = h.length;
    return 1;
}

const uint8_t* KeyByteStream::Entry(uint32_t n, int* type, uint32_t* length) {
    if (n < 1 || n >= GetCount()) {
        Fail(kErrArgument, __LINE__);
        return nullptr;
    }
    // The mask drops the multi-element bit, so *type is 0 to 63.
    if (type) *type = headers_[n].tag & kTypeMask;
    if (length) *length = headers_[n].length;
    // Points into the caller's data or into the parsed copy, and lives as long as that does.
    return data_[n - 1];
}

const uint8_t* KeyByteStream::DataPtr(uint32_t n) { return Entry(n, nullptr, nullptr); }

int KeyByteStream::TypeName(char* out, int type) {
    if (type < 0 || type > K_GUID || !out) return 1;
    std::strcpy(out, kTypeNames[type]);
    return 0;
}

// A null text skips the loop and gets type 21 and 1.
int KeyByteStream::TypeFromName(const char* text, int* type) {
    for (int t = 0; text && t <= K_GUID; ++t) {
        if (std::strcmp(text, kTypeNames[t]) == 0) {
            if (type) *type = t;
            return 0;
        }
    }
    if (type) *type = K_INVALID;
    return 1;
}
