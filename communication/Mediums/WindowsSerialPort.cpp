/*
 * Opens and configures a COM port as a link medium. Open resolves the port name to a device and
 * opens it, then reads the port's current control and time-out blocks. It overwrites the fields
 * taken from the serial parameters, writes both blocks back and keeps copies of them. Every
 * validation or system failure after the port opens closes and frees the port again, so the object
 * is either fully open or holds no port. Several choices depend on EarlierRevision: whether 14400
 * baud is accepted, how parity is handled and whether the port aborts on error. Fail records an
 * error and returns 0, the failure result the methods give.
 */
#include "communication/Mediums/WindowsSerialPort.h"

#include <climits>
#include <new>

#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/OSUtils.h"
#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"

namespace {

const char* WindowsSerialPortUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Only the listed rates pass, and 14400 passes only when EarlierRevision() is false.
bool RateAccepted(int32_t baud) {
    switch (baud) {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200: return true;
    case 14400: return !EarlierRevision();
    default: return false;
    }
}

// Clamps to the range of a 32-bit millisecond count: -5 gives 0, and 5,000,000,000 gives
// UINT32_MAX.
uint32_t Milliseconds(int64_t value) {
    if (value < 0) return 0;
    if (value > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

WindowsSerialPort::WindowsSerialPort(const MediumParams& params) {
    error_.Set(kverr::kNone, WindowsSerialPortUnit(), __LINE__);
    open_ = 0;
    // A failure stays in the error record and leaves no port behind, so IsOpen answers 0.
    Open(params);
}

WindowsSerialPort::~WindowsSerialPort() {
    if (port_) Close();
}

int WindowsSerialPort::Fail(uint32_t code, int position, bool external) {
    error_.Set(code, WindowsSerialPortUnit(), position, external);
    return 0;
}

int WindowsSerialPort::Open(const MediumParams& params) {
    if (open_ || port_) return Fail(kverr::kSerialAlreadyOpen, __LINE__, false);
    const SerialParams& p = params.serial;

    char name[sizeof p.portName + 1];
    size_t n = 0;
    // Copies up to the first NUL or the end of the field, so a name that fills the field still
    // gets a terminator.
    for (; n < sizeof p.portName && p.portName[n]; ++n) name[n] = p.portName[n];
    name[n] = '\0';
    const std::string device = kvplat::comPortDevice(name);
    // A name that the COM map does not resolve is reported as file-not-found.
    if (device.empty()) return Fail(kvplat::winerr::kFileNotFound, __LINE__, true);

    port_ = new (std::nothrow) kvplat::SerialPort;
    if (!port_) return Fail(kverr::kNotCreated, __LINE__, false);
    uint32_t rc = port_->open(device);
    if (rc != 0) {
        delete port_;
        port_ = nullptr;
        return Fail(rc, __LINE__, true);
    }

    // From here on a failure closes the port again.
    auto failClosed = [this](uint32_t code, int position, bool external) {
        port_->close();
        delete port_;
        port_ = nullptr;
        return Fail(code, position, external);
    };

    kvplat::SerialSettings dcb;
    kvplat::SerialTimeouts timeouts;
    // The port's current blocks are read first, so every field not set below keeps the value the
    // port already had.
    if ((rc = port_->getSettings(&dcb)) != 0) return failClosed(rc, __LINE__, true);
    if ((rc = port_->getTimeouts(&timeouts)) != 0) return failClosed(rc, __LINE__, true);

    if (!RateAccepted(p.baud)) return failClosed(kverr::kSerialBaud, __LINE__, false);
    dcb.baud = static_cast<uint32_t>(p.baud);

    if (p.dataBits < 5 || p.dataBits > 8) return failClosed(kverr::kSerialDataBits, __LINE__, false);
    dcb.dataBits = p.dataBits;

    if (EarlierRevision()) {
        // The parity setting only switches the check; the scheme stays as the port had it.
        if (p.parity > 2) return failClosed(kverr::kSerialParity, __LINE__, false);
        // Parity 2 turns the check on; 0 and 1 both leave it off.
        dcb.parityCheck = p.parity == 2;
    } else {
        switch (p.parity) {
        case 0:
            dcb.parity = kvplat::SerialParity::None;
            dcb.parityCheck = false;
            break;
        case 1:
            dcb.parity = kvplat::SerialParity::Even;
            dcb.parityCheck = true;
            break;
        case 2:
            dcb.parity = kvplat::SerialParity::Odd;
            dcb.parityCheck = true;
            break;
        default: return failClosed(kverr::kSerialParity, __LINE__, false);
        }
    }

    if (p.stopBits != 1 && p.stopBits != 2) return failClosed(kverr::kSerialStopBits, __LINE__, false);
    dcb.stopBits = p.stopBits;

    switch (p.flow) {
    case 0:
    case 1:
        // Both raise DTR and RTS. The handshake of 1 paces only what the peer
        // sends us; this port never holds back its own output on CTS or DSR,
        // so the raised lines are all the peer sees of it.
        dcb.dtr = true;
        dcb.rts = true;
        dcb.outXonXoff = false;
        dcb.inXonXoff = false;
        break;
    case 2:
        // XON/XOFF pacing runs in both directions, and DTR and RTS stay as the port had them.
        dcb.outXonXoff = true;
        dcb.inXonXoff = true;
        break;
    default: return failClosed(kverr::kSerialFlow, __LINE__, false);
    }

    // These are the standard XON (DC1) and XOFF (DC3) control characters.
    dcb.xonChar = 17;
    dcb.xoffChar = 19;
    dcb.abortOnError = EarlierRevision();

    // The interval is the count in tenths of a second plus 10 ms, worked out in 64 bits so that a
    // large count cannot wrap before clamping: 2 units give 210 ms and 0 units give 10 ms. The
    // multipliers are zero, so each total time-out is a fixed bound whatever the length.
    timeouts.readInterval = Milliseconds(static_cast<int64_t>(p.readIntervalUnits) * 100 + 10);
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = Milliseconds(p.readTotalTimeout);
    timeouts.writeTotalMultiplier = 0;
    timeouts.writeTotalConstant = Milliseconds(p.writeTotalTimeout);

    if ((rc = port_->setSettings(dcb)) != 0) return failClosed(rc, __LINE__, true);
    if ((rc = port_->setTimeouts(timeouts)) != 0) return failClosed(rc, __LINE__, true);
    // The copies are kept only after both blocks were applied, so AppliedSettings and
    // AppliedTimeouts show what the port holds.
    dcb_ = dcb;
    timeouts_ = timeouts;

    error_.Set(kverr::kNone, WindowsSerialPortUnit(), __LINE__);
    open_ = 1;
    return 1;
}

int WindowsSerialPort::IsOpen() { return port_ ? 1 : 0; }

int WindowsSerialPort::Close() {
    if (!port_) return Fail(kverr::kSerialNotOpen, __LINE__, false);
    // The port is freed even when its close fails, so the object ends up closed either way and a
    // new Open can follow.
    uint32_t rc = port_->close();
    delete port_;
    port_ = nullptr;
    open_ = 0;
    if (rc != 0) return Fail(kverr::kSerialCloseFailed, __LINE__, false);
    error_.Set(kverr::kNone, WindowsSerialPortUnit(), __LINE__);
    return 1;
}

const ErrorInfo& WindowsSerialPort::GetError() const { return error_; }

int WindowsSerialPort::Write(const void* data, uint32_t length, const char*) {
    if (!port_) return Fail(kverr::kSerialNotOpen, __LINE__, false);
    size_t written = 0;
    uint32_t rc = port_->write(data, length, &written);
    if (rc != 0) return Fail(rc, __LINE__, true);
    if (written < length) return Fail(kverr::kSerialShortWrite, __LINE__, false);
    error_.Set(kverr::kNone, WindowsSerialPortUnit(), __LINE__);
    return 1;
}

int WindowsSerialPort::Read(void* buffer, uint32_t* length) {
    if (!port_) {
        *length = 0;
        return Fail(kverr::kSerialNotOpen, __LINE__, false);
    }
    size_t got = 0;
    uint32_t rc = port_->read(buffer, *length, &got);
    if (rc != 0) {
        *length = 0;
        return Fail(rc, __LINE__, true);
    }
    *length = static_cast<uint32_t>(got);
    // A read of zero bytes is reported as kNothingRead with *length 0, not as a success.
    if (got == 0) return Fail(kverr::kNothingRead, __LINE__, false);
    error_.Set(kverr::kNone, WindowsSerialPortUnit(), __LINE__);
    return 1;
}

// There is no peer name to give, so it succeeds without writing to text.
int WindowsSerialPort::PeerName(int, size_t, char*) { return 1; }

int WindowsSerialPort::WaitForInput(int wake, long ms) {
    const int fd = port_ ? port_->descriptor() : -1;
    return WaitForDescriptors(&fd, 1, wake, ms);
}
