// Loading the data-acquisition card's driver library: the library named by
// KV_NIDAQ_LIBRARY (platform/Settings.h; by default our simulated card
// "libnidaqsim.so" in the application folder) opened with dlopen, its calls
// looked up by name. The calls themselves are declared in platform/NiDaq.h.
//
// The library object holds one handle; what a user counts on top of it
// (the detectors keep a process-wide reference count) is the user's.
#pragma once

#include <functional>
#include <string>

#include "platform/NiDaq.h"

namespace nidaq {

class Library {
public:
    Library() = default;
    ~Library();  // closes the library when open
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the configured library (kvplat::nidaqLibrary()), or the one at
    // `path` (a relative path is taken from the application folder). An open
    // library is closed first. False with the reason in error().
    bool open();
    bool open(const std::string& path);
    // Closes it; true when it was open and closed.
    bool close();
    bool isOpen() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    // The path last opened, and the reason of the last failure.
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // The call of that name, or null (not open, not exported).
    void* lookup(const char* name) const;
    template <typename F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(lookup(name));
    }

private:
    void* handle_ = nullptr;
    std::string path_;
    mutable std::string error_;
};

// The 24 calls of the NI-DAQ detectors.
struct DetectorCalls {
    AI_Clear_t AI_Clear = nullptr;
    GPCTR_Control_t GPCTR_Control = nullptr;
    AI_Configure_t AI_Configure = nullptr;
    AI_VScale_t AI_VScale = nullptr;
    AO_Configure_t AO_Configure = nullptr;
    AO_VWrite_t AO_VWrite = nullptr;
    CTR_Pulse_t CTR_Pulse = nullptr;
    DAQ_Check_t DAQ_Check = nullptr;
    DAQ_Clear_t DAQ_Clear = nullptr;
    DAQ_Config_t DAQ_Config = nullptr;
    DAQ_DB_Config_t DAQ_DB_Config = nullptr;
    DAQ_Op_t DAQ_Op = nullptr;
    DAQ_Rate_t DAQ_Rate = nullptr;
    DAQ_Start_t DAQ_Start = nullptr;
    DAQ_StopTrigger_Config_t DAQ_StopTrigger_Config = nullptr;
    DAQ_VScale_t DAQ_VScale = nullptr;
    DIG_Line_Config_t DIG_Line_Config = nullptr;
    DIG_Prt_Config_t DIG_Prt_Config = nullptr;
    Get_DAQ_Device_Info_t Get_DAQ_Device_Info = nullptr;
    Get_NI_DAQ_Version_t Get_NI_DAQ_Version = nullptr;
    GPCTR_Set_Application_t GPCTR_Set_Application = nullptr;
    Select_Signal_t Select_Signal = nullptr;
    GPCTR_Change_Parameter_t GPCTR_Change_Parameter = nullptr;
    DIG_Out_Prt_t DIG_Out_Prt = nullptr;

    // Looks every call up in the order of kDetectorEntryNames; each one the
    // library does not export is reported to `missing` (when given) and the
    // lookup goes on. True when all 24 were found.
    bool bind(const Library& library, const std::function<void(const char* name)>& missing = nullptr);
    // Every pointer back to null.
    void clear() { *this = DetectorCalls(); }
};

}  // namespace nidaq
