// Error records: every library object keeps its last failure as a 32-bit
// code and a short text naming the code, the raising unit and a position.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// printf-style formatting into a string of any length; empty when memory runs out.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

class ErrorInfo {
public:
    static constexpr uint32_t kExternalBit = 0x80000000u;
    static constexpr size_t kTextSize = 1024;
    static constexpr size_t kChainedTextMax = 255;

    // withText = false gives a record that keeps codes only.
    explicit ErrorInfo(bool withText = true);
    ~ErrorInfo();
    ErrorInfo(const ErrorInfo& other);
    ErrorInfo& operator=(const ErrorInfo& other);

    // Stores the code (bit 31 added when external) and, when the record has a
    // text, writes "Error Code:%u:%s %d" or "External Error:%u:%s %d".
    void Set(uint32_t code, const char* unit, int position, bool external = false);
    // Copies the other record's code; the text becomes the first 255
    // characters of the other's text, " // ", the unit and the position.
    void Chain(const ErrorInfo& other, const char* unit, int position);

    uint32_t GetCode() const { return code_; }
    // The text buffer; an empty text for a record without one.
    const char* GetText() const { return text_ ? text_ : ""; }
    bool HasText() const { return text_ != nullptr; }

private:
    // What the text was last made from. A Set or Chain that would write the
    // same text again (the same code, place and, for a chain, the same inner
    // text) keeps the text as it is, so a record that a polling loop sets on
    // every empty pass formats nothing after the first.
    enum class Made : uint8_t { Nothing, BySet, ByChain };
    bool SameAsLast(Made how, uint32_t code, const char* unit, int position, uint64_t inner) const;
    void Remember(Made how, const char* unit, int position, uint64_t inner);

    uint32_t code_ = 0;
    char* text_ = nullptr;
    Made made_ = Made::Nothing;
    bool madeEarlier_ = false;
    static constexpr size_t kMadeUnitSize = 48;  // longer unit names are never compared
    char madeUnit_[kMadeUnitSize] = {};
    int madePosition_ = 0;
    uint64_t madeInner_ = 0;  // the chained record's stamp
    uint64_t stamp_ = 0;      // changes whenever the text does (0: never written)
};

// The codes of the library. Codes raised by one unit only are named there too;
// these are the ones several units share.
namespace kverr {
constexpr uint32_t kNone = 0;
constexpr uint32_t kNotCreated = 1;
constexpr uint32_t kInvalidArgument = 2;
constexpr uint32_t kWaitRanOut = 3;
constexpr uint32_t kNotSupported = 5;
constexpr uint32_t kRingFull = 7;
constexpr uint32_t kFifoAlreadyOpen = 8;
constexpr uint32_t kFifoIo = 9;
constexpr uint32_t kFifoLockTimeout = 10;
constexpr uint32_t kFifoNotTruncated = 11;
constexpr uint32_t kFifoNotOpen = 12;
constexpr uint32_t kFifoEmpty = 13;
constexpr uint32_t kPriorityQueueFull = 14;
constexpr uint32_t kStreamTypeNotConvertible = 18;
constexpr uint32_t kStreamShort = 20;
constexpr uint32_t kStreamBufferTooSmall = 21;
constexpr uint32_t kWrongClass = 22;
constexpr uint32_t kBlockNotObject = 23;
constexpr uint32_t kNodeTableNotReplaced = 26;
constexpr uint32_t kNotFileNode = 27;
constexpr uint32_t kNoSuchNode = 28;
constexpr uint32_t kNoFurtherNode = 29;
constexpr uint32_t kNodeHidden = 31;
constexpr uint32_t kNodeNotWritable = 32;
constexpr uint32_t kNoSuchField = 33;
constexpr uint32_t kNoSuchValue = 34;
constexpr uint32_t kNoTextForm = 35;
constexpr uint32_t kTree38 = 38;

constexpr uint32_t kNothingRead = 1000;
constexpr uint32_t kIncompleteMessage = 1001;
constexpr uint32_t kMarkerNotFound = 1002;
constexpr uint32_t kMessageTooLong = 1003;
constexpr uint32_t kPacketNoAddress = 1005;
constexpr uint32_t kPacketTooLong = 1006;
constexpr uint32_t kReplyUnsupported = 1007;
constexpr uint32_t kSerialAlreadyOpen = 1008;
constexpr uint32_t kSerialBaud = 1009;
constexpr uint32_t kSerialDataBits = 1010;
constexpr uint32_t kSerialParity = 1011;
constexpr uint32_t kSerialStopBits = 1012;
constexpr uint32_t kSerialFlow = 1013;
constexpr uint32_t kSerialNotOpen = 1014;
constexpr uint32_t kSerialShortWrite = 1015;
constexpr uint32_t kSerialCloseFailed = 1017;
constexpr uint32_t kSocketAlreadyOpen = 1028;
constexpr uint32_t kSocketNotOpen = 1029;
constexpr uint32_t kPeerClosed = 1030;
constexpr uint32_t kNoClient = 1031;
constexpr uint32_t kIpcLoadFailed = 1032;
constexpr uint32_t kIpcNotLoaded = 1033;
constexpr uint32_t kIpcEntryMissing = 1034;
constexpr uint32_t kIpcFreeFailed = 1035;
constexpr uint32_t kIpcQueueNotListed = 1036;
constexpr uint32_t kIpcListFull = 1037;
constexpr uint32_t kIpcNoMatch = 1038;
constexpr uint32_t kNoLogger = 1039;
constexpr uint32_t kUsbNotOpen = 1040;
constexpr uint32_t kUsbAlreadyOpen = 1041;
constexpr uint32_t kDelimitedEmpty = 1045;
constexpr uint32_t kDelimitedTooLong = 1046;
constexpr uint32_t kBlockRunning = 1047;
constexpr uint32_t kNoQueuedId = 1048;
constexpr uint32_t kTimeout = 1053;
constexpr uint32_t kLinkIdle = 1054;
constexpr uint32_t kSendRefusedBlock = 1055;
constexpr uint32_t kNoMessage = 1060;
constexpr uint32_t kBlockSourceOpen = 1061;
constexpr uint32_t kBlockShortWrite = 1063;
constexpr uint32_t kBlockNotReady = 1064;
constexpr uint32_t kBlockOtherKind = 1065;
constexpr uint32_t kChunkOtherTransfer = 1066;
constexpr uint32_t kChunkOutOfSequence = 1067;
constexpr uint32_t kGpibNotListening = 1068;
constexpr uint32_t kGpibNotOpen = 1069;
constexpr uint32_t kGpibLibrary = 1070;
}  // namespace kverr
