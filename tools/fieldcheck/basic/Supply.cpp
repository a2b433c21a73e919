/*
 * Judges a supply reading against its rail's limits and writes the verdict onto the result board.
 * kRails is indexed by the Rail enum and gives each rail its row, nominal value, inner and outer
 * limits, tips and failure prefix. judgeSupply only builds the row state; applySupply stores it
 * with set() and adds to the warning or error counter.
 */
#include "tools/fieldcheck/basic/Supply.h"

#include <cmath>

namespace fieldcheck {

namespace {

// The order must follow the Rail enum, because railLimits indexes by int(rail). The external 5 V
// prefix has one space after "BAD:" and the others have two.
const RailLimits kRails[] = {
    {RowExt5V, 5.0f, 0.25f, 0.5f, "+5 V is OK", "+5 V is approaching working limits of +-0.5 V",
     "+5 V is out of working range of 4.5 ... 5.5 V", "BAD: "},
    {RowInt5V, 5.0f, 0.25f, 0.5f, "+5 V is OK", "+5 V is approaching working limits of +-0.5 V",
     "+5 V is out of working range of 4.5 ... 5.5 V", "BAD:  "},
    {RowPlus15V, 15.0f, 0.5f, 1.0f, "+15 V is OK", "+15 V is approaching working limits of +-1.0 V",
     "+15 V is out of working range of +14.0 ... +16.0 V", "BAD:  "},
    {RowMinus15V, -15.0f, 0.5f, 1.0f, "-15 V is OK", "-15 V is approaching working limits of +-1.0 V",
     "-15 V is out of working range of -14.0 ... -16.0 V", "BAD:  "},
};

}  // namespace

const RailLimits& railLimits(Rail rail) { return kRails[int(rail)]; }

SupplyJudgement judgeSupply(Rail rail, float v, const std::string& valueText) {
    const RailLimits& r = railLimits(rail);
    SupplyJudgement j;
    // Examples: 5.25 V deviates by 0.25, which is inclusive, so it passes; 4.74 V deviates by 0.26
    // and warns; 15.9 V deviates by 0.9, below 1.0, and warns; -14.0 V deviates by exactly 1.0 and
    // fails.
    j.deviation = std::fabs(float(v - r.nominal));
    if (j.deviation <= r.inner) {
        j.verdict = Verdict::Pass;
        j.row = RowState{"OK:  " + valueText, r.okTip, kGreen, kMarkPass};
    } else if (j.deviation < r.outer) {
        j.verdict = Verdict::Warning;
        j.row = RowState{valueText, r.warningTip, kYellow, kMarkWarning};
    } else {
        // Also a reading that is not a number.
        j.verdict = Verdict::Failure;
        j.row = RowState{r.badPrefix + valueText, r.failureTip, kRed, kMarkFailure};
    }
    return j;
}

SupplyJudgement applySupply(TestBoard& board, Rail rail, float v, const std::string& valueText) {
    SupplyJudgement j = judgeSupply(rail, v, valueText);
    const int row = railLimits(rail).row;
    board.set(row, j.row.text, j.row.colour, j.row.mark, j.row.tip);
    // A pass adds to no counter.
    if (j.verdict == Verdict::Warning) board.WarningCount = int16_t(board.WarningCount + 1);
    if (j.verdict == Verdict::Failure) board.ErrorCount = int16_t(board.ErrorCount + 1);
    return j;
}

std::string KindOfSystemText(int16_t systemKind) {
    // Any value other than 0 or 1, negatives included, gives "was not found".
    if (systemKind == 0) return "ONE CHANNEL system";
    if (systemKind == 1) return "TWO CHANNELS system";
    return "was not found";
}

}  // namespace fieldcheck
