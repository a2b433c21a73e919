/*
 * Tests how CMainFrame starts up and closes, using the fixture's fake screen, clock and question
 * recorder. Cases cover the minimum screen size and DPI notices, the splash wait, the title and
 * the panel and master page layout, the theme flag files, number formatting under a comma locale,
 * a cancelled close and the about box text. Each test sets the screen before OnCreate and ends the
 * frame with closeFrame. A frame whose startup failed is shut down with ShutdownGui instead. The
 * slot table is reset between cases so one frame's state does not leak into the next.
 */
#include "gui/shell/MainFrame.h"

#include "gui/kit/NumericEdit.h"
#include "gui/kit/Theme.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/shell/tests/ShellFixture.h"
#include "testkit/CommaLocale.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

using kvshelltest::ShellTest;

class MainFrameTest : public ShellTest {
protected:
    // The base setup runs first, then the offscreen application, the tree and the empty view
    // pages, each step starting from the state the previous one left.
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        buildTree();
        registerEmptyViewPages();
    }
    // The panel and empty-view factories are cleared before the base teardown, so a factory one
    // test installs (the slow panel below) never reaches the next test.
    void TearDown() override {
        setPanelFactory({});
        setEmptyViewFactory({});
        ShellTest::TearDown();
    }
    // The work area is the screen less 40 pixels of height, and both DPI axes get the same value;
    // screen(1024, 768) gives a 1024 x 728 work area at 96 DPI.
    void screen(int width, int height, int dpi = 96) {
        fake_.screen->info.geometry = {0, 0, width, height};
        fake_.screen->info.workArea = {0, 0, width, height - 40};
        fake_.screen->info.dpiX = fake_.screen->info.dpiY = dpi;
    }
    // Frame heights are checked as 682 plus this size. A style that reports 0 for the title bar
    // button is counted as 18.
    static int captionButton(QWidget* w) {
        const int h = w->style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, w);
        return h == 0 ? 18 : h;
    }
    // The frame's end: its close sequence.
    static void closeFrame(CMainFrame& frame) { frame.close(); }
};

// 1024 x 768 is the smallest accepted screen: one pixel less in either direction fails with -1 and
// the low-resolution message. 120 DPI still starts but adds a DPI notice. Only the exact minimum
// moves the frame to the origin, with width 1023.
TEST_F(MainFrameTest, StartupByScreen) {
    const struct {
        int width, height, dpi;
        int result;
        bool placedAtOrigin;
        // Only the start of the text is compared; the empty string means no message may appear,
        // tested through its first character.
        const char* message;  // the start of the one message, "" for none
    } cases[] = {
        {1024, 768, 96, 0, true, ""},
        {1280, 1024, 96, 0, false, ""},
        {1023, 768, 96, -1, false, "The screen resolution is too low"},
        {1024, 767, 96, -1, false, "The screen resolution is too low"},
        {1024, 768, 120, 0, true, "The current monitor DPI setting is 120"},
    };
    for (const auto& c : cases) {
        theSlotTable().reset();
        screen(c.width, c.height, c.dpi);
        // Questions asked before this frame is created are skipped, so only this start-up's
        // messages are counted.
        const size_t asked = fake_.ui->questions().size();
        auto frame = std::make_unique<CMainFrame>();
        // A known position before OnCreate shows whether start-up moved the frame to the origin or
        // left it where it was.
        frame->move(37, 25);
        const QPoint corner = frame->pos();
        EXPECT_EQ(frame->OnCreate(), c.result) << c.width << "x" << c.height;
        const auto questions = fake_.ui->questions();
        // Questions past the logging notice of this tree (no logger here).
        std::vector<std::string> texts;
        for (size_t i = asked; i < questions.size(); ++i)
            if (questions[i].text != "Error starting logging mechanism.") texts.push_back(questions[i].text);
        if (*c.message) {
            ASSERT_EQ(texts.size(), 1u) << c.width << "x" << c.height;
            // rfind with position 0 returning 0 is a prefix test, matching the table's message
            // starts.
            EXPECT_EQ(texts[0].rfind(c.message, 0), 0u) << texts[0];
        } else {
            EXPECT_TRUE(texts.empty()) << c.width << "x" << c.height;
        }
        if (c.result == 0) {
            const int h = captionButton(frame.get());
            EXPECT_EQ(frame->height(), 682 + h);
            if (c.placedAtOrigin) {
                EXPECT_EQ(frame->pos(), QPoint(0, 0));
                EXPECT_EQ(frame->width(), 1023);
            } else {
                EXPECT_EQ(frame->pos(), corner);
                EXPECT_EQ(frame->width(), 1024);
            }
            EXPECT_TRUE(frame->startupFinished);
            EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
            // A frame that started is closed through its close sequence; one that failed has not
            // finished startup, so the GUI is shut down directly.
            closeFrame(*frame);
        } else {
            EXPECT_FALSE(frame->startupFinished);
            ShutdownGui();
        }
        theSlotTable().reset();
    }
}

