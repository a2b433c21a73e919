/*
 * Keeps a container of named entries in one file: entry data from the start, then a directory of
 * the magic and one fixed-size record per entry (name field, little-endian offset and size, a
 * flags byte), then an 8-byte trailer holding the directory offset and the record size. open reads
 * the trailer and loads the directory into entries_ and the name index_; writes append or
 * overwrite data and mark the directory dirty, and writeDirectory, eraseEntry and compact commit a
 * new directory image through commitImage. goodImage_ and goodOffset_ keep the last committed
 * directory bytes and undo_ the data bytes overwritten since, which rollback writes back after a
 * failed step. Before committed bytes are first overwritten, a rollback journal beside the file
 * records the old length and bytes; it is deleted once the file is synced in the new or restored
 * state, and open or close replays it when a change was left unfinished.
 */
#include "core/DaziFile.h"

#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"
#include "platform/AtomicSave.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// These are the four bytes every directory starts with; open rejects a file whose trailer offset
// does not point at them.
constexpr char kMagic[4] = {'D', 'A', 'Z', 'I'};
// Record sizes outside this range are not taken from a file: no file of the
// system has one, and a damaged trailer must not make us allocate wildly.
constexpr int32_t kMinRecordSize = 9;
constexpr int32_t kMaxRecordSize = 65536;
// Data is read in pieces of this size during compact, while the temporary file is copied back in
// kCompactBlock pieces so progressValue_ can advance per block.
constexpr size_t kCopyChunk = 65536;
constexpr size_t kCompactBlock = 512;

// Appends v least significant byte first, so 0x01020304 becomes 04 03 02 01; this is the byte
// order of every number in the directory, trailer and journal.
void putLE32(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff)};
    out.append(b, 4);
}

// Bytes are read as unsigned so none sign-extends; FF FF FF FF gives -1.
int32_t getLE32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                (uint32_t(b[3]) << 24));
}

// An empty prefix matches every string, so eraseEntries with a null or empty prefix matches all
// entries.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The rollback journal: a header ("KVRJ", the old file length as 8 bytes,
// a check word), then records (position as 8 bytes, length as 4, the old
// bytes, a check word), all little-endian. A record is never longer than
// kJournalChunk. A record cut short or failing its check ends the journal:
// bytes are only overwritten once their record is synced.
constexpr char kJournalMagic[4] = {'K', 'V', 'R', 'J'};
constexpr size_t kJournalChunk = 65536;

