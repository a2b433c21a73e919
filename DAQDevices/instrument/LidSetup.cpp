/*
 * Brings a cycler's lid settings up to the required values in service mode. Each routine switches
 * service mode on, sends its commands and switches it off again whatever the outcome. Both return
 * 0 at once when isOrbelModel() holds and -1 with no cycler. updateHeatedLid writes only the
 * EEPROM bytes whose reply differs, reloads the lid parameters when something changed, and then
 * checks the ACS? answer.
 */
#include "DAQDevices/instrument/LidSetup.h"

#include <cstdio>
#include <cstring>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/DeviceConstants.h"
#include "core/RIP.h"

int setLidType(CCycler* cycler) {
    if (!cycler) return -1;
    if (cycler->isOrbelModel()) return 0;
    cycler->send("testmode 4620", false, 0.5);
    // Success needs both an answered send and a reply beginning with "SUCCESS".
    const bool ok = cycler->send("lidtype 3", true, 0.5) == 0 && std::strncmp(cycler->reply(), "SUCCESS", 7) == 0;
    cycler->send("testmode 4619", false, 0.5);
    if (!ok) {
        cycler->log(CCycler::kLogDiag, "benchrun:  Could not set lidtype to 3.");
        return -1;
    }
    return 0;
}

int updateHeatedLid(CCycler* cycler, RIP* rip) {
    if (!cycler) return -1;
    if (cycler->isOrbelModel()) return 0;
    cycler->send("testmode 4620", false, 0.5);
    bool changed = false;
    bool ok = true;
    // A failure on parameters 3 to 6 clears ok and ends the loop. A failure on parameters 1 or 2
    // only skips that parameter.
    for (int i = 0; i < 6 && ok; ++i) {
        const kvdev::HeatedLidParam& p = kvdev::kHeatedLidParams[i];
        const bool mayFail = i < 2;  // parameters 1 and 2: a failed read only skips the write
        char command[64];
        std::snprintf(command, sizeof command, "SERIALEE? %d,1", p.address);
        if (cycler->send(command, true, 0.5) != 0) {
            if (!mayFail) ok = false;
            continue;
        }
        char value[16];
        std::snprintf(value, sizeof value, "%d", p.value);
        // Only the first compareChars characters count, so with value 110 and 3 characters, a
        // reply of "110\r" needs no write.
        if (std::strncmp(cycler->reply(), value, static_cast<size_t>(p.compareChars)) == 0) continue;
        std::snprintf(command, sizeof command, "SERIALEE %d,%d,1", p.address, p.value);
        const bool written = cycler->send(command, false, 0.5) == 0;
        if (written) changed = true;
        else if (!mayFail) ok = false;
    }
    // The reload, the "orbelupdated" mark and the three-second pause happen only when at least one
    // byte was written.
    if (ok && changed) {
        char command[32];
        std::snprintf(command, sizeof command, "LOADORBEL %d", kvdev::kLoadOrbelLidParam);
        if (cycler->send(command, false, 2.0) == 0) {
            cycler->log(CCycler::kLogEvent, "------> Successfully updated the Vireo4 heated lid parameters.");
            if (rip) rip->mark("orbelupdated");
            cycler->pause(3.0);
        } else {
            ok = false;
        }
    }
    // The check value is asked for even when nothing was written; the reply must begin with
    // kLidCheckValue.
    if (ok) {
        ok = cycler->send("ACS?", true, 0.5) == 0 &&
             std::strncmp(cycler->reply(), kvdev::kLidCheckValue, std::strlen(kvdev::kLidCheckValue)) == 0;
    }
    cycler->send("testmode 4619", false, 0.5);
    if (!ok) {
        cycler->log(CCycler::kLogDiag, "benchrun:  Could not set the Vireo4 heated lid bits.");
        cycler->log(CCycler::kLogError, "LumMon Error: There was a problem updating the Vireo4 heated lid parameters.");
        return -1;
    }
    return 0;
}
