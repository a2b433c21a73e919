// The kernel's arbitrary-rate interface and line-error counters. Kept apart
// from SerialPort.cpp: <asm/termbits.h> and <termios.h> cannot meet in one unit.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace kvplat {

int setArbitraryRate(int fd, uint32_t baud) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

uint32_t getLineRate(int fd) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
    return tio.c_ospeed;
}

uint32_t getLineErrorCount(int fd) {
    struct serial_icounter_struct counts {};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0) return 0;
    return static_cast<uint32_t>(counts.frame + counts.overrun + counts.parity + counts.brk + counts.buf_overrun);
}

}  // namespace kvplat
