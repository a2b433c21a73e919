#include "core/Savable.h"

#include "core/CzvkFile.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

int32_t Savable::loadFile(const char* path)
{
    if (!path || allocCheckpoint(".\\Savable.cpp:28") != 0)
        return -1;
    // Only a regular file, under a cap: never a device or a pipe.
    std::string buffer;
    if (!kvplat::readFileBounded(path, buffer, kMaxTextFile))
        return -1;
    const int32_t result = fromText(buffer.c_str());
    allocCheckpoint(".\\Savable.cpp:43");
    return result;
}

int32_t Savable::saveFile(const char* path)
{
    if (!path)
        return -1;
    // A failed write keeps the previous file whole. User data: readable by
    // its owner only.
    return kvplat::saveFile(path, toText(), nullptr, 0600) ? 0 : -1;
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
