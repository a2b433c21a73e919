// libnidaqsim: our stand-in for the data-acquisition card's driver library,
// exporting the card's calls (platform/NiDaq.h) as thin shims over one
// simulated board (DaqBoard.h). The board takes its switches from
// "<sim root>/nidaq/board.txt" (KV_SIM_ROOT), read again whenever the file
// changes, and logs every call to "<sim root>/nidaq/calls.log".
//
// Built a second time as libnidaqsim_partial.so with NIDAQSIM_HIDE_ENTRY
// defined: that copy does not export GPCTR_Change_Parameter, for the tests of
// a library that lacks a call.
#include <mutex>
#include <type_traits>

#include "platform/NiDaq.h"
#include "sim/nidaq/DaqBoard.h"

// extern "C" keeps each export under its plain C name, so callers can find it by the card
// library's names, and the visibility attribute exports it even under -fvisibility=hidden.
#define NIDAQ_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nidaq;

namespace {

// One mutex serialises every exported call, because they all share the single board and its
// switches, and the file check in board() must not run while another call is using the board.
std::mutex gMutex;

// The board, brought up to date with the simulated-instrument root. The
// calls made many times in a row (scaling, polling) skip the file check: the
// call before them made it.
kvsim::DaqBoard& board(bool refresh = true) {
    // A function-local static is built on the first call and destroyed when the library unloads,
    // so no call finds the board unconstructed.
    static kvsim::DaqBoard b;  // lives as long as the library
    // Every refreshing call checks the configuration first, so a switch edited between two calls
    // applies from the next of them on.
    if (refresh) b.refreshFromSimRoot();
    return b;
}

}  // namespace

// LOCKED declares a guard named lock in the enclosing scope, so it can appear only once per
// function; the guard is held through the board call and its return value.
#define LOCKED std::lock_guard<std::mutex> lock(gMutex)

