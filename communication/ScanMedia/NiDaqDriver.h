// The two calls of the NI-DAQ driver that the data-acquisition medium uses,
// bound by name from the library KV_NIDAQ_LIBRARY names (by default the
// simulated card beside the program). The library is loaded once per
// process and freed when its last user lets it go.
#pragma once

#include <cstdint>

namespace nidaqdrv {

// Takes a reference; the first loads the library and binds both calls.
void Acquire();
// Lets a reference go; the last frees the library.
void Release();
// The library and both calls were found.
bool Usable();
// Get_NI_DAQ_Version and Get_DAQ_Device_Info; -1 when not usable.
int16_t Version(uint32_t* version);
int16_t DeviceInfoQuery(int16_t device, uint32_t infoType, uint32_t* value);

}  // namespace nidaqdrv
