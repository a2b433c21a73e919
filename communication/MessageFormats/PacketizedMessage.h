// Framed packets: a fixed header (type, spare byte, chunk and sequence
// numbers), a source, a destination and an optional body, each section fenced
// by marker bytes. Multi-byte numbers travel big-endian.
//
//   01 "PMS" 01  type(2) spare(1) chunk(4) sequence(4)
//   02 "S" 02 source 03 "S" 03   02 "D" 02 destination 03 "D" 03
//   [02 "B" 02 body 03 "B" 03]   04 "PME" 04
#pragma once

#include <cstdint>
#include <vector>

#include "communication/MessageFormats/MessageFormat.h"
#include "communication/MessageFormats/PacketTypeTable.h"

struct LinkConfig;

class PacketizedMessage : public MessageFormat {
public:
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMarkerSize = 5;   // start and end markers
    static constexpr uint32_t kSectionMark = 3;  // section start and end marks
    static constexpr uint16_t kDefaultMaxPacket = 256;
    static constexpr uint16_t kDefaultMaxBody = 256;
    static constexpr uint16_t kDefaultMaxSource = 32;
    static constexpr uint16_t kDefaultMaxDestination = 32;
    static constexpr int32_t kNoChunk = -2;
    static constexpr uint8_t kSpareUnset = 255;

    // From the packetized words of the configuration; NULL gives the default
    // sizes, no type table and error 2.
    explicit PacketizedMessage(const LinkConfig* config);
    ~PacketizedMessage() override;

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
    // Offsets of the sections of a checked frame.
    struct Sections {
        size_t source, sourceEnd, dest, destEnd, body, bodyEnd;
    };
    uint32_t CheckFrame(const uint8_t* bytes, size_t start, size_t end, Sections* f) const;
    int SetBytes(std::vector<uint8_t>* field, uint32_t max, const void* data, uint32_t length);
    void LoadTypeRow();

    ErrorInfo error_;
    int32_t priority_ = 0;
    int32_t needsAck_ = 0;
    uint16_t type_ = 0;
    uint32_t sequence_ = 0;
    int32_t chunk_ = kNoChunk;
    uint8_t spare_ = kSpareUnset;
    std::vector<uint8_t> body_;
    std::vector<uint8_t> source_;
    std::vector<uint8_t> destination_;
    std::vector<uint8_t> built_;
    int32_t builtFlag_ = 0;
    uint8_t sendProps_[8] = {};

    const PacketTypeTable* typeTable_ = nullptr;
    uint16_t typeCount_ = 0;
    int32_t sizesGiven_ = 0;
    uint16_t maxPacket_ = kDefaultMaxPacket;
    uint16_t maxBody_ = kDefaultMaxBody;
    uint16_t maxSource_ = kDefaultMaxSource;
    uint16_t maxDestination_ = kDefaultMaxDestination;
};