// This is 32-bit FNV-1a. Passing the hash of one piece as h chains pieces, so a journal record's
// check covers its 12-byte header and its data as one run.
uint32_t fnv1a(const char* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

// The low word comes first, so the 8 bytes are plain little-endian, which getLE64 reads back.
void putLE64(std::string& out, int64_t v) {
    putLE32(out, static_cast<int32_t>(static_cast<uint64_t>(v) & 0xffffffffu));
    putLE32(out, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
}

int64_t getLE64(const char* p) {
    return static_cast<int64_t>(uint64_t(uint32_t(getLE32(p))) | (uint64_t(uint32_t(getLE32(p + 4))) << 32));
}

// Syncs the folder holding path so that creating or unlinking the journal there is itself durable;
// errors are ignored. Examples: "a/b" syncs "a", "/b" syncs "/", and "b" syncs ".".
void syncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Stores text in a field of exactly nameFieldLength bytes: longer text is cut and shorter text is
// padded with NUL, so with a field of 4, "abcdef" becomes "abcd" and "ab" becomes "ab\0\0". A
// negative field length marks the entry invalid, which writeEntry and putRecord refuse.
void DaziEntry::setName(const char* text) {
    if (nameFieldLength < 0) {
        invalid = true;
        name.clear();
        return;
    }
    const size_t field = static_cast<size_t>(nameFieldLength);
    const size_t len = text ? strnlen(text, field) : 0;
    name.assign(field, '\0');
    if (len) std::memcpy(&name[0], text, len);
    invalid = false;
}

// The key is the name up to its first NUL; bytes after it may hold inline data, so they never
// belong to the key.
std::string DaziEntry::key() const {
    const size_t nul = name.find('\0');
    return nul == std::string::npos ? name : name.substr(0, nul);
}

DaziFile::DaziFile() = default;

DaziFile::~DaziFile() = default;

// Copies bit i of bits into mode_[i], then forces exactly one of mode_[0] and mode_[1] on: with
// both set only mode_[1] stays, and with neither set mode_[1] is turned on.
void DaziFile::setModeFlags(uint8_t bits) {
    for (int i = 0; i < 8; ++i) mode_[i] = (bits >> i) & 1u;
    if (mode_[0] && mode_[1]) mode_[0] = false;
    if (!mode_[0] && !mode_[1]) mode_[1] = true;
}

// Puts the container at path back to the state its journal describes and deletes the journal. It
// returns false only when a journal exists but cannot be applied, or when the journal's name
// cannot be opened yet is not simply missing.
bool DaziFile::recoverJournal(const std::string& path) {
    const std::string jpath = journalPathFor(path);
    FileStream journal;
    if (!journal.open(jpath.c_str(), FileStream::Access::Read)) {
        struct stat st {};
        // Something that is not a regular file under the journal's name is
        // not ours to touch; the container is not trusted either.
        return ::lstat(jpath.c_str(), &st) != 0 && errno == ENOENT;
    }
    // The header is 16 bytes: the magic, the old length as 8 bytes, and the check over the first
    // 12.
    const int64_t jlen = journal.length();
    char head[16];
    size_t got = 0;
    if (jlen < 16 || !journal.readAt(0, head, 16, &got) || got != 16 || std::memcmp(head, kJournalMagic, 4) != 0 ||
        uint32_t(getLE32(head + 12)) != fnv1a(head, 12)) {
        // The header never reached the disk: the container was not touched.
        journal.close();
        ::unlink(jpath.c_str());
        syncFolderOf(jpath);
        return true;
    }
    const int64_t oldLength = getLE64(head + 4);
    struct Record {
        int64_t pos;
        int64_t at;
        uint32_t size;
    };
    std::vector<Record> records;
    std::string bytes;
    int64_t at = 16;
    while (oldLength >= 0 && at + 16 <= jlen) {
        char rh[12];
        if (!journal.readAt(at, rh, 12, &got) || got != 12) break;
        const int64_t pos = getLE64(rh);
        const uint32_t size = uint32_t(getLE32(rh + 8));
        // Each record takes 16 bytes beyond its data (a 12-byte header and a 4-byte check), hence
        // at + 16 in the loop and here. A record reaching past oldLength cannot hold old bytes and
        // ends the scan.
        if (pos < 0 || size > kJournalChunk || pos + int64_t(size) > oldLength || at + 16 + int64_t(size) > jlen) break;
        bytes.resize(size + 4);
        if (!journal.readAt(at + 12, bytes.data(), bytes.size(), &got) || got != bytes.size()) break;
        if (uint32_t(getLE32(bytes.data() + size)) != fnv1a(bytes.data(), size, fnv1a(rh, 12))) break;
        // Only where the data sits in the journal is kept; the bytes are read again when applied.
        records.push_back({pos, at + 12, size});
        at += 16 + int64_t(size);
    }
    FileStream file;
    // The old length is the journal's word: the file can only have been that
    // long if its records bring the bytes it lacks now.
    if (oldLength < 0 || !file.open(path.c_str(), FileStream::Access::ReadWrite) ||
        oldLength > file.length() + jlen) {
        LogErrorF("DaziFile: %s cannot be restored from its journal.", path.c_str());
        return false;
    }
    // Newest first, so the oldest bytes of a twice-journalled range win.
    bool ok = true;
    for (auto it = records.rbegin(); ok && it != records.rend(); ++it) {
        bytes.resize(it->size);
        ok = journal.readAt(it->at, bytes.data(), it->size, &got) && got == it->size &&
             file.writeAt(it->pos, bytes.data(), it->size);
    }
    // Truncating to oldLength drops whatever the change appended, and the sync must succeed before
    // the journal may go.
    ok = ok && file.truncate(oldLength) && file.sync();
    file.close();
    journal.close();
    if (!ok) {
        LogErrorF("DaziFile: %s cannot be restored from its journal.", path.c_str());
        return false;
    }
    ::unlink(jpath.c_str());
    // This makes the journal's removal durable.
    syncFolderOf(jpath);
    LogEventF("DaziFile: %s restored from its journal after an unfinished change.", path.c_str());
    return true;
}

// Appends n old bytes taken from pos as records of at most kJournalChunk bytes at journalEnd_. For
// example, 150000 bytes become records of 65536, 65536 and 18928 bytes for pos, pos + 65536 and
// pos + 131072. Nothing is synced here; callers sync once after all records.
bool DaziFile::journalBytes(int64_t pos, const char* data, size_t n) {
    while (n > 0) {
        const size_t part = std::min(n, kJournalChunk);
        std::string rec;
        rec.reserve(part + 16);
        putLE64(rec, pos);
        putLE32(rec, static_cast<int32_t>(part));
        rec.append(data, part);
        putLE32(rec, static_cast<int32_t>(fnv1a(rec.data() + 12, part, fnv1a(rec.data(), 12))));
        if (!journal_.writeAt(journalEnd_, rec.data(), rec.size())) return false;
        journalEnd_ += int64_t(rec.size());
        pos += int64_t(part);
        data += part;
        n -= part;
    }
    return true;
}

// Journals what the container holds in [pos, pos + n), reading through in_. A read that returns
// nothing means the file ends there, and bytes it never had need no saving, since recovery
// truncates to the old length.
bool DaziFile::journalRegion(int64_t pos, int64_t n) {
    std::string chunk;
    while (n > 0) {
        const size_t part = size_t(std::min<int64_t>(n, int64_t(kJournalChunk)));
        chunk.resize(part);
        size_t got = 0;
        if (!in_->readAt(pos, chunk.data(), part, &got)) return false;
        if (got == 0) return true;  // nothing of the file lies there
        if (!journalBytes(pos, chunk.data(), got)) return false;
        pos += int64_t(got);
        n -= int64_t(got);
    }
    return true;
}

// The journal is opened once per change; a second call while it is open does nothing, so the
// header and the full committed directory image are written only before the first protected write.
bool DaziFile::beginJournal() {
    if (journal_.isOpen()) return true;
    const std::string jpath = journalPathFor(fileName_);
    ::unlink(jpath.c_str());
    {
        // Creation fails if anything already sits at the name, a link included, so the journal
        // opened below is the file made here.
        const int fd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
    }
    if (!journal_.open(jpath.c_str(), FileStream::Access::ReadWrite)) {
        ::unlink(jpath.c_str());
        return false;
    }
    std::string head(kJournalMagic, 4);
    // The old length is where the committed trailer ends, which recovery truncates back to.
    putLE64(head, goodOffset_ + int64_t(goodImage_.size()));
    putLE32(head, static_cast<int32_t>(fnv1a(head.data(), 12)));
    journalEnd_ = 0;
    if (!journal_.writeAt(0, head.data(), head.size())) {
        dropJournal();
        return false;
    }
    journalEnd_ = int64_t(head.size());
    // The whole committed directory and trailer are journalled from memory up front, so any later
    // write landing on them is already covered. The folder sync below makes the journal's name
    // durable before the container is touched.
    if (!journalBytes(goodOffset_, goodImage_.data(), goodImage_.size()) || !journal_.sync()) {
        dropJournal();
        return false;
    }
    syncFolderOf(jpath);
    return true;
}

// Ensures that the old bytes of [pos, pos + n) are in the synced journal before they are
// overwritten. Nothing is saved for a new file, an empty range, or a range starting past the old
// end, which recovery removes by truncating. Bytes inside the committed directory are covered by
// beginJournal, so only the part before goodOffset_ is read from the file: with goodOffset_ 1000,
// pos 900 and n 300, bytes 900 to 999 are journalled here.
bool DaziFile::protect(int64_t pos, int64_t n) {
    if (!journalAllowed_ || goodEmpty_ || n <= 0) return true;
    if (pos >= goodOffset_ + int64_t(goodImage_.size())) return true;
    if (!beginJournal()) return false;
    if (pos < goodOffset_)
        return journalRegion(pos, std::min(pos + n, goodOffset_) - pos) && journal_.sync();
    return true;
}

// The container is synced first, so the journal is deleted only when the new state is on disk; on
// a failed sync the journal stays open and the caller rolls back.
bool DaziFile::endJournal() {
    if (!journal_.isOpen()) return true;
    if (!out_->sync()) return false;
    dropJournal();
    return true;
}

// Closes and deletes the journal without touching the container.
void DaziFile::dropJournal() {
    if (!journal_.isOpen()) return;
    journal_.close();
    ::unlink(journalPathFor(fileName_).c_str());
    journalEnd_ = 0;
}

// goodEmpty_ set to true means no committed state exists, which turns off journalling in protect
// and makes rollback empty the file.
void DaziFile::resetState() {
    entries_.clear();
    index_.clear();
    dataEnd_ = 0;
    dirOffset_ = 0;
    changed_ = false;
    dirty_ = false;
    goodImage_.clear();
    goodOffset_ = 0;
    goodEmpty_ = true;
    undo_.clear();
}

// Cuts name to the name field length as setName does, so a longer name finds the entry stored
// under its first recordSize_ - 9 bytes; with recordSize_ 41 only the first 32 characters count. A
// null name gives an empty key.
std::string DaziFile::lookupKey(const char* name) const {
    if (!name) return std::string();
    const int32_t field = recordSize_ - 9;
    return std::string(name, strnlen(name, field > 0 ? size_t(field) : 0));
}

bool DaziFile::open(const char* name, uint8_t mode, int32_t newRecordSize) {
    fileName_ = name ? name : "";
    in_->close();
    resetState();
    recordSize_ = kClosedRecordSize;
    // A mode of 0 keeps the current flags, which close resets to mode_[1], mode_[2] and mode_[3].
    if (mode != 0) setModeFlags(mode);
    if (mode_[4] && mode_[5]) {
        errorCode_ = kErrModeConflict;
        return false;
    }
    if (!name) return false;
    journalAllowed_ = false;
    // A journal left by an unfinished change is replayed before the file is read, with journalling
    // off until then; if that fails the container stays closed.
    if (!recoverJournal(fileName_)) return false;

    bool created = false;
    if (mode_[0]) {
        const bool opened = in_->open(name, FileStream::Access::Read);
        // mode_[4] treats an existing file as absent: a read-only open then fails, while a
        // read-write open below goes on to create the file.
        if (!opened || mode_[4]) {
            in_->close();
            if (mode_[5]) errorCode_ = kErrMissing;
            return false;  // a read-only container cannot be created
        }
        if (mode_[2]) errorCode_ = kErrReadOnly;
    } else {
        const bool opened = in_->open(name, FileStream::Access::ReadWrite);
        if (!opened || mode_[4]) {
            in_->close();
            if (mode_[5]) {
                errorCode_ = kErrMissing;
                return false;
            }
            if (!in_->open(name, FileStream::Access::Create)) return false;
            created = true;
        }
    }

    // A new file has no committed state to protect, so its changes are never journalled, and its
    // record size comes from the caller.
    journalAllowed_ = !created;
    if (created) {
        recordSize_ = newRecordSize;
        dirRecordSize_ = newRecordSize;
        return true;
    }

    const int64_t length = in_->length();
    if (length < 8) {
        in_->close();
        errorCode_ = kErrTooShort;
        return false;
    }
    char trailer[8];
    size_t got = 0;
    if (!in_->readAt(length - 8, trailer, 8, &got) || got != 8) {
        in_->close();
        return false;
    }
    // The trailer holds the directory offset d and the record size r. d must leave room for the
    // 4-byte magic before the trailer and point at it, and r must lie in the accepted range before
    // anything is allocated from it.
    const int32_t d = getLE32(trailer);
    const int32_t r = getLE32(trailer + 4);
    char magic[4];
    if (d < 0 || int64_t(d) + 4 > length - 8 || !in_->readAt(d, magic, 4, &got) || got != 4 ||
        std::memcmp(magic, kMagic, 4) != 0 || r < kMinRecordSize || r > kMaxRecordSize) {
        in_->close();
        return false;
    }
    // region runs from d to the end of the file, covering directory and trailer, and becomes the
    // committed image goodImage_.
    std::string region;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
        region.resize(size_t(length - d));
    } catch (const std::bad_alloc&) {
        in_->close();
        return false;
    }
    if (!in_->readAt(d, &region[0], region.size(), &got) || got != region.size()) {
        in_->close();
        return false;
    }
    recordSize_ = r;
    dirRecordSize_ = r;
    loadDirectory(region, d, r);
    // Every entry's data must lie where the file has data: before the
    // directory, or inside its own name field. A record pointing elsewhere
    // is damage, and its size must never reach a reader's allocation.
    for (const DaziEntry& e : entries_) {
        // Inline data, with a negative offset, must fall inside the name field. For example, with
        // field 32 and offset -28, size 27 spans name bytes 4 to 30 and passes, while size 29
        // would end at 33 and fail.
        const bool inside = e.offset >= 0
                                ? e.size >= 0 && int64_t(e.offset) + e.size <= d
                                : e.size >= 0 && int64_t(e.offset) + e.nameFieldLength >= 0 &&
                                      int64_t(e.offset) + e.nameFieldLength + e.size <= int64_t(e.name.size());
        if (!inside) {
            LogDiagF("DaziFile: %s: entry \"%s\" (offset %d, %d bytes) lies outside the file's data.",
                     fileName_.c_str(), e.key().c_str(), int(e.offset), int(e.size));
            in_->close();
            // On damage the container is left closed and empty, with the closed record size.
            resetState();
            recordSize_ = kClosedRecordSize;
            return false;
        }
    }
    goodImage_ = std::move(region);
    goodOffset_ = d;
    goodEmpty_ = false;
    return true;
}

// Rebuilds entries_ and index_ from a region laid out as magic, records and trailer; the record
// count is (size - 12) / recordSize, so 135 bytes with records of 41 give 3. Both dirOffset_ and
// dataEnd_ become offset, so the next appended data starts where this directory lies and
// overwrites it.
void DaziFile::loadDirectory(const std::string& region, int32_t offset, int32_t recordSize) {
    entries_.clear();
    index_.clear();
    const size_t r = size_t(recordSize);
    const size_t count = region.size() >= 12 ? (region.size() - 12) / r : 0;
    for (size_t k = 0; k < count; ++k) {
        const char* rec = region.data() + 4 + k * r;
        DaziEntry e;
        e.nameFieldLength = recordSize - 9;
        e.name.assign(rec, r - 9);
        // Each record ends in offset (4 bytes), size (4) and flags (1), which is why the name
        // field is recordSize - 9 bytes.
        e.offset = getLE32(rec + r - 9);
        e.size = getLE32(rec + r - 5);
        e.flags = static_cast<uint8_t>(rec[r - 1]);
        // Records sharing a key collapse into one entry, and the later record wins.
        addOrReplace(e);
    }
    dirOffset_ = offset;
    dataEnd_ = offset;
}

// index_ maps each key to its position in entries_; replacing keeps the position, while adding
// appends.
void DaziFile::addOrReplace(const DaziEntry& entry) {
    const std::string k = entry.key();
    auto it = index_.find(k);
    if (it != index_.end()) {
        entries_[size_t(it->second)] = entry;
        return;
    }
    index_.emplace(k, static_cast<int32_t>(entries_.size()));
    entries_.push_back(entry);
}

// Builds the magic, one record per entry in the given order, and a trailer naming offset and the
// current record size: 4 + count * recordSize_ + 8 bytes. Callers pass the offset the image will
// be written at, so the trailer points back at its magic.
std::string DaziFile::directoryImage(int32_t offset, const std::vector<const DaziEntry*>& order) const {
    const int32_t r = recordSize_;
    const size_t field = size_t(r - 9);
    std::string image;
    image.reserve(4 + order.size() * size_t(r) + 8);
    image.append(kMagic, 4);
    for (const DaziEntry* e : order) {
        const size_t start = image.size();
        // Names longer than the field are cut and shorter ones padded with NUL; inline data stored
        // in the name travels with it.
        image.append(e->name, 0, std::min(field, e->name.size()));
        image.resize(start + field, '\0');
        putLE32(image, e->offset);
        putLE32(image, e->size);
        image.push_back(static_cast<char>(e->flags));
    }
    putLE32(image, offset);
    putLE32(image, r);
    return image;
}

// Writes a new directory image at offset and makes it the committed state; the first skip bytes
// are written but kept out of goodImage_, as eraseEntry puts padding first. The order matters: old
// bytes are journalled, the image is written and flushed, the file is cut to its end, and only
// after endJournal's sync do goodImage_ and goodOffset_ move, so a failure leaves rollback the
// previous state to restore.
bool DaziFile::commitImage(int64_t offset, const std::string& bytes, size_t skip) {
    if (!protect(offset, int64_t(bytes.size()))) return false;
    if (!out_->writeAt(offset, bytes.data(), bytes.size()) || !out_->flush()) return false;
    // The trailer must stay the last 8 bytes of the file.
    const int64_t end = offset + int64_t(bytes.size());
    const int64_t length = out_->length();
    if (length < 0 || (length > end && !out_->truncate(end))) return false;
    if (!endJournal()) return false;
    goodImage_.assign(bytes, skip, std::string::npos);
    goodOffset_ = offset + int64_t(skip);
    goodEmpty_ = false;
    // undo_ only serves to restore the previous committed state, which has just been replaced.
    undo_.clear();
    return true;
}

// Writes entry data at pos. Bytes before goodOffset_ belong to committed entries, so their current
// content goes to undo_ for rollback and to the journal for a crash; bytes from goodOffset_ on are
// restored from goodImage_ instead. With goodOffset_ 1000, pos 990 and n 20, the 10 bytes 990 to
// 999 are kept.
bool DaziFile::writeData(int64_t pos, const void* data, size_t n) {
    if (n == 0) return true;
    if (!goodEmpty_ && pos < goodOffset_) {
        const size_t keep = size_t(std::min<int64_t>(pos + int64_t(n), goodOffset_) - pos);
        std::string old(keep, '\0');
        size_t got = 0;
        if (!in_->readAt(pos, &old[0], keep, &got)) return false;
        // A short read keeps only the bytes the file had.
        old.resize(got);
        undo_.emplace_back(pos, std::move(old));
    }
    if (!protect(pos, int64_t(n))) return false;
    return out_->writeAt(pos, data, n) && out_->flush();
}

// Returns file and directory to the last committed state, and a new file never committed is
// emptied. Otherwise undo_ is applied newest first, so the oldest bytes of a range written twice
// remain; then the committed image is rewritten and the file is cut to its end, dropping appended
// data.
void DaziFile::rollback() {
    if (in_->isOpen()) {
        // Every write is tried even after one failed; the journal goes only
        // once all of them and the sync succeeded.
        bool restored = true;
        if (goodEmpty_) {
            restored = out_->truncate(0);
        } else {
            for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
                restored = out_->writeAt(it->first, it->second.data(), it->second.size()) && restored;
            restored = out_->writeAt(goodOffset_, goodImage_.data(), goodImage_.size()) && restored;
            restored = out_->truncate(goodOffset_ + int64_t(goodImage_.size())) && restored;
            restored = out_->flush() && restored;
        }
        if (journal_.isOpen()) {
            if (restored && out_->sync()) {
                dropJournal();
            } else {
                // The file is neither the old nor the new state and only the
                // journal knows the old one: it stays beside the container,
                // which is closed here and put back by its next open.
                LogErrorF("DaziFile: %s could not be put back; its journal is kept for the next open.",
                          fileName_.c_str());
                journal_.close();
                journalEnd_ = 0;
                in_->close();
            }
        }
    }
    undo_.clear();
    // The in-memory directory is restored even when the file could not be.
    if (goodEmpty_) {
        entries_.clear();
        index_.clear();
        dirOffset_ = 0;
        dataEnd_ = 0;
    } else {
        loadDirectory(goodImage_, static_cast<int32_t>(goodOffset_), recordSize_);
    }
    dirty_ = false;
}

// Writes all entries as a directory at dirOffset_, which appends have moved past the data, and
// commits it; on failure everything since the last commit is rolled back.
bool DaziFile::writeDirectory() {
    if (!in_->isOpen()) return false;
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    std::vector<const DaziEntry*> order;
    order.reserve(entries_.size());
    for (const DaziEntry& e : entries_) order.push_back(&e);
    std::string image;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
        image = directoryImage(dirOffset_, order);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!commitImage(dirOffset_, image, 0)) {
        rollback();
        return false;
    }
    dirty_ = false;
    return true;
}

