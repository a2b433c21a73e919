// The calls of the data-acquisition card's driver library ("nidaq32.dll" on
// the system's first platform) as this system binds them by name at run time:
// their C names, argument lists and the parameter codes the system passes.
// Every call answers a 16-bit status: 0 done, negative an error, positive a
// warning. Our stand-in, libnidaqsim.so (sim/nidaq), exports every call of
// this list; a real back end can replace it (KV_NIDAQ_LIBRARY).
//
// Users: the NI-DAQ detectors of benchrun (Lumetra, Lumetra2), the
// enumerator's data-acquisition medium and the field test program. A user
// that needs a further call adds its declaration and its pointer type here
// and the export to the simulated card.
#pragma once

#include <cstdint>

namespace nidaq {

using i16 = int16_t;
using u16 = uint16_t;
using i32 = int32_t;
using u32 = uint32_t;
using f64 = double;

// --- Parameter codes --------------------------------------------------------
// Get_DAQ_Device_Info
constexpr u32 kInfoDeviceType = 15300;
constexpr u32 kInfoSerialNumber = 15280;
// General-purpose counters and signal routing
constexpr u32 kCounter0 = 13300;            // gpctrNum: counter 0
constexpr u32 kActionReset = 31200;         // GPCTR_Control: reset
constexpr u32 kActionProgram = 29300;       // GPCTR_Control: program (arm)
constexpr u32 kAppPulseTrain = 29600;       // GPCTR_Set_Application: pulse train
constexpr u32 kParamSource = 33700;         // GPCTR_Change_Parameter: source
constexpr u32 kParamCount1 = 13500;         // GPCTR_Change_Parameter: first count
constexpr u32 kParamCount2 = 13600;         // GPCTR_Change_Parameter: second count
constexpr u32 kTimebase100Khz = 19200;      // source: the 100 kHz time base
constexpr u32 kSignalCounter0Out = 17400;   // Select_Signal: counter 0's output pin
constexpr u32 kSourceNone = 26300;          // Select_Signal: source none
constexpr u32 kSpecLowToHigh = 24100;       // Select_Signal: polarity
constexpr u32 kSpecDontCare = 15900;        // Select_Signal: polarity, not used
// Directions of DIG_Prt_Config and DIG_Line_Config
constexpr i16 kDirInput = 0;
constexpr i16 kDirOutput = 1;

// --- Status codes -----------------------------------------------------------
constexpr i16 kNoError = 0;
constexpr i16 kUnknownDevice = -10401;     // no such device
constexpr i16 kBadChannel = -10003;        // channel or port out of range
constexpr i16 kBadParameter = -10004;      // argument not valid
constexpr i16 kNotConfigured = -10403;     // port or line not configured as needed
constexpr i16 kNoTransfer = -10609;        // DAQ_Check without an acquisition
constexpr i16 kHardwareFailure = -10800;   // the board did not answer

// --- Entry points -----------------------------------------------------------
extern "C" {
using AI_Clear_t = i16 (*)(i16 device);
using GPCTR_Control_t = i16 (*)(i16 device, u32 gpctrNum, u32 action);
using AI_Configure_t = i16 (*)(i16 device, i16 chan, i16 inputMode, i16 inputRange, i16 polarity, i16 driveAIS);
using AI_VScale_t = i16 (*)(i16 device, i16 chan, i16 gain, f64 gainAdjust, f64 offset, i16 reading, f64* voltage);
using AO_Configure_t = i16 (*)(i16 device, i16 chan, i16 outputPolarity, i16 intOrExtRef, f64 refVoltage,
                               i16 updateMode);
using AO_VWrite_t = i16 (*)(i16 device, i16 chan, f64 voltage);
using CTR_Pulse_t = i16 (*)(i16 device, i16 ctr, i16 timebase, u16 delay, u16 pulseWidth);
using DAQ_Check_t = i16 (*)(i16 device, i16* stopped, u32* retrieved);
using DAQ_Clear_t = i16 (*)(i16 device);
using DAQ_Config_t = i16 (*)(i16 device, i16 startTrig, i16 extConv);
using DAQ_DB_Config_t = i16 (*)(i16 device, i16 dbMode);
using DAQ_Op_t = i16 (*)(i16 device, i16 chan, i16 gain, i16* buffer, u32 count, f64 sampleRate);
using DAQ_Rate_t = i16 (*)(f64 rate, i16 units, i16* timebase, u16* sampleInterval);
using DAQ_Start_t = i16 (*)(i16 device, i16 chan, i16 gain, i16* buffer, u32 count, i16 timebase,
                            u16 sampleInterval);
using DAQ_StopTrigger_Config_t = i16 (*)(i16 device, i16 stopTrig, u32 ptsAfterStopTrig);
using DAQ_VScale_t = i16 (*)(i16 device, i16 chan, i16 gain, f64 gainAdjust, f64 offset, u32 count,
                             const i16* binArray, f64* voltArray);
using DIG_Line_Config_t = i16 (*)(i16 device, i16 port, i16 line, i16 direction);
using DIG_Prt_Config_t = i16 (*)(i16 device, i16 port, i16 latchMode, i16 direction);
using Get_DAQ_Device_Info_t = i16 (*)(i16 device, u32 infoType, u32* infoValue);
using Get_NI_DAQ_Version_t = i16 (*)(u32* version);
using GPCTR_Set_Application_t = i16 (*)(i16 device, u32 gpctrNum, u32 application);
using Select_Signal_t = i16 (*)(i16 device, u32 signal, u32 source, u32 sourceSpec);
using GPCTR_Change_Parameter_t = i16 (*)(i16 device, u32 gpctrNum, u32 paramId, u32 paramValue);
using DIG_Out_Prt_t = i16 (*)(i16 device, i16 port, i32 pattern);

// Further calls of the card (not bound by the detectors).
using DIG_In_Prt_t = i16 (*)(i16 device, i16 port, i32* pattern);
using DIG_Out_Line_t = i16 (*)(i16 device, i16 port, i16 line, i16 state);
using DIG_In_Line_t = i16 (*)(i16 device, i16 port, i16 line, i16* state);
using AI_Read_t = i16 (*)(i16 device, i16 chan, i16 gain, i16* value);
using AI_VRead_t = i16 (*)(i16 device, i16 chan, i16 gain, f64* voltage);
using Init_DA_Brds_t = i16 (*)(i16 device, i16* deviceNumberCode);
}

// The 24 calls the NI-DAQ detectors bind, in the order they bind them.
constexpr int kDetectorEntryCount = 24;
constexpr const char* kDetectorEntryNames[kDetectorEntryCount] = {
    "AI_Clear",      "GPCTR_Control",    "AI_Configure",          "AI_VScale",
    "AO_Configure",  "AO_VWrite",        "CTR_Pulse",             "DAQ_Check",
    "DAQ_Clear",     "DAQ_Config",       "DAQ_DB_Config",         "DAQ_Op",
    "DAQ_Rate",      "DAQ_Start",        "DAQ_StopTrigger_Config", "DAQ_VScale",
    "DIG_Line_Config", "DIG_Prt_Config", "Get_DAQ_Device_Info",   "Get_NI_DAQ_Version",
    "GPCTR_Set_Application", "Select_Signal", "GPCTR_Change_Parameter", "DIG_Out_Prt",
};

// Every call our stand-in exports: the detectors' 24 and the further ones.
constexpr int kExtraEntryCount = 6;
constexpr const char* kExtraEntryNames[kExtraEntryCount] = {
    "DIG_In_Prt", "DIG_Out_Line", "DIG_In_Line", "AI_Read", "AI_VRead", "Init_DA_Brds",
};

}  // namespace nidaq