// A fast start sleeps exactly 3000 ms on the fake clock. A start whose panel alone advances the
// clock 3500 ms sleeps nothing more.
TEST_F(MainFrameTest, SplashStaysThreeSecondsOnAFastStart) {
    screen(1024, 768);
    {
        CMainFrame frame;
        const int64_t before = fake_.clock->sleptMs();
        ASSERT_EQ(frame.OnCreate(), 0);
        EXPECT_EQ(fake_.clock->sleptMs() - before, 3000);
        closeFrame(frame);
    }
    // The slot table is cleared so the second frame starts as the first did.
    theSlotTable().reset();
    {
        // A slow start: the panel takes 3.5 s; nothing is added.
        setPanelFactory([this](QWidget* parent) {
            // Advancing the fake clock inside the factory makes start-up appear slow without any
            // real waiting.
            fake_.clock->advance(3500);
            return new QWidget(parent);
        });
        CMainFrame frame;
        const int64_t before = fake_.clock->sleptMs();
        ASSERT_EQ(frame.OnCreate(), 0);
        EXPECT_EQ(fake_.clock->sleptMs() - before, 0);
        closeFrame(frame);
    }
}

// A started, shown frame gets the master file title, a visible panel at the left edge of the child
// view's contents, and the master page beside it.
TEST_F(MainFrameTest, FrameTitlePanelAndPicture) {
    screen(1024, 768);
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.show();
    frame.UpdateTitle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Lumetra Monitor : Master File");
    ASSERT_NE(frame.panel(), nullptr);
    EXPECT_TRUE(frame.panel()->isVisible());
    // The templates' units on every screen: 6 x 13 pixel base units, so 100
    // units are 150 x 162.5 (163) pixels, and the panel is 64 units of 1.5.
    EXPECT_DOUBLE_EQ(dialogUnits().x, 1.5);
    EXPECT_DOUBLE_EQ(dialogUnits().y, 1.63);
    EXPECT_EQ(theSlotTable().panelWidth, 96);
    EXPECT_EQ(frame.panel()->width(), 96);
    EXPECT_EQ(frame.panel()->x(), frame.childView()->contentsRect().x());
    EXPECT_EQ(frame.panel()->height(), frame.childView()->contentsRect().height());
    // The master page lies right of the panel.
    QWidget* master = kvui::findControl(&frame, 131);
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->isVisible());
    const QRect client = frame.childView()->contentsRect();
    EXPECT_GT(client.height(), 600);
    // The master page takes the rest of the client area. With the 96-pixel panel, a client of
    // width W at x gives a page at x + 96 of width W - 96 and full height.
    EXPECT_EQ(master->geometry(), QRect(client.x() + theSlotTable().panelWidth, client.y(),
                                        client.width() - theSlotTable().panelWidth, client.height()));
    kvui::testing::grabPng(&frame, "frame");
    // The temp folder path is read before closing; stat failing afterwards shows the folder no
    // longer exists once the frame has closed.
    const std::string temp = appPaths().tempFolder;
    closeFrame(frame);
    struct stat st;
    EXPECT_NE(stat(temp.c_str(), &st), 0);
}

