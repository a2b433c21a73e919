#pragma once
// Moves one DSP firmware image into the detector over the board's own USB
// device: "ec", "iu" (twice when accepted), one "pu" per block of up to 56
// image bytes of every section, and the final "cu", each answered by one
// reply line.
#include "tools/dspflash/core/FlashImage.h"
#include "tools/dspflash/core/FlashPacket.h"

#include <chrono>
#include <string>

namespace dspflash {

class CoreUi;
class UsbLink;

enum FlashStage { StageNone = 0, StageInitSent = 1, StageInitAccepted = 2, StageProgram = 3, StageCopy = 4 };
enum FlashReplyVerdict { ReplyError = 0, ReplyAccepted = 1, ReplyUnrecognized = 2 };

struct FlashSettings {
    std::string imageFile;
    std::string startConnectionString;  // used when longer than four characters
    std::string registryKey;            // else the registry's choice
    std::string packetDelay;       // milliseconds as text; empty or not whole: 50
    char terminator = '\n';
    bool clearOutput = true;
    bool verbose = false;
    std::string dialogFileName;    // the name shown in the statistics header
    std::chrono::milliseconds replyTimeout{10000};
};

// The packet delay: the whole number of the text, 50 when the text is empty
// or not a whole number.
int packetDelayMs(const std::string& text);

class FlashProgrammer {
public:
    FlashProgrammer(UsbLink& link, CoreUi& ui) : link_(link), ui_(ui) {}

    // Empty on success, else the reason of the failure.
    std::string ProgramFlash(const FlashSettings& settings);
    FlashReplyVerdict CheckFlashReply(const std::string& reply, bool verbose);
    void ShowImageStatistics(const std::string& fileName);

    ImageSummary& summary() { return summary_; }
    FlashStage stage() const { return stage_; }
    const FlashPacket& packet() const { return packet_; }
    FlashImageReader& reader() { return reader_; }

private:
    // Sends the packet and waits for its reply: 0 with the reply, 1 when
    // the write failed, 2 when no reply came in time.
    int sendAndWait(std::chrono::milliseconds timeout, std::string& reply);

    UsbLink& link_;
    CoreUi& ui_;
    FlashPacket packet_;
    FlashStage stage_ = StageNone;
    ImageSummary summary_;
    FlashImageReader reader_;
};

}  // namespace dspflash
