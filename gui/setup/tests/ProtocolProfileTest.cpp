// Instrument limits, the refusal message and the protocol profile. Every
// expected time below is worked out by hand in the comments: ramps run at
// 1.5 C/s heating and 0.75 C/s cooling unless a step sets its own rate
// (halved when cooling), each rounded to whole seconds.
#include "gui/setup/ProtocolProfile.h"

#include "analysis/interface/CoreInterface.h"
#include "core/OptionMap.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/shell/SlotTable.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A version-3 protocol text of the given step lines (CR LF each); the end
// step is added by the reader.
CProtocol fromSteps(const std::string& steps)
{
    CProtocol p;
    const std::string text = "zvk Protocol File v3\r\nC B\r\nL C 100.0 30.0\r\n" + steps + "V 20\r\n";
    EXPECT_EQ(p.fromText(text.c_str()), 0) << steps;
    return p;
}

struct Pt {
    int time;
    float a;
    float b;
    bool pr = false;
    bool inf = false;
};

std::string show(const std::vector<ProfilePoint>& points)
{
    std::string s;
    for (const ProfilePoint& p : points) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%d %.2f %.2f%s%s) ", p.time, static_cast<double>(p.temperatureA),
                      static_cast<double>(p.temperatureB), p.plateRead ? " PR" : "", p.infiniteHold ? " INF" : "");
        s += buf;
    }
    return s;
}

void expectPoints(const std::vector<ProfilePoint>& got, const std::vector<Pt>& want, const std::string& name)
{
    ASSERT_EQ(got.size(), want.size()) << name << ": " << show(got);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + " point " + std::to_string(i) + ": " + show(got));
        EXPECT_EQ(got[i].time, want[i].time);
        EXPECT_FLOAT_EQ(got[i].temperatureA, want[i].a);
        EXPECT_FLOAT_EQ(got[i].temperatureB, want[i].b);
        EXPECT_EQ(got[i].plateRead, want[i].pr);
        EXPECT_EQ(got[i].infiniteHold, want[i].inf);
    }
}

}  // namespace

// ---------------------------------------------------------------- limits

