// The LED current calibration: the board's DAC scaling and switch positions,
// the current table in the shared state and its file "curr_tbl.txt".
#pragma once

#include <string>

namespace fieldcheck {

class FieldCheck;

// True when the straight line alone is to be used (the DAC scaling does
// not look plausible); otherwise the table is measured (CheckBoardSwitches)
// and false.
bool CheckCurrentScaling(FieldCheck& fc);

// Measures the current table, checks the board's switches from it and sets
// the calibration. The new slope (mA/V), or -1 when the user gave up.
float CheckBoardSwitches(FieldCheck& fc);

// How the save of "curr_tbl.txt" went.
struct CurrentTableSave {
    bool saved = false;
    std::string path;
    std::string error;  // why it was not saved
};

// Measures the table code by code and saves it, with its fit, as
// "curr_tbl.txt" in `folder` (empty: the current folder), whole or not at
// all: a file that cannot be written leaves the old one, and the failure is
// logged and given in `outcome`. The slope of the fit (mA/V).
float SaveCurrentTable(FieldCheck& fc, CurrentTableSave* outcome = nullptr, const std::string& folder = "");

}  // namespace fieldcheck
