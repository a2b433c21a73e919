// The lid set-up after the cycler link is open: the lid type for the
// two-channel detectors and the heated-lid parameters in the cycler's serial
// EEPROM for the four-channel detector. Both run in the cycler's service mode
// and do nothing on the Orbel model cycler.
#pragma once

class CCycler;
class RIP;

// "lidtype 3": 0 on success or for the Orbel model, -1 on failure.
int setLidType(CCycler* cycler);
// Brings the six heated-lid bytes up to date, reloads them when any was
// written (marking "orbelupdated" in the run directory) and checks "ACS?":
// 0 on success or for the Orbel model, -1 on failure.
int updateHeatedLid(CCycler* cycler, RIP* rip);
