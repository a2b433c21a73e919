#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

// The kit's windows are drawn in the fixture's font on the offscreen platform.
class KitStartTest : public kvui::testing::OffscreenTest {};

TEST_F(KitStartTest, OffscreenApplicationUsesTheFixtureFont) {
    ASSERT_NE(kvui::testing::offscreenApp(), nullptr);
    EXPECT_EQ(QApplication::platformName(), "offscreen");
    EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
}
