// A detector without hardware: the server, the run loop and the GUI can be
// exercised with or without a cycler and no detector. Registered as
// "Nullmetra", "Nullmetra2" and "Nullmetra4"; geometry and timing come from
// the options given to open.
#pragma once

#include "DAQDevices/instrument/Instrument.h"

class Nullmetra : public Instrument {
public:
    Nullmetra();
    ~Nullmetra() override;

    std::string typeName() override;
    int channelCount() override;
    int wellCount() override;
    int plateReadTime() override;
    int open(OptionMap& options) override;
    int close() override;
    int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) override;
    int DoorLED(bool on) override;
    int DoorOpen(bool& open) override;

    static Instrument* create();

private:
    int32_t rows_ = 8;
    int32_t columns_ = 12;
    int32_t wells_ = 96;
    int32_t colours_ = 2;
    int32_t warmTime_ = 1;        // ms per well
    int32_t readTime_ = 19;       // ms per well
    int32_t startupDelay_ = 500;  // ms
    int32_t plateReadDelay_ = 4000;  // ms
};
