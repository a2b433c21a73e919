// Text messages: a body followed by a delimiter (by default CR LF).
#pragma once

#include <cstdint>

#include "communication/MessageFormats/MessageFormat.h"

struct LinkConfig;

class DelimitedMessage : public MessageFormat {
public:
    static constexpr uint32_t kMaxDelimiter = 10;
    static constexpr uint32_t kBodyRoom = 4000;
    static constexpr uint32_t kEarlierBodyRoom = 2000;  // the library's earlier revision
    // The longest body taken: kBodyRoom, or kEarlierBodyRoom in the earlier revision.
    static uint32_t BodyRoom();
    static constexpr uint32_t kBuiltRoom = 4096;

    // Takes maximum size, delimiter and delimiter length from the delimited
    // words of the configuration. A delimiter that is empty or longer than 10
    // characters is not taken (error 2).
    explicit DelimitedMessage(const LinkConfig* config);
    ~DelimitedMessage() override;

    int SetAttr(int attr, const void* data, uint32_t length) override;
    const void* GetAttr(int attr, uint32_t* length) override;
    int CopyFrom(const MessageFormat* other) override;
    void Reset() override;
    const uint8_t* Build(uint32_t* length) override;
    int Parse(const uint8_t* bytes, uint32_t* length) override;
    uint32_t MaxSize() const override;
    uint32_t Length() const override;
    int MakeReply(int kind) override;
    const ErrorInfo& GetError() const override;

private:
    ErrorInfo error_;
    uint8_t priority_ = 0;
    int32_t needsAck_ = 0;
    uint8_t sendProps_[8] = {};  // attribute 10 as handed out
    char delimiter_[kMaxDelimiter] = {};
    uint8_t delimiterLength_ = 0;
    uint8_t body_[kBodyRoom] = {};
    uint16_t bodyLength_ = 0;
    uint8_t built_[kBuiltRoom] = {};
    uint16_t builtLength_ = 0;
    uint16_t maxMessage_ = 0;
    int32_t builtFlag_ = 0;
};
