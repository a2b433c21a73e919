/*
 * Runs each protocol step kind (temperature, gradient, goto, melting curve, plate read, end)
 * through its text forms: the numbered description, the protocol file lines and their parser, the
 * cycler program lines, and the match against a cycler listing. Two helpers build a temperature
 * step with every option on and collect the non-empty cycler lines a step writes. The upload test
 * shows the order a caller must keep: each step gets the program steps written so far as its first
 * line, and their surplus over protocol steps as its goto offset. Stream reading, cloning and the
 * factory are checked last.
 */
#include "core/CStepEnd.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepPR.h"
#include "core/CStepTemp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace LumMonConfig;

namespace {

// Returns only the non-empty lines a step writes. written gets the raw count, so an end step
// reports one line yet yields an empty vector. The loop bound also stops at kMaxCyclerLines if a
// step reports more lines than the array holds.
std::vector<std::string> cyclerLines(const CStep& step, int firstLine, int gotoOffset, int* written = nullptr)
{
    // Zero-filled so any slot the step leaves untouched reads as an empty line and is dropped
    // below.
    CStep::CyclerLine lines[CStep::kMaxCyclerLines] = {};
    const int n = step.toCyclerLines(lines, firstLine, gotoOffset);
    if (written)
        *written = n;
    std::vector<std::string> out;
    for (int i = 0; i < n && i < CStep::kMaxCyclerLines; ++i)
        if (lines[i][0] != '\0')
            out.emplace_back(lines[i]);
    return out;
}

// A temperature step with all four options on (rate, increment, extend, beep). Several tests
// compare its forms, so changing a value here changes their expected strings.
CStepTemp allOptions()
{
    CStepTemp t;
    t.temperature = 55.5f;
    t.time.set(30);
    t.rateEnabled = true;
    t.rate = 1.5f;
    t.incrementEnabled = true;
    t.increment = -0.5f;
    t.extendEnabled = true;
    t.extend = 5;
    t.beep = true;
    return t;
}

}  // namespace

