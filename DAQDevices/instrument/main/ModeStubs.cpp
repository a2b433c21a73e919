// Manual mode and the firmware update are handed over to here; until their
// own units exist they end at once.
#include "DAQDevices/instrument/ServerModes.h"

#include "communication/utilities/Logger.h"

__attribute__((weak)) int manualmode(CCycler*, Instrument*, RIP*) {
    LogDiag("manualmode():  manual mode is not available in this build.");
    return 0;
}

__attribute__((weak)) int updateCyclerFirmware(CCycler*, const char* folder) {
    LogDiagF("updateFirmware(\"%s\"):  firmware update is not available in this build.", folder);
    return 0;
}
