/*
 * Checks that debug text reaches only an installed listener: output before the listener is set, a
 * null string, and output after it is removed all leave the collected text unchanged.
 */
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugOutput, ReachesTheListenerOnly)
{
    kvplat::debugOutput("nobody listens\n");
    std::string seen;
    kvplat::setDebugListener([](const char* text, void* c) { *static_cast<std::string*>(c) += text; }, &seen);
    kvplat::debugOutput("Step ");
    kvplat::debugOutputF("%d - %s", 3, "complete.\n");
    kvplat::debugOutput(nullptr);
    kvplat::setDebugListener(nullptr, nullptr);
    kvplat::debugOutput("after\n");
    EXPECT_EQ(seen, "Step 3 - complete.\n");
}
