/*
 * Keeps one process-wide, reference-counted binding to the NI-DAQ library behind a single mutex.
 * The first Acquire opens the library and looks up its two entry points by name, and the last
 * Release clears them and closes it. Every call takes the same lock, so a query never overlaps the
 * library being closed, and a call whose entry point is missing returns -1.
 */
#include "communication/ScanMedia/NiDaqDriver.h"

#include <mutex>

#include "platform/NiDaq.h"
#include "platform/NiDaqLibrary.h"

namespace nidaqdrv {

namespace {

struct Driver {
    std::mutex lock;
    int users = 0;
    nidaq::Library library;
    nidaq::Get_NI_DAQ_Version_t version = nullptr;
    nidaq::Get_DAQ_Device_Info_t info = nullptr;
};

Driver& driver() {
    static Driver d;
    return d;
}

}  // namespace

void Acquire() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    // The count goes up even when the open below fails, so every Acquire still pairs with one
    // Release.
    if (d.users++ > 0) return;
    if (!d.library.open()) return;
    d.version = d.library.entry<nidaq::Get_NI_DAQ_Version_t>("Get_NI_DAQ_Version");
    d.info = d.library.entry<nidaq::Get_DAQ_Device_Info_t>("Get_DAQ_Device_Info");
}

void Release() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    // A Release with no user left is ignored, so the count never drops below zero and the library
    // is closed only once.
    if (d.users <= 0 || --d.users > 0) return;
    d.version = nullptr;
    d.info = nullptr;
    d.library.close();
}

bool Usable() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.library.isOpen() && d.version && d.info;
}

int16_t Version(uint32_t* version) {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.version ? d.version(version) : -1;
}

int16_t DeviceInfoQuery(int16_t device, uint32_t infoType, uint32_t* value) {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.info ? d.info(device, infoType, value) : -1;
}

}  // namespace nidaqdrv
