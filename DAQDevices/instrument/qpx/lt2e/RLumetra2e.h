// The host-side proxy of the Lumetra2e detector: its device functions as
// operations. Registered as the remote device "lumetra2e". Opened without a
// tree file it declares the device's node table itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DAQDevices/instrument/qpx/lt2e/RemoteInstrumentDI.h"

class RLumetra2e : public RemoteInstrumentDI {
public:
    static constexpr const char* kRegistryName = "lumetra2e";

    RLumetra2e() = default;
    ~RLumetra2e() override = default;

    using RemoteInstrumentDI::Open;
    // Remote mode ("r"), then the link; without "t" the node table below.
    int Open(const Options& options) override;
    const char* GetName() const override { return kRegistryName; }

    // Each runs the named device function; true on success.
    bool checkDoor(int& state);                                  // "Check Door"
    bool ledOn(uint16_t level);                                  // "LED On"
    bool ledOff();                                               // "LED Off"
    bool externalLed(bool on);                                   // "External LED"
    bool readPmt(uint8_t channel, uint16_t samples, std::vector<float>& values);  // "Read PMT"
    bool plateRead(std::vector<float>& values);                  // "Plate Read": every result appended
    bool read5VRef(int& value);                                  // "Read 5V Ref Voltage"
    // "Send HXC Msg": the command, whether a reply is wanted and the time-out
    // in whole seconds (fractions dropped); with a reply wanted the first
    // result's text goes into the buffer (cut to its size).
    bool sendHxcMsg(const char* command, bool replyWanted, double timeoutSeconds, char* reply, size_t size);

    // The node table of the device (name, parent, flags, records, column types).
    static void declareNodes(PropTree& tree);
    // Registers the proxy (and the link's classes); before the first open.
    static void Register();

private:
    bool firstInt(const std::vector<std::vector<uint8_t>>& results, int& value, int line);
};
