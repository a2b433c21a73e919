/*
 * Tests CProtocol, an ordered step list together with its settings. Its text is checked: a header,
 * a blank line, the N, C and L settings lines, the steps, and the V volume line. Further tests
 * cover the reader across file versions and its result codes, and step insertion and removal,
 * where goto targets keep naming the same steps. Also covered are per-step program line numbers,
 * copies, file save and load, and validation against ProtocolLimits. Helpers turn a word string
 * into a protocol and back, so most cases are written as short words.
 */
#include "core/CProtocol.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace LumMonConfig;

namespace {

// Builds a protocol from words: T temperature, R gradient, Gn goto to n,
// M melting curve, P plate read, E end.
void build(CProtocol& p, const std::string& words)
{
    // reset comes first, so each call replaces the protocol's whole list; addStep with -1 appends.
    p.reset();
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        // Any other first letter, E included, gives an end step.
        const int type = w[0] == 'T' ? CStep::kTemperature
                         : w[0] == 'R' ? CStep::kGradient
                         : w[0] == 'G' ? CStep::kGoto
                         : w[0] == 'M' ? CStep::kMeltCurve
                         : w[0] == 'P' ? CStep::kPlateRead
                                       : CStep::kEnd;
        CStep* s = p.addStep(type, -1);
        // The digits after G give the goto target, a step index counted from zero.
        if (type == CStep::kGoto)
            static_cast<CStepGoto*>(s)->target = std::stoi(w.substr(1));
    }
}

// The same words back, checking that every index is the step's position.
std::string words(const CProtocol& p)
{
    std::string out;
    for (int i = 0; i < p.getStepCount(); ++i) {
        const CStep* s = p.stepAt(i);
        EXPECT_EQ(s->index, i);
        if (!out.empty())
            out += ' ';
        switch (s->type) {
        case CStep::kTemperature: out += 'T'; break;
        case CStep::kGradient: out += 'R'; break;
        case CStep::kGoto: out += "G" + std::to_string(static_cast<const CStepGoto*>(s)->target); break;
        case CStep::kMeltCurve: out += 'M'; break;
        case CStep::kPlateRead: out += 'P'; break;
        default: out += 'E'; break;
        }
    }
    return out;
}

// Collects each step's line, the number of its first program step counted from one.
std::vector<int> lines(const CProtocol& p)
{
    std::vector<int> out;
    for (int i = 0; i < p.getStepCount(); ++i)
        out.push_back(p.stepAt(i)->line);
    return out;
}

}  // namespace

// A new protocol writes control C, lid C with 100.0 and 30.0, a single end step and volume 50. It
// counts as modified from the start.
TEST(Protocol, NewProtocolText)
{
    CProtocol p;
    EXPECT_EQ(p.toText(), "zvk Protocol File v3\r\n"
                          "\r\n"
                          "N zvk\r\n"
                          "C C\r\n"
                          "L C 100.0 30.0\r\n"
                          "E\r\n"
                          "V 50\r\n");
    EXPECT_TRUE(p.isModified());

    CProtocol back;
    // Reading back maps control C to mode 0 and lid C to mode 1, and marks the volume as read.
    ASSERT_EQ(back.fromText(p.toText().c_str()), 0);
    ASSERT_EQ(back.getStepCount(), 1);
    EXPECT_EQ(back.stepAt(0)->type, CStep::kEnd);
    EXPECT_TRUE(back.volumeWasRead());
    EXPECT_EQ(back.getControlMode(), 0);
    EXPECT_EQ(back.getLidMode(), 1);
}

