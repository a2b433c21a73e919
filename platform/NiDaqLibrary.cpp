/*
 * Wraps one dlopen handle of the card's driver library. open first closes any earlier handle, then
 * loads through kvplat, keeping the path tried and, on failure, the reason. lookup is const, yet
 * it records failures in the mutable error_. DetectorCalls::bind fills each function pointer by
 * name, and a name that is not found leaves its pointer null.
 */
#include "platform/NiDaqLibrary.h"

#include "platform/Library.h"
#include "platform/Settings.h"

#include <type_traits>

namespace nidaq {

Library::~Library() { close(); }

bool Library::open() { return open(kvplat::nidaqLibrary()); }

bool Library::open(const std::string& path) {
    close();
    // Set even when loading fails, so path() names the failed attempt.
    path_ = path;
    handle_ = kvplat::loadLibrary(path);
    if (!handle_) {
        error_ = kvplat::libraryError();
        return false;
    }
    error_.clear();
    return true;
}

bool Library::close() {
    if (!handle_) return false;
    // The handle is dropped before dlclose, so the object reads as closed even when closing fails.
    // A second close then returns false instead of freeing the handle again.
    void* h = handle_;
    handle_ = nullptr;
    if (!kvplat::freeLibrary(h)) {
        error_ = kvplat::libraryError();
        return false;
    }
    return true;
}

void* Library::lookup(const char* name) const {
    if (!handle_ || !name) return nullptr;
    void* s = kvplat::librarySymbol(handle_, name);
    // Only failures are written, so a successful lookup leaves an earlier reason in error().
    if (!s) error_ = kvplat::libraryError();
    return s;
}

bool DetectorCalls::bind(const Library& library, const std::function<void(const char* name)>& missing) {
    bool all = true;
    int index = 0;
    // Each slot in the order of kDetectorEntryNames.
    auto next = [&](auto& slot) {
        const char* name = kDetectorEntryNames[index++];
        void* found = library.lookup(name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found);
        if (!found) {
            all = false;
            if (missing) missing(name);
        }
    };
    // These calls must follow the order of kDetectorEntryNames, because the running index pairs
    // each name with its slot.
    next(AI_Clear);
    next(GPCTR_Control);
    next(AI_Configure);
    next(AI_VScale);
    next(AO_Configure);
    next(AO_VWrite);
    next(CTR_Pulse);
    next(DAQ_Check);
    next(DAQ_Clear);
    next(DAQ_Config);
    next(DAQ_DB_Config);
    next(DAQ_Op);
    next(DAQ_Rate);
    next(DAQ_Start);
    next(DAQ_StopTrigger_Config);
    next(DAQ_VScale);
    next(DIG_Line_Config);
    next(DIG_Prt_Config);
    next(Get_DAQ_Device_Info);
    next(Get_NI_DAQ_Version);
    next(GPCTR_Set_Application);
    next(Select_Signal);
    next(GPCTR_Change_Parameter);
    next(DIG_Out_Prt);
    return all;
}

}  // namespace nidaq
