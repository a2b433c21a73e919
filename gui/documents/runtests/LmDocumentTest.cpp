#include "gui/shell/runtests/LmProcessFixture.h"

#include <gtest/gtest.h>

// LM opens the data file named on its command line through the document
// layer: a data file whose dyes lack calibrations brings the message that
// lists them (answered by the answer file, so it shows in its log).
class LmDocumentTest : public LmProcessFixture {};

TEST_F(LmDocumentTest, TheCommandLinesDataFileIsOpened) {
    ASSERT_TRUE(writeUncalibratedDataFile(file("nocal.tad")));

    screen(1024, 768);
    const pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH, file("nocal.tad")});
    ASSERT_GT(pid, 0);
    const std::string expected = "Calibrations for the following dyes could not be loaded.\\nFAM\\nROX\\n";
    bool asked = false;
    for (int i = 0; i < 600 && !asked && kvplat::processAlive(pid); ++i) {
        usleep(50000);
        asked = exists(file("answers.log")) && kvtest::readFile(file("answers.log")).find(expected) != std::string::npos;
    }
    EXPECT_TRUE(asked) << (exists(file("answers.log")) ? kvtest::readFile(file("answers.log")) : "");
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(kvplat::waitProcess(pid, 30000, nullptr));
}
