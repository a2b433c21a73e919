// libgpib32: our stand-in for the GPIB driver library, exporting the calls the
// GPIB medium binds, with a simulated bus behind it. Devices and their
// answers are read from "<sim root>/gpib/bus.txt" (KV_SIM_ROOT), again on
// every ibln and ibdev, so a test or the demo can change the bus while
// programs run. Lines (either line ending; '#' starts a comment):
//
//   device <board> <pad> <sad> [silent] [fail-write]
//   reply <board> <pad> <sad> <command> => <reply>
//   default <board> <pad> <sad> <reply>
//
// <sad> 0 means no secondary address. A written text is the command without
// its trailing CR and LF; a device queues the scripted reply (or its
// default) to be read back, whole or in pieces. In replies and commands the
// escapes \r \n \t \\ and \xHH stand for those bytes. A "silent" device never
// answers: reads end as timed out; "fail-write" refuses every write as if no
// listener were there. Boards 0 to 3 exist.
//
// A read of a device that has nothing to say waits out the device's
// time-out (the time-out codes of NI-488.2: 8 is 30 ms), as on a real bus,
// and ends early when a write in another thread gives the device something
// to say. Code 0 (no limit) does not wait at all: a simulator must not hang.
#include "communication/Mediums/Gpib488.h"

#include "platform/Settings.h"
#include "platform/TextFile.h"
#include "sim/script/ReplyText.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#define GPIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Address = std::tuple<int, int, int>;  // board, pad, sad

struct DeviceScript {
    bool silent = false;
    bool failWrite = false;
    std::map<std::string, std::string> replies;
    std::string defaultReply;
};

struct Descriptor {
    Address address;
    int timeout = 0;
    int eot = 1;
    int eos = 0;
    std::string output;  // what the device has to say
};

std::mutex gMutex;
std::condition_variable gOutputChanged;  // a device got something to say, or a descriptor went
std::map<Address, DeviceScript> gBus;
std::map<int, Descriptor> gDescriptors;
int gNextUd = 32;  // below are board descriptors

thread_local int tIbsta = 0;
thread_local int tIberr = 0;
thread_local int tIbcnt = 0;

int done(int status, int err = 0, int count = 0) {
    tIbsta = status;
    tIberr = (status & gpib::kErr) ? err : 0;
    tIbcnt = count;
    return status;
}

// Reads the bus file; without one the bus is empty.
void loadBus() {
    std::vector<std::string> lines;
    if (!kvplat::readTextFile(kvplat::simRoot() + "/gpib/bus.txt", lines)) {
        gBus.clear();
        return;
    }
    std::map<Address, DeviceScript> bus;
    for (const auto& line : lines) {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string word;
        int b, p, s;
        if (!(in >> word) || word[0] == '#') continue;
        if (!(in >> b >> p >> s)) continue;
        Address a{b, p, s};
        std::string rest;
        std::getline(in, rest);
        size_t start = rest.find_first_not_of(' ');
        rest = start == std::string::npos ? std::string() : rest.substr(start);
        if (word == "device") {
            DeviceScript& d = bus[a];
            std::istringstream opts(rest);
            std::string opt;
            while (opts >> opt) {
                if (opt == "silent") d.silent = true;
                if (opt == "fail-write") d.failWrite = true;
            }
        } else if (word == "reply") {
            size_t arrow = rest.find(" => ");
            if (arrow == std::string::npos) continue;
            bus[a].replies[kvsim::unescapeReply(rest.substr(0, arrow))] = kvsim::unescapeReply(rest.substr(arrow + 4));
        } else if (word == "default") {
            bus[a].defaultReply = kvsim::unescapeReply(rest);
        }
    }
    gBus.swap(bus);
}

bool boardExists(int board) { return board >= 0 && board <= 3; }

Descriptor* find(int ud) {
    auto it = gDescriptors.find(ud);
    return it == gDescriptors.end() ? nullptr : &it->second;
}

DeviceScript* deviceAt(const Address& a) {
    auto it = gBus.find(a);
    return it == gBus.end() ? nullptr : &it->second;
}

// Calls this bus has nothing to do for: they complete.
int nothing(int ud) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!find(ud) && !boardExists(ud)) return done(gpib::kErr, gpib::kEdvr);
    return done(gpib::kCmpl);
}

}  // namespace

GPIB_EXPORT int ibln(int ud, int pad, int sad, short* listen) {
    std::lock_guard<std::mutex> lock(gMutex);
    loadBus();
    int board = ud;
    if (Descriptor* d = find(ud)) board = std::get<0>(d->address);
    if (!boardExists(board)) return done(gpib::kErr, gpib::kEneb);
    if (listen) *listen = deviceAt({board, pad, sad}) ? 1 : 0;
    return done(gpib::kCmpl);
}

GPIB_EXPORT int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    std::lock_guard<std::mutex> lock(gMutex);
    loadBus();
    if (!boardExists(board)) {
        done(gpib::kErr, gpib::kEneb);
        return -1;
    }
    if (pad < 0 || pad > 30 || (sad != 0 && (sad < 0x60 || sad > 0x7e)) || tmo < 0 || tmo > 17) {
        done(gpib::kErr, gpib::kEarg);
        return -1;
    }
    int ud = gNextUd++;
    Descriptor d;
    d.address = {board, pad, sad};
    d.timeout = tmo;
    d.eot = eot;
    d.eos = eos;
    gDescriptors[ud] = d;
    done(gpib::kCmpl);
    return ud;
}

