/*
 * Binds the context's four hooks to this folder's procedures through lambdas that capture the
 * context by reference, so the hooks read MaxLedCurrent, LinearCurrentOnly and the table arrays
 * when called, not when installed.
 */
#include "tools/fieldcheck/basic/Hooks.h"

#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/basic/CurrentTable.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

namespace fieldcheck {

void installBasicHooks(FieldCheck& fc) {
    fc.hooks.CurrentToDacCode = [&fc](float& current) {
        // A later calibration that changes the maximum, the mode or the table takes effect in this
        // hook without a reinstall.
        return CurrentToDacCode(current, fc.MaxLedCurrent, fc.LinearCurrentOnly, fc.CurrTblCurrent);
    };
    fc.hooks.FindVoltageIndex = [&fc](float voltage) { return FindVoltageIndex(voltage, fc.CurrTblVoltage); };
    fc.hooks.CheckBoardSwitches = [&fc] { return CheckBoardSwitches(fc); };
    fc.hooks.FindKindOfSystem = [&fc] { return FindKindOfSystem(fc); };
}

}  // namespace fieldcheck