TEST(Protocol, TextWithStepsAndSettings)
{
    CProtocol p;
    // Control mode 1 is written as B and lid mode 2 as T. Lid value 0 is the lid temperature and
    // lid value 1 the shutoff.
    p.setControlMode(1);
    p.setLidMode(2);
    p.setLidVal(0, 10.0f);
    p.setLidVal(1, 25.5f);
    p.setVolume(20);
    auto* t = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
    t->temperature = 95.0f;
    t->time.set(120);
    t->beep = true;
    auto* mc = static_cast<CStepMC*>(p.addStep(CStep::kMeltCurve, -1));
    mc->start = 60.0f;
    mc->end = 95.0f;
    mc->increment = 0.5f;
    mc->hold = 10;
    p.addStep(CStep::kPlateRead, -1);
    auto* go = static_cast<CStepGoto*>(p.addStep(CStep::kGoto, -1));
    go->target = 0;
    go->count = 39;
    p.addStep(CStep::kEnd, -1);

    const std::string text = "zvk Protocol File v3\r\n"
                             "\r\n"
                             "N zvk\r\n"
                             "C B\r\n"
                             "L T 10.0 25.5\r\n"
                             "T1 95.0 120\r\n"
                             "O3\r\n"
                             "M0 60.0 95.0 0.5 10\r\n"
                             "P0\r\n"
                             "G0 0 39\r\n"
                             "E\r\n"
                             "V 20\r\n";
    EXPECT_EQ(p.toText(), text);
    char* buffer = nullptr;
    // toBuffer hands back a new[] array holding the same text, and the caller deletes it.
    ASSERT_EQ(p.toBuffer(buffer), 0);
    EXPECT_EQ(std::string(buffer), text);
    delete[] buffer;

    CProtocol back;
    ASSERT_EQ(back.fromText(text.c_str()), 0);
    EXPECT_EQ(back.toText(), text);
    EXPECT_EQ(words(back), "T M P G0 E");
    // The melting curve spans program steps 2 to 4, so the plate read starts at 5. The end step
    // takes the seventh program step.
    EXPECT_EQ(lines(back), (std::vector<int>{1, 2, 5, 6, 7}));
    EXPECT_EQ(back.programStepCount(), 7);
    EXPECT_FLOAT_EQ(back.getLidShutoff(), 25.5f);

    // Lines may end in CR, LF, CR LF or LF CR between settings and steps
    // without options; the lid-off line and other letters are passed over.
    CProtocol loose;
    ASSERT_EQ(loose.fromText("zvk Protocol File v2\nX ignored\rL O\n\rP0\nE\n"), 0);
    // L O gives lid mode 0.
    EXPECT_EQ(loose.getLidMode(), 0);
    EXPECT_EQ(words(loose), "P E");
    // With no V line the volume is not marked as read.
    EXPECT_FALSE(loose.volumeWasRead());
}

// Each case gives the reader's return code and the steps left afterwards. A bad or missing C
// letter, or a bad L letter, yields 100. A volume that is not a number yields 91, and a step line
// that fails to parse yields 150 or 200. Steps read before the failure remain. Empty text, or text
// holding only the header's first word, reads as a protocol with one end step. A header that
// differs, including v4 or a trailing space, gives 1 with no steps.
TEST(Protocol, ReaderResultCodes)
{
    struct Case {
        const char* text;
        int code;
        const char* steps;  // steps kept after the read
    } cases[] = {
        {"zvk Protocol File v2\r\nC C\r\nV 20\r\n", 90, ""},
        {"zvk Protocol File v3\r\nV x\r\n", 91, ""},
        {"zvk Protocol File v3\r\nC X\r\n", 100, ""},
        {"zvk Protocol File v3\r\nC\r\n", 100, ""},
        {"zvk Protocol File v3\r\nL Q 1 2\r\n", 100, ""},
        {"zvk Protocol File v3\r\nP0\r\nTx 95.0 0\r\n", 150, "P"},
        {"zvk Protocol File v3\r\nP0\r\nT2 60.0 10\r\nO3\r\n", 200, "P"},
        {"zvk Protocol File v3\r\nG0 1\r\n", 200, ""},
        {"zvk", 0, "E"},
        {"", 0, "E"},
        {"abc\r\nP0\r\n", 1, ""},
        {"zvk Protocol File v4\r\n", 1, ""},
        {"zvk Protocol File v3 \r\n", 1, ""},
    };
    for (const auto& c : cases) {
        CProtocol p;
        EXPECT_EQ(p.fromText(c.text), c.code) << c.text;
        EXPECT_EQ(words(p), c.steps) << c.text;
    }

    CProtocol p;
    ASSERT_EQ(p.fromText("zvk Protocol File v3\r\nC C\r\n"), 0);
    // Without a V line the volume keeps its default of 50.
    EXPECT_EQ(p.getVolume(), 50);
    EXPECT_FALSE(p.volumeWasRead());
}

