// The serial medium: a COM port opened by name ("COM3:" resolves through the
// platform's COM map to a device path), set up from the serial parameters of
// the link configuration, read and written synchronously under the port's
// time-outs. The link's medium mutex keeps the receive and send threads from
// using it at the same time.
#pragma once

#include "communication/Mediums/Medium.h"
#include "platform/SerialPort.h"

class WindowsSerialPort : public Medium {
public:
    explicit WindowsSerialPort(const MediumParams& params);
    ~WindowsSerialPort() override;
    WindowsSerialPort(const WindowsSerialPort&) = delete;
    WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;
    int WaitForInput(int wake, long ms) override;

    // The control and time-out blocks as last applied (for diagnostics and tests).
    const kvplat::SerialSettings& AppliedSettings() const { return dcb_; }
    const kvplat::SerialTimeouts& AppliedTimeouts() const { return timeouts_; }
    // The port itself, while open (null when closed).
    kvplat::SerialPort* Port() { return port_; }

private:
    int Fail(uint32_t code, int position, bool external);

    int32_t open_ = 0;
    ErrorInfo error_;
    kvplat::SerialPort* port_ = nullptr;
    kvplat::SerialSettings dcb_{};
    kvplat::SerialTimeouts timeouts_{};
};

// The name the rest of the system knows this medium by.
using SerialMedium = WindowsSerialPort;
