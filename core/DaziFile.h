// The named-entry container: entry data, then the magic "DAZI", a directory
// of fixed-size records and an 8-byte trailer (directory offset, record
// size), all little-endian. The container knows nothing of what its entries
// mean.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/FileStreamBase.h"

// One directory record, held by value.
struct DaziEntry {
    static constexpr int32_t kFreshNameField = 264;

    DaziEntry() = default;

    // Pads the name with NUL to the name-field length, or cuts it there.
    void setName(const char* text);
    // The entry name: the name field up to its first NUL.
    std::string key() const;

    bool writtenHere() const { return (flags & 1u) != 0; }
    bool flagBit1() const { return (flags & 2u) != 0; }
    bool dataInDirectory() const { return offset < 0; }

    std::string name;  // exactly nameFieldLength bytes once set
    int32_t offset = 0;
    int32_t size = 0;
    uint8_t flags = 1;
    int32_t nameFieldLength = kFreshNameField;
    bool invalid = false;
};

class DaziFile : public virtual FileStreamBase {
public:
    // Open mode bits.
    static constexpr uint8_t kReadOnly = 1;
    static constexpr uint8_t kReadWrite = 2;
    static constexpr uint8_t kCompactOnClose = 4;
    static constexpr uint8_t kSmallDataInDirectory = 8;
    static constexpr uint8_t kNew = 16;
    static constexpr uint8_t kMustExist = 32;

    static constexpr int32_t kRecordSize = 264;      // every file this system creates
    static constexpr int32_t kClosedRecordSize = 273;

    DaziFile();
    ~DaziFile() override;  // releases the directory; writes nothing

    bool open(const char* name, uint8_t mode, int32_t newRecordSize = kRecordSize);
    bool close();
    bool writeEntry(const char* name, const void* data, int32_t length, bool writeDirectoryNow);
    bool readEntry(const char* name, void* buffer, int32_t length);
    bool findEntry(const char* name, DaziEntry& out) const;
    bool entryAt(int32_t index, DaziEntry& out) const;
    bool entryNameAt(int32_t index, char* buffer, int32_t& length) const;
    int32_t entrySize(const char* name) const;
    int32_t entryIndex(const char* name) const;
    int32_t entryCount() const { return static_cast<int32_t>(entries_.size()); }
    bool putRecord(const DaziEntry& entry, bool writeDirectoryNow);
    bool moveEntry(const char* name, int32_t index);
    bool eraseEntry(const char* name);
    bool eraseEntries(const char* prefix);
    bool copyEntry(const char* oldName, const char* newName);
    bool copyEntries(const char* oldPrefix, const char* newPrefix);
    bool writeDirectory();
    const std::string& fileName() const { return fileName_; }

    int32_t recordSize() const { return recordSize_; }
    int32_t directoryRecordSize() const { return dirRecordSize_; }
    int32_t directoryOffset() const { return dirOffset_; }
    int32_t dataEnd() const { return dataEnd_; }
    bool isChanged() const { return changed_; }
    bool isDirty() const { return dirty_; }
    bool isOpen() const { return in_->isOpen(); }
    bool modeFlag(int bit) const { return bit >= 0 && bit < 8 && mode_[bit]; }
    void setModeFlags(uint8_t bits);
    // Length of the open file, -1 when closed.
    int64_t fileLength() const { return in_->length(); }

    // The rollback journal beside a container: "<file>.journal". A change
    // made in place to an existing container first writes the bytes it will
    // overwrite and the old length there (synced); the journal goes once the
    // new trailer is on disk. Opening a container whose journal is left over
    // from a crash puts the old container back first.
    static std::string journalPathFor(const std::string& path) { return path + ".journal"; }
    // Restores the container from a journal left beside it. True when there
    // was none, or the container is whole again; false when it could not be
    // restored (the container must then not be used).
    static bool recoverJournal(const std::string& path);

private:
    bool compact();
    std::string lookupKey(const char* name) const;
    void resetState();
    void addOrReplace(const DaziEntry& entry);
    // The directory region as written: magic, records, trailer.
    std::string directoryImage(int32_t offset, const std::vector<const DaziEntry*>& order) const;
    // Parses a directory region read from disk into entries_.
    void loadDirectory(const std::string& region, int32_t offset, int32_t recordSize);
    // Writes bytes at offset and cuts the file behind them; the bytes from
    // skip on are a directory region, which becomes the last good state.
    bool commitImage(int64_t offset, const std::string& bytes, size_t skip);
    // Writes data at pos, first saving any bytes of the last good state it covers.
    bool writeData(int64_t pos, const void* data, size_t n);
    // Puts the file back to its last good state and reloads the directory from it.
    void rollback();
    // Before bytes [pos, pos + n) of the file are overwritten: journals
    // whatever of the last good state they cover. False when the journal
    // could not be written (nothing may be overwritten then).
    bool protect(int64_t pos, int64_t n);
    bool beginJournal();
    bool journalBytes(int64_t pos, const char* data, size_t n);
    bool journalRegion(int64_t pos, int64_t n);
    // The new state is on disk: sync it and drop the journal.
    bool endJournal();
    void dropJournal();

    // Directory: its record size, name to index, entries in directory order.
    int32_t dirRecordSize_ = kRecordSize;
    std::map<std::string, int32_t> index_;
    std::vector<DaziEntry> entries_;
    int32_t dataEnd_ = 0;
    int32_t dirOffset_ = 0;
    int32_t recordSize_ = kClosedRecordSize;
    bool changed_ = false;
    bool dirty_ = false;
    bool mode_[8] = {false, true, true, true, false, false, false, false};

    // The last state on disk that is a complete container: its directory
    // region (magic, records, trailer) and where it lies, plus the bytes of
    // its data area that have been overwritten since (position, old bytes).
    std::string goodImage_;
    int64_t goodOffset_ = 0;
    bool goodEmpty_ = true;  // the last good state is an empty file
    std::vector<std::pair<int64_t, std::string>> undo_;

    // Journal of the change in progress; only for a container that existed
    // before this open (a new file has no old state to keep).
    bool journalAllowed_ = false;
    FileStream journal_;
    int64_t journalEnd_ = 0;
};
