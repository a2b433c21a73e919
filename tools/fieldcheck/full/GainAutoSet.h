// The automatic PMT gain adjustment of the diagnostics window ("GAIN
// AutoSet", cwAdjustVref): repeated LED scans of a calibration plate move
// the active channel's reference in 20 mV or 2 mV steps until the brightest
// well gives the target within 4 % in five scans in a row. The switch is the
// run flag: switching it off ends the adjustment after the current scan.
#pragma once

namespace fieldcheck {

class FieldCheck;
class FrmMain;

// The switch was clicked: when it is now on, the plate reminder, the stored
// LED currents and the adjustment to the system's target.
void cwAdjustVref_Click(FieldCheck& fc, FrmMain& diag);

// Adjusts PMTVref(ChannelNumber) until the switch is off.
void adjust_Vref(FieldCheck& fc, FrmMain& diag, float& target);

// The target of the system: 4.1 V on one channel, 2.1 V (channel 1) and
// 3.1 V (channel 2) on two.
float gainTarget(const FieldCheck& fc);

// Hooks the switch of the window's current controls to cwAdjustVref_Click.
void installGainAutoSet(FieldCheck& fc, FrmMain& diag);

}  // namespace fieldcheck
