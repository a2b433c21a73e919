// The direct cycler link: the cycler's command lines over the external-device
// calls, on a serial port (connection kind 0) or the cycler's USB board
// (kind 3). The connection object of connect is an EDIConfig.
#pragma once

#include "DAQDevices/instrument/CCycler.h"
#include "communication/ExternalInterface/EDIConfig.h"

class ExternalDevice;

class CCyclerEDI : public CCycler {
public:
    CCyclerEDI();
    ~CCyclerEDI() override;

    // The connection description of the USB board N (kind 3) or the serial
    // port N (kind 0: 9,600 baud, lines ended by CR LF); no own delimiter, no
    // raw settings, everything else zero.
    static EDIConfig makeConfig(bool usb, int number);

    int connect(const void* connection) override;
    bool close() override;
    int send(const char* command, bool expectReply, double timeoutSeconds) override;

    ExternalDevice* handle() const { return kvh_; }

private:
    std::string deviceText() const;

    ExternalDevice* kvh_ = nullptr;
};
