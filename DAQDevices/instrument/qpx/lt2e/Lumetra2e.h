// The Lumetra2e network detector as benchrun sees it (type "Lumetra2e"):
// 2 channels of 96 wells read by the detector's own processor, reached over
// TCP, USB or a local IPC link through the device proxy RLumetra2e. The
// cycler hangs off the detector: CCyclerPT relays its lines through relay().
#pragma once

#include <memory>
#include <string>

#include "DAQDevices/instrument/Instrument.h"

class RLumetra2e;

class Lumetra2e : public Instrument {
public:
    // Answer of PlateRead for a read that failed or brought fewer than 192 values.
    static constexpr int kReadFailed = -3;

    Lumetra2e();
    ~Lumetra2e() override;

    bool supportsFiles() override { return true; }
    int getFileHashes(OptionMap& hashes) override;
    int putFileHashes(OptionMap& hashes) override;
    int putFile(const char* localPath, const char* name, std::string& digest) override;
    int getFile(const char* name) override;

    std::string typeName() override { return "Rlt2e"; }
    int channelCount() override { return 2; }
    int wellCount() override { return 96; }
    int plateReadTime() override { return 9100; }
    int open(OptionMap& options) override;
    int close() override;
    int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) override;
    int DoorLED(bool on) override;
    int DoorOpen(bool& open) override;

    // Passes a cycler command line through the detector ("Send HXC Msg");
    // with a reply wanted the reply goes into the buffer. True on success.
    bool relay(const char* command, bool replyWanted, double timeoutSeconds, char* reply, size_t size);

    // The connection text of the options: "ip" first, then "instr.conn"
    // (USB device number: its fourth character), then "ipc"; empty for none.
    static std::string connectionText(OptionMap& options);

    RLumetra2e* device() { return device_.get(); }
    static Instrument* create();

private:
    std::string errorText() const;

    std::unique_ptr<RLumetra2e> device_;
};
