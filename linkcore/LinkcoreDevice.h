// The device behind a linkcore handle: an external device whose link takes
// the connection kinds' settings of the library's earlier revision. TCP/IP
// links are delimited like every other (the socket's source and destination
// texts go unused), wait 1.0 s for an acknowledgement and use the medium
// mutex; every link polls adaptively unless a raw block is given, whose
// settings word then decides.
#pragma once

#include "communication/ExternalInterface/ExternalDevice.h"

class LinkcoreDevice : public ExternalDevice {
public:
    explicit LinkcoreDevice(const EDIConfig& config);
    ~LinkcoreDevice() override;

    int Open(const EDIConfig& config) override;

protected:
    TransportLayer* MakeTransport(LinkConfig& config) override;

private:
    EDIConfig edi_{};
};