// Stores length bytes under name. With mode_[3], short data goes into the record's name field;
// otherwise it overwrites the old entry's bytes in place when it fits there, or is appended at
// dataEnd_, moving the directory offset on by length. The directory is then either written now or
// only marked dirty.
bool DaziFile::writeEntry(const char* name, const void* data, int32_t length, bool writeDirectoryNow) {
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    const int32_t r = recordSize_;
    if (r < kMinRecordSize || r > kMaxRecordSize) return false;
    if (!name || length < 0 || (length > 0 && !data)) return false;
    DaziEntry e;
    e.nameFieldLength = r - 9;
    e.setName(name);
    e.flags = 1;
    e.size = length;
    if (e.invalid || !in_->isOpen()) return false;

    const size_t field = size_t(r - 9);
    const size_t nameLen = strnlen(name, field);
    // Inline data needs room for the name's NUL and the data, so with field 32 and a 3-byte name
    // up to 27 bytes fit. The stored offset is nameLen + 1 - field (-28 here), so adding the field
    // length gives the data's position in the name.
    if (mode_[3] && nameLen + 1 <= field && size_t(length) < field - (nameLen + 1)) {
        // Small data lives in the record, behind the name's NUL.
        if (length) std::memcpy(&e.name[nameLen + 1], data, size_t(length));
        e.offset = static_cast<int32_t>(nameLen + 1) - static_cast<int32_t>(field);
        addOrReplace(e);
    } else {
        int64_t pos;
        bool append = true;
        auto it = index_.find(e.key());
        if (it != index_.end()) {
            const DaziEntry& old = entries_[size_t(it->second)];
            // Reuse in place applies only to data in the file that the new data does not outgrow;
            // the entry's size becomes the new length, so the spare bytes drop out of it.
            if (old.offset >= 0 && length <= old.size && int64_t(old.offset) + old.size <= dataEnd_) append = false;
        }
        if (append) {
            pos = dataEnd_ > 0 ? dataEnd_ : 0;
            // Data offsets and the later directory offset, plus its magic, must stay within
            // int32_t, as records and trailer store them in 4 bytes.
            if (pos + length > std::numeric_limits<int32_t>::max() ||
                int64_t(dirOffset_) + length > std::numeric_limits<int32_t>::max() - 4)
                return false;
        } else {
            pos = entries_[size_t(it->second)].offset;
        }
        // A failed write rolls back all uncommitted changes, not just this one.
        if (!writeData(pos, data, size_t(length))) {
            rollback();
            return false;
        }
        // dataEnd_ and dirOffset_ advance together, so the next directory lands behind the new
        // data.
        if (append) {
            dataEnd_ = static_cast<int32_t>(dataEnd_ > 0 ? dataEnd_ + length : length);
            dirOffset_ += length;
        }
        e.offset = static_cast<int32_t>(pos);
        addOrReplace(e);
        // changed_ on its own makes close compact the file when mode_[2] is set.
        changed_ = true;
    }
    if (writeDirectoryNow) return writeDirectory();
    dirty_ = true;
    return true;
}

