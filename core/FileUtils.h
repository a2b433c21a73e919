// Small file services of the core data model: folders, file sizes, walking
// text line by line, and the checkpoint every allocation passes through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/AtomicSave.h"

// The largest text file (protocol, plate, option map, text master file) the
// core reads; text files are read only from regular files.
constexpr size_t kMaxTextFile = 16u * 1024u * 1024u;

// Creates one folder (its parent must exist): 0, or -1 when it cannot be made.
int makeDirectory(const char* path);

// The size of the file in bytes; false, with size 0, for an absent path or
// one that cannot be examined.
bool getFileSize(const char* path, int64_t& size);

// Splits the first line off a text. The line ends at the first CR, LF or NUL
// (end points there); behind a CR or LF, next points past it, and past one
// more character when that is the other of the pair (CR LF and LF CR each
// end one line). At a NUL next equals end. Answers whether the text is not
// empty. Both outputs are set even for an empty text.
bool nextLine(const char* text, const char*& end, const char*& next);
bool nextLine(char* text, char*& end, char*& next);

// Every allocation of the core and the GUI first asks here, naming its place
// as "source path:line". 0 lets the allocation go ahead; any other answer is
// treated by the caller as a failed allocation.
int allocCheckpoint(const char* place);
// A hook that answers in place of the checkpoint (tests make allocations
// fail with it); null restores the default, which lets everything go ahead.
using AllocCheckpointHook = int (*)(const char* place);
void setAllocCheckpointHook(AllocCheckpointHook hook);

// Convenience for callers: the place text of the current line.
#define KV_ALLOC_PLACE_STR2(l) #l
#define KV_ALLOC_PLACE_STR(l) KV_ALLOC_PLACE_STR2(l)
#define KV_ALLOC_PLACE __FILE__ ":" KV_ALLOC_PLACE_STR(__LINE__)
