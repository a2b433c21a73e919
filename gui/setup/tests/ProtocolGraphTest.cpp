// The protocol graph drawn into a recording graph (the wrapper's observer
// sees every call; no control is made) and into the real graph control.
#include "core/CProtocol.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/ProtocolGraph.h"
#include "gui/setup/tests/GraphCallLog.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class ProtocolGraphTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        kvguitest::recordGraphCalls(graph, calls);
    }
    void TearDown() override
    {
        // The control goes before the window that holds it, whichever
        // assertion ended the test.
        graph.Destroy();
        host.reset();
        OffscreenTest::TearDown();
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message)
                out.push_back(q.text);
        return out;
    }

    CCurvexgraphctrl1 graph;
    std::vector<std::string> calls;
    std::unique_ptr<QWidget> host;  // made by the test that shows the control
};

CProtocol graphProtocolOf(const std::string& steps)
{
    CProtocol p;
    const std::string text = "zvk Protocol File v3\r\n" + steps + "V 20\r\n";
    EXPECT_EQ(p.fromText(text.c_str()), 0);
    return p;
}

}  // namespace

TEST_F(ProtocolGraphTest, TheCallsInOrder)
{
    // Profile, plate read 1000 ms: (0 25) (47 95) (57 95) (57 95 read)
    // (58 95) (105 60: 35 / 0.75 = 46.7 -> 47) (135 60 endless) (165 60).
    // Eight points; the last at 165, so 166 points a graph. The keys count
    // the points not drawn yet: 8 - 3 = 5 at the read, 8 - 6 = 2 at the
    // endless hold.
    const CProtocol p = graphProtocolOf("T0 95.0 10\r\nP0\r\nT0 60.0 0\r\n");
    DrawProtocolGraph(graph, p, 1000, "Rotor-96");
    const std::vector<std::string> expected = {
        "RemoveAllGraphs",
        "RemoveAllBitmaps",
        "AddGraph 1 16711680 166 0 1 0",
        "AddGraph 2 255 166 0 1 0",
        "AddInterpolatedPoints 1 0 25 0 0",
        "AddInterpolatedPoints 2 0 25 0 0",
        "AddInterpolatedPoints 1 47 95 0 47",
        "AddInterpolatedPoints 2 47 95 0 47",
        "AddInterpolatedPoints 1 57 95 47 57",
        "AddInterpolatedPoints 2 57 95 47 57",
        "AddInterpolatedPoints 1 57 95 57 57",
        "AddInterpolatedPoints 2 57 95 57 57",
        "AddBitmap 5-PR 0 57 95",
        "AddInterpolatedPoints 1 58 95 57 58",
        "AddInterpolatedPoints 2 58 95 57 58",
        "AddInterpolatedPoints 1 105 60 58 105",
        "AddInterpolatedPoints 2 105 60 58 105",
        "AddInterpolatedPoints 1 135 60 105 135",
        "AddInterpolatedPoints 2 135 60 105 135",
        "AddBitmap 2-INF 1 135 60",
        "AddInterpolatedPoints 1 165 60 135 165",
        "AddInterpolatedPoints 2 165 60 135 165",
        "RedrawAll",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ProtocolGraphTest, OnlyHoldsOutsideTheDrawableRangeAreSaturated)
{
    // 25 -> 99.5: 74.5 / 1.5 = 49.7 -> 50; hold to 60. Petilux draws 0 to
    // 99 (the whole parts of 0.0 and 99.9): the hold from 50 to 60 lies
    // above it on both graphs; the ramp is no hold. Other models draw to 105.
    const CProtocol p = graphProtocolOf("T0 99.5 10\r\n");
    struct Case {
        const char* model;
        std::vector<std::string> saturated;
    };
    std::vector<std::string> petilux;
    for (const char* g : {"1", "2"})
        for (int i = 50; i <= 60; ++i)
            petilux.push_back(std::string("SetGraphPointSaturated ") + g + " " + std::to_string(i) + " true");
    for (const Case& c : std::vector<Case>{{"Petilux", petilux}, {"Rotor-96", {}}}) {
        calls.clear();
        DrawProtocolGraph(graph, p, 0, c.model);
        std::vector<std::string> saturated;
        for (const std::string& call : calls)
            if (call.rfind("SetGraphPointSaturated", 0) == 0)
                saturated.push_back(call);
        EXPECT_EQ(saturated, c.saturated) << c.model;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "RedrawAll");
    }
}

TEST_F(ProtocolGraphTest, ThreeDaysOrMoreAreNotDrawn)
{
    // Holds at the start temperature need no ramp: 4 x 64800 s = 259200 s,
    // 3 days exactly; one second less is drawn.
    const std::string day = "T0 25.0 64800\r\n";
    const CProtocol three = graphProtocolOf(day + day + day + day);
    DrawProtocolGraph(graph, three, 0, "Rotor-96");
    EXPECT_EQ(calls, (std::vector<std::string>{"RemoveAllGraphs", "RemoveAllBitmaps", "RedrawAll"}));
    EXPECT_EQ(messages(), std::vector<std::string>{"The graph can only display 3 days worth of data."});

    calls.clear();
    const CProtocol less = graphProtocolOf(day + day + day + "T0 25.0 64799\r\n");
    DrawProtocolGraph(graph, less, 0, "Rotor-96");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2], "AddGraph 1 16711680 259200 0 1 0");
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(ProtocolGraphTest, DrawnByTheGraphControl)
{
    std::string why;
    ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
    graph.observer = nullptr;
    host = std::make_unique<QWidget>();
    host->resize(640, 320);
    ASSERT_TRUE(graph.Create(host.get(), QRect(0, 0, 640, 320)));
    graph.ForceYAxisMin(-10.0f);
    graph.ForceYAxisMax(110.0f);
    graph.SetKLUDGEshowXAsTime(true);
    // 25 -> 95 in 47 s, hold to 57; gradient high 60 low 50: 95 -> 60 at
    // 0.75 C/s, 47 s (104), held to 134; a plate read of 2 s (136).
    const CProtocol p = graphProtocolOf("T0 95.0 10\r\nR0 30 50.0 60.0\r\nP0\r\n");
    DrawProtocolGraph(graph, p, 2000, "Rotor-96");

    const std::vector<float> upper = graph.GraphValues("1");
    const std::vector<float> lower = graph.GraphValues("2");
    ASSERT_EQ(upper.size(), 137u);
    ASSERT_EQ(lower.size(), 137u);
    EXPECT_FLOAT_EQ(upper[0], 25.0f);
    EXPECT_FLOAT_EQ(upper[47], 95.0f);
    // Between the points the control interpolates: 25 + 23 x 70 / 47.
    EXPECT_NEAR(upper[23], 25.0f + 23.0f * 70.0f / 47.0f, 1e-3);
    EXPECT_FLOAT_EQ(upper[104], 60.0f);
    EXPECT_FLOAT_EQ(lower[104], 50.0f);
    EXPECT_FLOAT_EQ(lower[136], 50.0f);
    // The lower graph falls from 95 to 50 over the same 47 s.
    EXPECT_NEAR(lower[80], 95.0f - 23.0f * 45.0f / 47.0f, 1e-3);

    host->show();
    QImage image;
    EXPECT_FALSE(kvui::testing::grabPng(host.get(), "", &image).empty());
    EXPECT_GT(kvui::testing::countColour(image, QColor(0, 0, 255), 40), 0);
    EXPECT_GT(kvui::testing::countColour(image, QColor(255, 0, 0), 40), 0);
}