TEST(ProtocolLimitsTest, TheModelTableReadsBackForPetiluxAndEveryOtherModel)
{
    struct Field {
        const char* name;
        std::function<double(const ProtocolLimits&)> get;
        double other;
        double petilux;
    };
    // Petilux's tracking fields are never read; they stay 0.
    const std::vector<Field> table = {
        {"volume min", [](const ProtocolLimits& l) { return l.volumeMin; }, 1, 1},
        {"volume max", [](const ProtocolLimits& l) { return l.volumeMax; }, 100, 100},
        {"tracking supported", [](const ProtocolLimits& l) { return l.trackingLidSupported; }, 1, 0},
        {"tracking lid min", [](const ProtocolLimits& l) { return l.trackingLidMin; }, 1, 0},
        {"tracking lid max", [](const ProtocolLimits& l) { return l.trackingLidMax; }, 45, 0},
        {"tracking shutoff min", [](const ProtocolLimits& l) { return l.trackingShutoffMin; }, 1, 0},
        {"tracking shutoff max", [](const ProtocolLimits& l) { return l.trackingShutoffMax; }, 50, 0},
        {"constant lid flag", [](const ProtocolLimits& l) { return l.constantLidSupported; }, 1, 1},
        {"constant lid min", [](const ProtocolLimits& l) { return l.constantLidMin; }, 30, 30},
        {"constant lid max", [](const ProtocolLimits& l) { return l.constantLidMax; }, 110, 110},
        {"constant shutoff min", [](const ProtocolLimits& l) { return l.constantShutoffMin; }, 1, 1},
        {"constant shutoff max", [](const ProtocolLimits& l) { return l.constantShutoffMax; }, 50, 50},
        {"temperature min", [](const ProtocolLimits& l) { return l.temperatureMin; }, 0.0, 0.0},
        {"temperature max", [](const ProtocolLimits& l) { return l.temperatureMax; }, 105.0, 99.9f},
        {"hold min", [](const ProtocolLimits& l) { return l.timeMin; }, 1, 1},
        {"hold max", [](const ProtocolLimits& l) { return l.timeMax; }, 64800, 64800},
        {"rate min", [](const ProtocolLimits& l) { return l.rateMin; }, 0.1f, 0.1f},
        {"rate max", [](const ProtocolLimits& l) { return l.rateMax; }, 2.5, 2.5},
        {"extend time min", [](const ProtocolLimits& l) { return l.extendMin; }, -60, -60},
        {"extend time max", [](const ProtocolLimits& l) { return l.extendMax; }, 60, 60},
        {"extend temperature min", [](const ProtocolLimits& l) { return l.incrementMin; }, -10.0, -10.0},
        {"extend temperature max", [](const ProtocolLimits& l) { return l.incrementMax; }, 10.0, 10.0},
        {"gradient low min", [](const ProtocolLimits& l) { return l.gradientMin; }, 30.0, 35.0},
        {"gradient high max", [](const ProtocolLimits& l) { return l.gradientMax; }, 105.0, 99.0},
        {"gradient span max", [](const ProtocolLimits& l) { return l.gradientMaxSpread; }, 24.0, 16.0},
        {"gradient time min", [](const ProtocolLimits& l) { return l.gradientTimeMin; }, 1, 1},
        {"gradient time max", [](const ProtocolLimits& l) { return l.gradientTimeMax; }, 64800, 64800},
        {"gradient extend min", [](const ProtocolLimits& l) { return l.gradientExtendMin; }, -60, -60},
        {"gradient extend max", [](const ProtocolLimits& l) { return l.gradientExtendMax; }, 60, 60},
        {"melt min", [](const ProtocolLimits& l) { return l.meltMin; }, 0.0, 0.0},
        {"melt max", [](const ProtocolLimits& l) { return l.meltMax; }, 105.0, 99.9f},
        {"melt hold min", [](const ProtocolLimits& l) { return l.meltHoldMin; }, 1, 1},
        {"melt hold max", [](const ProtocolLimits& l) { return l.meltHoldMax; }, 64800, 64800},
        {"melt increment min", [](const ProtocolLimits& l) { return l.meltIncrementMin; }, 0.1f, 0.1f},
        {"melt increment max", [](const ProtocolLimits& l) { return l.meltIncrementMax; }, 10.0, 10.0},
        {"loop count min", [](const ProtocolLimits& l) { return l.loopCountMin; }, 1, 1},
        {"loop count max", [](const ProtocolLimits& l) { return l.loopCountMax; }, 99, 99},
    };
    ASSERT_EQ(table.size(), 37u);

    const ProtocolLimits petilux = GetProtocolLimits("Petilux");
    // Only the exact word selects the Petilux column.
    for (const char* model : {"Rotor-96", "petilux", "Petilux2", ""}) {
        const ProtocolLimits other = GetProtocolLimits(model);
        for (const Field& f : table) {
            EXPECT_DOUBLE_EQ(f.get(other), f.other) << model << ": " << f.name;
        }
    }
    for (const Field& f : table)
        EXPECT_DOUBLE_EQ(f.get(petilux), f.petilux) << f.name;
}

TEST(ProtocolLimitsTest, PetiluxRefusesAHundredDegreesAndATrackingLid)
{
    CProtocol p;
    ASSERT_EQ(p.fromText("zvk Protocol File v3\r\nC B\r\nL T 20.0 30.0\r\nT0 100.0 30\r\nV 20\r\n"), 0);
    EXPECT_EQ(p.validate(GetProtocolLimits("Petilux")),
              (std::vector<std::string>{"General: Instrument does not support Lid Tracking option.",
                                        "Step 1:  Temperature is out of range."}));
    EXPECT_TRUE(p.validate(GetProtocolLimits("Rotor-96")).empty());
}

