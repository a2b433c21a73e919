// Serial ports on termios: the layer under the serial medium.
//
// A port is a device path (a real port such as /dev/ttyUSB0, or a
// pseudo-terminal in tests). It is opened exclusively: an advisory lock on
// the device (held against every other opener that asks, whatever its
// rights) and TIOCEXCL (which keeps out plain opens of unprivileged
// programs). Settings follow the platform's device control block: line
// parameters, software flow control, the DTR and RTS lines. Reads and writes
// follow its time-out block (an interval between bytes and a total time per
// call), emulated with poll.
//
// Rates without a termios constant (14400) are set through the kernel's
// arbitrary-rate interface (termios2 with BOTHER). A pseudo-terminal has no
// line: it takes any rate and has no modem lines, and the layer does not
// treat the missing lines as failures there.
//
// Failures are answered as system error numbers (SystemError.h), 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvplat {

enum class SerialParity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct SerialSettings {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    bool parityCheck = false;  // check (and drop) received bytes with a parity error
    uint8_t stopBits = 1;      // 1 or 2
    bool outXonXoff = false;   // stop sending on XOFF from the peer
    bool inXonXoff = false;    // send XOFF/XON as the input buffer fills and drains
    uint8_t xonChar = 17;
    uint8_t xoffChar = 19;
    bool dtr = true;  // line levels
    bool rts = true;
    bool abortOnError = false;  // a line error fails reads and writes until clearErrors
};

// Total time of a call = multiplier x bytes + constant (ms); 0 and 0: no
// limit. interval: longest pause between two received bytes (ms), 0: none.
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device exclusively. A port held by anyone else gives
    // winerr::kAccessDenied, as a port in use does on the platform.
    uint32_t open(const std::string& devicePath);
    uint32_t close();
    bool isOpen() const { return fd_ >= 0; }
    bool isPseudoTerminal() const { return pty_; }
    // The open descriptor (-1 when closed), to wait on until input comes.
    int descriptor() const { return fd_; }

    // The port's current settings (the lines read back where the port has them).
    uint32_t getSettings(SerialSettings* settings) const;
    // Applies the settings: raw binary mode, no echo, no line editing, no
    // character translation, receiver on, modem status ignored.
    uint32_t setSettings(const SerialSettings& settings);
    uint32_t getTimeouts(SerialTimeouts* timeouts) const;
    uint32_t setTimeouts(const SerialTimeouts& timeouts);

    // One read of up to `size` bytes under the time-outs: it ends when the
    // buffer is full, the total time ran out or, once a byte came, the
    // interval passed without another. 0 with *got (which may be 0).
    uint32_t read(void* buffer, size_t size, size_t* got);
    // Writes the bytes within the write total time; *written may fall short.
    uint32_t write(const void* data, size_t size, size_t* written);

    // Line errors (framing, parity, overrun, break) seen so far, and clearing
    // them (with abortOnError, reads and writes fail until then).
    uint32_t lineErrors() const;
    void clearErrors();
    // Counts a line error learnt of another way (a driver's report; tests).
    void noteLineError() { ++noted_; }

    // The rate actually set on the line, as the kernel reports it (0 when unknown).
    uint32_t lineRate() const;

private:
    bool aborted() const;

    int fd_ = -1;
    bool pty_ = false;
    SerialTimeouts timeouts_{};
    bool abortOnError_ = false;
    uint32_t baseline_ = 0;
    uint32_t noted_ = 0;
};

// Rates the kernel's arbitrary-rate interface is needed for are set by these
// (SerialRate.cpp, kept apart from <termios.h>): 0 or an errno value.
int setArbitraryRate(int fd, uint32_t baud);
uint32_t getLineRate(int fd);
// Sum of the kernel's line-error counters; 0 when the device has none.
uint32_t getLineErrorCount(int fd);

}  // namespace kvplat
