// The message formats of the library: the common interface of delimited text
// messages and framed packets. A format object holds one message; the network
// layer parses incoming bytes into one, the transport layer builds outgoing
// bytes from one.
#pragma once

#include <cstdint>

#include "communication/utilities/ErrorInfo.h"

// Attribute numbers, shared by both formats (not every format has every one).
enum MessageAttr : int {
    kAttrType = 2,         // packet type, 16-bit
    kAttrSequence = 3,     // sequence number, 32-bit
    kAttrChunk = 4,        // chunk number, signed 32-bit (-2: no chunk)
    kAttrSource = 5,       // source bytes
    kAttrDestination = 6,  // destination bytes
    kAttrBody = 7,         // body bytes
    kAttrBuilt = 9,        // the bytes last built or parsed
    kAttrSendProps = 10,   // sending properties, 8 bytes (see SendProperties)
    kAttrSpare = 11,       // spare header byte
};

// Attribute 10 as the transport layer reads it: the priority in the first
// byte, the acknowledgement flag in the second 32-bit word (host order).
struct SendProperties {
    int priority;
    int needsAck;
};
SendProperties ReadSendProperties(const void* attr10);

// Kinds of reply for MakeReply.
constexpr int kReplyAcknowledge = 1;

class MessageFormat {
public:
    virtual ~MessageFormat();
    // Numeric attributes read their own width (2, 4 or 1 bytes) from data, in
    // host order; length must cover it.
    virtual int SetAttr(int attr, const void* data, uint32_t length) = 0;
    // A pointer into the message (valid until it changes) and its length; NULL
    // for an unknown attribute.
    virtual const void* GetAttr(int attr, uint32_t* length) = 0;
    virtual int CopyFrom(const MessageFormat* other) = 0;
    virtual void Reset() = 0;
    // The message's bytes (owned by the message) and their count, or NULL.
    virtual const uint8_t* Build(uint32_t* length) = 0;
    // Parses one message from bytes; *length holds the count available and,
    // on success, becomes the count consumed. On failure it becomes the count
    // of leading bytes that can never be part of a message (a message over
    // the size limit, broken frames), 0 when there are none.
    virtual int Parse(const uint8_t* bytes, uint32_t* length) = 0;
    virtual uint32_t MaxSize() const = 0;
    virtual uint32_t Length() const = 0;
    virtual int MakeReply(int kind) = 0;
    virtual const ErrorInfo& GetError() const = 0;
};