TEST(ProtocolLimitsTest, TheRefusalListsTenViolationsThenMore)
{
    const std::string head =
        "The current protocol will not run on the selected instrument for the following reasons:\n\n";
    const std::string tail = "\nThese must be corrected before starting a run.";
    EXPECT_EQ(ProtocolRefusalMessage({}), "");
    EXPECT_EQ(ProtocolRefusalMessage({"a"}), head + "a\n" + tail);

    std::vector<std::string> ten;
    std::string tenLines;
    for (int i = 1; i <= 10; ++i) {
        ten.push_back("v" + std::to_string(i));
        tenLines += "v" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(ProtocolRefusalMessage(ten), head + tenLines + tail);
    std::vector<std::string> eleven = ten;
    eleven.push_back("v11");
    EXPECT_EQ(ProtocolRefusalMessage(eleven), head + tenLines + "(more...)\n" + tail);

    // Twelve steps at 120 C: twelve violations, the first ten listed.
    std::string steps;
    for (int i = 0; i < 12; ++i)
        steps += "T0 120.0 30\r\n";
    const CProtocol p = fromSteps(steps);
    const std::vector<std::string> violations = p.validate(GetProtocolLimits("Rotor-96"));
    ASSERT_EQ(violations.size(), 12u);
    std::string listed;
    for (int i = 1; i <= 10; ++i)
        listed += "Step " + std::to_string(i) + ":  Temperature is out of range.\n";
    EXPECT_EQ(ProtocolRefusalMessage(violations), head + listed + "(more...)\n" + tail);
}

class ProtocolCheckTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        theSlotTable().reset();
    }
    void TearDown() override
    {
        theSlotTable().reset();
        OffscreenTest::TearDown();
    }
};

TEST_F(ProtocolCheckTest, ARefusedProtocolIsToldInOneBox)
{
    const CProtocol fits = fromSteps("T0 99.0 30\r\n");
    EXPECT_TRUE(CheckProtocolForInstrument(&fits, "Petilux"));
    EXPECT_TRUE(fake.ui->questions().empty());

    // 100.0 C is within the other models' range, above Petilux's 99.9.
    const CProtocol hot = fromSteps("T0 100.0 30\r\n");
    EXPECT_TRUE(CheckProtocolForInstrument(&hot, "Rotor-96"));
    EXPECT_FALSE(CheckProtocolForInstrument(&hot, "Petilux"));
    const auto questions = fake.ui->questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              "The current protocol will not run on the selected instrument for the following reasons:\n\n"
              "Step 1:  Temperature is out of range.\n"
              "\nThese must be corrected before starting a run.");
}

TEST_F(ProtocolCheckTest, WithoutArgumentsTheSlotsRunAndModelAreChecked)
{
    // No run in the slot: no model (the common limits), nothing to check.
    EXPECT_EQ(SlotMachineType(), "");
    EXPECT_FLOAT_EQ(GetProtocolLimits().temperatureMax, 105.0f);
    EXPECT_TRUE(CheckProtocolForInstrument());

    CoreInterface& run = curSlot().run;
    run.newRun();
    OptionMap info;
    info.setString("MachType", "Petilux");
    run.setMachInfo(info);
    ASSERT_EQ(run.getProtocol()->fromText("zvk Protocol File v3\r\nT0 100.0 30\r\nV 20\r\n"), 0);
    EXPECT_EQ(SlotMachineType(), "Petilux");
    EXPECT_FLOAT_EQ(GetProtocolLimits().temperatureMax, 99.9f);
    EXPECT_FALSE(CheckProtocolForInstrument());
    EXPECT_EQ(fake.ui->questions().size(), 1u);
    // The slot's protocol against another model's limits.
    EXPECT_TRUE(CheckProtocolForInstrument(nullptr, "Rotor-96"));
}

TEST_F(ProtocolCheckTest, OpenedProtocolsAreCheckedAgainstTheSlotsInstrument)
{
    InstallProtocolCheck();
    CoreInterface& slotRun = curSlot().run;
    slotRun.newRun();
    OptionMap info;
    info.setString("MachType", "Petilux");
    slotRun.setMachInfo(info);

    // The opened document's protocol, not the slot's, is checked.
    CoreInterface opened;
    opened.newRun();
    ASSERT_EQ(opened.getProtocol()->fromText("zvk Protocol File v3\r\nT0 99.0 30\r\nV 20\r\n"), 0);
    documentHooks().checkProtocolForInstrument(opened);
    EXPECT_TRUE(fake.ui->questions().empty());
    ASSERT_EQ(opened.getProtocol()->fromText("zvk Protocol File v3\r\nT0 100.0 30\r\nV 20\r\n"), 0);
    documentHooks().checkProtocolForInstrument(opened);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text,
              "The current protocol will not run on the selected instrument for the following reasons:\n\n"
              "Step 1:  Temperature is out of range.\n"
              "\nThese must be corrected before starting a run.");
    documentHooks().checkProtocolForInstrument = nullptr;
}