// Copies an entry's data into buffer. Inline data needs a length of at least the entry size; data
// in the file gives min(length, size) bytes and leaves the rest of buffer untouched. A negative
// length or an empty entry succeeds without copying.
bool DaziFile::readEntry(const char* name, void* buffer, int32_t length) {
    auto it = index_.find(lookupKey(name));
    if (it == index_.end()) return false;
    const DaziEntry& e = entries_[size_t(it->second)];
    if (e.offset < 0) {
        if (length < e.size) return false;
        const int64_t p = int64_t(e.offset) + e.nameFieldLength;
        if (e.size < 0 || p < 0 || p + e.size > int64_t(e.name.size())) return false;  // damaged record
        if (e.size) std::memcpy(buffer, e.name.data() + p, size_t(e.size));
        return true;
    }
    const int32_t n = std::max(0, std::min(length, e.size));
    if (n == 0) return true;
    size_t got = 0;
    // The directory was checked against the file at the open: a short read
    // now is a failure (the file was cut meanwhile), not zeros.
    if (!in_->readAt(e.offset, buffer, size_t(n), &got) || got < size_t(n)) return false;
    return true;
}

bool DaziFile::findEntry(const char* name, DaziEntry& out) const {
    auto it = index_.find(lookupKey(name));
    if (it == index_.end()) return false;
    out = entries_[size_t(it->second)];
    return true;
}