TEST(Protocol, OldestTextVersion)
{
    const char* text = "zvk Protocol File v0.1a\n"
                       "user: Default\n"
                       "Block Calculation\n"
                       "Constant 105.0C; Shutoff < 35.0C\n"
                       "1. Incubate at 95.0 C for 00:08:09\n"
                       " Option: Manual Ramp Rate :1.5 C / Second\n"
                       " Option: Increment Temperature: Increase by 0.5 C / Cycle\n"
                       " Option: Extend Time: Increase by 2.7 Seconds / Cycle\n"
                       " Option: Beep\n"
                       " Option: Something\n"
                       "2. Gradient From 50.0 C to 60.0 C for forever\n"
                       "3. Goto Line 1 For 39 Times More\n"
                       "4. Perform Melting Curve from 60.0 C to 95.0 C ; read every 0.5 C; hold for 0:0:10 between reads.\n"
                       "5. Plate Read\n"
                       "6. Nothing known\n"
                       "7. END\n"
                       "8. Plate Read\n";
    CProtocol p;
    // Block Calculation sets control mode 1, and the Constant line sets lid mode 1 with its two
    // values. Unknown Option lines and unknown step lines are passed over. Reading stops at END,
    // so the plate read after it is not kept.
    ASSERT_EQ(p.fromText(text), 0);
    EXPECT_EQ(words(p), "T R G0 M P E");
    EXPECT_EQ(p.getControlMode(), 1);
    EXPECT_EQ(p.getLidMode(), 1);
    EXPECT_FLOAT_EQ(p.getLidTemperature(), 105.0f);
    EXPECT_FLOAT_EQ(p.getLidShutoff(), 35.0f);
    const auto* t = static_cast<const CStepTemp*>(p.stepAt(0));
    // 00:08:09 is 8 * 60 + 9 = 489 seconds.
    EXPECT_EQ(t->time.get(), 8 * 60 + 9);
    EXPECT_FALSE(t->forever);
    EXPECT_TRUE(t->rateEnabled && t->incrementEnabled && t->extendEnabled && t->beep);
    EXPECT_FLOAT_EQ(t->rate, 1.5f);
    EXPECT_FLOAT_EQ(t->increment, 0.5f);
    // The old extend of 2.7 seconds is kept as the integer 2.
    EXPECT_EQ(t->extend, 2);
    const auto* g = static_cast<const CStepGrad*>(p.stepAt(1));
    EXPECT_TRUE(g->forever);
    EXPECT_FLOAT_EQ(g->high, 60.0f);
    EXPECT_EQ(static_cast<const CStepGoto*>(p.stepAt(2))->count, 39);
    const auto* mc = static_cast<const CStepMC*>(p.stepAt(3));
    EXPECT_EQ(mc->hold, 10);
    EXPECT_FLOAT_EQ(mc->increment, 0.5f);
    EXPECT_FALSE(p.volumeWasRead());

    CProtocol bad;
    // An unknown calculation word or lid word gives 100. Sample Calculation with an Off lid reads
    // fine and gives lid mode 0. A header with more characters after v0.1a gives 1.
    EXPECT_EQ(bad.fromText("zvk Protocol File v0.1a\nuser: x\nHalf Calculation\nOff\n"), 100);
    EXPECT_EQ(bad.fromText("zvk Protocol File v0.1a\nuser: x\nSample Calculation\nWarm\n"), 100);
    EXPECT_EQ(bad.fromText("zvk Protocol File v0.1a\nuser: x\nSample Calculation\nOff\n"), 0);
    EXPECT_EQ(bad.getLidMode(), 0);
    EXPECT_EQ(bad.fromText("zvk Protocol File v0.1ab\n"), 1);
}

// insertStep places the step at its own index and shifts every goto whose target is at or after
// that index. For example, inserting at 0 turns G0 into G1, while inserting at 2 leaves G0 alone.
// An index past the end appends after the end step. Each insert sets the modified flag.
TEST(Protocol, InsertingSteps)
{
    struct Case {
        const char* before;
        int at;
        int type;
        const char* after;
    } cases[] = {
        {"T T G0 E", 2, CStep::kTemperature, "T T T G0 E"},
        {"T T G0 E", 0, CStep::kTemperature, "T T T G1 E"},
        {"T T G1 E", 1, CStep::kPlateRead, "T P T G2 E"},
        {"T G0 T G2 E", 2, CStep::kPlateRead, "T G0 P T G3 E"},
        {"T E", 1, CStep::kMeltCurve, "T M E"},
        {"T E", 9, CStep::kPlateRead, "T E P"},
    };
    for (const auto& c : cases) {
        CProtocol p;
        build(p, c.before);
        p.setModified(false);
        CStep* step = CStep::create(c.type);
        step->index = c.at;
        EXPECT_EQ(p.insertStep(step), 0);
        EXPECT_EQ(words(p), c.after) << c.before << " + " << c.at;
        EXPECT_TRUE(p.isModified());
    }

    CProtocol p;
    build(p, "T M E");
    CStep* s = CStep::create(CStep::kPlateRead);
    s->index = 1;
    p.insertStep(s);
    // The plate read takes program step 2 and pushes the melting curve to steps 3 through 5.
    EXPECT_EQ(lines(p), (std::vector<int>{1, 2, 3, 6}));

    // addStep places before a position without touching other indexes'
    // targets; it leaves the modified flag alone.
    build(p, "T E");
    p.setModified(false);
    // addStep returns the new step at the requested position. An unknown kind code 9 gives null.
    EXPECT_EQ(p.addStep(CStep::kPlateRead, 1)->index, 1);
    EXPECT_EQ(p.addStep(9, 0), nullptr);
    EXPECT_FALSE(p.isModified());
}