// ---------------------------------------------------------------- profile

TEST(ProtocolProfileTest, EdgeCasesOfTheWalk)
{
    struct Case {
        const char* name;
        std::string steps;
        int plateReadMs;
        std::vector<Pt> points;
    };
    const std::vector<Case> cases = {
        {"up at 1.5, down at 0.75",
         // 25 -> 95: 70 / 1.5 = 46.7 -> 47; hold 30 -> 77.
         // 95 -> 60: 35 / 0.75 = 46.7 -> 47 -> 124; hold 10 -> 134.
         "T0 95.0 30\r\nT0 60.0 10\r\n", 0, {{0, 25, 25}, {47, 95, 95}, {77, 95, 95}, {124, 60, 60}, {134, 60, 60}}},
        {"own ramp rate, halved when cooling",
         // 25 -> 95 at 2.0: 35 s; hold 5 -> 40. 95 -> 60 at 1.0: 35 s -> 75; hold 5 -> 80.
         "T1 95.0 5\r\nO0 2.0\r\nT1 60.0 5\r\nO0 2.0\r\n", 0,
         {{0, 25, 25}, {35, 95, 95}, {40, 95, 95}, {75, 60, 60}, {80, 60, 60}}},
        {"plate reads of 7840 ms carry a second",
         // 7840 ms: +7 s, 840 ms left; the second: +7 s, 1680 ms -> +1 s, 680 left.
         "P0\r\nP0\r\n", 7840, {{0, 25, 25}, {0, 25, 25, true}, {7, 25, 25}, {7, 25, 25, true}, {15, 25, 25}}},
        {"an endless hold counts 60 s, marked half way",
         // 47 and 77 as above; 95 -> 60 cooling 47 -> 124; forever: 124 + 30, 124 + 60.
         "T0 95.0 30\r\nT0 60.0 0\r\n", 0,
         {{0, 25, 25}, {47, 95, 95}, {77, 95, 95}, {124, 60, 60}, {154, 60, 60, false, true}, {184, 60, 60}}},
        {"a gradient holds high and low, ramping to its high",
         // 25 -> 60: 35 / 1.5 = 23.3 -> 23; hold 1 -> 24.
         // 60 -> high 50 cooling: 10 / 0.75 = 13.3 -> 13 -> 37; hold 10 -> 47.
         // 50 (A) -> 30: 20 / 0.75 = 26.7 -> 27 -> 74; hold 5 -> 79.
         "T0 60.0 1\r\nR0 10 40.0 50.0\r\nT0 30.0 5\r\n", 0,
         {{0, 25, 25}, {23, 60, 60}, {24, 60, 60}, {37, 50, 40}, {47, 50, 40}, {74, 30, 30}, {79, 30, 30}}},
        {"an endless gradient hold",
         // 25 -> 45: 20 / 1.5 = 13.3 -> 13; forever: +30 -> 43, +60 -> 73.
         "R0 0 35.0 45.0\r\n", 0, {{0, 25, 25}, {13, 45, 35}, {43, 45, 35, false, true}, {73, 45, 35}}},
        {"a goto loop unrolled",
         // pass 1: 25 -> 95 47 s (47), hold 10 (57); 95 -> 60 47 s (104), hold 20 (124).
         // passes 2 and 3: 60 -> 95 35 / 1.5 = 23.3 -> 23 s, hold 10; 47 s down, hold 20: +100 each.
         "T0 95.0 10\r\nT0 60.0 20\r\nG0 0 2\r\n", 0,
         {{0, 25, 25},
          {47, 95, 95},
          {57, 95, 95},
          {104, 60, 60},
          {124, 60, 60},
          {147, 95, 95},
          {157, 95, 95},
          {204, 60, 60},
          {224, 60, 60},
          {247, 95, 95},
          {257, 95, 95},
          {304, 60, 60},
          {324, 60, 60}}},
        {"temperature and time change per cycle, the hold kept at 1 s at least",
         // loop 0: 50 C hold 10; 1: 51 C hold 6; 2: 52 C hold 2; 3: 53 C hold -2 -> 1.
         // 25 -> 50: 25 / 1.5 = 16.7 -> 17 (17, 27); then 1 / 1.5 = 0.67 -> 1 s each.
         "T2 50.0 10\r\nO1 1.0\r\nO2 -4\r\nG0 0 3\r\n", 0,
         {{0, 25, 25}, {17, 50, 50}, {27, 50, 50}, {28, 51, 51}, {34, 51, 51}, {35, 52, 52}, {37, 52, 52},
          {38, 53, 53}, {39, 53, 53}}},
        {"only the end step", "", 0, {{0, 25, 25}}},
    };
    for (const Case& c : cases) {
        const CProtocol p = fromSteps(c.steps);
        expectPoints(CalcProtocolProfile(p, c.plateReadMs, 0, 0, nullptr), c.points, c.name);
    }
}

