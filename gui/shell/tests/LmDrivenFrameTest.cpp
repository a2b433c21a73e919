// The driver on LM's own main frame: its commands through the frame's
// command table (a rule that disables one fails the step), conditions and
// pictures of the views shown, and the close.
#include "gui/shell/LmDrivenFrame.h"

#include "gui/shell/EmptyViewPage.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/MainMenus.h"
#include "gui/app/tests/ShellFixture.h"
#include "ui/testing/Offscreen.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class LmDrivenFrameTest : public kvshelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        buildTree();
        registerEmptyViewPages();
        fake_.screen->info.geometry = {0, 0, 1024, 768};
        fake_.screen->info.workArea = {0, 0, 1024, 728};
    }
    void TearDown() override {
        setEmptyViewFactory({});
        ShellTest::TearDown();
    }
    int play(CMainFrame& frame, const std::string& text) {
        LmDriver driver([this](const std::string& l) { log.push_back(l); }, [](const std::string&) {});
        EXPECT_TRUE(driver.parse(text));
        LmDrivenFrame driven(frame);
        return driver.play(driven);
    }
    std::vector<std::string> failures() const {
        std::vector<std::string> f;
        for (const std::string& l : log)
            if (l.rfind("LM driver: playing ", 0) != 0) f.push_back(l);
        return f;
    }
    std::vector<std::string> log;
};

TEST_F(LmDrivenFrameTest, MenuCommandsViewsPicturesAndTheClose) {
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.show();
    const std::string png = file("master.png");
    // The master view is shown at the start; About runs (its box answered by
    // the fakes) and the frame closes.
    EXPECT_EQ(play(frame, "wait view=master 5\n"
                          "wait slot=idle 5\n"
                          "wait enabled=" + std::to_string(mainid::kAbout) + " 5\n"
                          "grab master " + png + "\n"
                          "command " + std::to_string(mainid::kAbout) + "\n"
                          "close\n"),
              0);
    EXPECT_TRUE(failures().empty());
    EXPECT_EQ(kvtest::readFile(png).substr(0, 4), "\x89PNG");
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(LmDrivenFrameTest, FailedStepsOnTheFrame) {
    const struct {
        std::string step, failure;
    } cases[] = {
        // Save Data is enabled only while the slot shows a run.
        {"command " + std::to_string(mainid::kSaveData), "the command is disabled"},
        {"command 424242", "unknown command"},
        {"grab quant /nowhere.png", "the view is not shown"},
        {"report melt /nowhere.pdf", "the view is not shown"},
        {"type 1131 0.5", "no such edit box shown"},
        // The status view's data file name, with no status view shown.
        {"text 1284", "no label, edit box or button 1284 shown"},
        {"open /no/such.mast", "no such file"},
        {"results", "no quantitation view"},
        {"tab Calculations", "no such tab shown"},
        {"select 1030", "no such plate shown"},
        {"encircle 1307", "no such scatter graph shown"},
        {"wait view=analysis 2", "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        log.clear();
        theSlotTable().reset();
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.show();
        EXPECT_EQ(play(frame, c.step + "\ncommand " + std::to_string(mainid::kAbout) + "\n"), 1);
        EXPECT_EQ(failures(), std::vector<std::string>{"LM driver: line 1: " + c.step + ": " + c.failure});
        // The failure closed the frame.
        EXPECT_FALSE(frame.isVisible());
    }
}

}  // namespace
