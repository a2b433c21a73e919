// The base of the container classes: one binary file with positioned reads
// and writes, its name, an error code, a progress range and a cancel flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One binary file, read and written at explicit positions. Nothing is
// buffered in the process: a completed write is in the operating system's
// hands, so flush() has nothing left to do.
class FileStream {
public:
    enum class Access { Read, ReadWrite, Create };

    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool open(const char* path, Access access);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Reads up to n bytes at pos; the count read goes to *got. False on an
    // error (a short read at the end of the file is not an error).
    bool readAt(int64_t pos, void* buffer, size_t n, size_t* got) const;
    // Writes all n bytes at pos; false when any could not be written.
    bool writeAt(int64_t pos, const void* data, size_t n);
    bool flush();
    // Makes everything written so far durable (fsync).
    bool sync();
    bool truncate(int64_t length);
    // The file's length, or -1 when it cannot be examined.
    int64_t length() const;

private:
    int fd_ = -1;
    int writes_ = 0;  // counted for the fault-injection hook of the file layer
};

class FileStreamBase {
public:
    // Error codes kept by the container.
    static constexpr int32_t kErrEraseBroken = 1;
    static constexpr int32_t kErrModeConflict = 4;
    static constexpr int32_t kErrTooShort = 5;
    static constexpr int32_t kErrReadOnly = 6;
    static constexpr int32_t kErrMissing = 7;

    FileStreamBase();
    virtual ~FileStreamBase();
    FileStreamBase(const FileStreamBase&) = delete;
    FileStreamBase& operator=(const FileStreamBase&) = delete;

    int32_t errorCode() const { return errorCode_; }
    void setErrorCode(int32_t code) { errorCode_ = code; }

    int32_t progressEnd() const { return progressEnd_; }
    int32_t progressStart() const { return progressStart_; }
    int32_t progressValue() const { return progressValue_; }
    void setProgressRange(int32_t start, int32_t end) {
        progressStart_ = start;
        progressEnd_ = end;
    }
    bool cancelRequested() const { return cancel_; }
    void requestCancel() { cancel_ = true; }

protected:
    int32_t errorCode_ = 0;
    FileStream* in_;   // both refer to the one stream object
    FileStream* out_;
    std::string fileName_;
    int32_t progressEnd_ = 1000;
    int32_t progressStart_ = 0;
    int32_t progressValue_ = 0;
    bool cancel_ = false;
};
