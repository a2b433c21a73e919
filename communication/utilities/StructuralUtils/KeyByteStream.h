// The typed tag-length-value container in which serialisable objects travel
// and are stored. A block is a table of five-byte entry headers (header 0
// counts the entries) followed by the data of every entry in entry order.
//
// Tag byte: bits 0-5 the type, bit 6 set in every header of a big-endian
// block, bit 7 set when an entry of types 1 to 17 holds more than one element.
// In big-endian mode each entry's data is converted unit by unit (numbers and
// GUIDs read in network order).
#pragma once

#include "communication/utilities/ErrorInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KeyByteStream {
public:
    enum Type : int {
        K_KEYBYTESTREAM = 0,
        K_CHAR = 1,
        K_UCHAR = 2,
        K_WCHAR = 3,
        K_INT16 = 4,
        K_UINT16 = 5,
        K_INT32 = 6,
        K_UINT32 = 7,
        K_BOOL = 8,
        K_F32 = 9,
        K_F64 = 10,
        K_INT64 = 11,
        K_UINT64 = 12,
        K_STRING = 13,
        K_WIDESTRING = 14,
        K_1BYTE = 15,
        K_2BYTE = 16,
        K_4BYTE = 17,
        K_8BYTE = 18,
        K_NETMASK = 19,
        K_GUID = 20,
        K_INVALID = 21,
    };

    static constexpr uint8_t kTypeMask = 0x3F;
    static constexpr uint8_t kBigEndianBit = 0x40;
    static constexpr uint8_t kMultiBit = 0x80;
    static constexpr uint32_t kHeaderSize = 5;
    static constexpr size_t kTypeNameSize = 16;  // longest name and its terminator

    // Error codes of the unit.
    static constexpr uint32_t kErrMemory = 1;
    static constexpr uint32_t kErrArgument = 2;
    static constexpr uint32_t kErrNotConvertible = 18;
    static constexpr uint32_t kErrShortBlock = 20;
    static constexpr uint32_t kErrBufferShort = 21;

    explicit KeyByteStream(int bigEndian = 1);
    ~KeyByteStream();
    KeyByteStream(const KeyByteStream&) = delete;
    KeyByteStream& operator=(const KeyByteStream&) = delete;

    // Drops every entry and both blocks; the stream header alone remains.
    void Reset();

    // Appends an entry. The data is not copied: it stays the caller's and must
    // be kept alive and unchanged until the block is built.
    int Put(int type, const void* data, uint32_t length);
    // count elements of elementSize bytes as one entry: type 0 when raw, else
    // K_1BYTE, K_2BYTE, K_4BYTE or K_8BYTE by the element size.
    int PutArray(uint32_t elementSize, const void* data, uint32_t count, int raw);
    // The new entry becomes entry N (1 <= N <= GetCount()).
    int Insert(uint32_t position, int type, const void* data, uint32_t length);
    int InsertArray(uint32_t position, uint32_t elementSize, const void* data, uint32_t count, int raw);

    // The block; owned by the stream and valid until the next change, reset,
    // parse or destruction. Null on failure (error 1 or 18).
    const uint8_t* GetBytes(uint32_t* length);
    // Replaces every entry by those of the block (copied); 1, or 0 with error
    // 1, 2, 18 or 20 (the stream is then empty).
    int SetBytes(const void* block, uint32_t length);

    // Copies entry N's data; *length gives the buffer's size and receives the
    // entry's length. 0 with error 2 (bad number) or 21 (buffer short).
    int Get(uint32_t n, void* buffer, uint32_t* length);
    // Entry N's data with its type and length; null with error 2.
    const uint8_t* Entry(uint32_t n, int* type, uint32_t* length);
    const uint8_t* DataPtr(uint32_t n);
    // Number of entries including the stream header.
    uint32_t GetCount() const { return static_cast<uint32_t>(headers_.size()); }
    const ErrorInfo& GetError() const { return error_; }

    // Writes the type's name into out (kTypeNameSize bytes) and returns 0;
    // 1 for a number outside 0-20, out untouched.
    static int TypeName(char* out, int type);
    // The type of an exact name and 0; type 21 and 1 for any other text.
    static int TypeFromName(const char* text, int* type);

private:
    struct Header {
        uint8_t tag;
        uint32_t length;
    };

    int AddEntry(uint32_t position, int type, const void* data, uint32_t length);
    int Fail(uint32_t code, int position);

    uint32_t total_ = 0;
    // The last block built by GetBytes.
    std::unique_ptr<uint8_t[]> built_;
    // The last block parsed by SetBytes: parsed entries point into it, so it
    // lives until the next reset or parse, whatever is built meanwhile.
    std::unique_ptr<uint8_t[]> parsed_;
    int cached_ = 0;
    int bigEndian_;
    ErrorInfo error_;
    std::vector<Header> headers_;        // the stream header first
    std::vector<const uint8_t*> data_;   // entry i at position i - 1
};
