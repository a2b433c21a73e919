// The serial control of the service tools: the properties and calls of the
// instrument terminal's serial connection ("NI, RS232, ...") over our serial
// layer. "COM<n>" is looked up in the COM map when Configure runs. Errors are
// reported through the error event (OnError), never by exceptions.
#pragma once

#include "platform/SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvnictl {

class NiSerial {
public:
    NiSerial() = default;
    ~NiSerial();
    NiSerial(const NiSerial&) = delete;
    NiSerial& operator=(const NiSerial&) = delete;

    // Properties, as the terminal sets them.
    int BaudRate = 9600;
    int ComPort = 1;
    int DataBits = 8;
    int StopBits = 0;  // 0: one, 1: one and a half, 2: two
    int Parity = 0;    // 0 none, 1 even, 2 mark, 3 odd, 4 space
    std::string EOSChar = "\r";
    int FlowControl = 0;
    bool ExceptionOnError = false;
    int TimeoutValue = 300;  // ms a read may wait for its bytes

    // The error event: a code and a text.
    std::function<void(int code, const std::string& text)> OnError;

    // Closes the port; the properties stay.
    void Reset();
    // Opens the mapped port and applies the properties; errors go to OnError.
    void Configure();
    bool IsOpen() const { return port_.isOpen(); }
    // Drops what was received and not read.
    void ClearInputBuffer();
    // Writes a text, or one 8-bit value.
    void Write(const std::string& text);
    void WriteByte(uint8_t value);
    // Bytes received and not read yet.
    int BytesAtPort();
    // Up to `count` bytes as text.
    std::string Read(int count);

private:
    void fail(int code, const std::string& text);
    void drain(int waitMs);

    kvplat::SerialPort port_;
    std::string buffer_;
};

}  // namespace kvnictl
