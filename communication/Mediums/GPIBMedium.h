// The GPIB medium: a device on a GPIB bus, driven through the GPIB driver
// library, which is loaded at run time (the library the platform setting
// names) and bound by name. All GPIB mediums of a process share one loaded
// library and count their references; the last one frees it. Instruments
// answer text lines ended by a line feed, which the medium hands on with a
// carriage return before the line feed.
#pragma once

#include "communication/Mediums/Medium.h"

class GPIBMedium : public Medium {
public:
    explicit GPIBMedium(const MediumParams& params);
    ~GPIBMedium() override;
    GPIBMedium(const GPIBMedium&) = delete;
    GPIBMedium& operator=(const GPIBMedium&) = delete;

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;

    // The process-wide library: how many mediums hold it, and its handle
    // (null while none does). For diagnostics and tests.
    static int LibraryReferences();
    static void* LibraryHandle();

private:
    ErrorInfo error_;
    int descriptor_ = -1;
    bool holdsLibrary_ = false;
};