bool DaziFile::entryAt(int32_t index, DaziEntry& out) const {
    if (index < 0 || index >= entryCount()) return false;
    out = entries_[size_t(index)];
    return true;
}

// Copies the key of the entry at index into buffer, which must be at least the name field long; a
// NUL follows the key when there is room, and length is set to the field length. With field 32,
// length 40 and key "abc", "abc\0" is written and length becomes 32.
bool DaziFile::entryNameAt(int32_t index, char* buffer, int32_t& length) const {
    if (index < 0 || index >= entryCount() || !buffer) return false;
    const DaziEntry& e = entries_[size_t(index)];
    const int32_t field = recordSize_ - 9;
    if (field > length) return false;
    const std::string k = e.key();
    std::memcpy(buffer, k.data(), k.size());
    if (int32_t(k.size()) < length) buffer[k.size()] = '\0';
    length = field;
    return true;
}

// A missing entry gives -1, which readWords uses to skip zeroing.
int32_t DaziFile::entrySize(const char* name) const {
    auto it = index_.find(lookupKey(name));
    return it == index_.end() ? -1 : entries_[size_t(it->second)].size;
}

int32_t DaziFile::entryIndex(const char* name) const {
    auto it = index_.find(lookupKey(name));
    return it == index_.end() ? -1 : it->second;
}

