// The optics checks of the full detector test: the indexed PMT-1 reference
// of an old controller board (analyze_index), the photodiode that watches
// the LEDs with its comparator output (check_phd) and one detection channel
// end to end over the empty cycler (check_channel_signal). Each leaves its
// explanation in the board's last_error (and TtlNote) and shows its live
// readings on the board's rows; the sequence writes the verdicts.
#pragma once

#include <cstdint>

namespace fieldcheck {

class FieldCheck;
class FrmMain;
class TestBoard;

// Steps the PMT index 0 to 127 and judges the reference's fall: result 0
// falls correctly, 1 slightly non-monotonic (ignored or aborted by the
// operator), -1 failed.
void analyze_index(FieldCheck& fc, TestBoard& board, int32_t& index, int16_t& result);

// How check_phd ended, beyond its result.
struct PhdOutcome {
    bool hardwareError = false;  // an LED not lit, an input or acquisition error
    bool comparatorOk = false;   // the comparator readings were in range
    int comparatorRepeats = 0;   // scans repeated for the comparator
};
// The comparator scan is repeated at most this often before it is given up.
inline constexpr int kComparatorRepeats = 3;

// Lights the LEDs 1 to NumWells of the first channel in turn and reads the
// photodiode and its comparator, then judges the dark reading, the weakest
// LED and the comparator. result True when the raw photodiode passed; a
// hardware error ends the check with result False.
void check_phd(FieldCheck& fc, TestBoard& board, bool& result, PhdOutcome* outcome = nullptr);

// One LED scan of the given channel (0 or 1) at a 0.9 V reference through
// the diagnostics window; every well 1 to NumWells must give 0.005 V.
// result 0 passed, 1 some wells low and ignored, -1 no well lit (or the
// scan did not run; last_error says why).
void check_channel_signal(FieldCheck& fc, TestBoard& board, FrmMain& diag, int16_t channel, int16_t& result);

}  // namespace fieldcheck
