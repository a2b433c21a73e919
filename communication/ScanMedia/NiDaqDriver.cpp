#include "communication/ScanMedia/NiDaqDriver.h"

#include <mutex>

#include "communication/utilities/OSUtils.h"
#include "platform/Settings.h"

namespace nidaqdrv {

namespace {

using VersionFn = int16_t (*)(uint32_t*);
using InfoFn = int16_t (*)(int16_t, uint32_t, uint32_t*);

struct Driver {
    std::mutex lock;
    int users = 0;
    void* library = nullptr;
    VersionFn version = nullptr;
    InfoFn info = nullptr;
};

Driver& driver() {
    static Driver d;
    return d;
}

}  // namespace

void Acquire() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.users++ > 0) return;
    const std::string path = kvplat::nidaqLibrary();
    d.library = path.empty() ? nullptr : OSUTLoadLibrary(path.c_str());
    if (!d.library) return;
    d.version = reinterpret_cast<VersionFn>(OSUTGetProcAddress(d.library, "Get_NI_DAQ_Version"));
    d.info = reinterpret_cast<InfoFn>(OSUTGetProcAddress(d.library, "Get_DAQ_Device_Info"));
}

void Release() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.users <= 0 || --d.users > 0) return;
    if (d.library) OSUTFreeLibrary(d.library);
    d.library = nullptr;
    d.version = nullptr;
    d.info = nullptr;
}

bool Usable() {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.library && d.version && d.info;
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
