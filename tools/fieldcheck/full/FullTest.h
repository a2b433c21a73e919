// The full automated test of a detector (PerformTest), run by "Start Full
// Test" after the basic test: the door switch and the front LED with the
// technician, the controller supplies, the cycler link, the photodiode and
// every LED, the light tightness, the kind of system, the PMT references and
// each channel's signal over the empty cycler. Every step writes its rows of
// the result board; the sequence always runs to its end.
#pragma once

#include <cstdint>
#include <functional>

namespace fieldcheck {

class FieldCheck;
class FrmMain;
class TestBoard;

// The procedures of other windows the sequence calls; empty members take
// the program's own (the supply check and cycler link check of the basic
// test, the system-check window).
struct FullTestServices {
    std::function<void(FieldCheck&, TestBoard&)> Field_diag;
    std::function<void(FieldCheck&, TestBoard&)> check_comm;
    std::function<int16_t(FieldCheck&)> FindSystemKind;
};

void PerformTest(FieldCheck& fc, TestBoard& board, FrmMain& diag, const FullTestServices& services = {});

}  // namespace fieldcheck
