/*
 * Provides the direct link. connect opens an external-device handle from an EDIConfig and keeps it
 * in kvh_. send writes one command and optionally reads one reply into reply_. close turns the
 * keypad back on before releasing the handle. A factory is registered under the name "CCyclerEDI"
 * during static initialisation. Every send raises the thread priority and restores it on each
 * return path.
 */
#include "DAQDevices/instrument/CCyclerEDI.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/utilities/OSUtils.h"
#include "DAQDevices/instrument/InstrumentRegistry.h"

namespace {
CCycler* makeEdi() { return new CCyclerEDI(); }
// The server makes its direct link by this class name.
const bool registered = registerCyclerType("CCyclerEDI", &makeEdi);
}  // namespace

CCyclerEDI::CCyclerEDI() { (void)registered; }

CCyclerEDI::~CCyclerEDI() { close(); }

EDIConfig CCyclerEDI::makeConfig(bool usb, int number) {
    EDIConfig c{};
    // Kind 3 is the USB board and kind 0 the serial port. The number is that port or board index.
    c.kind = usb ? 3 : 0;
    c.port = number;
    return c;
}

int CCyclerEDI::connect(const void* connection) {
    int result = 0;
    const EDIConfig* config = static_cast<const EDIConfig*>(connection);
    if (!config) {
        log(kLogDiag, "CCyclerEDI::connect(NULL):  NULL is not a legal argument.");
        log(kLogError, "Cycler Error: There was a problem connecting to the thermal cycler.");
        log(kLogEvent, "There was a problem connecting to the thermal cycler.");
        result = -1;
    } else if (kvh_) {
        log(kLogDiag, "CCyclerEDI::connect(.):  kvh==%04x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(kvh_) & 0xFFFFFFFFu));
        log(kLogError, "Cycler Error: Tried to open a thermal cycler connection with a connection already active.");
        log(kLogEvent, "Tried to open a thermal cycler connection with a connection already active.");
        result = -1;
    } else {
        kvh_ = openEDI(config);
        if (!kvh_) {
            log(kLogDiag, "CCyclerEDI::connect(.):  openEDI failed:  portconfig %d, dev %d, error code %d.",
                static_cast<int>(config->kind), static_cast<int>(config->port), static_cast<int>(getErrorCode(nullptr)));
            log(kLogError, "Cycler Error: There was a problem connecting to the thermal cycler.");
            log(kLogEvent, "There was a problem connecting to the thermal cycler.");
            result = -1;
        }
    }
    // The connect attempt is logged as a command whether it succeeded or not.
    logCommand("<HXC>", "<connect>", "");
    log(kLogDiag, "CCyclerEDI::connect(.)-->%d", result);
    return result;
}

bool CCyclerEDI::close() {
    if (!kvh_) return false;
    logCommand("<HXC>", "<close>", "");
    // enKeyPad needs the live link, so it runs before the handle is released. The destructor also
    // calls close, and a link that is already closed returns false.
    enKeyPad(true);
    const bool closed = closeEDI(kvh_) != 0;
    kvh_ = nullptr;
    return closed;
}

std::string CCyclerEDI::deviceText() const {
    char buf[64];
    if (isOrbelModel()) std::snprintf(buf, sizeof buf, "HXC-1460:%d", hxcsernum_);
    else std::snprintf(buf, sizeof buf, "HXC-%d:%d", hxcmodel_, hxcsernum_);
    return buf;
}

int CCyclerEDI::send(const char* command, bool expectReply, double timeoutSeconds) {
    // reply_ is cleared first, so a failed or reply-less command never leaves the previous answer
    // for callers.
    reply_[0] = '\0';
    const int priority = OSUTGetThreadPriority();
    OSUTSetThreadPriority(4);
    int result = 0;
    if (!kvh_) {
        log(kLogError, "Cycler Error: There is no open connection to the thermal cycler.");
        log(kLogDiag, "CCyclerEDI::send(%s%s%s,%s):  kvh==NULL", command ? "\"" : "", command ? command : "NULL",
            command ? "\"" : "", expectReply ? "true" : "false");
        OSUTSetThreadPriority(priority);
        // 255 means there is no connection. A failed write returns 1, and a time-out or read error
        // also returns 255.
        return 255;
    }
    auto deviceError = [this] {
        char text[64] = {};
        getErrorString(kvh_, text, 63);
        log(kLogDiag, "Cycler Error:%s", text);
        log(kLogError, "Cycler Error: %s", text);
    };
    if (command) {
        clearError(kvh_);
        // If clearing the receive buffer fails, its error is cleared so it is not taken for the
        // send's error.
        if (!clearRcvEDIbuff(kvh_)) clearError(kvh_);
        if (!sendEDI(kvh_, command, static_cast<int>(std::strlen(command)), 1)) {
            deviceError();
            clearError(kvh_);
            result = 1;
        }
    }
    // No reply is read after a failed write.
    if (expectReply && result == 0) {
        rcvEDI(kvh_, reply_, kReplySize, 1, static_cast<float>(timeoutSeconds));
        // Forces a terminator in case the read filled the whole buffer.
        reply_[kReplySize - 1] = '\0';
        if (getTimeoutFlag(kvh_)) {
            log(kLogDiag, "TIMEOUT");
            clearError(kvh_);
            result = 255;
        } else if (getErrorCode(kvh_) != 0) {
            deviceError();
            result = 255;
        }
    }
    // Every exchange is logged under a device text such as "HXC-146:12345".
    if (logCallback_) logCommand(deviceText().c_str(), command ? command : "", reply_);
    OSUTSetThreadPriority(priority);
    return result;
}