// Adds or replaces a record as given, keeping its offset, size and flags; only the name field is
// resized to the current record size.
bool DaziFile::putRecord(const DaziEntry& entry, bool writeDirectoryNow) {
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    if (entry.invalid || !in_->isOpen() || recordSize_ < kMinRecordSize || recordSize_ > kMaxRecordSize) return false;
    DaziEntry e = entry;
    e.nameFieldLength = recordSize_ - 9;
    e.name.resize(size_t(e.nameFieldLength), '\0');
    addOrReplace(e);
    if (writeDirectoryNow) return writeDirectory();
    dirty_ = true;
    return true;
}

// Swaps the named entry with the one at index, so both change places in the directory order; a
// missing name is not an error.
bool DaziFile::moveEntry(const char* name, int32_t index) {
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    if (index < 0 || index >= entryCount()) return false;
    auto it = index_.find(lookupKey(name));
    if (it == index_.end()) return true;
    const int32_t from = it->second;
    if (from == index) {
        dirty_ = true;
        return true;
    }
    std::swap(entries_[size_t(from)], entries_[size_t(index)]);
    index_[entries_[size_t(from)].key()] = from;
    index_[entries_[size_t(index)].key()] = index;
    dirty_ = true;
    return true;
}

bool DaziFile::eraseEntry(const char* name) {
    if (!in_->isOpen()) return false;
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    auto it = index_.find(lookupKey(name));
    if (it == index_.end()) return true;
    const int32_t victim = it->second;
    const int32_t r = recordSize_;
    const int64_t d = dirOffset_;
    // The new directory starts r bytes later, and its offset must still fit int32_t with room for
    // the magic.
    if (d + r > std::numeric_limits<int32_t>::max() - 4) {
        errorCode_ = kErrEraseBroken;
        return false;
    }
    // R NUL bytes where the magic was, then the directory one record further
    // on: the records behind the erased one keep their places, so the file
    // keeps its length and the trailer stays last.
    std::vector<const DaziEntry*> order;
    for (int32_t i = 0; i < entryCount(); ++i)
        if (i != victim) order.push_back(&entries_[size_t(i)]);
    std::string bytes;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
        bytes.assign(size_t(r), '\0');
        bytes += directoryImage(static_cast<int32_t>(d + r), order);
    } catch (const std::bad_alloc&) {
        errorCode_ = kErrEraseBroken;
        return false;
    }
    // skip r keeps the padding out of goodImage_, so goodOffset_ becomes d + r. dataEnd_ stays at
    // d, so the next append writes over the padding and the directory.
    if (!commitImage(d, bytes, size_t(r))) {
        errorCode_ = kErrEraseBroken;
        rollback();
        return false;
    }
    // The last entry takes the erased one's index.
    index_.erase(it);
    const int32_t last = entryCount() - 1;
    if (victim != last) {
        entries_[size_t(victim)] = std::move(entries_[size_t(last)]);
        index_[entries_[size_t(victim)].key()] = victim;
    }
    entries_.pop_back();
    dirOffset_ = static_cast<int32_t>(d + r);
    changed_ = true;
    return true;
}

