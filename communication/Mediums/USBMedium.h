// The USB medium: a device reached through its device-interface path (found
// by interface class and index when the link opens), opened exclusively for
// overlapped transfers. Reads never block: one 64-byte read stays in flight
// between calls, and a call either collects what it delivered or reports
// that nothing is there yet. Writes wait for their transfer at most about
// 100 ms and are cancelled after that.
#pragma once

#include "communication/Mediums/Medium.h"
#include "platform/DeviceFile.h"

class USBMedium : public Medium {
public:
    static constexpr uint32_t kReadSize = 64;
    static constexpr int kWriteChecks = 100;

    explicit USBMedium(const MediumParams& params);
    ~USBMedium() override;
    USBMedium(const USBMedium&) = delete;
    USBMedium& operator=(const USBMedium&) = delete;

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;
    int WaitForInput(int wake, long ms) override;

private:
    int32_t open_ = 0;
    ErrorInfo error_;
    kvplat::DeviceFile device_;
    kvplat::DeviceTransfer readTransfer_;
    int32_t readPending_ = 0;
    uint32_t delivered_ = 0;
    unsigned char readBuffer_[kReadSize + 1] = {};
};
