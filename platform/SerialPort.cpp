/*
 * Wraps one termios serial device in a SerialPort that answers each call with a platform error
 * number (0 for success). open() takes the device exclusively in non-blocking mode and resets the
 * time-outs, the abort flag and the error baseline. setSettings() puts the line into raw mode, and
 * getSettings() reads it back. read() and write() loop over non-blocking system calls and use poll
 * to wait within the time-outs. Line errors are the kernel counters' growth since the last
 * baseline plus the errors noted by hand, and with abortOnError they fail every read and write
 * until clearErrors().
 */
#include "platform/SerialPort.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kvplat {

namespace {

using Clock = std::chrono::steady_clock;

// Pairs a rate in bits per second with the termios speed constant for that rate.
struct RateEntry {
    uint32_t baud;
    speed_t code;
};

// Only rates listed here are set with cfset*speed; setSettings hands any other rate to
// setArbitraryRate.
const RateEntry kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// A linear search for an exact match: 9600 gives B9600, while 14400 is not listed and returns
// false with *code untouched.
bool rateCode(uint32_t baud, speed_t* code) {
    for (const auto& r : kRates) {
        if (r.baud == baud) {
            *code = r.code;
            return true;
        }
    }
    return false;
}

// 0 means the constant is not listed, and getSettings then asks the kernel for the real rate.
uint32_t rateOf(speed_t code) {
    for (const auto& r : kRates)
        if (r.code == code) return r.baud;
    return 0;
}

// Unix98 pseudo-terminal slaves have majors 136 to 143.
bool isPty(int fd) {
    struct stat st;
    // A descriptor that cannot be examined, or is not a character device, counts as a real port.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Turns a deadline into a poll time-out in milliseconds: 0 once the deadline has passed, capped at
// 1,000,000 so the value fits an int.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace

SerialPort::~SerialPort() { close(); }

// A second open on an already open port is refused rather than dropping the first descriptor.
uint32_t SerialPort::open(const std::string& devicePath) {
    if (fd_ >= 0) return winerr::kAccessDenied;
    // O_NONBLOCK makes ::read and ::write return at once, so all waiting is done by poll under the
    // time-outs; O_NOCTTY keeps the port from becoming the process's controlling terminal.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemErrorFromErrno(errno);
    if (!isatty(fd)) {
        ::close(fd);
        return winerr::kInvalidParameter;
    }
    // Each failure after the descriptor exists closes it before returning, so a failed open leaves
    // fd_ at -1; a lock held elsewhere maps to kAccessDenied.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? winerr::kAccessDenied : systemErrorFromErrno(e);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int e = errno;
        ::close(fd);
        return systemErrorFromErrno(e);
    }
    // The baseline is taken at open, so errors counted by the kernel before this open never show
    // in lineErrors().
    fd_ = fd;
    pty_ = isPty(fd);
    timeouts_ = SerialTimeouts{};
    abortOnError_ = false;
    noted_ = 0;
    baseline_ = getLineErrorCount(fd_);
    return 0;
}

// Closing the descriptor also drops the flock; a port that is already closed answers
// kInvalidHandle.
uint32_t SerialPort::close() {
    if (fd_ < 0) return winerr::kInvalidHandle;
    ioctl(fd_, TIOCNXCL);
    int rc = ::close(fd_);  // releases the lock
    fd_ = -1;
    return rc == 0 ? 0 : systemErrorFromErrno(errno);
}

uint32_t SerialPort::getSettings(SerialSettings* s) const {
    if (fd_ < 0) return winerr::kInvalidHandle;
    termios t;
    if (tcgetattr(fd_, &t) != 0) return systemErrorFromErrno(errno);
    *s = SerialSettings{};
    // A rate set through the arbitrary-rate interface has no listed constant, so rateOf gives 0
    // and the kernel's own rate is used instead.
    s->baud = rateOf(cfgetospeed(&t));
    if (s->baud == 0) s->baud = getLineRate(fd_);
    switch (t.c_cflag & CSIZE) {
    case CS5: s->dataBits = 5; break;
    case CS6: s->dataBits = 6; break;
    case CS7: s->dataBits = 7; break;
    default: s->dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        s->parity = SerialParity::None;
    else if (t.c_cflag & CMSPAR)
        s->parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
    else
        s->parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
    s->parityCheck = (t.c_iflag & INPCK) != 0;
    s->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s->outXonXoff = (t.c_iflag & IXON) != 0;
    s->inXonXoff = (t.c_iflag & IXOFF) != 0;
    s->xonChar = t.c_cc[VSTART];
    s->xoffChar = t.c_cc[VSTOP];
    // If TIOCMGET fails, as it can on a pseudo-terminal, dtr and rts keep their SerialSettings
    // defaults.
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        s->dtr = (lines & TIOCM_DTR) != 0;
        s->rts = (lines & TIOCM_RTS) != 0;
    }
    s->abortOnError = abortOnError_;
    return 0;
}

uint32_t SerialPort::setSettings(const SerialSettings& s) {
    if (fd_ < 0) return winerr::kInvalidHandle;
    // The values are checked before anything changes, so bad input leaves the port as it was.
    if (s.baud == 0 || s.dataBits < 5 || s.dataBits > 8 || s.stopBits < 1 || s.stopBits > 2)
        return winerr::kInvalidParameter;
    termios t;
    if (tcgetattr(fd_, &t) != 0) return systemErrorFromErrno(errno);

    // Starts from the current attributes and clears every flag that could translate, echo or edit
    // bytes, so only the requested options below are set.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY |
                                        IXON | IXOFF | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL ignores the modem status lines and CREAD turns the receiver on; CRTSCTS and HUPCL
    // were cleared above.
    t.c_cflag |= CREAD | CLOCAL;
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: t.c_cflag |= PARENB; break;
    case SerialParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // A byte with a parity error is dropped when checking, passed on when not.
    if (s.parityCheck) t.c_iflag |= INPCK | IGNPAR;
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    if (s.outXonXoff) t.c_iflag |= IXON;
    if (s.inXonXoff) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;
    // With VMIN and VTIME at 0 a read returns whatever is waiting at once, which the poll loop in
    // read() relies on.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    speed_t code;
    const bool standard = rateCode(s.baud, &code);
    if (standard) {
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
    // When the rate is not standard, t still carries the old speed, so the arbitrary rate is set
    // only after tcsetattr, or tcsetattr would replace it.
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return systemErrorFromErrno(errno);
    if (!standard) {
        int e = setArbitraryRate(fd_, s.baud);
        // A pseudo-terminal that refuses the rate is not treated as a failure.
        if (e != 0 && !pty_) return systemErrorFromErrno(e);
    }

    // A pseudo-terminal has no modem lines.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    if (ioctl(fd_, s.dtr ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && !pty_) return systemErrorFromErrno(errno);
    if (ioctl(fd_, s.rts ? TIOCMBIS : TIOCMBIC, &rts) != 0 && !pty_) return systemErrorFromErrno(errno);

    // Clearing the errors when abortOnError is first turned on keeps errors from before that point
    // from failing the very next call.
    if (s.abortOnError && !abortOnError_) clearErrors();
    abortOnError_ = s.abortOnError;
    return 0;
}

uint32_t SerialPort::getTimeouts(SerialTimeouts* timeouts) const {
    if (fd_ < 0) return winerr::kInvalidHandle;
    *timeouts = timeouts_;
    return 0;
}

uint32_t SerialPort::setTimeouts(const SerialTimeouts& timeouts) {
    if (fd_ < 0) return winerr::kInvalidHandle;
    timeouts_ = timeouts;
    return 0;
}

// The unsigned subtraction still gives the right growth if the kernel counter wraps past 2^32.
uint32_t SerialPort::lineErrors() const {
    if (fd_ < 0) return 0;
    return getLineErrorCount(fd_) - baseline_ + noted_;
}

void SerialPort::clearErrors() {
    if (fd_ < 0) return;
    baseline_ = getLineErrorCount(fd_);
    noted_ = 0;
}

bool SerialPort::aborted() const { return abortOnError_ && lineErrors() != 0; }

uint32_t SerialPort::lineRate() const {
    if (fd_ < 0) return 0;
    return getLineRate(fd_);
}

// Returns 0 even when the time runs out with fewer bytes, so the caller must check *got; an empty
// request returns at once.
uint32_t SerialPort::read(void* buffer, size_t size, size_t* got) {
    *got = 0;
    if (fd_ < 0) return winerr::kInvalidHandle;
    if (aborted()) return winerr::kOperationAborted;
    if (size == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // For example, multiplier 10, 100 bytes and constant 50 give a deadline 1050 ms away; 0 and 0
    // leave the call unlimited.
    const uint64_t total =
        static_cast<uint64_t>(timeouts_.readTotalMultiplier) * size + timeouts_.readTotalConstant;
    const bool limited = total != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
    Clock::time_point lastByte{};
    for (;;) {
        ssize_t n = ::read(fd_, out + *got, size - *got);
        if (n > 0) {
            *got += static_cast<size_t>(n);
            lastByte = Clock::now();
            if (*got == size) return 0;
            continue;
        }
        // EAGAIN means no bytes are waiting and EINTR means the call was interrupted; both lead to
        // a wait.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return systemErrorFromErrno(errno);
        // Nothing waiting: how long may we wait for more?
        int wait = -1;
        if (limited) {
            wait = msLeft(deadline);
            if (wait == 0) return 0;
        }
        // The interval timer only starts after the first byte, so an empty buffer waits only for
        // the total time.
        if (*got > 0 && timeouts_.readInterval != 0) {
            int interval = msLeft(lastByte + std::chrono::milliseconds(timeouts_.readInterval));
            if (interval == 0) return 0;
            if (wait < 0 || interval < wait) wait = interval;
        }
        pollfd p{fd_, POLLIN, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno != EINTR) return systemErrorFromErrno(errno);
        if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) return winerr::kIoDevice;
        // A hang-up with no data left means no more bytes can come.
        if (rc > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return winerr::kIoDevice;
        // A line error that arrived while waiting ends the read at once when abortOnError is set.
        if (aborted()) return winerr::kOperationAborted;
    }
}

// Writes use only the total time and have no interval; without a limit the loop runs until every
// byte is accepted.
uint32_t SerialPort::write(const void* data, size_t size, size_t* written) {
    *written = 0;
    if (fd_ < 0) return winerr::kInvalidHandle;
    if (aborted()) return winerr::kOperationAborted;
    const auto* in = static_cast<const unsigned char*>(data);
    const uint64_t total =
        static_cast<uint64_t>(timeouts_.writeTotalMultiplier) * size + timeouts_.writeTotalConstant;
    const bool limited = total != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
    while (*written < size) {
        ssize_t n = ::write(fd_, in + *written, size - *written);
        if (n > 0) {
            *written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return systemErrorFromErrno(errno);
        int wait = -1;
        if (limited) {
            wait = msLeft(deadline);
            // When the deadline passes, the call returns 0 with the count written so far.
            if (wait == 0) return 0;
        }
        pollfd p{fd_, POLLOUT, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno != EINTR) return systemErrorFromErrno(errno);
        if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) return winerr::kIoDevice;
    }
    return 0;
}

}  // namespace kvplat
