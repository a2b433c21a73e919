// Bringing the detector into a known state and finding out what is attached:
// the card and the cycler link, the door, the old or new controller board,
// one or two photomultiplier channels, and the board's LED current limit.
#pragma once

#include <cstdint>
#include <string>

namespace fieldcheck {

class FieldCheck;

// What InitSystemHardware found. The two failures are kept apart (the flag
// alone cannot show both).
struct HardwareInit {
    std::string text;           // the status text (the later message wins)
    bool cardFailed = false;    // the digital port could not be initialised
    bool serialFailed = false;  // the cycler link could not be initialised
};

// Resets the card and the analog outputs, initialises the digital port and
// the cycler link. `flag` becomes -1 when the card failed and is increased by
// 1 when the serial link failed and the card did not (a negative flag always
// means the card failed).
HardwareInit InitSystemHardware(FieldCheck& fc, int16_t& flag);

// Board type: 1 new, 0 old, -1 not determined (waits for a closed door).
int16_t CheckDoorAndBoard(FieldCheck& fc);

// System kind: 0 one channel, 1 two channels, -1 not determined.
int16_t FindKindOfSystem(FieldCheck& fc);

// Mean voltage of the channel with the LED lit at the current (0 after a
// failure).
float MeasureLedSignal(FieldCheck& fc, int32_t led, float current, int32_t channel);

// Maximum LED current, 40 or 51 mA.
float CheckMaxLedCurrent(FieldCheck& fc);

}  // namespace fieldcheck
