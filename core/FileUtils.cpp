/*
 * Thin POSIX wrappers for folders and file sizes, a line splitter for text held in memory, and the
 * process-wide allocation checkpoint whose hook tests can swap in.
 */
#include "core/FileUtils.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

int makeDirectory(const char* path)
{
    if (!path || !*path)
        return -1;
    // Folders of run and user data: their owner's only.
    return ::mkdir(path, 0700) == 0 ? 0 : -1;
}

bool getFileSize(const char* path, int64_t& size)
{
    size = 0;
    if (!path || !*path)
        return false;
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    size = static_cast<int64_t>(st.st_size);
    return true;
}

bool nextLine(const char* text, const char*& end, const char*& next)
{
    if (!text) {
        end = next = text;
        return false;
    }
    const char* p = text;
    while (*p != '\0' && *p != '\r' && *p != '\n')
        ++p;
    end = p;
    if (*p == '\0') {
        next = p;
    } else {
        // Example: for "a\r\nb", end points at the CR and next at b; for "a\n\nb" only one LF is
        // taken, which leaves an empty line.
        const char other = *p == '\r' ? '\n' : '\r';
        ++p;
        if (*p == other)
            ++p;
        next = p;
    }
    return *text != '\0';
}

bool nextLine(char* text, char*& end, char*& next)
{
    const char* e = nullptr;
    const char* n = nullptr;
    const bool r = nextLine(static_cast<const char*>(text), e, n);
    end = const_cast<char*>(e);
    next = const_cast<char*>(n);
    return r;
}

namespace {
std::atomic<AllocCheckpointHook> checkpointHook{nullptr};
}

int allocCheckpoint(const char* place)
{
    // Only the pointer itself is read, so relaxed order suffices; a hook set on another thread may
    // be seen a little later.
    const AllocCheckpointHook hook = checkpointHook.load(std::memory_order_relaxed);
    return hook ? hook(place) : 0;
}

void setAllocCheckpointHook(AllocCheckpointHook hook)
{
    checkpointHook.store(hook);
}
