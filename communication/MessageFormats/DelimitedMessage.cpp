/*
 * Frames messages as a body followed by a configured delimiter of bytes. SetAttr stores the body
 * and the send properties, and Build appends the delimiter into a built copy that stays cached
 * until the next SetAttr. Parse scans received bytes for the first delimiter and fills the body
 * and the built copy together, so a parsed message builds to the exact bytes received. The largest
 * body is bounded both by the configured maximum and by a body room that depends on the library
 * revision. Each failure is recorded in `error_` with the unit name and line.
 */
#include "communication/MessageFormats/DelimitedMessage.h"

#include <cstring>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/OSUtils.h"

namespace {
// The unit name is fetched once into a function-local static and reused for every error.
const char* DelimitedMessageUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}
}  // namespace

DelimitedMessage::DelimitedMessage(const LinkConfig* config) {
    if (!config) {
        error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
        return;
    }
    const DelimitedConfig& d = config->message.delimited;
    // `maxMessage_` is taken before the delimiter is checked, so it is set even when construction
    // fails.
    maxMessage_ = d.maxMessage;
    // A delimiter longer than `kMaxDelimiter` would not fit `delimiter_`, so it is refused before
    // the copy.
    if (!d.delimiter || d.delimiterLength == 0 || d.delimiterLength > kMaxDelimiter) {
        error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
        return;
    }
    std::memcpy(delimiter_, d.delimiter, d.delimiterLength);
    delimiterLength_ = d.delimiterLength;
    error_.Set(kverr::kNone, DelimitedMessageUnit(), __LINE__);
}

DelimitedMessage::~DelimitedMessage() = default;

// The revision is checked on each call, so switching it changes what SetAttr and Parse accept from
// then on.
uint32_t DelimitedMessage::BodyRoom() { return EarlierRevision() ? kEarlierBodyRoom : kBodyRoom; }