TEST(ProtocolProfileTest, AMeltingCurveFrom65To95By0Point5ReadsSixtyOneTimes)
{
    // 25 -> 65: 40 / 1.5 = 26.7 -> 27; hold 5 (32, read); read 1000 ms (33).
    // Each further 0.5 C: 0.5 / 1.5 = 0.33 -> 0 s ramp, 5 s hold, 1 s read: +6 s.
    // (95 - 65) / 0.5 = 60 steps after the first: 61 temperatures, the last
    // kept by the 0.001 tolerance; the last read at 32 + 60 x 6 = 392.
    const CProtocol p = fromSteps("M0 65.0 95.0 0.5 5\r\n");
    const std::vector<ProfilePoint> points = CalcProtocolProfile(p, 1000, 0, 0, nullptr);
    ASSERT_EQ(points.size(), 1u + 61u * 3u);
    int reads = 0;
    for (const ProfilePoint& pt : points)
        reads += pt.plateRead ? 1 : 0;
    EXPECT_EQ(reads, 61);
    expectPoints({points.begin(), points.begin() + 7},
                 {{0, 25, 25}, {27, 65, 65}, {32, 65, 65, true}, {33, 65, 65}, {33, 65.5, 65.5},
                  {38, 65.5, 65.5, true}, {39, 65.5, 65.5}},
                 "melting curve start");
    expectPoints({points.end() - 3, points.end()}, {{387, 95, 95}, {392, 95, 95, true}, {393, 95, 95}},
                 "melting curve end");
}

TEST(ProtocolProfileTest, AMeltingCurveByATenthEndsWithinAThousandthOfADegree)
{
    // 0.1 has no exact binary form: the 301st temperature, 65 + 300 x 0.1,
    // lies a little above 95.0, and only the 0.001 tolerance keeps it.
    // 25 -> 65: 27 s, hold 5 (read at 32), read 1000 ms (33); each further
    // 0.1 C: 0.1 / 1.5 = 0.07 -> 0 s ramp, +6 s; the read of temperature n
    // (from 0) at 32 + 6n.
    struct Case {
        const char* end;
        int reads;
        int lastRead;
        float lastTemperature;
    };
    const Case cases[] = {
        {"95.0", 301, 32 + 300 * 6, 95.0f},
        {"94.9995", 301, 32 + 300 * 6, 95.0f},  // 95.0 within 0.001 above the end
        {"94.998", 300, 32 + 299 * 6, 94.9f},   // 95.0 beyond it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const CProtocol p = fromSteps(std::string("M0 65.0 ") + c.end + " 0.1 5\r\n");
        const std::vector<ProfilePoint> points = CalcProtocolProfile(p, 1000, 0, 0, nullptr);
        ASSERT_EQ(points.size(), 1u + static_cast<size_t>(c.reads) * 3u);
        int reads = 0;
        for (const ProfilePoint& pt : points)
            reads += pt.plateRead ? 1 : 0;
        EXPECT_EQ(reads, c.reads);
        const ProfilePoint& last = points[points.size() - 2];
        EXPECT_TRUE(last.plateRead);
        EXPECT_EQ(last.time, c.lastRead);
        EXPECT_NEAR(last.temperatureA, c.lastTemperature, 1e-4);
    }
}

