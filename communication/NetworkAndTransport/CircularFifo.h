// The receive ring of a link: a byte queue of fixed size that collects
// partial input until a whole message can be cut from it. It holds at most
// size - 1 bytes; equal indexes mean empty.
#pragma once

#include <cstdint>

#include "communication/utilities/ErrorInfo.h"

class CircularFifo {
public:
    explicit CircularFifo(uint32_t size);
    ~CircularFifo();
    CircularFifo(const CircularFifo&) = delete;
    CircularFifo& operator=(const CircularFifo&) = delete;

    uint32_t Count() const;
    uint32_t FreeSpace() const;
    uint32_t Size() const { return size_; }
    // 1, or 0 with 7 when the bytes would leave no byte free.
    int Write(const void* data, uint32_t length);
    // Copy (and remove) exactly length bytes; 0 with 2 when fewer are stored.
    int Read(void* buffer, uint32_t length);
    int Peek(void* buffer, uint32_t length);
    int Discard(uint32_t length);
    // Offset of the pattern's first occurrence from the read position, -1
    // when absent (with record 2 when fewer bytes than the pattern are stored).
    int32_t Find(const void* pattern, uint32_t length);
    void Clear();
    const ErrorInfo& GetError() const { return error_; }

private:
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    uint32_t size_ = 0;
    uint8_t* bytes_ = nullptr;
    ErrorInfo error_;
};
