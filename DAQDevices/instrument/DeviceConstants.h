// Device constants of the thermal cycler that the server and the simulated
// cycler must agree on: the heated-lid parameters of the four-channel
// detector's lid in the cycler's serial EEPROM, the lid reload, the lid check
// value, and the numbers the cycler's flash loader requires.
//
// Header only and free of any dependency, so the simulated cycler includes it
// as well as the server.
#pragma once

namespace kvdev {

// Model code of the cycler with the exchangeable Orbel block ("HXC-1460":
// the three characters after "HXC-").
constexpr int kOrbelModel = 146;

// Service mode codes ("TESTMODE 4620" on, "TESTMODE 4619" off).
constexpr int kServiceModeOn = 4620;
constexpr int kServiceModeOff = 4619;

// One heated-lid parameter: a single EEPROM byte at a fixed address with a
// fixed required value, compared on the first `compareChars` characters of
// the cycler's decimal answer.
struct HeatedLidParam {
    int address;
    int value;
    int compareChars;
};

// The six parameters in the order the server brings them up to date.
// Parameters 1 and 2 share their value, as do 3 and 4; 5 and 6 are
// three-digit values.
constexpr HeatedLidParam kHeatedLidParams[6] = {
    {0x40, 45, 2},   // 1: lid pressure stage, front
    {0x41, 45, 2},   // 2: lid pressure stage, rear
    {0x42, 12, 2},   // 3: lid ramp time constant, front
    {0x43, 12, 2},   // 4: lid ramp time constant, rear
    {0x44, 110, 3},  // 5: lid heater limit
    {0x45, 105, 3},  // 6: lid set temperature
};

// Size of the cycler's serial EEPROM in bytes (addresses 0 to size - 1).
constexpr int kSerialEepromSize = 256;

// "LOADORBEL <n>": the parameter block that reloads the lid parameters from
// the EEPROM.
constexpr int kLoadOrbelLidParam = 2;

// "ACS?" reports a check of the lid parameters in force: their byte sum and
// their exclusive or, as "<sum>,<xor>". With the required values:
// 45 + 45 + 12 + 12 + 110 + 105 = 329 and 45^45^12^12^110^105 = 110^105 = 7.
constexpr const char* kLidCheckValue = "329,7";

// The flash loader's erase command, "nuke <first>,<second>", is taken only
// with this pair; "flashmask <n>" unlocks page writes only with this guard.
constexpr int kFlashEraseFirst = 31415;
constexpr int kFlashEraseSecond = 27182;
constexpr int kFlashMaskGuard = 65280;

}  // namespace kvdev
