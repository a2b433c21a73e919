// The automated test's procedures that work on the result board: the
// window's load, the basic test (card, cycler link, external +5 V, board
// type, LED current limit and scaling), the controller supply check of the
// full test and the cycler link check.
#pragma once

namespace fieldcheck {

class FieldCheck;
class TestBoard;

// The load of the test window (after it is shown): shared state for a
// 96-well one-channel detector with a new board, the criteria, 0.9 V
// references, the design texts kept; then the basic test and the summary.
void LoadTest(FieldCheck& fc, TestBoard& board);

void Basic_Test(FieldCheck& fc, TestBoard& board);
void Field_diag(FieldCheck& fc, TestBoard& board);
void check_comm(FieldCheck& fc, TestBoard& board);

}  // namespace fieldcheck
