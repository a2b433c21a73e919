// Data-model objects that live as text: an object that renders itself as
// text and rebuilds itself from text is loaded from and saved to files
// through the same four operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CzvkFile;

class Savable {
public:
    // A growable byte buffer for container entries.
    struct ByteBuffer {
        std::unique_ptr<char[]> data;
        int32_t size = 0;      // bytes in use
        int32_t capacity = 0;  // bytes allocated
    };

    virtual ~Savable() = default;

    // Reads the whole file and hands it, NUL-ended, to fromText: its result,
    // or -1 when the file cannot be read (the object is then unchanged).
    virtual int32_t loadFile(const char* path);
    // Writes toText in one binary write: 0, or -1 when the file cannot be
    // opened or written whole.
    virtual int32_t saveFile(const char* path);
    virtual std::string toText() const = 0;
    // 0 on success.
    virtual int32_t fromText(const char* text) = 0;

    // Reads the named entry of an open container into the buffer (grown
    // when too small, old content kept): 0 read, 1 no such entry (buffer
    // untouched), 2 the read failed.
    static int readEntry(CzvkFile& container, const char* name, ByteBuffer& buffer);
};