// "themed" decides the theme at start-up, over what "/bkgdthemed" gave init.
TEST_F(MainFrameTest, ThemeSwitchFromTheFlagFiles) {
    // Only "/themed" sets the flag: each of the four combinations is tried, and "/bkgdthemed"
    // never changes the result.
    screen(1024, 768);
    const struct {
        bool bkgdthemed, themed;
        int flag;
    } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 1}, {true, true, 1}};
    for (const auto& c : cases) {
        theSlotTable().reset();
        // Each flag file is created empty or removed, so only its presence counts.
        for (const auto& [name, present] : {std::pair{"/bkgdthemed", c.bkgdthemed}, std::pair{"/themed", c.themed}}) {
            if (present)
                kvtest::writeFile(app() + name, "");
            else
                std::remove((app() + name).c_str());
        }
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        EXPECT_EQ(ThemeFlag(), c.flag) << c.bkgdthemed << c.themed;
        if (c.flag && c.bkgdthemed) {
            frame.show();
            QImage image;
            kvui::testing::grabPng(&frame, "themed", &image);
            // The panel and the master page show the theme's tile, the
            // client area between nothing.
            const QRect client = frame.childView()->geometry();
            // The panel and master page geometries are relative to the child view; shifting by its
            // top-left puts them in the frame's image coordinates.
            const QRect panel = frame.panel()->geometry().translated(client.topLeft());
            const QRect master = kvui::findControl(&frame, 131)->geometry().translated(client.topLeft());
            const QImage tile = ThemeTile();
            for (const QRect& area : {panel, master}) {
                // The counts of the tile's two colours must add up to the area's pixel count, so
                // no other colour may appear in the panel or the master page.
                EXPECT_EQ(kvui::testing::countColour(image, tile.pixelColor(1, 0), 0, area) +
                              kvui::testing::countColour(image, tile.pixelColor(0, 0), 0, area),
                          area.width() * area.height());
            }
        }
        closeFrame(frame);
    }
    // The flag is put back to 0 so later tests start unthemed.
    ThemeFlag() = 0;
}

// Under a comma-decimal locale, formatting after start-up still writes a point, and a one-decimal
// NumericEdit shows and parses values with a point.
TEST_F(MainFrameTest, NumbersWithAPointAfterStartUnderACommaLocale) {
    screen(1024, 768);
    fs::create_directories(file("locale"));
    kvtest::CommaLocale comma(file("locale"));
    if (!comma.ok()) GTEST_SKIP() << "no locales can be made here";
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    char text[16];
    // "%5.1f" pads 2.5 to five characters, giving two spaces before "2.5".
    std::snprintf(text, sizeof text, "%5.1f", 2.5);
    EXPECT_STREQ(text, "  2.5");
    CNumericEdit edit(&frame);
    edit.SetDecimals(1);
    edit.SetValue(2.5);
    EXPECT_EQ(edit.text().toStdString(), "2.5");
    edit.setText("3.75");
    EXPECT_DOUBLE_EQ(edit.GetValue(), 3.75);
    closeFrame(frame);
}

TEST_F(MainFrameTest, CloseCancelledKeepsTheFrame) {
    screen(1024, 768);
    // The save-all hook answering false stands for a cancelled prompt, so the close is refused and
    // the frame stays visible.
    shellHandOvers().askSaveAll = [] { return false; };
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.show();
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    // With the hook cleared, the next close goes through.
    shellHandOvers().askSaveAll = {};
    EXPECT_TRUE(frame.close());
}

TEST_F(MainFrameTest, AboutBox) {
    // The version text is the version, then the build date and time; the debug flag only adds a
    // third line.
    EXPECT_EQ(aboutVersionText("Apr 22 2005", "00:51:11", false), "3.1.32\nBuilt on Apr 22 2005 at 00:51:11");
    EXPECT_EQ(aboutVersionText("Apr 22 2005", "00:51:11", true),
              "3.1.32\nBuilt on Apr 22 2005 at 00:51:11\n(Debug features enabled)");
    CAboutDlg about;
    about.InitDialog();
    // The dialog's version label is checked for the same start and for no debug line.
    auto* version = kvui::findControl<QLabel>(&about, 1281);
    ASSERT_NE(version, nullptr);
    const std::string text = version->text().toStdString();
    EXPECT_EQ(text.rfind("3.1.32\nBuilt on ", 0), 0u) << text;
    EXPECT_NE(text.find(" at "), std::string::npos) << text;
    EXPECT_EQ(text.find("Debug"), std::string::npos) << text;
    about.show();
    kvui::testing::grabPng(&about, "about");
}
