// A first-in first-out byte queue kept in one file, shared between processes.
//
//   offset 0: read offset  (32-bit little-endian) - the next unread byte
//   offset 4: write offset (32-bit little-endian) - where the next byte goes
//   offset 8: data; the bytes between the two offsets are unread
//
// With locking, the path with "LOCK" appended is created exclusively while a
// process holds the queue. The lock file holds the holder's process id, and
// the holder keeps an advisory lock on it, so a lock whose holder has died is
// taken over instead of blocking the queue for good.
#pragma once

#include <cstdint>
#include <cstdio>

#include "communication/utilities/ErrorInfo.h"

class FifoFile {
public:
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint64_t kCompactSize = 10240;
    static constexpr size_t kMaxPath = 259;
    static constexpr int kLockTries = 5000;  // 1 ms apart

    explicit FifoFile(int lock);
    virtual ~FifoFile();
    FifoFile(const FifoFile&) = delete;
    FifoFile& operator=(const FifoFile&) = delete;

    virtual int Open(const char* path);
    virtual int Close();
    virtual const ErrorInfo& GetError() const;
    virtual int Write(const void* data, uint32_t length);
    // *length: in the buffer size, out the bytes read.
    virtual int Read(void* buffer, uint32_t* length);
    virtual int Peek(void* buffer, uint32_t length);
    virtual int ReadLast(void* buffer, uint32_t length);
    virtual int IsEmpty();
    virtual FILE* Rewind();
    // Takes the lock file of the queue at path; 1 when taken, else 0.
    virtual int Lock(const char* path);
    virtual int Unlock();
    virtual int Compact(uint64_t fileSize);

    uint32_t ReadOffset() const { return readOffset_; }
    uint32_t WriteOffset() const { return writeOffset_; }

private:
    int WriteHeader(uint32_t readOffset, uint32_t writeOffset);
    int ReleaseLock();

    char path_[kMaxPath + 1] = {};
    FILE* stream_ = nullptr;
    uint32_t readOffset_ = 0;
    uint32_t writeOffset_ = 0;
    int lockFlag_ = 0;
    ErrorInfo error_;
    int lockFd_ = -1;              // open lock file while held
    char lockPath_[kMaxPath + 5] = {};
};