// Removing a step shifts later goto targets down. A goto whose loop held only the removed step
// goes too, as in T T G1 E losing step 1. Removing the end step, or a position out of range,
// leaves the list unchanged and still returns 0.
TEST(Protocol, RemovingSteps)
{
    struct Case {
        const char* before;
        int at;
        const char* after;
    } cases[] = {
        {"T T G1 E", 1, "T E"},             // the loop body is gone: its goto goes too
        {"T T G0 E", 1, "T G0 E"},
        {"T T G0 E", 0, "T G0 E"},
        {"T T G0 E", 3, "T T G0 E"},        // the end step stays
        {"T T G0 E", -1, "T T G0 E"},
        {"T T G0 E", 4, "T T G0 E"},
        {"T T G1 T G3 E", 3, "T T G1 E"},
        {"T T G1 G0 E", 1, "T G0 E"},
        {"T M P G1 E", 0, "M P G0 E"},
    };
    for (const auto& c : cases) {
        CProtocol p;
        build(p, c.before);
        EXPECT_EQ(p.removeStep(c.at), 0);
        EXPECT_EQ(words(p), c.after) << c.before << " - " << c.at;
    }
    CProtocol p;
    build(p, "T M P G1 E");
    p.removeStep(0);
    // After the first step is removed, the melting curve starts at program step 1, so the plate
    // read is at 4.
    EXPECT_EQ(lines(p), (std::vector<int>{1, 4, 5, 6}));
}

// isPlateReadAt takes a program step counted from one. It is true for a plate read step and for
// the middle program step of each melting curve, the HOLD between its TEMP and GOTO. Numbers
// outside the program give false.
TEST(Protocol, PlateReadAtProgramStep)
{
    CProtocol p;
    build(p, "T M P E");
    EXPECT_EQ(lines(p), (std::vector<int>{1, 2, 5, 6}));
    struct Case {
        int n;
        bool read;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {2, false}, {3, true},
                 {4, false},  {5, true},  {6, false}, {7, false}};
    for (const auto& c : cases)
        EXPECT_EQ(p.isPlateReadAt(c.n), c.read) << c.n;

    build(p, "M M E");
    EXPECT_TRUE(p.isPlateReadAt(2));
    EXPECT_TRUE(p.isPlateReadAt(5));
    EXPECT_FALSE(p.isPlateReadAt(4));
    EXPECT_TRUE(p.hasMeltCurve());
    EXPECT_FALSE(p.hasPlateRead());
    // hasPlateRead looks only at plate read steps. findStepsOfType lists the matching indexes in
    // order.
    EXPECT_EQ(p.findStepsOfType(CStep::kMeltCurve), (std::vector<int>{0, 1}));
}

TEST(Protocol, StepAccessOutsideTheList)
{
    CProtocol p;
    build(p, "T E");
    // s starts non-null so the test can see getStep clear it when it fails.
    CStep* s = reinterpret_cast<CStep*>(&p);
    // For a position outside the list, getStep returns false and sets the pointer to null.
    EXPECT_FALSE(p.getStep(-1, s));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(p.getStep(2, s));
    EXPECT_TRUE(p.getStep(1, s));
    EXPECT_EQ(s->type, CStep::kEnd);
    // stepAt gives null out of range instead of failing.
    EXPECT_EQ(p.stepAt(2), nullptr);
    EXPECT_EQ(p.stepAt(-1), nullptr);
}

