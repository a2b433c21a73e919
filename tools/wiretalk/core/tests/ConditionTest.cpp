// The condition of //IF lines, with the script writer's examples: @N@ numeric
// holding 5, @S@ text holding READY, and CMD a command without operators.
#include "tools/wiretalk/core/tests/WiretalkFixture.h"

#include "tools/wiretalk/core/TextUtil.h"

using namespace wiretalk_test;

class Condition : public WiretalkTest {};

TEST_F(Condition, ScriptExamples) {
    // 2026-03-05 10:00:00 UTC, for CTIME().
    fake_.clock->setWallMs(1772704800000LL);
    // Fresh variables, each defined before it is set, so every case below sees the same four
    // values.
    wiretalk::TTerminalForm form;
    form.ResetScriptVariables();
    for (const char* name : {"@N@", "@S@", "@X@", "@BIG@"}) ASSERT_TRUE(form.DefineVariable(name));
    form.SetVariable("@N@", "5", 0, 0);
    form.SetVariable("@S@", "READY", 0, 0);
    form.SetVariable("@X@", "3.14159", 0, 0);
    form.SetVariable("@BIG@", "16777217", 0, 0);

    // One case: the line, the expected result and the expected rest. The rest starts one character
    // after the first ")", so "(@N@ > 3)CMD" leaves "MD", and the ")" of CTIME() ends the
    // condition early.
    struct Case {
        const char* line;
        bool result;
        const char* rest;
    };
    // The table pins that operators are matched in upper case while operands keep their case. It
    // also expects 3.14159 to differ from the value set in @X@, and 16777216 to equal the 16777217
    // held in @BIG@.
    const Case cases[] = {
        {"//IF (@N@ > 3) CMD", true, "CMD"},
        {"//IF (@N@ < 3) CMD", false, "CMD"},
        {"//IF (@N@ == 5.0) CMD", true, "CMD"},
        {"//IF (@N@ != 5) CMD", false, "CMD"},
        {"//IF (@n@==5) CMD", true, "CMD"},
        {"//IF (@S@ == READY) CMD", true, "CMD"},
        {"//IF (@S@ == ready) CMD", false, "CMD"},
        {"//IF (@S@ CONTAINS EAD) CMD", true, "CMD"},
        {"//IF (@S@ contains EAD) CMD", false, "CMD"},
        {"//IF (@S@ > ABC) CMD", true, "CMD"},
        {"//IF (@S@ < b) CMD", true, "CMD"},
        {"//IF (3 < @N@) CMD", false, "CMD"},
        // Equal operands: neither ">" nor "<" holds.
        {"//IF (@N@ > 5) CMD", false, "CMD"},
        {"//IF (@N@ < 5) CMD", false, "CMD"},
        {"//IF (@S@ > READY) CMD", false, "CMD"},
        {"//IF (@S@ < READY) CMD", false, "CMD"},
        {"//IF (@N@ > 3) //PRINT A==B", false, "//PRINT A==B"},
        {"//IF (@X@ == 3.14159) CMD", false, "CMD"},
        {"//IF (@X@ == 3.14) CMD", true, "CMD"},
        {"//IF (@BIG@ == 16777216) CMD", true, "CMD"},
        {"//IF (@UNDEFINED@ == 0) CMD", true, "CMD"},
        {"//IF (@S@ == ) CMD", false, "CMD"},
        {"//IF (@S@ == \"READY\") CMD", false, "CMD"},
        {"//IF (@N@ > 3)CMD", true, "MD"},
        {"//IF (@S@ == READY) //IF (@N@ > 3) CMD", true, "//IF (@N@ > 3) CMD"},
        {"//IF (@N@ > 3) //IF (@S@ == READY) CMD", false, "//IF (@S@ == READY) CMD"},
        {"//IF (@N@ > 3)", true, ""},
        {"//IF (@N@ > 3) ", true, ""},
        {"//IF (CTIME() CONTAINS 2026) CMD", true, "CONTAINS 2026) CMD"},
        {"//IF (CTIME() CONTAINS 2025) CMD", false, "CONTAINS 2025) CMD"},
        // No variable, no operator: false.
        {"//IF (1 == 1) CMD", false, "CMD"},
        {"//IF (@N@ 5) CMD", false, "CMD"},
        // Without ")": an empty right operand (5 > 0) and no rest.
        {"//IF @N@ > 3 CMD", true, ""},
    };
    for (const Case& c : cases) {
        // Starting rest as "stale" shows that EvaluateCondition writes it on every case, even when
        // the rest is empty.
        std::string rest = "stale";
        const std::string line = c.line;
        // The first argument is the upper-cased line and the second the line as typed. The
        // lower-case contains and ready cases turn on this split.
        EXPECT_EQ(form.EvaluateCondition(wiretalk::text::upper(line), line, rest), c.result) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}
