#include "core/Savable.h"

#include "core/CzvkFile.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

int32_t Savable::loadFile(const char* path)
{
    int64_t size = 0;
    if (!path || !getFileSize(path, size) || size < 0)
        return -1;
    if (allocCheckpoint(".\\Savable.cpp:28") != 0)
        return -1;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buffer)
        return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return -1;
    const size_t got = size > 0 ? std::fread(buffer.get(), 1, static_cast<size_t>(size), f) : 0;
    const bool closed = std::fclose(f) == 0;
    if (got != static_cast<size_t>(size) || !closed)
        return -1;
    buffer[static_cast<size_t>(size)] = '\0';
    const int32_t result = fromText(buffer.get());
    allocCheckpoint(".\\Savable.cpp:43");
    return result;
}

int32_t Savable::saveFile(const char* path)
{
    if (!path)
        return -1;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return -1;
    const std::string text = toText();
    const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    // A short write is a failed save, not a saved file.
    return written && closed ? 0 : -1;
}

int Savable::readEntry(CzvkFile& container, const char* name, ByteBuffer& buffer)
{
    DaziEntry entry;
    if (!name || !container.findEntry(name, entry))
        return 1;
    const int32_t size = entry.size < 0 ? 0 : entry.size;
    if (buffer.capacity < size) {
        std::unique_ptr<char[]> grown(new (std::nothrow) char[static_cast<size_t>(size)]);
        if (!grown)
            return 2;
        if (buffer.data && buffer.size > 0)
            std::memcpy(grown.get(), buffer.data.get(), static_cast<size_t>(std::min(buffer.size, size)));
        buffer.data = std::move(grown);
        buffer.capacity = size;
    }
    buffer.size = size;
    if (size == 0)
        return 0;
    return container.readEntry(name, buffer.data.get(), size) ? 0 : 2;
}