// Names are collected first because each erase moves the last entry into the erased slot. Every
// match is tried even after a failure.
bool DaziFile::eraseEntries(const char* prefix) {
    const std::string p = prefix ? prefix : "";
    std::vector<std::string> names;
    for (const DaziEntry& e : entries_) {
        std::string k = e.key();
        if (startsWith(k, p)) names.push_back(std::move(k));
    }
    bool ok = true;
    for (const std::string& n : names) ok = eraseEntry(n.c_str()) && ok;
    return ok;
}

// Copies through memory and writes the copy with its directory at once. The bound check keeps a
// damaged size from exceeding the file length or, for inline data, the name field.
bool DaziFile::copyEntry(const char* oldName, const char* newName) {
    DaziEntry e;
    if (!findEntry(oldName, e) || e.size < 0) return false;
    const int32_t size = e.size;
    // A damaged record must not make us allocate more than the file can hold.
    if (e.offset >= 0 ? int64_t(e.offset) + size > fileLength() : size > e.nameFieldLength) return false;
    std::string buffer;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) return false;
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!readEntry(oldName, buffer.data(), size)) return false;
    return writeEntry(newName, buffer.data(), size, true);
}

// Copies every entry named oldPrefix:rest to newPrefix:rest, so prefixes "a" and "b" turn "a:x"
// into "b:x". It stops at the first failure, and copies already made stay.
bool DaziFile::copyEntries(const char* oldPrefix, const char* newPrefix) {
    if (!oldPrefix || !newPrefix) return false;
    const std::string from = std::string(oldPrefix) + ":";
    std::vector<std::string> names;
    for (const DaziEntry& e : entries_) {
        std::string k = e.key();
        if (startsWith(k, from)) names.push_back(std::move(k));
    }
    for (const std::string& n : names) {
        const std::string target = std::string(newPrefix) + ":" + n.substr(from.size());
        if (!copyEntry(n.c_str(), target.c_str())) return false;
    }
    return true;
}

