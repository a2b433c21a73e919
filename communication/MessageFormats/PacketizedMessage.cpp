/*
 * Encodes and decodes one framed packet, held in vectors for source, destination, body and the
 * last built or received bytes. Setters check values against the size limits and type table taken
 * from the configuration. The row for the type supplies the priority and acknowledgement flag,
 * which GetAttr packs into attribute 10. Build lays the fields out big-endian between fixed marker
 * byte strings and caches the result in built_ until a SetAttr clears builtFlag_. Parse fills the
 * same fields from received bytes and marks them as built, so a parsed packet rebuilds to exactly
 * the bytes it came from; MakeReply turns a received request into its acknowledgement in place.
 */
#include "communication/MessageFormats/PacketizedMessage.h"

#include <cstring>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/OSUtils.h"

namespace {

// The unit name used in every error record is computed once, on the first call, and reused
// afterwards.
const char* PacketizedMessageUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Start and end markers are 5 bytes each and section marks are 3; Length and Build rely on these
// sizes (5 + 11 header bytes + 4 × 3 address marks + 5 = 33).
const uint8_t kStart[] = {0x01, 'P', 'M', 'S', 0x01};
const uint8_t kEnd[] = {0x04, 'P', 'M', 'E', 0x04};
const uint8_t kSourceStart[] = {0x02, 'S', 0x02};
const uint8_t kSourceEnd[] = {0x03, 'S', 0x03};
const uint8_t kDestStart[] = {0x02, 'D', 0x02};
const uint8_t kDestEnd[] = {0x03, 'D', 0x03};
const uint8_t kBodyStart[] = {0x02, 'B', 0x02};
const uint8_t kBodyEnd[] = {0x03, 'B', 0x03};

// Offset of the first occurrence of pattern in bytes[from, to), or -1.
long FindIn(const uint8_t* bytes, size_t from, size_t to, const uint8_t* pattern, size_t n) {
    // An empty or reversed range finds nothing; the offset returned is measured from bytes, not
    // from from.
    if (from >= to) return -1;
    const unsigned char* hit = OSUTFindBytes(bytes + from, to - from, pattern, n);
    return hit ? static_cast<long>(hit - bytes) : -1;
}

// Offset of the last occurrence of pattern in bytes[from, to), or -1.
long FindLastIn(const uint8_t* bytes, size_t from, size_t to, const uint8_t* pattern, size_t n) {
    // A range shorter than the pattern can hold no match; checking this first also keeps to - n +
    // 1 from underflowing.
    if (to < from + n) return -1;
    // Scans downward from the last position where the whole pattern fits (to - n) to from
    // inclusive; the post-decrement test stops after from without wrapping below zero.
    for (size_t i = to - n + 1; i-- > from;) {
        if (std::memcmp(bytes + i, pattern, n) == 0) return static_cast<long>(i);
    }
    return -1;
}

// PutBE16, PutBE32 and GetBE32 write and read the most significant byte first, which is the wire
// order of every header number, whatever the host order.
void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

PacketizedMessage::PacketizedMessage(const LinkConfig* config) {
    if (config) {
        const PacketizedConfig& p = config->message.packetized;
        typeTable_ = p.typeTable;
        // Without a table the count is forced to 0, so SetAttr later refuses every type.
        typeCount_ = p.typeTable ? p.typeCount : 0;
        sizesGiven_ = p.sizesGiven;
        // Sizes come from the configuration only when flagged; otherwise the defaults of 256, 256,
        // 32 and 32 remain.
        if (sizesGiven_) {
            maxPacket_ = p.maxPacket;
            maxBody_ = p.maxBody;
            maxSource_ = p.maxSource;
            maxDestination_ = p.maxDestination;
        }
        // Loads the row for type 0, so a fresh packet already carries that row's priority and
        // flag.
        LoadTypeRow();
        error_.Set(kverr::kNone, PacketizedMessageUnit(), __LINE__);
    } else {
        // With a null configuration the sizes stay at their defaults and there is no table.
        error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
    }
}

PacketizedMessage::~PacketizedMessage() = default;

void PacketizedMessage::LoadTypeRow() {
    // Leaves priority and flag untouched when there is no table or the type lies outside it, so
    // they keep whatever they held before.
    if (typeTable_ && type_ < typeCount_) {
        priority_ = typeTable_[type_].priority;
        needsAck_ = typeTable_[type_].needsAck;
    }
}

// Copies length bytes into field when length is at most max; a length of 0 with non-null data
// empties the field. On a null pointer or an overlong length the field keeps its old contents and
// the invalid-argument error is recorded.
int PacketizedMessage::SetBytes(std::vector<uint8_t>* field, uint32_t max, const void* data, uint32_t length) {
    if (!data || length > max) {
        error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    field->assign(bytes, bytes + length);
    return 1;
}

int PacketizedMessage::SetAttr(int attr, const void* data, uint32_t length) {
    // Cleared before any check, so even a failed set makes the next Build lay the packet out
    // afresh instead of returning the cached bytes.
    builtFlag_ = 0;
    // Numeric attributes need a non-null pointer and at least their width in bytes; extra length
    // is ignored.
    auto need = [&](uint32_t width) {
        if (data && length >= width) return true;
        error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
        return false;
    };
    switch (attr) {
        case kAttrType: {
            if (!need(2)) return 0;
            uint16_t type;
            std::memcpy(&type, data, sizeof type);
            // The type must index a row of the configured table: with the 10-row standard table,
            // type 9 is accepted and type 10 refused.
            if (type >= typeCount_) {
                error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
                return 0;
            }
            type_ = type;
            LoadTypeRow();
            return 1;
        }
        case kAttrSequence:
            if (!need(4)) return 0;
            std::memcpy(&sequence_, data, sizeof sequence_);
            return 1;
        case kAttrChunk:
            if (!need(4)) return 0;
            std::memcpy(&chunk_, data, sizeof chunk_);
            return 1;
        case kAttrSource:
            return SetBytes(&source_, maxSource_, data, length);
        case kAttrDestination:
            return SetBytes(&destination_, maxDestination_, data, length);
        case kAttrBody:
            return SetBytes(&body_, maxBody_, data, length);
        case kAttrSpare:
            if (!need(1)) return 0;
            spare_ = *static_cast<const uint8_t*>(data);
            return 1;
        // Attributes 9 (built bytes) and 10 (sending properties) cannot be set and end up here.
        default:
            error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
            return 0;
    }
}

// Numeric attributes point straight at the members, in host order; each pointer shows the member's
// current value until it changes.
const void* PacketizedMessage::GetAttr(int attr, uint32_t* length) {
    uint32_t n = 0;
    const void* p = nullptr;
    auto bytes = [&](const std::vector<uint8_t>& v) {
        n = static_cast<uint32_t>(v.size());
        // An empty section answers nullptr with length 0, as the body of a packet without one
        // does.
        p = v.empty() ? nullptr : v.data();
    };
    switch (attr) {
        case kAttrType: n = 2; p = &type_; break;
        case kAttrSequence: n = 4; p = &sequence_; break;
        case kAttrChunk: n = 4; p = &chunk_; break;
        case kAttrSource: bytes(source_); break;
        case kAttrDestination: bytes(destination_); break;
        case kAttrBody: bytes(body_); break;
        case kAttrBuilt: bytes(built_); break;
        case kAttrSendProps:
            // Refreshed on every request: priority_ fills bytes 0–3 and needsAck_ fills bytes 4–7
            // of a member buffer, which ReadSendProperties reads by its first byte and second
            // word.
            std::memcpy(sendProps_, &priority_, 4);
            std::memcpy(sendProps_ + 4, &needsAck_, 4);
            n = 8;
            p = sendProps_;
            break;
        case kAttrSpare: n = 1; p = &spare_; break;
        default:
            error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
            break;
    }
    // An unknown attribute gives the caller nullptr and length 0.
    if (length) *length = n;
    return p;
}

int PacketizedMessage::CopyFrom(const MessageFormat* other) {
    // A null pointer, or a message of another format, fails the cast and is refused.
    const auto* src = dynamic_cast<const PacketizedMessage*>(other);
    if (!src) {
        error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
        return 0;
    }
    // Copying onto itself does nothing; without this check Reset would erase the source before it
    // is read.
    if (src == this) return 1;
    Reset();
    // Takes the source's limits and table as well, so the copy checks values as the source's link
    // would.
    typeTable_ = src->typeTable_;
    typeCount_ = src->typeCount_;
    sizesGiven_ = src->sizesGiven_;
    maxPacket_ = src->maxPacket_;
    maxBody_ = src->maxBody_;
    maxSource_ = src->maxSource_;
    maxDestination_ = src->maxDestination_;
    // Parse does not check the type against the table, so a received type may lie outside it, and
    // such a record is refused. By this point this object has already been reset and carries the
    // source's limits and table.
    if (src->type_ >= typeCount_) {
        error_.Set(kverr::kInvalidArgument, PacketizedMessageUnit(), __LINE__);
        return 0;
    }
    type_ = src->type_;
    LoadTypeRow();
    sequence_ = src->sequence_;
    chunk_ = src->chunk_;
    // The source's priority and flag replace the row values just loaded, so the copy keeps the
    // sending properties the source had.
    priority_ = src->priority_;
    needsAck_ = src->needsAck_;
    spare_ = src->spare_;
    body_ = src->body_;
    source_ = src->source_;
    destination_ = src->destination_;
    // Copying built_ together with builtFlag_ lets the copy hand out the same bytes without
    // rebuilding.
    built_ = src->built_;
    builtFlag_ = src->builtFlag_;
    return 1;
}

void PacketizedMessage::Reset() {
    // Configuration fields and priority_ stay as they are; the header fields go back to the values
    // of a fresh packet (chunk -2, spare 0xFF).
    chunk_ = kNoChunk;
    sequence_ = 0;
    type_ = 0;
    spare_ = kSpareUnset;
    needsAck_ = 0;
    body_.clear();
    source_.clear();
    destination_.clear();
    built_.clear();
    builtFlag_ = 0;
    error_.Set(kverr::kNone, PacketizedMessageUnit(), __LINE__);
}

uint32_t PacketizedMessage::Length() const {
    // 33 fixed bytes: a 5-byte start marker, 11 header bytes, 3-byte marks on both sides of source
    // and destination, and a 5-byte end marker. A 2-byte source with a 2-byte destination gives
    // 37.
    uint32_t n = static_cast<uint32_t>(source_.size() + destination_.size()) + 33;
    // A body adds its two 3-byte marks, and only when it is non-empty: 4 body bytes make 37 + 10 =
    // 47.
    if (!body_.empty()) n += static_cast<uint32_t>(body_.size()) + 6;
    return n;
}

const uint8_t* PacketizedMessage::Build(uint32_t* length) {
    // Returns the cached bytes, built earlier or received by Parse, until a SetAttr, Reset or
    // MakeReply clears the flag.
    if (builtFlag_) {
        if (length) *length = static_cast<uint32_t>(built_.size());
        return built_.data();
    }
    if (source_.empty() || destination_.empty()) {
        error_.Set(kverr::kPacketNoAddress, PacketizedMessageUnit(), __LINE__);
        return nullptr;
    }
    // The whole frame, markers included, counts against maxPacket_: with the default of 256 and
    // 2-byte addresses, a body may hold at most 213 bytes (213 + 43 = 256).
    const uint32_t total = Length();
    if (total > maxPacket_) {
        error_.Set(kverr::kPacketTooLong, PacketizedMessageUnit(), __LINE__);
        return nullptr;
    }
    std::vector<uint8_t> out(total);
    uint8_t* p = out.data();
    // Copies n bytes and advances p; the copy is skipped for n of 0, so an empty vector's data
    // pointer never reaches memcpy.
    auto put = [&p](const uint8_t* bytes, size_t n) {
        if (n) std::memcpy(p, bytes, n);
        p += n;
    };
    put(kStart, sizeof kStart);
    // Header layout relative to p: type at 0–1, spare at 2, chunk at 3–6 and sequence at 7–10; p
    // then skips all 11.
    PutBE16(p, type_);
    p[2] = spare_;
    // The chunk goes out as its 32-bit two's complement, so kNoChunk (-2) becomes FF FF FF FE.
    PutBE32(p + 3, static_cast<uint32_t>(chunk_));
    PutBE32(p + 7, sequence_);
    p += 11;
    put(kSourceStart, 3);
    put(source_.data(), source_.size());
    put(kSourceEnd, 3);
    put(kDestStart, 3);
    put(destination_.data(), destination_.size());
    put(kDestEnd, 3);
    if (!body_.empty()) {
        put(kBodyStart, 3);
        put(body_.data(), body_.size());
        put(kBodyEnd, 3);
    }
    put(kEnd, sizeof kEnd);
    // The new buffer replaces built_ only once it is complete; the pointer returned stays owned by
    // this object and valid until built_ changes again.
    built_.swap(out);
    builtFlag_ = 1;
    if (length) *length = total;
    return built_.data();
}

// Checks the frame from the start marker at s to the end marker at e; on
// success fills *f and answers 0, else the failure code.
uint32_t PacketizedMessage::CheckFrame(const uint8_t* bytes, size_t s, size_t e, Sections* f) const {
    const size_t frameEnd = e + sizeof kEnd;
    // The frame spans from the start marker through the five bytes of the end marker; one longer
    // than maxPacket_ gives the too-long code instead of a marker error.
    if (frameEnd - s > maxPacket_) return kverr::kMessageTooLong;
    // Source and destination: each section, start mark included, may span at
    // most its maximum.
    const long ss = FindIn(bytes, s + kHeaderSize, e, kSourceStart, 3);
    // The source search begins after the 16-byte header, so header numbers that contain mark bytes
    // are not taken for a section.
    const long se = ss < 0 ? -1 : FindIn(bytes, static_cast<size_t>(ss) + 3, e, kSourceEnd, 3);
    // se - ss counts the 3-byte start mark plus the source, so with maxSource_ of 32 a 29-byte
    // source passes and a 30-byte one fails, although SetAttr accepts 32.
    if (se < 0 || static_cast<size_t>(se - ss) > maxSource_) return kverr::kMarkerNotFound;
    // Each search starts after the previous end mark, which keeps the sections in order.
    const long ds = FindIn(bytes, static_cast<size_t>(se) + 3, e, kDestStart, 3);
    const long de = ds < 0 ? -1 : FindIn(bytes, static_cast<size_t>(ds) + 3, e, kDestEnd, 3);
    if (de < 0 || static_cast<size_t>(de - ds) > maxDestination_) return kverr::kMarkerNotFound;
    // Body: its end mark is the last one before the end marker, so body bytes
    // that happen to look like the mark stay in the body.
    const long bs = FindIn(bytes, static_cast<size_t>(de) + 3, e, kBodyStart, 3);
    long be = -1;
    if (bs >= 0) {
        be = FindLastIn(bytes, static_cast<size_t>(bs) + 3, e, kBodyEnd, 3);
        // be - bs - 3 is the body length, allowed up to maxBody_ + 1: with 256, a 257-byte body
        // passes and a 258-byte one fails.
        if (be < 0 || static_cast<size_t>(be - bs - 3) > static_cast<size_t>(maxBody_) + 1)
            return kverr::kMarkerNotFound;
    }
    f->source = static_cast<size_t>(ss) + 3;
    f->sourceEnd = static_cast<size_t>(se);
    f->dest = static_cast<size_t>(ds) + 3;
    f->destEnd = static_cast<size_t>(de);
    // Without a body section both offsets are 0, which Parse reads as no body.
    f->body = bs >= 0 ? static_cast<size_t>(bs) + 3 : 0;
    f->bodyEnd = bs >= 0 ? static_cast<size_t>(be) : 0;
    return 0;
}

// A packet runs from a start marker to the first end marker after its
// header. Bytes before it are noise and are consumed with it. When several
// start markers precede that end marker, the earlier ones are normally the
// remains of packets cut short, so the latest start that gives a sound frame
// wins (an earlier one still wins when the later marker lies inside its
// body). Start markers whose frames are all broken are passed over like noise,
// so a later whole packet still parses. On failure *length tells how many
// leading bytes hold no packet and never will (0 when none).
int PacketizedMessage::Parse(const uint8_t* bytes, uint32_t* length) {
    // Null input records a marker error and leaves *length unchanged.
    if (!bytes || !length) {
        error_.Set(kverr::kMarkerNotFound, PacketizedMessageUnit(), __LINE__);
        return 0;
    }
    const size_t avail = *length;
    *length = 0;  // on failure: the leading bytes that can never become a packet
    // Keeps the code of the first failed frame check, which is the latest start tried in the first
    // round; it is reported if nothing parses.
    uint32_t failure = 0;
    long first = FindIn(bytes, 0, avail, kStart, sizeof kStart);
    while (first >= 0) {
        const size_t s0 = static_cast<size_t>(first);
        // The end marker is searched for only after a full header, so header bytes never count as
        // one.
        const long endAt = FindIn(bytes, s0 + kHeaderSize, avail, kEnd, sizeof kEnd);
        // No end marker yet: the bytes may still grow into a packet, so *length covers only what
        // earlier rounds proved dead.
        if (endAt < 0) break;  // not complete yet
        const size_t e = static_cast<size_t>(endAt);
        std::vector<size_t> starts;
        // Collects every start marker that leaves room for a full header before e; starts always
        // holds at least first, since e lies 16 or more bytes beyond it.
        for (long s = first; s >= 0 && static_cast<size_t>(s) + kHeaderSize <= e;
             s = FindIn(bytes, static_cast<size_t>(s) + 1, avail, kStart, sizeof kStart))
            starts.push_back(static_cast<size_t>(s));
        // Latest start first, so the remains of a cut-short packet before a whole one are consumed
        // as noise: for a 20-byte fragment followed by a 37-byte packet, the start at 20 checks
        // sound and *length becomes 57.
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
            Sections f;
            const uint32_t code = CheckFrame(bytes, *it, e, &f);
            if (code != 0) {
                if (!failure) failure = code;
                continue;
            }
            // Reset clears the previous record; priority_ keeps its value, since Parse does not
            // load the type's row.
            Reset();
            const uint8_t* h = bytes + *it;
            // Header numbers are read big-endian at fixed offsets from the start marker: type at
            // 5–6, spare at 7, chunk at 8–11 and sequence at 12–15. The type is kept even when the
            // table lacks it.
            type_ = static_cast<uint16_t>((h[5] << 8) | h[6]);
            spare_ = h[7];
            chunk_ = static_cast<int32_t>(GetBE32(h + 8));
            sequence_ = GetBE32(h + 12);
            source_.assign(bytes + f.source, bytes + f.sourceEnd);
            destination_.assign(bytes + f.dest, bytes + f.destEnd);
            if (f.bodyEnd > 0) body_.assign(bytes + f.body, bytes + f.bodyEnd);
            // The received frame becomes the built bytes, so Build returns it unchanged; the count
            // consumed also covers any noise before the start marker.
            built_.assign(bytes + *it, bytes + e + sizeof kEnd);
            builtFlag_ = 1;
            *length = static_cast<uint32_t>(e + sizeof kEnd);
            return 1;
        }
        *length = static_cast<uint32_t>(e + sizeof kEnd);
        // Every start up to this end marker failed, so the bytes through it count as dead and the
        // search resumes past the latest start tried.
        first = FindIn(bytes, starts.back() + 1, avail, kStart, sizeof kStart);
    }
    // When no frame was ever checked, for example with no start or no end marker, the code is the
    // marker error.
    error_.Set(failure ? failure : kverr::kMarkerNotFound, PacketizedMessageUnit(), __LINE__);
    return 0;
}

uint32_t PacketizedMessage::MaxSize() const { return maxPacket_; }

int PacketizedMessage::MakeReply(int kind) {
    if (kind != kReplyAcknowledge) {
        error_.Set(kverr::kReplyUnsupported, PacketizedMessageUnit(), __LINE__);
        return 0;
    }
    // The request's sequence number and spare byte stay, so the answer names the request it
    // acknowledges; the chunk returns to -2.
    chunk_ = kNoChunk;
    // The acknowledgement's own row: its priority sends it ahead of packets
    // queued meanwhile (a block transfer the request started), which wait
    // for this very answer on the other side. The request's priority left
    // in the record would queue it behind them.
    type_ = 0;
    LoadTypeRow();
    // Set after the row is loaded, so the acknowledgement never waits for an acknowledgement of
    // its own, whatever the row says.
    needsAck_ = 0;
    // Swapping the addresses sends the answer back to the requester; the body and cached bytes go,
    // so Build lays out 33 bytes plus both addresses.
    source_.swap(destination_);
    body_.clear();
    built_.clear();
    builtFlag_ = 0;
    error_.Set(kverr::kNone, PacketizedMessageUnit(), __LINE__);
    return 1;
}

const ErrorInfo& PacketizedMessage::GetError() const { return error_; }
