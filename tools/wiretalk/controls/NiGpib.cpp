/*
 * Wraps a GPIB driver library that is loaded at run time. bind loads the library once and resolves
 * its entry points. Configure opens a device handle for the current board, address and timeout
 * values. Clear, Write, Read and Stop act on that handle and do nothing while none is open. Each
 * call's status is kept in status_, and check passes failures to OnError. Reset takes the handle
 * offline; the destructor calls it, so an open device is released with the object.
 */
#include "tools/wiretalk/controls/NiGpib.h"

#include "platform/Library.h"
#include "platform/Settings.h"

#include <vector>

namespace kvnictl {

namespace {
// The status bit that check, IsOnline and Read treat as a failed call.
constexpr int kErr = 0x8000;
}

NiGpib::NiGpib() = default;

NiGpib::~NiGpib() { Reset(); }

// All or nothing: if any of the eight symbols is missing the library is freed and lib_ stays null,
// so a later call tries again; once lib_ is set, the call returns at once.
bool NiGpib::bind() {
    if (lib_) return true;
    void* lib = kvplat::loadLibrary(kvplat::gpibLibrary());
    if (!lib) return false;
    auto sym = [&](const char* name) { return kvplat::librarySymbol(lib, name); };
    ibdev_ = reinterpret_cast<decltype(ibdev_)>(sym("ibdev"));
    ibclr_ = reinterpret_cast<decltype(ibclr_)>(sym("ibclr"));
    ibonl_ = reinterpret_cast<decltype(ibonl_)>(sym("ibonl"));
    ibwrt_ = reinterpret_cast<decltype(ibwrt_)>(sym("ibwrt"));
    ibrd_ = reinterpret_cast<decltype(ibrd_)>(sym("ibrd"));
    ibstop_ = reinterpret_cast<decltype(ibstop_)>(sym("ibstop"));
    ibln_ = reinterpret_cast<decltype(ibln_)>(sym("ibln"));
    ibcnt_ = reinterpret_cast<decltype(ibcnt_)>(sym("ThreadIbcnt"));
    if (!ibdev_ || !ibclr_ || !ibonl_ || !ibwrt_ || !ibrd_ || !ibstop_ || !ibln_ || !ibcnt_) {
        kvplat::freeLibrary(lib);
        return false;
    }
    lib_ = lib;
    return true;
}

// Every checked call stores its status, but OnError fires only when the error bit is set and a
// handler is installed.
void NiGpib::check(int status, const char* what) {
    status_ = status;
    if ((status & kErr) && OnError) OnError(status, what);
}

// ud_ = -1 is the "no device open" mark that every other call tests before touching the driver.
void NiGpib::Reset() {
    if (lib_ && ud_ >= 0) ibonl_(ud_, 0);
    ud_ = -1;
}

void NiGpib::Configure() {
    // The device stays open when nothing changed, so what it has to say is
    // kept (a Configure before each Read is the usual pattern).
    if (ud_ >= 0 && opened_ == std::make_tuple(BoardNumber, PrimaryAddress, SecondaryAddress, TimeoutValue)) return;
    // Reopening starts from a closed handle; if bind or ibdev fails below, ud_ stays -1 and the
    // later calls do nothing.
    Reset();
    if (!bind()) {
        if (OnError) OnError(-1, "the GPIB driver library cannot be loaded");
        return;
    }
    int ud = ibdev_(BoardNumber, PrimaryAddress, SecondaryAddress, TimeoutValue, 1, 0);
    if (ud < 0) {
        // A negative handle has no status of its own, so kErr is passed to give OnError the
        // failure.
        check(kErr, "ibdev");
        return;
    }
    ud_ = ud;
    opened_ = std::make_tuple(BoardNumber, PrimaryAddress, SecondaryAddress, TimeoutValue);
    status_ = 0;
}

void NiGpib::Clear() {
    if (ud_ < 0) return;
    check(ibclr_(ud_), "ibclr");
}

bool NiGpib::IsOnline() {
    if (ud_ < 0) return false;
    short listen = 0;
    // Asks by board and addresses rather than by the open handle; the handle only gates whether
    // the question is asked.
    int status = ibln_(BoardNumber, PrimaryAddress, SecondaryAddress, &listen);
    return !(status & kErr) && listen != 0;
}

void NiGpib::Write(const std::string& text) {
    if (ud_ < 0) return;
    check(ibwrt_(ud_, text.data(), static_cast<int>(text.size())), "ibwrt");
}

std::string NiGpib::Read(int count) {
    if (ud_ < 0 || count <= 0) return std::string();
    std::vector<char> buf(static_cast<size_t>(count));
    int status = ibrd_(ud_, buf.data(), count);
    status_ = status;
    int n = ibcnt_();
    // Clamps the received count: an error gives 0 bytes, a negative count gives 0, and a count
    // above the buffer gives the whole buffer. For example, count 64 with a reported 80 and no
    // error returns 64 bytes.
    if (n < 0 || n > count || (status & kErr)) n = (status & kErr) ? 0 : n < 0 ? 0 : count;
    return std::string(buf.data(), static_cast<size_t>(n));
}

void NiGpib::Stop() {
    if (ud_ < 0) return;
    // Unlike the other calls, the status is stored without check, so Stop never raises OnError.
    status_ = ibstop_(ud_);
}

}  // namespace kvnictl