NIDAQ_EXPORT i16 Get_NI_DAQ_Version(u32* version) {
    LOCKED;
    return board().getVersion(version);
}
NIDAQ_EXPORT i16 Get_DAQ_Device_Info(i16 device, u32 infoType, u32* infoValue) {
    LOCKED;
    return board().getDeviceInfo(device, infoType, infoValue);
}
NIDAQ_EXPORT i16 Init_DA_Brds(i16 device, i16* deviceNumberCode) {
    LOCKED;
    return board().initBoards(device, deviceNumberCode);
}
NIDAQ_EXPORT i16 DIG_Prt_Config(i16 device, i16 port, i16 latchMode, i16 direction) {
    LOCKED;
    return board().digPrtConfig(device, port, latchMode, direction);
}
NIDAQ_EXPORT i16 DIG_Line_Config(i16 device, i16 port, i16 line, i16 direction) {
    LOCKED;
    return board().digLineConfig(device, port, line, direction);
}
NIDAQ_EXPORT i16 DIG_Out_Prt(i16 device, i16 port, i32 pattern) {
    LOCKED;
    return board().digOutPrt(device, port, pattern);
}
NIDAQ_EXPORT i16 DIG_In_Prt(i16 device, i16 port, i32* pattern) {
    LOCKED;
    return board().digInPrt(device, port, pattern);
}
NIDAQ_EXPORT i16 DIG_Out_Line(i16 device, i16 port, i16 line, i16 state) {
    LOCKED;
    return board().digOutLine(device, port, line, state);
}
NIDAQ_EXPORT i16 DIG_In_Line(i16 device, i16 port, i16 line, i16* state) {
    LOCKED;
    return board().digInLine(device, port, line, state);
}
NIDAQ_EXPORT i16 AI_Clear(i16 device) {
    LOCKED;
    return board().aiClear(device);
}
NIDAQ_EXPORT i16 AI_Configure(i16 device, i16 chan, i16 inputMode, i16 inputRange, i16 polarity, i16 driveAIS) {
    LOCKED;
    return board().aiConfigure(device, chan, inputMode, inputRange, polarity, driveAIS);
}
NIDAQ_EXPORT i16 AI_Read(i16 device, i16 chan, i16 gain, i16* value) {
    LOCKED;
    return board().aiRead(device, chan, gain, value);
}
NIDAQ_EXPORT i16 AI_VRead(i16 device, i16 chan, i16 gain, f64* voltage) {
    LOCKED;
    return board().aiVRead(device, chan, gain, voltage);
}
NIDAQ_EXPORT i16 AI_VScale(i16 device, i16 chan, i16 gain, f64 gainAdjust, f64 offset, i16 reading, f64* voltage) {
    LOCKED;
    // Scaling skips the file check, so it uses the same switches as the read it scales, even if
    // the file changed in between.
    return board(false).aiVScale(device, chan, gain, gainAdjust, offset, reading, voltage);
}
NIDAQ_EXPORT i16 AO_Configure(i16 device, i16 chan, i16 outputPolarity, i16 intOrExtRef, f64 refVoltage,
                              i16 updateMode) {
    LOCKED;
    return board().aoConfigure(device, chan, outputPolarity, intOrExtRef, refVoltage, updateMode);
}
NIDAQ_EXPORT i16 AO_VWrite(i16 device, i16 chan, f64 voltage) {
    LOCKED;
    return board().aoVWrite(device, chan, voltage);
}
// DAQ_Op fills the whole buffer before it returns, unlike DAQ_Start below.
NIDAQ_EXPORT i16 DAQ_Op(i16 device, i16 chan, i16 gain, i16* buffer, u32 count, f64 sampleRate) {
    LOCKED;
    return board().daqOp(device, chan, gain, buffer, count, sampleRate);
}
// The board keeps the buffer pointer after DAQ_Start returns and writes further samples into it on
// each later DAQ_Check, so the caller must keep the buffer alive until the acquisition stops or
// DAQ_Clear is called.
NIDAQ_EXPORT i16 DAQ_Start(i16 device, i16 chan, i16 gain, i16* buffer, u32 count, i16 timebase, u16 sampleInterval) {
    LOCKED;
    return board().daqStart(device, chan, gain, buffer, count, timebase, sampleInterval);
}
NIDAQ_EXPORT i16 DAQ_Check(i16 device, i16* stopped, u32* retrieved) {
    LOCKED;
    // DAQ_Check is polled in a loop while a background acquisition runs, so each poll advances the
    // samples without a file check.
    return board(false).daqCheck(device, stopped, retrieved);
}
NIDAQ_EXPORT i16 DAQ_Clear(i16 device) {
    LOCKED;
    return board().daqClear(device);
}
NIDAQ_EXPORT i16 DAQ_Config(i16 device, i16 startTrig, i16 extConv) {
    LOCKED;
    return board().daqConfig(device, startTrig, extConv);
}
NIDAQ_EXPORT i16 DAQ_DB_Config(i16 device, i16 dbMode) {
    LOCKED;
    return board().daqDbConfig(device, dbMode);
}
NIDAQ_EXPORT i16 DAQ_StopTrigger_Config(i16 device, i16 stopTrig, u32 ptsAfterStopTrig) {
    LOCKED;
    return board().daqStopTriggerConfig(device, stopTrig, ptsAfterStopTrig);
}
NIDAQ_EXPORT i16 DAQ_Rate(f64 rate, i16 units, i16* timebase, u16* sampleInterval) {
    LOCKED;
    return board().daqRate(rate, units, timebase, sampleInterval);
}
NIDAQ_EXPORT i16 DAQ_VScale(i16 device, i16 chan, i16 gain, f64 gainAdjust, f64 offset, u32 count,
                            const i16* binArray, f64* voltArray) {
    LOCKED;
    // Converts a whole buffer just read by DAQ_Op or collected through DAQ_Check, so it keeps that
    // acquisition's switches, as AI_VScale does.
    return board(false).daqVScale(device, chan, gain, gainAdjust, offset, count, binArray, voltArray);
}
NIDAQ_EXPORT i16 CTR_Pulse(i16 device, i16 ctr, i16 timebase, u16 delay, u16 pulseWidth) {
    LOCKED;
    return board().ctrPulse(device, ctr, timebase, delay, pulseWidth);
}
// Programming counter 1 is also the controller board's strobe, which latches the last port-0 value
// into its second latch bank.
NIDAQ_EXPORT i16 GPCTR_Control(i16 device, u32 gpctrNum, u32 action) {
    LOCKED;
    return board().gpctrControl(device, gpctrNum, action);
}
NIDAQ_EXPORT i16 GPCTR_Set_Application(i16 device, u32 gpctrNum, u32 application) {
    LOCKED;
    return board().gpctrSetApplication(device, gpctrNum, application);
}
#ifndef NIDAQSIM_HIDE_ENTRY
// The partial build compiles this export and its type check out, so a library without it can be
// tested, and the SAME list below leaves it out.
NIDAQ_EXPORT i16 GPCTR_Change_Parameter(i16 device, u32 gpctrNum, u32 paramId, u32 paramValue) {
    LOCKED;
    return board().gpctrChangeParameter(device, gpctrNum, paramId, paramValue);
}
static_assert(std::is_same_v<decltype(&GPCTR_Change_Parameter), GPCTR_Change_Parameter_t>);
#endif
NIDAQ_EXPORT i16 Select_Signal(i16 device, u32 signal, u32 source, u32 sourceSpec) {
    LOCKED;
    return board().selectSignal(device, signal, source, sourceSpec);
}

// Every export has the type the callers bind it as.
#define SAME(name) static_assert(std::is_same_v<decltype(&name), name##_t>, #name)
// Each check compares the export's pointer type with the _t type that callers bind it as, so a
// changed parameter or return type fails the build, and the message names the export; the 29
// checks plus the one above cover every export.
SAME(AI_Clear);
SAME(GPCTR_Control);
SAME(AI_Configure);
SAME(AI_VScale);
SAME(AO_Configure);
SAME(AO_VWrite);
SAME(CTR_Pulse);
SAME(DAQ_Check);
SAME(DAQ_Clear);
SAME(DAQ_Config);
SAME(DAQ_DB_Config);
SAME(DAQ_Op);
SAME(DAQ_Rate);
SAME(DAQ_Start);
SAME(DAQ_StopTrigger_Config);
SAME(DAQ_VScale);
SAME(DIG_Line_Config);
SAME(DIG_Prt_Config);
SAME(Get_DAQ_Device_Info);
SAME(Get_NI_DAQ_Version);
SAME(GPCTR_Set_Application);
SAME(Select_Signal);
SAME(DIG_Out_Prt);
SAME(DIG_In_Prt);
SAME(DIG_Out_Line);
SAME(DIG_In_Line);
SAME(AI_Read);
SAME(AI_VRead);
SAME(Init_DA_Brds);