GPIB_EXPORT int ibclr(int ud) {
    std::lock_guard<std::mutex> lock(gMutex);
    Descriptor* d = find(ud);
    if (!d) return done(gpib::kErr, gpib::kEdvr);
    if (!deviceAt(d->address)) return done(gpib::kErr, gpib::kEnol);
    d->output.clear();
    return done(gpib::kCmpl);
}

GPIB_EXPORT int ibonl(int ud, int value) {
    std::lock_guard<std::mutex> lock(gMutex);
    Descriptor* d = find(ud);
    if (!d) return boardExists(ud) ? done(gpib::kCmpl) : done(gpib::kErr, gpib::kEdvr);
    if (value == 0) {
        gDescriptors.erase(ud);
        gOutputChanged.notify_all();
    } else
        d->output.clear();
    return done(gpib::kCmpl);
}

GPIB_EXPORT int ibwrt(int ud, const void* buffer, int32_t count) {
    std::lock_guard<std::mutex> lock(gMutex);
    Descriptor* d = find(ud);
    if (!d || count < 0 || (count > 0 && !buffer)) return done(gpib::kErr, gpib::kEdvr);
    DeviceScript* dev = deviceAt(d->address);
    if (!dev || dev->failWrite) return done(gpib::kErr, gpib::kEnol);
    std::string command(static_cast<const char*>(buffer), static_cast<size_t>(count));
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (!dev->silent) {
        auto it = dev->replies.find(command);
        d->output += it != dev->replies.end() ? it->second : dev->defaultReply;
        gOutputChanged.notify_all();
    }
    return done(gpib::kCmpl, 0, count);
}

// The time-out codes 0-17 in microseconds (0: none).
constexpr long long kTimeoutMicros[18] = {0,      10,      30,       100,      300,       1000,
                                          3000,   10000,   30000,    100000,   300000,    1000000,
                                          3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};

GPIB_EXPORT int ibrd(int ud, void* buffer, int32_t count) {
    std::unique_lock<std::mutex> lock(gMutex);
    Descriptor* d = find(ud);
    if (!d || count < 0 || (count > 0 && !buffer)) return done(gpib::kErr, gpib::kEdvr);
    if (!deviceAt(d->address)) return done(gpib::kErr, gpib::kEnol);
    if (d->output.empty() && d->timeout > 0 && d->timeout < 18) {
        gOutputChanged.wait_for(lock, std::chrono::microseconds(kTimeoutMicros[d->timeout]), [&] {
            Descriptor* now = find(ud);
            return !now || !now->output.empty();
        });
        d = find(ud);  // the map may have changed while the lock was free
        if (!d) return done(gpib::kErr, gpib::kEdvr);
    }
    if (d->output.empty()) return done(gpib::kErr | gpib::kTimo | gpib::kCmpl, gpib::kEabo);
    size_t n = d->output.size() < static_cast<size_t>(count) ? d->output.size() : static_cast<size_t>(count);
    std::memcpy(buffer, d->output.data(), n);
    d->output.erase(0, n);
    int status = gpib::kCmpl | (d->output.empty() ? gpib::kEnd : 0);
    return done(status, 0, static_cast<int>(n));
}

GPIB_EXPORT int ibrda(int ud, void* buffer, int32_t count) { return ibrd(ud, buffer, count); }
GPIB_EXPORT int ibwrta(int ud, const void* buffer, int32_t count) { return ibwrt(ud, buffer, count); }

GPIB_EXPORT int ibask(int ud, int, int* value) {
    if (value) *value = 0;
    return nothing(ud);
}
GPIB_EXPORT int ibconfig(int ud, int, int) { return nothing(ud); }
GPIB_EXPORT int ibeos(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibeot(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibloc(int ud) { return nothing(ud); }
GPIB_EXPORT int ibpad(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibpct(int ud) { return nothing(ud); }
GPIB_EXPORT int ibppc(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibrpp(int ud, char* result) {
    if (result) *result = 0;
    return nothing(ud);
}
GPIB_EXPORT int ibrsp(int ud, char* result) {
    if (result) *result = 0;
    return nothing(ud);
}
GPIB_EXPORT int ibsad(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibstop(int ud) { return nothing(ud); }
GPIB_EXPORT int ibtmo(int ud, int tmo) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Descriptor* d = find(ud);
        if (d && (tmo < 0 || tmo > 17)) return done(gpib::kErr, gpib::kEarg);
        if (d) {
            d->timeout = tmo;
            return done(gpib::kCmpl);
        }
    }
    return nothing(ud);
}
GPIB_EXPORT int ibtrg(int ud) { return nothing(ud); }
GPIB_EXPORT int ibwait(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibcac(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibcmd(int ud, const void*, int32_t) { return nothing(ud); }
GPIB_EXPORT int ibcmda(int ud, const void*, int32_t) { return nothing(ud); }
GPIB_EXPORT int ibdma(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibgts(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibist(int ud, int) { return nothing(ud); }
GPIB_EXPORT int iblck(int ud, int, unsigned int, void*) { return nothing(ud); }
GPIB_EXPORT int iblines(int ud, short* lines) {
    if (lines) *lines = 0;
    return nothing(ud);
}
GPIB_EXPORT int ibrsc(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibrsv(int ud, int) { return nothing(ud); }
GPIB_EXPORT int ibsic(int ud) { return nothing(ud); }
GPIB_EXPORT int ibsre(int ud, int) { return nothing(ud); }

// The calling thread's status, error and count of its last call.
GPIB_EXPORT int ThreadIbsta() { return tIbsta; }
GPIB_EXPORT int ThreadIberr() { return tIberr; }
GPIB_EXPORT int ThreadIbcnt() { return tIbcnt; }