int DelimitedMessage::SetAttr(int attr, const void* data, uint32_t length) {
    // Every SetAttr, even a failing one, drops the built copy, so the next Build rebuilds.
    builtFlag_ = 0;
    if (attr == kAttrBody) {
        // An oversized body returns 0 without touching `error_` or the stored body.
        if (length > BodyRoom()) return 0;
        if (length > 0 && !data) {
            error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
            return 0;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Only one trailing zero is dropped: "OK" passed with length 3 stores 2 bytes.
        if (length > 0 && bytes[length - 1] == 0) --length;  // a C text's terminator
        if (length > 0) std::memcpy(body_, bytes, length);
        bodyLength_ = static_cast<uint16_t>(length);
        return 1;
    }
    if (attr == kAttrSendProps) {
        // The send properties use an 8-byte layout: byte 0 holds the priority and byte 4 on holds
        // `needsAck_`. GetAttr writes the same offsets.
        if (!data || length < 8) {
            error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
            return 0;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        priority_ = bytes[0];
        std::memcpy(&needsAck_, bytes + 4, sizeof needsAck_);
        return 1;
    }
    error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
    return 0;
}

const void* DelimitedMessage::GetAttr(int attr, uint32_t* length) {
    if (attr == kAttrBody) {
        if (length) *length = bodyLength_;
        return body_;
    }
    if (attr == kAttrSendProps) {
        // The buffer is zeroed first so that the unused bytes read as 0. The returned pointer
        // refers to a member and is rewritten by the next call.
        std::memset(sendProps_, 0, sizeof sendProps_);
        sendProps_[0] = priority_;
        std::memcpy(sendProps_ + 4, &needsAck_, sizeof needsAck_);
        if (length) *length = sizeof sendProps_;
        return sendProps_;
    }
    error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
    if (length) *length = 0;
    return nullptr;
}

int DelimitedMessage::CopyFrom(const MessageFormat* other) {
    const auto* src = dynamic_cast<const DelimitedMessage*>(other);
    if (!src) {
        error_.Set(kverr::kInvalidArgument, DelimitedMessageUnit(), __LINE__);
        return 0;
    }
    // A self-copy returns before the memcpy calls, whose source and destination would otherwise be
    // the same memory.
    if (src == this) return 1;
    std::memcpy(body_, src->body_, src->bodyLength_);
    bodyLength_ = src->bodyLength_;
    std::memcpy(built_, src->built_, src->builtLength_);
    builtLength_ = src->builtLength_;
    priority_ = src->priority_;
    needsAck_ = src->needsAck_;
    builtFlag_ = src->builtFlag_;
    return 1;
}

void DelimitedMessage::Reset() {
    error_.Set(kverr::kNone, DelimitedMessageUnit(), __LINE__);
    bodyLength_ = 0;
    builtLength_ = 0;
    builtFlag_ = 0;
    priority_ = 0;
    needsAck_ = 0;
}

const uint8_t* DelimitedMessage::Build(uint32_t* length) {
    // A cached copy is returned without checking the size again.
    if (builtFlag_) {
        if (length) *length = builtLength_;
        return built_;
    }
    // The limit counts the delimiter: with a maximum of 10 and "\r\n", the body may hold up to 8
    // bytes.
    if (static_cast<uint32_t>(bodyLength_) + delimiterLength_ > maxMessage_) {
        error_.Set(kverr::kDelimitedTooLong, DelimitedMessageUnit(), __LINE__);
        return nullptr;
    }
    // An empty body is refused only after the size check, so a too-long delimiter reports
    // `kDelimitedTooLong` first.
    if (bodyLength_ == 0) {
        error_.Set(kverr::kDelimitedEmpty, DelimitedMessageUnit(), __LINE__);
        return nullptr;
    }
    std::memcpy(built_, body_, bodyLength_);
    std::memcpy(built_ + bodyLength_, delimiter_, delimiterLength_);
    builtLength_ = static_cast<uint16_t>(bodyLength_ + delimiterLength_);
    builtFlag_ = 1;
    if (length) *length = builtLength_;
    return built_;
}

int DelimitedMessage::Parse(const uint8_t* bytes, uint32_t* length) {
    if (!bytes || !length || delimiterLength_ == 0) {
        if (length) *length = 0;
        error_.Set(kverr::kMarkerNotFound, DelimitedMessageUnit(), __LINE__);
        return 0;
    }
    // Only the first `*length` bytes are searched, and the first match ends the body.
    const unsigned char* hit = OSUTFindBytes(bytes, *length, delimiter_, delimiterLength_);
    if (!hit) {
        *length = 0;
        error_.Set(kverr::kMarkerNotFound, DelimitedMessageUnit(), __LINE__);
        return 0;
    }
    const uint32_t body = static_cast<uint32_t>(hit - bytes);
    // The body room bounds a body too, whatever maximum was configured. A
    // message too long is whole nonetheless: *length tells its size, so the
    // caller can drop it.
    if (body > maxMessage_ || body > BodyRoom()) {
        *length = body + delimiterLength_;
        error_.Set(kverr::kMessageTooLong, DelimitedMessageUnit(), __LINE__);
        return 0;
    }
    std::memcpy(body_, bytes, body);
    bodyLength_ = static_cast<uint16_t>(body);
    // The built copy includes the received delimiter, so Build after Parse returns the input bytes
    // as they came.
    std::memcpy(built_, bytes, body + delimiterLength_);
    builtLength_ = static_cast<uint16_t>(body + delimiterLength_);
    builtFlag_ = 1;
    *length = body + delimiterLength_;
    return 1;
}

uint32_t DelimitedMessage::MaxSize() const { return maxMessage_; }

// The length counts the delimiter even before Build has run.
uint32_t DelimitedMessage::Length() const { return static_cast<uint32_t>(bodyLength_) + delimiterLength_; }

int DelimitedMessage::MakeReply(int) {
    error_.Set(kverr::kNotSupported, DelimitedMessageUnit(), __LINE__);
    return 0;
}

const ErrorInfo& DelimitedMessage::GetError() const { return error_; }
