// The calls of a GPIB driver library (the NI-488.2 interface) as this system
// binds them by name at run time, with the status and error numbers it
// reports. Every call answers the status word; counts are 32-bit.
#pragma once

#include <cstdint>

extern "C" {
using GpibAsk = int (*)(int ud, int option, int* value);
using GpibUd = int (*)(int ud);                          // ibclr, ibloc, ibpct, ibstop, ibtrg, ibsic
using GpibUdValue = int (*)(int ud, int value);          // ibeos, ibeot, ibonl, ibpad, ... ibsre
using GpibConfig = int (*)(int ud, int option, int value);
using GpibDev = int (*)(int board, int pad, int sad, int tmo, int eot, int eos);
using GpibRead = int (*)(int ud, void* buffer, int32_t count);          // ibrd, ibrda
using GpibWrite = int (*)(int ud, const void* buffer, int32_t count);   // ibwrt, ibwrta, ibcmd, ibcmda
using GpibPoll = int (*)(int ud, char* result);                         // ibrpp, ibrsp
using GpibLock = int (*)(int ud, int value, unsigned int waitTime, void* reserved);
using GpibLines = int (*)(int ud, short* lines);
using GpibListen = int (*)(int ud, int pad, int sad, short* listen);
}

// The entry points, in the order they are bound.
constexpr int kGpibEntryCount = 35;
constexpr const char* kGpibEntryNames[kGpibEntryCount] = {
    "ibask",  "ibclr", "ibconfig", "ibdev",  "ibeos", "ibeot",  "ibloc",  "ibonl",  "ibpad",
    "ibpct",  "ibppc", "ibrd",     "ibrda",  "ibrpp", "ibrsp",  "ibsad",  "ibstop", "ibtmo",
    "ibtrg",  "ibwait", "ibwrt",   "ibwrta", "ibcac", "ibcmd",  "ibcmda", "ibdma",  "ibgts",
    "ibist",  "iblck", "iblines",  "ibln",   "ibrsc", "ibrsv",  "ibsic",  "ibsre",
};

namespace gpib {
// Status word bits.
constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
constexpr int kSrqi = 0x1000;
constexpr int kRqs = 0x0800;
constexpr int kCmpl = 0x0100;
constexpr int kLok = 0x0080;
constexpr int kRem = 0x0040;
constexpr int kCic = 0x0020;
constexpr int kAtn = 0x0010;
constexpr int kTacs = 0x0008;
constexpr int kLacs = 0x0004;
// Error numbers (iberr) when kErr is set.
constexpr int kEdvr = 0;  // system error
constexpr int kEcic = 1;  // not controller in charge
constexpr int kEnol = 2;  // no listeners
constexpr int kEadr = 3;  // not addressed
constexpr int kEarg = 4;  // invalid argument
constexpr int kEsac = 5;  // not system controller
constexpr int kEabo = 6;  // aborted (time-out)
constexpr int kEneb = 7;  // no such board
constexpr int kEcap = 11; // no capability
// Secondary address meaning "none".
constexpr int kNoSad = 0;
}  // namespace gpib
