/*
 * Checks the scroll helpers. scrollPosition turns a scroll code, the current position and a thumb
 * value into a new position, held between the range's minimum and its limit. scrollCodeOfAction
 * maps each Qt slider action to one of those codes. The standard bar and slider set-ups both reach
 * a limit of 9999.
 */
#include "gui/kit/Scroll.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>

namespace {

TEST(ScrollTest, PositionAfterEachCode) {
    // With the last field true, the limit is maximum - page + 1: 10998 - 1000 + 1 = 9999. The
    // slider's false keeps its limit at the maximum. With page 0 the limit also stays at the
    // maximum.
    const ScrollRange bar{0, 10998, 1000, true};   // limit 9999
    const ScrollRange slider{0, 9999, 1000, false};  // limit 9999
    const ScrollRange small{10, 20, 0, true};        // no page: limit 20
    struct Case {
        const ScrollRange* r;
        int code, current, thumb, expected;
    } cases[] = {
        {&bar, SB_LINEUP, 500, 0, 499},         {&bar, SB_LINEDOWN, 500, 0, 501},
        {&bar, SB_LINEUP, 0, 0, 0},             {&bar, SB_LINEDOWN, 9999, 0, 9999},
        {&bar, SB_PAGEUP, 1500, 0, 500},        {&bar, SB_PAGEDOWN, 1500, 0, 2500},
        {&bar, SB_PAGEUP, 400, 0, 0},           {&bar, SB_PAGEDOWN, 9500, 0, 9999},
        {&bar, SB_THUMBPOSITION, 0, 1234, 1234}, {&bar, SB_THUMBTRACK, 0, 4321, 4321},
        {&bar, SB_THUMBTRACK, 0, 10500, 9999},  {&bar, SB_THUMBTRACK, 0, -5, 0},
        {&bar, SB_TOP, 700, 0, 0},              {&bar, SB_BOTTOM, 700, 0, 9999},
        {&bar, SB_ENDSCROLL, 700, 0, 700},      {&bar, 99, 700, 0, 700},
        {&slider, SB_BOTTOM, 0, 0, 9999},       {&slider, SB_PAGEDOWN, 9000, 0, 9999},
        {&slider, SB_THUMBTRACK, 0, 9999, 9999},
        {&small, SB_LINEUP, 10, 0, 10},         {&small, SB_BOTTOM, 12, 0, 20},
        {&small, SB_ENDSCROLL, 25, 0, 20},      {&small, SB_PAGEDOWN, 12, 0, 12},
    };
    // Every result is clamped. PAGEDOWN from 9500 gives 10500, cut to 9999, and PAGEUP from 400
    // gives -600, raised to 0. ENDSCROLL and the unknown code 99 keep 700. The small range still
    // clamps 25 down to 20, and its page of 0 makes PAGEDOWN stay at 12.
    for (const Case& c : cases)
        EXPECT_EQ(scrollPosition(*c.r, c.code, c.current, c.thumb), c.expected)
            << "code " << c.code << " from " << c.current;
}

TEST(ScrollTest, CodesOfQtSliderActions) {
    struct Case {
        QAbstractSlider::SliderAction action;
        int code;
    } cases[] = {
        {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},   {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
        {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},     {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
        {QAbstractSlider::SliderToMinimum, SB_TOP},          {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
        {QAbstractSlider::SliderMove, SB_THUMBTRACK},        {QAbstractSlider::SliderNoAction, SB_ENDSCROLL},
    };
    // Only the eight listed actions are checked, each against one code.
    for (const Case& c : cases) EXPECT_EQ(scrollCodeOfAction(c.action), c.code) << c.action;
}

TEST(ScrollTest, StandardSetUp) {
    const ScrollRange bar = standardScrollBar();
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.page, 1000);
    // 0 to 9999 with page 1000 stops at 9000; the maximum is raised to
    // 10998, where the limit 10998 - 1000 + 1 reaches 9999.
    EXPECT_EQ(bar.maximum, 10998);
    EXPECT_EQ(bar.limit(), 9999);
    const ScrollRange slider = standardSlider();
    EXPECT_EQ(slider.maximum, 9999);
    EXPECT_EQ(slider.limit(), 9999);
    // With the flag set and the maximum left at 9999, the limit drops to 9000, so a thumb on the
    // bar could never reach 9999.
    EXPECT_EQ(ScrollRange({0, 9999, 1000, true}).limit(), 9000);
}

}  // namespace
