/*
 * Checks that the test process's shared Qt application exists and runs on the offscreen platform.
 */
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>

class ShellStartTest : public kvui::testing::OffscreenTest {};

TEST_F(ShellStartTest, RunsOnTheOffscreenPlatform) {
    ASSERT_NE(kvui::testing::offscreenApp(), nullptr);
    EXPECT_EQ(QApplication::platformName(), "offscreen");
}
