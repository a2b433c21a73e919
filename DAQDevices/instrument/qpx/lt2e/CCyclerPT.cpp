#include "DAQDevices/instrument/qpx/lt2e/CCyclerPT.h"

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/lt2e/Lumetra2e.h"

namespace {
CCycler* makePt() { return new CCyclerPT(); }
// The server makes the relayed link by this class name.
const bool cCyclerPTRegistered = registerCyclerType("CCyclerPT", &makePt);
}  // namespace

CCyclerPT::CCyclerPT() { (void)cCyclerPTRegistered; }

CCyclerPT::~CCyclerPT() { close(); }

int CCyclerPT::connect(const void* connection) {
    // benchrun hands over its detector; only the network detector relays.
    auto* instrument = static_cast<Instrument*>(const_cast<void*>(connection));
    detector_ = dynamic_cast<Lumetra2e*>(instrument);
    return detector_ ? 0 : -1;
}

bool CCyclerPT::close() {
    detector_ = nullptr;
    return true;
}

int CCyclerPT::send(const char* command, bool expectReply, double timeoutSeconds) {
    reply_[0] = '\0';
    if (!command) return 0;
    int result = 0;
    if (!detector_ || !detector_->relay(command, expectReply, timeoutSeconds, reply_, kReplySize - 1)) {
        log(kLogDiag, "Error CCyclerPT::send:  cmd==\"%s\"; respbuf==\"%s\"", command, reply_);
        reply_[0] = '\0';
        // A failed relay is a failed send: callers that wait for the
        // command to take effect must not take it as done.
        result = 1;
    }
    reply_[kReplySize - 1] = '\0';
    if (logCallback_) logCommand("<HXC-PT>", command, reply_);
    return result;
}