TEST(ProtocolStep, DescriptionsOfEveryKind)
{
    CStepTemp forever;
    forever.index = 0;
    forever.temperature = 95.0f;
    forever.forever = true;

    CStepTemp options = allOptions();
    options.index = 1;
    options.time.set(3725);  // 1 h 2 min 5 s

    // An increment of exactly 0 still reads "Increase", and an extend of -3 reads "Decrease time
    // by 3".
    CStepTemp increase;
    increase.index = 2;
    increase.temperature = 60.0f;
    increase.time.set(10);
    increase.incrementEnabled = true;
    increase.increment = 0.0f;
    increase.extendEnabled = true;
    increase.extend = -3;

    CStepGrad grad;
    grad.index = 3;
    grad.low = 50.0f;
    grad.high = 70.0f;
    grad.forever = true;
    grad.beep = true;

    CStepGrad gradTimed;
    gradTimed.index = 4;
    gradTimed.low = 55.4f;
    gradTimed.high = 64.6f;
    gradTimed.time.set(90);
    gradTimed.extendEnabled = true;
    gradTimed.extend = 2;

    CStepGoto go;
    go.index = 5;
    go.target = 1;
    go.count = 39;

    CStepMC mc;
    mc.index = 6;
    mc.start = 60.0f;
    mc.end = 95.0f;
    mc.increment = 0.5f;
    mc.hold = 10;

    CStepPR pr;
    pr.index = 7;
    CStepEnd end;
    end.index = 8;

    struct Case {
        const CStep* step;
        const char* text;
    } cases[] = {
        {&forever, "1. Incubate at 95.0 C forever"},
        {&options,
         "2. Incubate at 55.5 C for 01:02:05\nManual ramp rate of 1.5 C per second\nDecrease temperature by 0.5 C per "
         "cycle\nIncrease time by 5 seconds per cycle\nBeep after step"},
        {&increase,
         "3. Incubate at 60.0 C for 00:00:10\nIncrease temperature by 0.0 C per cycle\nDecrease time by 3 seconds per "
         "cycle"},
        {&grad, "4. Gradient from  50 C to  70 C for forever\nBeep after step"},
        {&gradTimed, "5. Gradient from  55 C to  65 C for 00:01:30\nIncrease time by 2 seconds per cycle"},
        {&go, "6. Goto line 2 for 39 more times"},
        {&mc, "7. Melting Curve from 60.0 C to 95.0 C, read every 0.5 C, hold 00:00:10"},
        {&pr, "8. Plate Read"},
        {&end, "END"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step->describe(), c.text);
}

// A step line starts with its letter and the number of option lines that follow: T4 for four
// options, R2 for two. Options come in a fixed order with codes O0 rate, O1 increment, O2 extend
// and O3 beep. Every line ends in CR LF.
TEST(ProtocolStep, ProtocolFileLines)
{
    CStepTemp plain;
    plain.temperature = 95.0f;
    plain.forever = true;
    plain.time.set(600);  // an endless hold is written as 0 whatever the time holds

    CStepGrad grad;
    grad.low = 50.0f;
    // Written with one decimal, 70.25 comes out as 70.2.
    grad.high = 70.25f;
    grad.time.set(45);
    grad.extendEnabled = true;
    grad.extend = -2;
    grad.beep = true;

    CStepGoto go;
    go.target = 1;
    go.count = 39;

    CStepMC mc;
    mc.start = 60.0f;
    mc.end = 95.0f;
    mc.increment = 0.5f;
    mc.hold = 10;

    struct Case {
        const CStep* step;
        const char* text;
    } cases[] = {
        {&plain, "T0 95.0 0\r\n"},
        {nullptr, "T4 55.5 30\r\nO0 1.5\r\nO1 -0.5\r\nO2 5\r\nO3\r\n"},
        {&grad, "R2 45 50.0 70.2\r\nO2 -2\r\nO3\r\n"},
        {&go, "G0 1 39\r\n"},
        {&mc, "M0 60.0 95.0 0.5 10\r\n"},
    };
    // A null step in the table selects this all-options step.
    const CStepTemp all = allOptions();
    for (const auto& c : cases)
        EXPECT_EQ((c.step ? c.step : &all)->toText(), c.text);
    // A plate read is the single line P0, and an end step writes no text at all.
    EXPECT_EQ(CStepPR().toText(), "P0\r\n");
    EXPECT_EQ(CStepEnd().toText(), "");
}

// fromText returns 0 on success and -1 on malformed input. The same step object is reused across
// the good cases to show what each parse overwrites.
TEST(ProtocolStep, ParsingStepLines)
{
    CStepTemp t;
    // A time of 0 sets forever.
    ASSERT_EQ(t.fromText("T0 95.0 0\r\n"), 0);
    EXPECT_TRUE(t.forever);
    EXPECT_FLOAT_EQ(t.temperature, 95.0f);

    // A trailing E line after the announced options does not fail the parse.
    ASSERT_EQ(t.fromText("T4 55.5 30\r\nO0 1.5\r\nO1 -0.5\r\nO2 5\r\nO3\r\nE\r\n"), 0);
    EXPECT_FALSE(t.forever);
    EXPECT_EQ(t.time.get(), 30);
    EXPECT_TRUE(t.rateEnabled && t.incrementEnabled && t.extendEnabled && t.beep);
    EXPECT_FLOAT_EQ(t.rate, 1.5f);
    EXPECT_FLOAT_EQ(t.increment, -0.5f);
    EXPECT_EQ(t.extend, 5);

    // Option flags are cleared before every parse.
    ASSERT_EQ(t.fromText("T1 60.0 10\r\nO3\r\n"), 0);
    EXPECT_FALSE(t.rateEnabled || t.incrementEnabled || t.extendEnabled);
    // beep is set again only because this text carries O3.
    EXPECT_TRUE(t.beep);

    struct Bad {
        const char* what;
        std::unique_ptr<CStep> step;
        const char* text;
    };
    // Each input here must give -1. Option lines must end in CR LF, and their number must match
    // the digit after the step letter. Each one must start with O and a known digit, and options
    // that take a value must have one. A gradient refuses a rate option, and a plate read accepts
    // only the count 0.
    std::vector<Bad> bad;
    bad.push_back({"option lines ended by LF alone", std::make_unique<CStepTemp>(), "T1 60.0 10\nO3\n"});
    bad.push_back({"fewer option lines than announced", std::make_unique<CStepTemp>(), "T2 60.0 10\r\nO3\r\n"});
    bad.push_back({"option line without O", std::make_unique<CStepTemp>(), "T1 60.0 10\r\nX3\r\n"});
    bad.push_back({"unknown option digit", std::make_unique<CStepTemp>(), "T1 60.0 10\r\nO7\r\n"});
    bad.push_back({"option without value", std::make_unique<CStepTemp>(), "T1 60.0 10\r\nO0\r\n"});
    bad.push_back({"temperature line short", std::make_unique<CStepTemp>(), "T0 60.0\r\n"});
    bad.push_back({"gradient accepts no rate", std::make_unique<CStepGrad>(), "R1 10 50.0 60.0\r\nO0 1.0\r\n"});
    bad.push_back({"gradient LF only", std::make_unique<CStepGrad>(), "R1 10 50.0 60.0\nO3\n"});
    bad.push_back({"goto short", std::make_unique<CStepGoto>(), "G0 1\r\n"});
    bad.push_back({"melting curve short", std::make_unique<CStepMC>(), "M0 60.0 95.0 0.5\r\n"});
    bad.push_back({"plate read with options", std::make_unique<CStepPR>(), "P1\r\n"});
    bad.push_back({"plate read without count", std::make_unique<CStepPR>(), "P\r\n"});
    // The what text names the failing case in the test output.
    for (auto& b : bad)
        EXPECT_EQ(b.step->fromText(b.text), -1) << b.what;

    CStepGrad g;
    // The gradient does not test the leading 'O' of its option lines.
    ASSERT_EQ(g.fromText("R2 0 50.0 60.0\r\nO2 -4\r\nX3\r\n"), 0);
    // As with the temperature step, a gradient time of 0 sets forever.
    EXPECT_TRUE(g.forever);
    EXPECT_TRUE(g.extendEnabled && g.beep);
    EXPECT_EQ(g.extend, -4);

    CStepGoto go;
    ASSERT_EQ(go.fromText("G0 2 9\r\n"), 0);
    EXPECT_EQ(go.target, 2);
    EXPECT_EQ(go.count, 9);
    CStepMC mc;
    ASSERT_EQ(mc.fromText("M0 60.0 95.0 0.5 10\r\n"), 0);
    EXPECT_EQ(mc.hold, 10);
    EXPECT_EQ(CStepPR().fromText("P0\r\n"), 0);
    // An end step accepts any text.
    EXPECT_EQ(CStepEnd().fromText("anything"), 0);
}

// With firstLine 4 the curve writes TEMP, INC and HOLD, then a GOTO back to 5, its TEMP line
// counted from one. The GOTO count is (95 - 60) / 0.5 = 70 passes.
TEST(ProtocolStep, CyclerLinesOfAMeltingCurve)
{
    CStepMC mc;
    mc.start = 60.0f;
    mc.end = 95.0f;
    mc.increment = 0.5f;
    mc.hold = 10;
    int written = 0;
    EXPECT_EQ(cyclerLines(mc, 4, 0, &written),
              (std::vector<std::string>{"TEMP 60.00, 10", "INC 0.50", "HOLD 0", "GOTO 5, 70"}));
    // Four text lines, three program steps (INC belongs to the TEMP line).
    EXPECT_EQ(written, 4);
    EXPECT_EQ(mc.programStepCount(), 3);
    EXPECT_EQ(mc.cycles(), 70);

    // The margin keeps a last read that lands on the end temperature.
    mc.start = 60.0f;
    // In float, (60.3 - 60.0) / 0.1 comes out just below 3, so plain truncation would give 2.
    mc.end = 60.3f;
    mc.increment = 0.1f;
    EXPECT_EQ(mc.cycles(), 3);
    // An increment of 0 gives no passes instead of an undefined count.
    mc.increment = 0.0f;
    EXPECT_EQ(mc.cycles(), 0);
}

// A goto writes its target plus the goto offset plus one. Target 1 with offset 2 gives GOTO 4, and
// with offset 0 gives GOTO 2.
TEST(ProtocolStep, CyclerLinesOfAGotoAndTheOtherKinds)
{
    CStepGoto go;
    go.target = 1;
    go.count = 9;
    // After one melting curve: three program steps for one protocol step.
    EXPECT_EQ(cyclerLines(go, 6, 2), (std::vector<std::string>{"GOTO 4, 9"}));
    EXPECT_EQ(cyclerLines(go, 3, 0), (std::vector<std::string>{"GOTO 2, 9"}));

    int written = 0;
    const CStepTemp all = allOptions();
    // On the cycler the options follow the TEMP line as RATE, INC, EXT, BEEP. That makes five text
    // lines but only one program step.
    EXPECT_EQ(cyclerLines(all, 0, 0, &written),
              (std::vector<std::string>{"TEMP 55.50, 30", "RATE 1.50", "INC -0.50", "EXT 5", "BEEP"}));
    EXPECT_EQ(written, 5);
    EXPECT_EQ(all.programStepCount(), 1);

    // A forever hold is sent with time 0, whatever time was set.
    CStepTemp endless;
    endless.temperature = 4.0f;
    endless.forever = true;
    endless.time.set(99);
    EXPECT_EQ(cyclerLines(endless, 0, 0), (std::vector<std::string>{"TEMP 4.00, 0"}));

    CStepGrad grad;
    grad.low = 50.0f;
    grad.high = 60.0f;
    grad.time.set(20);
    grad.extendEnabled = true;
    grad.extend = 3;
    grad.beep = true;
    // A gradient writes GRAD low, high, time, then its options in the same order as a temperature
    // step.
    EXPECT_EQ(cyclerLines(grad, 0, 0), (std::vector<std::string>{"GRAD 50.00, 60.00, 20", "EXT 3", "BEEP"}));

    // A plate read becomes a single HOLD 0. An end step reports one written line, and that line is
    // empty.
    EXPECT_EQ(cyclerLines(CStepPR(), 0, 0), (std::vector<std::string>{"HOLD 0"}));
    EXPECT_EQ(cyclerLines(CStepEnd(), 0, 0, &written), std::vector<std::string>{});
    EXPECT_EQ(written, 1);
}

TEST(ProtocolStep, UploadKeepsTextLinesAndProgramStepsApart)
{
    // The uploader's walk: firstLine counts program steps so far, the goto
    // offset is program steps minus protocol steps.
    CStepTemp t1;
    t1.temperature = 95.0f;
    t1.time.set(60);
    t1.incrementEnabled = true;
    t1.increment = 0.5f;
    CStepMC mc;
    mc.start = 60.0f;
    mc.end = 61.0f;
    mc.increment = 0.5f;
    mc.hold = 5;
    CStepTemp t2;
    t2.temperature = 72.0f;
    t2.time.set(30);
    CStepPR pr;
    CStepGoto go;
    go.target = 2;  // back to t2
    go.count = 4;
    const CStep* steps[] = {&t1, &mc, &t2, &pr, &go};

    std::vector<std::string> program;
    int programSteps = 0;
    int textLines = 0;
    int protocolSteps = 0;
    for (const CStep* s : steps) {
        int written = 0;
        // By the go step the offset is 6 - 4 = 2, the melting curve's two extra program steps, so
        // target 2 is written as GOTO 5.
        auto lines = cyclerLines(*s, programSteps, programSteps - protocolSteps, &written);
        program.insert(program.end(), lines.begin(), lines.end());
        // Option and INC lines add text lines but not program steps, so the totals diverge: 9 text
        // lines against 7 program steps.
        textLines += written;
        programSteps += s->programStepCount();
        protocolSteps += 1;
    }
    EXPECT_EQ(program, (std::vector<std::string>{"TEMP 95.00, 60", "INC 0.50", "TEMP 60.00, 5", "INC 0.50", "HOLD 0",
                                                 "GOTO 2, 2", "TEMP 72.00, 30", "HOLD 0", "GOTO 5, 4"}));
    EXPECT_EQ(textLines, 9);
    EXPECT_EQ(programSteps, 7);
}

// A listing is a run of entries, each ended by ';'. Matching ignores letter case and a trailing
// space ("beep "). On success it moves the cursor past the entries the step consumed.
TEST(ProtocolStep, MatchingTheCyclerListing)
{
    CStepTemp all = allOptions();
    int extra = 0;
    // Options come back in the order INC, EXT, RATE, BEEP.
    const char* listing = "TEMP 55.50, 30;INC -0.50;EXT 5;RATE 1.50;beep ;HOLD 0;";
    const char* cursor = listing;
    ASSERT_TRUE(all.matchesCyclerListing(cursor, extra));
    EXPECT_STREQ(cursor, "HOLD 0;");
    ASSERT_TRUE(CStepPR().matchesCyclerListing(cursor, extra));
    EXPECT_STREQ(cursor, "");

    // The upload order does not match.
    cursor = "TEMP 55.50, 30;RATE 1.50;INC -0.50;EXT 5;BEEP;";
    EXPECT_FALSE(all.matchesCyclerListing(cursor, extra));
    // A time or option word that differs in any character fails the match.
    cursor = "TEMP 55.50, 31;INC -0.50;EXT 5;RATE 1.50;BEEP;";
    EXPECT_FALSE(all.matchesCyclerListing(cursor, extra));
    cursor = "TEMP 55.50, 30;INC -0.50;EXT 5;RATE 1.50;BLEEP;";
    EXPECT_FALSE(all.matchesCyclerListing(cursor, extra));

    CStepMC mc;
    mc.start = 60.0f;
    mc.end = 95.0f;
    mc.increment = 0.5f;
    mc.hold = 10;
    CStepGoto go;
    go.target = 1;
    go.count = 9;
    // The melting curve's own GOTO target is not compared, its count is.
    cursor = "TEMP 60.00, 10;INC 0.50;hold 0;GOTO 77, 70;GOTO 4, 9;END";
    // extra collects how many more program steps than protocol steps the listing has used so far.
    // The curve adds its two extra steps, and the following goto needs them to match GOTO 4 for
    // target 1 (1 + 2 + 1).
    extra = 0;
    ASSERT_TRUE(mc.matchesCyclerListing(cursor, extra));
    EXPECT_EQ(extra, 2);
    ASSERT_TRUE(go.matchesCyclerListing(cursor, extra));
    ASSERT_TRUE(CStepEnd().matchesCyclerListing(cursor, extra));
    EXPECT_STREQ(cursor, "");

    cursor = "TEMP 60.00, 10;INC 0.50;HOLD 0;GOTO 5, 71;";
    extra = 0;
    // A wrong pass count fails the curve and leaves extra untouched.
    EXPECT_FALSE(mc.matchesCyclerListing(cursor, extra));
    EXPECT_EQ(extra, 0);
    cursor = "GOTO 2, 9;";
    // With extra 2 the goto expects GOTO 4, so GOTO 2 fails.
    extra = 2;
    EXPECT_FALSE(go.matchesCyclerListing(cursor, extra));

    CStepGrad grad;
    grad.low = 50.0f;
    grad.high = 60.0f;
    grad.forever = true;
    grad.beep = true;
    cursor = "GRAD 50.00, 60.00, 0;BEEP;";
    // A forever gradient lists time 0. Temperatures are compared at two decimals, so 60.10 against
    // 60.00 fails.
    EXPECT_TRUE(grad.matchesCyclerListing(cursor, extra));
    cursor = "GRAD 50.00, 60.10, 0;BEEP;";
    EXPECT_FALSE(grad.matchesCyclerListing(cursor, extra));
    cursor = "end";
    // The end step matches its word in lower case too.
    EXPECT_TRUE(CStepEnd().matchesCyclerListing(cursor, extra));
}

// The step lines in this stream carry no step letter and begin with a space and the option count.
// At end of file the reader throws the int 0, and a malformed option line makes it throw 1.
TEST(ProtocolStep, ReadingFromAFile)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(" 2 60.0 15\r\nO1 0.5\r\nO9\r\n 7 1 3\r\n", f);
    std::rewind(f);
    CStepTemp t;
    // Unlike fromText, this read does not fail on the unknown option digit O9.
    EXPECT_EQ(t.readFromFile(f), 0);
    EXPECT_FLOAT_EQ(t.temperature, 60.0f);
    EXPECT_EQ(t.time.get(), 15);
    EXPECT_TRUE(t.incrementEnabled);
    EXPECT_FLOAT_EQ(t.increment, 0.5f);
    CStepGoto go;
    // The second step is read from where the first one stopped in the same stream.
    EXPECT_EQ(go.readFromFile(f), 0);
    EXPECT_EQ(go.target, 1);
    EXPECT_EQ(go.count, 3);
    // End of file throws 0.
    try {
        CStepPR().readFromFile(f);
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 0);
    }
    std::fclose(f);

    f = std::tmpfile();
    // X in place of O makes the gradient throw 1 here, whereas its fromText passes over that
    // letter.
    std::fputs(" 1 0 50.0 60.0\r\nX2 5\r\n", f);
    std::rewind(f);
    try {
        CStepGrad().readFromFile(f);
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
    std::fclose(f);
    // A null stream gives -1 for both reading and writing.
    EXPECT_EQ(CStepEnd().readFromFile(nullptr), -1);
    EXPECT_EQ(CStepEnd().writeToFile(nullptr), -1);
}

// clone keeps the type, the index and every option value, but resets line to 0.
TEST(ProtocolStep, CopiesLeaveTheLineToTheProtocol)
{
    CStepTemp t = allOptions();
    t.index = 3;
    t.line = 7;
    std::unique_ptr<CStep> copy(t.clone());
    EXPECT_EQ(copy->type, CStep::kTemperature);
    EXPECT_EQ(copy->index, 3);
    EXPECT_EQ(copy->line, 0);
    EXPECT_EQ(copy->toText(), t.toText());

    HmsTime h;
    // set returns true when it accepts a value. Once the time is limited, a value over limit is
    // refused with false and the old value is kept.
    EXPECT_TRUE(h.set(100));
    h.limited = true;
    h.limit = 50;
    EXPECT_FALSE(h.set(51));
    EXPECT_EQ(h.get(), 100);
    // The factory returns null for the kind codes 7 and 0.
    EXPECT_EQ(CStep::create(7), nullptr);
    EXPECT_EQ(CStep::create(0), nullptr);
}