// With mode_[2] any change compacts the file; otherwise only a dirty directory is written. A
// journal still open afterwards marks a change neither committed nor rolled back, and it is
// replayed once both files are closed.
bool DaziFile::close() {
    bool result = true;
    if (in_->isOpen() && (dirty_ || changed_)) {
        if (mode_[2]) result = compact();
        else if (dirty_) result = writeDirectory();
    }
    const bool unfinished = journal_.isOpen();
    journal_.close();
    in_->close();
    // A change broken off half-way without being undone: the journal
    // puts the container back as it was before the change.
    if (unfinished && !recoverJournal(fileName_)) result = false;
    resetState();
    fileName_.clear();
    for (int i = 0; i < 8; ++i) mode_[i] = (i == 1 || i == 2 || i == 3);
    recordSize_ = kClosedRecordSize;
    return result;
}

bool DaziFile::compact() {
    if (cancel_) {
        cancel_ = false;
        return false;
    }
    if (mode_[0]) {
        errorCode_ = kErrReadOnly;
        return false;
    }
    if (!in_->isOpen()) return true;
    if (dirty_ && !writeDirectory()) return false;
    if (allocCheckpoint(KV_ALLOC_PLACE) != 0) return false;

    const std::string tmpName = fileName_ + ".tmp";
    FileStream tmp;
    if (!tmp.open(tmpName.c_str(), FileStream::Access::Create)) return false;
    auto discard = [&]() {
        tmp.close();
        std::remove(tmpName.c_str());
        return false;
    };

    std::vector<DaziEntry> moved = entries_;
    int64_t pos = 0;
    std::string chunk;
    for (DaziEntry& e : moved) {
        if (cancel_) {
            cancel_ = false;
            return discard();
        }
        // Only entries with data in the file are moved; the others keep their records unchanged.
        if (!e.writtenHere() || e.size < 1 || e.offset < 0) continue;
        if (pos + e.size > std::numeric_limits<int32_t>::max() - 4) return discard();
        for (int64_t done = 0; done < e.size;) {
            const size_t n = size_t(std::min<int64_t>(int64_t(kCopyChunk), e.size - done));
            chunk.resize(n);
            size_t got = 0;
            if (!in_->readAt(e.offset + done, chunk.data(), n, &got) || got != n) return discard();
            if (!tmp.writeAt(pos + done, chunk.data(), n)) return discard();
            done += int64_t(n);
        }
        e.offset = static_cast<int32_t>(pos);
        pos += e.size;
    }
    std::vector<const DaziEntry*> order;
    for (const DaziEntry& e : moved) order.push_back(&e);
    // The directory is built from the new offsets and written right behind the last data.
    const std::string image = directoryImage(static_cast<int32_t>(pos), order);
    if (!tmp.writeAt(pos, image.data(), image.size()) || !tmp.flush()) return discard();

    const int64_t total = tmp.length();
    if (total < 5) {
        errorCode_ = kErrTooShort;
        return discard();
    }
    // The temporary file is complete. Copying it back is not broken off by a
    // cancel request, and when copying fails the temporary file is kept, as
    // it is then the only whole copy of the container. The old content is
    // journalled first, so a crash while copying leaves the old container.
    if (!protect(0, out_->length()) || !out_->truncate(0)) return discard();
    const int64_t blocks = (total + int64_t(kCompactBlock) - 1) / int64_t(kCompactBlock);
    progressValue_ = progressStart_;
    char block[kCompactBlock];
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t at = b * int64_t(kCompactBlock);
        const size_t n = size_t(std::min<int64_t>(int64_t(kCompactBlock), total - at));
        size_t got = 0;
        if (!tmp.readAt(at, block, n, &got) || got != n || !out_->writeAt(at, block, n)) {
            tmp.close();
            return false;
        }
        // With progressStart_ 0, progressEnd_ 100 and 4 blocks, the values are 25, 50, 75 and 100.
        progressValue_ = static_cast<int32_t>(progressStart_ + int64_t(progressEnd_ - progressStart_) * (b + 1) / blocks);
    }
    out_->flush();
    if (!endJournal()) {
        tmp.close();
        return false;
    }
    tmp.close();
    std::remove(tmpName.c_str());

    // The new layout becomes the committed state, and index_ is rebuilt for the replaced vector.
    entries_ = std::move(moved);
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].key()] = static_cast<int32_t>(i);
    dataEnd_ = static_cast<int32_t>(pos);
    dirOffset_ = static_cast<int32_t>(pos);
    goodImage_ = image;
    goodOffset_ = pos;
    goodEmpty_ = false;
    undo_.clear();
    changed_ = false;
    dirty_ = false;
    return true;
}
