// The relayed cycler link ("cycler.conn" "pt"): every command line of the
// cycler goes through the network detector, whose hardware passes it on to
// the cycler. The connection object of connect is the detector (an
// Instrument that must be a Lumetra2e; not owned). Registered as "CCyclerPT".
#pragma once

#include "DAQDevices/instrument/CCycler.h"

class Lumetra2e;

class CCyclerPT : public CCycler {
public:
    CCyclerPT();
    ~CCyclerPT() override;

    // 0 with a detector that can relay, -1 without one.
    int connect(const void* connection) override;
    bool close() override;
    // The relay of the command. 0 when it was relayed (and a wanted reply
    // came back); non-zero when the relay failed or no detector is set, with
    // the reply left empty. Without a command nothing is sent: 0.
    int send(const char* command, bool expectReply, double timeoutSeconds) override;

    Lumetra2e* detector() const { return detector_; }

private:
    Lumetra2e* detector_ = nullptr;
};
