// Judgement of a supply rail: pass within the inner limit, a warning up to
// the outer limit, a failure from the outer limit on.
#pragma once

#include "tools/fieldcheck/basic/ResultBoard.h"

#include <string>

namespace fieldcheck {

enum class Rail { External5V, Internal5V, Plus15V, Minus15V };

struct RailLimits {
    int row;
    float nominal;
    float inner;  // a: pass up to here (inclusive)
    float outer;  // b: failure from here on
    const char* okTip;
    const char* warningTip;
    const char* failureTip;
    const char* badPrefix;
};

const RailLimits& railLimits(Rail rail);

enum class Verdict { Pass, Warning, Failure };

struct SupplyJudgement {
    Verdict verdict = Verdict::Pass;
    float deviation = 0.0f;  // |v - nominal| in single precision
    RowState row;            // text, tip, colour, mark
};

// `valueText` is the reading as shown ("0.000 V").
SupplyJudgement judgeSupply(Rail rail, float v, const std::string& valueText);

// Writes the judgement into its row and counts it on the board.
SupplyJudgement applySupply(TestBoard& board, Rail rail, float v, const std::string& valueText);

// "ONE CHANNEL system", "TWO CHANNELS system" or "was not found".
std::string KindOfSystemText(int16_t systemKind);

}  // namespace fieldcheck