TEST(Protocol, AssignmentCopiesSettingsAndSteps)
{
    CProtocol a;
    ASSERT_EQ(a.fromText("zvk Protocol File v3\r\nC B\r\nL C 99.0 31.0\r\nT0 95.0 0\r\nG0 0 3\r\nV 33\r\n"), 0);
    CProtocol b;
    // Assignment copies the settings and the steps but not the volume-read mark, and the copy
    // counts as modified.
    b = a;
    EXPECT_EQ(b.toText(), a.toText());
    EXPECT_FALSE(b.volumeWasRead());
    EXPECT_TRUE(b.isModified());
    EXPECT_EQ(lines(b), lines(a));
    // Steps are copies, not shared.
    static_cast<CStepTemp*>(b.stepAt(0))->temperature = 50.0f;
    EXPECT_FLOAT_EQ(static_cast<const CStepTemp*>(a.stepAt(0))->temperature, 95.0f);
    // Self-assignment keeps all three steps.
    b = b;
    EXPECT_EQ(b.getStepCount(), 3);
    // Copy construction produces the same text.
    CProtocol c(a);
    EXPECT_EQ(c.toText(), a.toText());
}

TEST(Protocol, UnknownLidSelectorChangesNothing)
{
    CProtocol p;
    // Only selectors 0 and 1 set a lid value. Other selectors leave the defaults of 100 and 30 in
    // place.
    p.setLidVal(2, 1.0f);
    p.setLidVal(-1, 1.0f);
    EXPECT_FLOAT_EQ(p.getLidTemperature(), 100.0f);
    EXPECT_FLOAT_EQ(p.getLidShutoff(), 30.0f);
}

// Fixture whose file() gives the paths these tests write and read.
class ProtocolFile : public kvtest::TempDirTest {};

TEST_F(ProtocolFile, SaveAndLoad)
{
    CProtocol p;
    build(p, "T P E");
    const std::string path = file("p.prot");
    // saveFile writes exactly the toText form and returns 0. loadFile clears the modified flag.
    ASSERT_EQ(p.saveFile(path.c_str()), 0);
    EXPECT_EQ(kvtest::readFile(path), p.toText());
    CProtocol q;
    ASSERT_EQ(q.loadFile(path.c_str()), 0);
    EXPECT_FALSE(q.isModified());
    EXPECT_EQ(q.toText(), p.toText());

    // A missing file or a folder that does not exist gives -1. A file that fails to parse gives
    // the same code 1 as fromText and leaves modified false.
    EXPECT_EQ(q.loadFile(file("missing").c_str()), -1);
    EXPECT_EQ(p.saveFile(file("no/such/folder/p.prot").c_str()), -1);
    kvtest::writeFile(file("bad.prot"), "no protocol\r\n");
    EXPECT_EQ(q.loadFile(file("bad.prot").c_str()), 1);
    EXPECT_FALSE(q.isModified());
}

