// Whole-file saves that never lose the previous file.
//
// A save writes a temporary file in the target's folder (created owner-only,
// so nobody reads a half-written file), flushes and fsyncs it, renames it over
// the target and fsyncs the folder. Any failure removes the temporary file,
// leaves the previous file untouched and is reported. Every whole-file save
// of the system goes through here; logs and appends do not.
//
// The temporary file is named ".<name>.save-XXXXXX" and its writer holds an
// exclusive lock on it until it is renamed or removed. A save removes the
// temporaries of its own target that nobody holds (left by a killed save);
// never those of another target, never one in use.
//
// Bounded readers for text and bytes that come from outside sit here too:
// only regular files, never more than a cap.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace kvplat {

// The steps of a save, for fault injection in tests.
enum class SaveStep { Create, Write, Flush, Fsync, Rename, FolderFsync };

// A test hook called before each step; a non-zero answer is taken as the
// errno of that step failing. Write is called once for each block written
// (each call of AtomicSave::write, and the flush of the stdio buffer), with
// `count` counting the Write calls of this save from 1. A hook may also end
// the process there (a crash at that point). nullptr removes the hook. The
// hook is process-wide.
using SaveFaultHook = std::function<int(SaveStep step, int count)>;
void setSaveFaultHook(SaveFaultHook hook);
// Asks the hook about one step: 0 to go on, else the errno of a failure.
// Writers that change a file in place (the container and its rollback
// journal) call it too, so a test can fail or end them at any write.
int saveFault(SaveStep step, int count);

// The mode of every new file saved here unless its writer asks for another,
// whatever the umask: the suite's documents (data, master, plate, protocol
// and calibration files, option maps, profiles, lists, reports) are its
// user's data, readable and writable by that user only.
constexpr int kUserFileMode = 0600;

// One save in progress. Write through write() or through file(); commit()
// makes it the target. Destroying an uncommitted save removes the temporary
// file and leaves the target as it was.
class AtomicSave {
public:
    // mode: the permission bits of a new target; -1 gives kUserFileMode. An
    // existing target of our own keeps its permission bits; one owned by
    // someone else is replaced by a file of `mode`.
    explicit AtomicSave(const std::string& path, int mode = -1);
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // False when the temporary file could not be created (error() says why).
    bool ok() const { return file_ != nullptr && error_.empty(); }
    const std::string& target() const { return path_; }
    const std::string& tempPath() const { return temp_; }

    // The open temporary file, for writers that take a FILE*. Writes made
    // here are checked at commit (stdio keeps the error flag).
    FILE* file() { return file_; }
    // Appends bytes; false (and the save fails) when they were not written.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

    // Flush, fsync, rename, fsync of the folder. True when the target now
    // holds exactly what was written.
    bool commit();
    // Gives the save up: the temporary file goes, the target stays.
    void abort();

    // The reason of the first failure, "" while none, and its errno (0
    // while none).
    const std::string& error() const { return error_; }
    int errorNumber() const { return errno_; }

private:
    bool fail(const std::string& what, int err);

    std::string path_;
    std::string temp_;
    FILE* file_ = nullptr;
    int mode_ = -1;
    int writes_ = 0;
    int errno_ = 0;
    bool done_ = false;
    std::string error_;
};

// Removes the temporaries of saves of `path` that nobody holds any more
// (left by killed saves); every save does this for its own target. For a
// writer that removes a target instead of saving it.
void removeStaleSaveTemps(const std::string& path);

// One-call forms. `error`, when given, receives the reason of a failure.
bool saveFile(const std::string& path, const std::string& bytes, std::string* error = nullptr,
              int mode = -1);
// The writer writes into the temporary file and answers false to give up.
bool saveFileWith(const std::string& path, const std::function<bool(FILE*)>& writer,
                  std::string* error = nullptr, int mode = -1);

// Copies the regular file `source` to `target` through a save: the target is
// replaced only by a whole copy, and a copy that cannot be read or written
// completely (a full disk) leaves no part of itself behind. A new target is
// kUserFileMode, as with any save. False, with the reason, otherwise.
bool copyFile(const std::string& source, const std::string& target, std::string* error = nullptr);

// Reads a whole regular file of at most `cap` bytes. False (with the reason)
// when the path is not a regular file (a FIFO, a device, a folder), cannot be
// read, or is larger than the cap; nothing is read past the cap.
constexpr std::size_t kDefaultReadCap = 64u * 1024u * 1024u;
bool readFileBounded(const std::string& path, std::string& out, std::size_t cap = kDefaultReadCap,
                     std::string* error = nullptr);

// Opens a regular file for reading ("rb"); nullptr for anything else (the
// open never blocks on a FIFO). `sizeOut` receives its size.
FILE* openRegularFile(const std::string& path, long long* sizeOut = nullptr,
                      std::string* error = nullptr);

}  // namespace kvplat
