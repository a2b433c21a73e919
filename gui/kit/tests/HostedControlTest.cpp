/*
 * Exercises the kit's hosted-control wrappers on the offscreen fixture. Each test registers the
 * kit's controls first, then creates a wrapper and drives its properties or events. The logging
 * tests build KitLog after Create and call lines() once to empty the queue, so the final
 * comparison sees only what the step under test logged. The last test fills an algorithms record,
 * draws it through the graph wrapper and counts blue pixels in the painted image.
 */
#include "gui/kit/CurvexAlgs.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/kit/tests/KitLog.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <vector>

namespace {

class HostedControlTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        // Registration must succeed before any wrapper's Create can find its program id. The
        // reason text is printed when it fails.
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
    }
};

TEST_F(HostedControlTest, WellmapByProgIdReadsBackAndHandsOnItsEvents) {
    CWellmap plate;
    ASSERT_TRUE(plate.Create());
    ASSERT_NE(plate.widget(), nullptr);
    EXPECT_TRUE(plate.CheckMembers());
    plate.Setrows(4);
    plate.Setcolumns(6);
    EXPECT_EQ(plate.Getrows(), 4);
    EXPECT_EQ(plate.Getcolumns(), 6);
    std::vector<int> changed;
    // The callback records each well it is handed, so the later checks see both how many events
    // fired and for which well.
    EXPECT_GT(plate.OnWellSelectionChanged([&](int32_t well) { changed.push_back(well); }), 0);
    plate.Setselection(13, true);
    EXPECT_TRUE(plate.Getselection(13));
    EXPECT_EQ(changed, std::vector<int>{13});
    plate.Setselection(13, true);  // no change, no event
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(HostedControlTest, EveryMemberOfTheWrappersIsTheControlsOwn) {
    CCurvexAlgs algs;
    CCurvexgraphctrl1 graph;
    ASSERT_TRUE(algs.Create());
    ASSERT_TRUE(graph.Create());
    kvguitest::KitLog log(dir());
    // This call empties whatever Create logged, so the final check covers only the two
    // CheckMembers calls.
    log.lines();
    EXPECT_TRUE(algs.CheckMembers());
    EXPECT_TRUE(graph.CheckMembers());
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(HostedControlTest, AWrongIdIsLoggedOnceAndNotCalled) {
    struct Probe : CWellmap {
        void wrong() { put(2, "rows", {kvctl::Variant::fromLong(9)}); }
    } plate;
    ASSERT_TRUE(plate.Create());
    plate.Setcolumns(5);
    kvguitest::KitLog log(dir());
    log.lines();
    plate.wrong();
    plate.wrong();
    // Columns still read 5, so the mismatched put changed nothing. The log holds a single line
    // although wrong() ran twice.
    EXPECT_EQ(plate.Getcolumns(), 5);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WELLMAP.WellmapCtrl.1: dispatch id 2 is not rows"});
}

TEST_F(HostedControlTest, UnregisteredProgIdFailsWithItsLogLine) {
    HostedControl missing("NOSUCH.Control.1");
    kvguitest::KitLog log(dir());
    log.lines();
    EXPECT_FALSE(missing.Create());
    EXPECT_FALSE(missing.created());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind at position 0 checks only the prefix, because the reason after the colon is not fixed
    // by this test.
    EXPECT_EQ(lines[0].rfind("CreateControl: NOSUCH.Control.1 could not be created: ", 0), 0u) << lines[0];
}

TEST_F(HostedControlTest, GraphDrawsACurveOverAnAlgorithmsRecord) {
    CCurvexAlgs algs;
    CCurvexgraphctrl1 graph;
    ASSERT_TRUE(algs.Create());
    ASSERT_TRUE(graph.Create());
    ASSERT_TRUE(algs.AddWellSet("FAM", 1, 10));
    ASSERT_TRUE(algs.SetActiveWellSet("FAM"));
    // Read r of well 0 is r squared, so the tenth value in the record is 9 * 9 = 81.
    for (int r = 0; r < 10; ++r) algs.SetActiveSetWellRead(0, r, float(r * r));
    const int32_t record = algs.GetActiveSetDataPointer(0);
    ASSERT_NE(record, 0);
    // Blue: 0x00BBGGRR.
    ASSERT_TRUE(graph.AddGraph("A1", 0x00FF0000, 10, 0.0f, 1.0f, record));
    const std::vector<float> values = graph.GraphValues("A1");
    ASSERT_EQ(values.size(), 10u);
    EXPECT_FLOAT_EQ(values[9], 81.0f);
    EXPECT_TRUE(graph.GraphValues("B1").empty());

    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        graph.PrintTo(&painter, QRect(0, 0, 400, 300));
    }
    kvui::testing::savePng(picture);
    // A tolerance of 40 admits the shaded edges of the line. More than 50 matching pixels shows
    // the curve was drawn in the colour passed to AddGraph.
    EXPECT_GT(kvui::testing::countColour(picture, QColor(0, 0, 255), 40), 50);
}

}  // namespace