TEST(Protocol, EveryValidationMessage)
{
    // Limits are inclusive ranges for the volume, both lid modes, each step kind's fields and the
    // goto loop count, plus the widest allowed gradient spread.
    ProtocolLimits lim;
    lim.volumeMin = 10;
    lim.volumeMax = 100;
    lim.trackingLidSupported = 1;
    lim.trackingLidMin = 5;
    lim.trackingLidMax = 20;
    lim.trackingShutoffMin = 20;
    lim.trackingShutoffMax = 40;
    lim.constantLidSupported = 1;
    lim.constantLidMin = 80;
    lim.constantLidMax = 110;
    lim.constantShutoffMin = 20;
    lim.constantShutoffMax = 40;
    lim.temperatureMin = 4.0f;
    lim.temperatureMax = 99.0f;
    lim.timeMin = 1;
    lim.timeMax = 3600;
    lim.rateMin = 0.1f;
    lim.rateMax = 3.0f;
    lim.extendMin = -60;
    lim.extendMax = 60;
    lim.incrementMin = -1.0f;
    lim.incrementMax = 1.0f;
    lim.gradientMin = 40.0f;
    lim.gradientMax = 99.0f;
    lim.gradientMaxSpread = 24.0f;
    lim.gradientTimeMin = 1;
    lim.gradientTimeMax = 600;
    lim.gradientExtendMin = 0;
    lim.gradientExtendMax = 30;
    lim.meltMin = 30.0f;
    lim.meltMax = 99.0f;
    lim.meltHoldMin = 1;
    lim.meltHoldMax = 60;
    lim.meltIncrementMin = 0.1f;
    lim.meltIncrementMax = 2.0f;
    lim.loopCountMin = 1;
    lim.loopCountMax = 99;

    // Within every limit (inclusive ranges): no message.
    CProtocol ok;
    // Every value sits on a bound. For example, the gradient runs from 60.0 to 84.0, exactly at
    // the spread of 24.
    ASSERT_EQ(ok.fromText("zvk Protocol File v3\r\nL C 110.0 20.0\r\n"
                          "T4 99.0 3600\r\nO0 3.0\r\nO1 -1.0\r\nO2 60\r\nO3\r\n"
                          "R1 0 60.0 84.0\r\nO2 30\r\n"
                          "G0 0 99\r\nM0 30.0 99.0 2.0 1\r\nP0\r\nV 10\r\n"),
              0);
    EXPECT_TRUE(ok.validate(lim).empty());

    CProtocol bad;
    // Each value lies just outside a bound. Messages list the general settings first, then the
    // steps in order numbered from one. Step 1 has time 0, which makes it a forever hold, so it
    // gets no time message. Its out-of-range increment is reported as Extend Temperature, and its
    // out-of-range extend as Extend Time.
    ASSERT_EQ(bad.fromText("zvk Protocol File v3\r\nL C 111.0 19.0\r\n"
                           "T3 99.5 0\r\nO0 3.5\r\nO1 -1.5\r\nO2 61\r\n"
                           "T0 50.0 3601\r\n"
                           "R1 10 39.0 99.5\r\nO2 31\r\n"
                           "R0 601 50.0 80.0\r\n"
                           "R0 0 80.0 60.0\r\n"
                           "G0 0 0\r\nM0 29.0 100.0 2.5 61\r\nP0\r\nV -1\r\n"),
              0);
    EXPECT_EQ(bad.validate(lim), (std::vector<std::string>{
                                     "General: Reaction Volume is out of range.",
                                     "General: Constant Lid Temperature is out of range.",
                                     "General: Constant Lid Shutoff Temperature is out of range.",
                                     "Step 1:  Temperature is out of range.",
                                     "Step 1:  Ramp Rate is out of range.",
                                     "Step 1:  Extend Time is out of range.",
                                     "Step 1:  Extend Temperature is out of range.",
                                     "Step 2:  Time is out of range.",
                                     "Step 3:  Low Temperature is out of range.",
                                     "Step 3:  High Temperature is out of range.",
                                     "Step 3:  The difference between the Low and High Temperatures exceeds 24 C.",
                                     "Step 3:  Extend Time is out of range.",
                                     "Step 4:  The difference between the Low and High Temperatures exceeds 24 C.",
                                     "Step 4:  Time is out of range.",
                                     "Step 5:  Low Temperature is above High Temperature.",
                                     "Step 6:  Loop Count is out of range.",
                                     "Step 7:  Start Temperature is out of range.",
                                     "Step 7:  End Temperature is out of range.",
                                     "Step 7:  Temperature Increment is out of range.",
                                     "Step 7:  Hold Time is out of range.",
                                 }));

    // Tracking lid, supported and not.
    CProtocol tracking;
    // Lid temperature 21 is above the maximum of 20, and shutoff 19 is below the minimum of 20.
    tracking.setLidMode(2);
    tracking.setLidVal(0, 21.0f);
    tracking.setLidVal(1, 19.0f);
    EXPECT_EQ(tracking.validate(lim),
              (std::vector<std::string>{"General: Tracking Lid Temperature is out of range.",
                                        "General: Tracking Lid Shutoff Temperature is out of range."}));
    // Without lid tracking support, the single support message replaces both range checks.
    lim.trackingLidSupported = 0;
    EXPECT_EQ(tracking.validate(lim),
              (std::vector<std::string>{"General: Instrument does not support Lid Tracking option."}));

    // The spread: 60..80 passes, 50..80 exceeds, 80..60 is "above" only.
    lim.gradientMaxSpread = 24.0f;
    CProtocol spread;
    // L O turns the lid off, so only step messages remain. 60 to 80 is a spread of 20 and passes;
    // 50 to 80 is a spread of 30.
    ASSERT_EQ(spread.fromText("zvk Protocol File v3\r\nL O\r\nR0 10 60.0 80.0\r\nR0 10 50.0 80.0\r\nR0 10 80.0 60.0\r\n"), 0);
    EXPECT_EQ(spread.validate(lim),
              (std::vector<std::string>{"Step 2:  The difference between the Low and High Temperatures exceeds 24 C.",
                                        "Step 3:  Low Temperature is above High Temperature."}));
}
