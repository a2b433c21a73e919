// The standard line C(t) against quantity and the quantities read off it.
#include "CurvexFixture.h"

using namespace cvtest;

namespace {
struct WellSpec {
    int32_t type;
    float ct;
    float quantity;  // given to a standard
    bool active = true;
};
}  // namespace

class StandardCurveTest : public CurvexTest {
protected:
    void wells(const std::vector<WellSpec>& spec) {
        activeSet(std::vector<std::vector<float>>(spec.size(), std::vector<float>{0}));
        for (std::size_t i = 0; i < spec.size(); ++i) {
            int32_t w = int32_t(i);
            call(SetActiveSetWellContentType, {L(w), L(spec[i].type), F(spec[i].quantity)});
            call(SetActiveSetWellActive, {L(w), B(spec[i].active)});
            well(w).cT = spec[i].ct;
        }
    }
    void expectLine(float x1, float y1, float x2, float y2, float r) {
        EXPECT_NEAR(callF(GetActiveSetCvsQLineX1), x1, 1e-5);
        EXPECT_NEAR(callF(GetActiveSetCvsQLineY1), y1, 1e-5);
        EXPECT_NEAR(callF(GetActiveSetCvsQLineX2), x2, 1e-5);
        EXPECT_NEAR(callF(GetActiveSetCvsQLineY2), y2, 1e-5);
        EXPECT_NEAR(callF(GetActiveSetCvsQCorCoef), r, 1e-6);
    }
    float quantity(int w) { return callF(GetActiveSetWellQuantity, {L(w)}); }
};

TEST_F(StandardCurveTest, TwoStandardsGiveAFallingLineExtendedBeyondThem) {
    // Standards (20, 3) and (23, 2): slope -1/3, r -1.
    wells({{3, 23, 2}, {2, 21.5f, 0}, {3, 20, 3}, {2, 26, 0}, {1, -1, 0}, {2, 22, 0}});
    well(5).active = false;  // samples are quantified whatever their flag
    call(CalculateActiveSetCvsQLine);
    expectLine(20, 3, 23, 2, -1);
    EXPECT_EQ(callL(CalculateActiveSetQuantities), -1);
    EXPECT_NEAR(quantity(1), 2.5f, 1e-5);
    EXPECT_NEAR(quantity(3), 1.0f, 1e-5);   // extended past the last standard
    EXPECT_EQ(quantity(4), -1.0f);           // a blank without a C(t)
    EXPECT_NEAR(quantity(5), 2.0f + 1.0f / 3, 1e-5);
    EXPECT_EQ(quantity(0), 2.0f);            // a standard's own quantity stays
    EXPECT_EQ(quantity(2), 3.0f);
}

TEST_F(StandardCurveTest, ThreeAndFourStandardsByHand) {
    // (10,1) (11,3) (12,2) given out of order: n 3, Sx 33, Sxx 365, Sy 6,
    // Syy 14, Sxy 67; D = 1095 - 1089 = 6; slope (201 - 198)/6 = 0.5;
    // intercept (6*365 - 67*33)/6 = -3.5; r = 3 / sqrt(6 * (42 - 36)) = 0.5.
    // The line from x1 10 (y 1.5) to x2 12 (y 2.5).
    wells({{3, 12, 2}, {3, 10, 1}, {2, 13, 0}, {3, 11, 3}});
    call(CalculateActiveSetCvsQLine);
    expectLine(10, 1.5f, 12, 2.5f, 0.5f);
    call(CalculateActiveSetQuantities);
    EXPECT_NEAR(quantity(2), 3.0f, 1e-5);  // 0.5 * 13 - 3.5

    // (20,4) (21,3) (22,3) (23,1): Sx 86, Sxx 1854, Sy 11, Syy 35, Sxy 232;
    // D = 7416 - 7396 = 20; slope (928 - 946)/20 = -0.9; intercept
    // (11*1854 - 232*86)/20 = 22.1; r = -18 / sqrt(20 * 19) = -0.9233805.
    ctl->RemoveAllWellSets();
    wells({{3, 20, 4}, {3, 21, 3}, {2, 21.5f, 0}, {3, 22, 3}, {3, 23, 1}});
    call(CalculateActiveSetCvsQLine);
    expectLine(20, 4.1f, 23, 1.4f, -0.9233805f);
    call(CalculateActiveSetQuantities);
    EXPECT_NEAR(quantity(2), 2.75f, 1e-5);
}

TEST_F(StandardCurveTest, OneStandardOrNoneOrStandardsAtOneCt) {
    // One standard: a horizontal line one cycle long, r 1.
    wells({{3, 20, 100}, {2, 35, 0}, {2, -1, 0}});
    call(CalculateActiveSetCvsQLine);
    expectLine(20, 100, 21, 100, 1);
    call(CalculateActiveSetQuantities);
    EXPECT_FLOAT_EQ(quantity(1), 100.0f);
    EXPECT_EQ(quantity(2), -1.0f);

    // Two standards at one C(t): D = 0, no slope or intercept, r 1; x1 = x2,
    // so every sample gets 0.
    ctl->RemoveAllWellSets();
    wells({{3, 20, 3}, {3, 20, 5}, {2, 25, 0}});
    call(CalculateActiveSetCvsQLine);
    expectLine(20, 0, 20, 0, 1);
    call(CalculateActiveSetQuantities);
    EXPECT_EQ(quantity(2), 0.0f);

    // No usable standard (one inactive, one without a C(t), one of another
    // type): the line is all zero and the coefficient keeps its last value.
    ctl->RemoveAllWellSets();
    wells({{3, 20, 3, false}, {3, -1, 2}, {6, 23, 2}, {2, 22, 0}, {2, -1, 0}, {3, 23, 2}});
    call(CalculateActiveSetCvsQLine);
    expectLine(23, 2, 24, 2, 1);  // the one usable standard
    well(5).active = false;
    ctl->engine().activeSet()->corrCoef = 0.75f;
    call(CalculateActiveSetCvsQLine);
    expectLine(0, 0, 0, 0, 0.75f);
    call(CalculateActiveSetQuantities);
    EXPECT_EQ(quantity(3), 0.0f);
    EXPECT_EQ(quantity(4), -1.0f);
    EXPECT_EQ(quantity(2), -1.0f);  // type 6: untouched
}

TEST_F(StandardCurveTest, QuantitiesBeforeAnyLineUseTheNewSetsZeroLine) {
    wells({{2, 24, 0}, {1, -1, 0}, {3, 20, 7}});
    EXPECT_EQ(callL(CalculateActiveSetQuantities), -1);
    EXPECT_EQ(quantity(0), 0.0f);
    EXPECT_EQ(quantity(1), -1.0f);
    EXPECT_EQ(quantity(2), 7.0f);
}