TEST(ProtocolProfileTest, TargetTimeOfAStepAndCycleAndTheRemainingTime)
{
    // The goto loop of the table: step 0 starts at 0, 124 and 224 (loop
    // counter 0, 1, 2); step 1 at 57, 157 and 257; the end at 324.
    const CProtocol loop = fromSteps("T0 95.0 10\r\nT0 60.0 20\r\nG0 0 2\r\n");
    struct Case {
        int step;
        int cycle;
        int target;
        int remaining;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 324},
        {1, 0, 57, 324 - 57},
        {1, 1, 157, 324 - 157},
        {1, 2, 257, 324 - 257},
        {0, 2, 224, 324 - 224},
        {3, 0, 324, 0},          // the end step
        {1, 3, -1, 324},         // never reached: taken as 0
        {4, 0, -1, 324},
    };
    for (const Case& c : cases) {
        int target = 12345;
        CalcProtocolProfile(loop, 0, c.step, c.cycle, &target);
        EXPECT_EQ(target, c.target) << c.step << "," << c.cycle;
        EXPECT_EQ(EstimateRemainingTime(loop, c.step, c.cycle, 0), c.remaining) << c.step << "," << c.cycle;
    }

    // An endless hold counts 60 s in the profile (end 184) and comes off the
    // remaining time while it is still ahead: step 1 starts at 77, the mark
    // is at 154.
    const CProtocol endless = fromSteps("T0 95.0 30\r\nT0 60.0 0\r\n");
    EXPECT_EQ(EstimateRemainingTime(endless, 0, 0, 0), 184 - 60);
    EXPECT_EQ(EstimateRemainingTime(endless, 1, 0, 0), 184 - 60 - 77);
    EXPECT_EQ(EstimateRemainingTime(endless, 2, 0, 0), 0);

    // Only the end step: one point, no target.
    int target = 0;
    EXPECT_EQ(CalcProtocolProfile(fromSteps(""), 0, 0, 0, &target).size(), 1u);
    EXPECT_EQ(target, -1);
    EXPECT_EQ(EstimateRemainingTime(fromSteps(""), 0, 0, 0), 0);
}

TEST(ProtocolProfileTest, AFileProtocolFarOutsideTheLimitsStopsAtOneMillionPoints)
{
    // Each pass of the loop adds two points after the first: the bound cuts
    // it at exactly one million.
    const CProtocol loop = fromSteps("T0 95.0 10\r\nG0 0 2000000000\r\n");
    EXPECT_EQ(CalcProtocolProfile(loop, 0, 0, 0, nullptr).size(), static_cast<size_t>(kMaxProfilePoints));

    // A goto aimed at itself adds no points: the passes are bounded too.
    const CProtocol self = fromSteps("T0 95.0 10\r\nG0 1 2000000000\r\n");
    EXPECT_EQ(CalcProtocolProfile(self, 0, 0, 0, nullptr).size(), 3u);

    // A melting curve of 1,050,001 temperatures (three points each).
    const CProtocol melt = fromSteps("M0 0.0 105.0 0.0001 1\r\n");
    EXPECT_EQ(CalcProtocolProfile(melt, 0, 0, 0, nullptr).size(), static_cast<size_t>(kMaxProfilePoints));

    // A goto to a step that does not exist ends its loop.
    const CProtocol lost = fromSteps("T0 95.0 10\r\nG0 -5 3\r\nT0 60.0 1\r\n");
    // 47, 57; 95 -> 60 cooling 47 -> 104, hold 1 -> 105.
    expectPoints(CalcProtocolProfile(lost, 0, 0, 0, nullptr),
                 {{0, 25, 25}, {47, 95, 95}, {57, 95, 95}, {104, 60, 60}, {105, 60, 60}}, "lost goto");
}
