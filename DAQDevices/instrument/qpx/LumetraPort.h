// The LED controller of the NI-DAQ detectors (Lumetra, Lumetra2) as seen on
// the card's digital port 0: the value sequences that switch the LEDs, the
// left-right flip of the LED array, and the cap on the LED warm and read
// times. Pure functions; the detectors write each value with DIG_Out_Prt.
#pragma once

#include <cstdint>
#include <vector>

namespace lumetra {

constexpr int kWells = 96;
constexpr int kMaxWarmPlusRead = 400;  // milliseconds

// Every LED off: twelve values.
std::vector<int32_t> ledOffValues();
// Selects the LED controller channel (0, or any other value for 1): four
// steps of v, v + 128, v.
std::vector<int32_t> ledChannelValues(int channel);
// Lights well w (0..95, row w / 12, column w % 12): the ten values that
// follow the LEDs-off sequence. Empty for a well outside the plate.
std::vector<int32_t> ledOnValues(int well);
// The well lit in place of w when the array is flipped left to right.
int flippedWell(int well);

// The warm and read times after the cap: unchanged when warm + read is at
// most 400 ms; else read = read / (warm + read) x 400 (truncated), warm =
// 400 - read, read at least 1 and warm at least 0. True when adjusted.
bool capWarmRead(int& warm, int& read);

}  // namespace lumetra
