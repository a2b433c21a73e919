// What the transport layer's block thread needs of a data block being sent:
// the bytes still to go and the next chunk message. A data-block transfer
// object implements it; the transport layer does not own it.
#pragma once

#include <cstdint>

#include "communication/utilities/ErrorInfo.h"

class MessageFormat;

class BlockChunkSource {
public:
    virtual ~BlockChunkSource() = default;
    // Bytes not yet cut into chunk messages.
    virtual uint32_t Remaining() = 0;
    // The next chunk message (owned by the block, valid until the next call),
    // or NULL with the reason in GetError.
    virtual MessageFormat* NextChunkMessage() = 0;
    virtual const ErrorInfo& GetError() const = 0;
};
