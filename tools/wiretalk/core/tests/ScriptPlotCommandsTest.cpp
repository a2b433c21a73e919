// The script buttons and the plot: //BUTTON, //PLOT, the axis limits and the
// click read-out.
#include "tools/wiretalk/core/tests/ScriptHarness.h"

using namespace wiretalk_test;
using wiretalk::TTerminalForm;
using Lines = std::vector<std::string>;

// Fixture for the button and plot commands; each run ends in a wait so that a press can copy the
// state before the end of the run resets it.
class ScriptPlot : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // With local echo off the terminal holds only error lines, so each expected terminal list
        // is just the errors; a zero line delay means the lines before the final wait take almost
        // no virtual time.
        form_->EchoLocal.Checked = false;
        form_->LineDelay = 0;
    }
    // Runs the lines, then a last wait, during which the buttons and the plot
    // are copied (the end of the run resets them).
    void runAndKeep(Lines lines) {
        // The copy is taken at 900 ms into the run, inside this 1000 ms wait, so every earlier
        // line must have finished before then.
        lines.push_back("//WAIT 1000");
        run(lines, {{900, [this](TTerminalForm& f) {
                         buttons_ = f.Button;
                         plot_ = f.Plot;
                     }}});
    }
    // Button i of this copy is Button i + 1 of the window.
    std::array<wiretalk::Label, 8> buttons_;
    wiretalk::PlotModel plot_;
};

// Expected outcome per line: the lower-case line shows Button3, and Button2 is shown through a
// variable holding "BUTTON2". Button1 stays hidden although one of its lines says ENABLE after a
// blank. Button4 is enabled and then disabled again. Button5 gets an empty caption, and a caption
// containing a comma is kept whole.
TEST_F(ScriptPlot, Buttons) {
    runAndKeep({"//CANCELSCRIPTONERROR OFF", "//button button3,enable", "//BUTTON BUTTON1, ENABLE",
                "//BUTTON BUTTON4,ENABLE,OTHER", "//BUTTON BUTTON1,SHOW", "//BUTTON BUTTON1", "//DIM @B@",
                "//SET @B@ = BUTTON2", "//BUTTON @B@,ENABLE", "//BUTTON BUTTON2,CAPTION,Start, then stop",
                "//BUTTON BUTTON5,CAPTION", "//BUTTON BUTTON4,DISABLE", "//SET @B@ = Button6", "//BUTTON @B@,ENABLE",
                "//BUTTON BUTTON9 ,DISABLE", "//BUTTON BUTTON9,SHOW"});
    EXPECT_FALSE(pump_->stalled);
    const bool visible[8] = {false, true, true, false, false, false, false, false};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(buttons_[i].Visible, visible[i]) << "Button" << i + 1;
    EXPECT_EQ(buttons_[1].Caption, "Start, then stop");
    EXPECT_EQ(buttons_[4].Caption, "");
    EXPECT_EQ(buttons_[0].Caption, "Button1");
    // A variable whose value is the mixed-case "Button6" is reported by the variable's name. A
    // blank before the comma stays in the reported name, and "//BUTTON BUTTON9,SHOW" adds no line
    // of its own.
    EXPECT_EQ(form_->Terminal.Lines, (Lines{"Error->Invalid Button Specified (@B@). Step Ignored.",
                                            "Error->Invalid Button Specified (BUTTON9 ). Step Ignored."}));
    // The log puts "wiretalk: " in place of the terminal's "Error: " heads; here both use
    // "Error->".
    EXPECT_EQ(logLines(log("Error")), (Lines{"wiretalk: Error->Invalid Button Specified (@B@). Step Ignored.",
                                             "wiretalk: Error->Invalid Button Specified (BUTTON9 ). Step Ignored."}));
    // Hidden again with their own captions after the run.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(form_->Button[i].Visible);
        EXPECT_EQ(form_->Button[i].Caption, "Button" + std::to_string(i + 1));
    }
}

TEST_F(ScriptPlot, SeriesForms) {
    bool shownAfterOn = true;
    form_->ClipboardMemo.SetText("//PLOT SERIES4, ON\r\n//WAIT 50\r\n");
    // The press at 0 ms runs on the pump's first pass, which the test expects after the //PLOT
    // line; the expression is false only when the series is active and the plot is still hidden.
    pump_->begin({{0, [&](TTerminalForm& f) { shownAfterOn = f.Plot.Visible || !f.Plot.Series[3].Active; }}});
    form_->RunScript();
    EXPECT_FALSE(shownAfterOn);  // ON draws the series, but leaves a hidden plot hidden

    // Without an x value, a point's x is the series' count. So SERIES1 gets (0,5) and (1,7), and
    // "4, NOPE" gives SERIES6 (0,4) without an error. TITLE upper-cases a literal but keeps a
    // variable's value. SERIES21 is past the last series, and a blank after ON is a missing
    // parameter. OFF keeps a series' points, CLEAR empties them, and -1.5E1 is read as -15.
    runAndKeep({"//CANCELSCRIPTONERROR OFF", "//plot series3, 2.5", "//PLOT SERIES1, 5", "//PLOT SERIES1, 7",
                "//PLOT SERIES2, 3, 4", "//PLOT SERIES2, 1, 2", "//PLOT SERIES2, 3, 9", "//PLOT SERIES2, 0, 1",
                "//PLOT SERIES1, TITLE, Block temp", "//DIM @T@", "//SET @T@ = Mixed", "//PLOT SERIES5, TITLE, @T@",
                "//PLOT SERIES6, 4, NOPE", "//PLOT SERIES6, 8", "//PLOT SERIES1, 1, 2, 3", "//PLOT SERIES21, 5",
                "//PLOT SERIES21, ABC", "//PLOT ON ", "//PLOT SERIES7, X, 1", "//PLOT SERIES3, OFF",
                "//PLOT SERIES2, CLEAR", "//PLOT SERIES2, 6", "//PLOT SERIES20, -1.5E1"});
    const auto& s = plot_.Series;
    EXPECT_TRUE(plot_.Visible);
    EXPECT_FALSE(s[2].Active);
    EXPECT_EQ(s[2].X, std::vector<double>{0});
    EXPECT_EQ(s[2].Y, std::vector<double>{2.5});
    EXPECT_EQ(s[0].X, (std::vector<double>{0, 1}));
    EXPECT_EQ(s[0].Y, (std::vector<double>{5, 7}));
    EXPECT_EQ(s[0].Title, "BLOCK TEMP");
    EXPECT_EQ(s[4].Title, "Mixed");
    EXPECT_EQ(s[5].X, (std::vector<double>{0, 1}));
    EXPECT_EQ(s[5].Y, (std::vector<double>{4, 8}));
    EXPECT_EQ(s[1].X, std::vector<double>{0});  // cleared, then one point with x = count
    EXPECT_EQ(s[1].Y, std::vector<double>{6});
    EXPECT_EQ(s[19].Y, std::vector<double>{-15});
    EXPECT_TRUE(s[19].Active);
    EXPECT_FALSE(s[6].Active);
    // The invalid series name shows as "Error: " on the terminal but as "Error->" in the log,
    // unlike the other four messages.
    EXPECT_EQ(form_->Terminal.Lines,
              (Lines{"Error->Y Value for Plot is not a number (2, 3)", "Error: Plot Function Invalid Series Name (SERIES21)",
                     "Error->Y Value for Plot is not a number (ABC)", "Error: Plot Function Missing Parameter(s)",
                     "Error->X Value for Plot is not a number (X)"}));
    EXPECT_EQ(logLines(log("Error")),
              (Lines{"wiretalk: Error->Y Value for Plot is not a number (2, 3)",
                     "wiretalk: Error->Plot Function Invalid Series Name (SERIES21)",
                     "wiretalk: Error->Y Value for Plot is not a number (ABC)",
                     "wiretalk: Error->Plot Function Missing Parameter(s)",
                     "wiretalk: Error->X Value for Plot is not a number (X)"}));
    // The end of the run empties and hides the plot.
    EXPECT_FALSE(form_->Plot.Visible);
    EXPECT_TRUE(form_->Plot.Series[0].X.empty());
}

TEST_F(ScriptPlot, PointsStayInAscendingX) {
    wiretalk::PlotSeries s;
    // Each point is inserted by ascending x after any equal x. 3 gives [3], then 1 gives [1,3],
    // then 3 gives [1,3,3]. Next 0.5 gives [0.5,1,3,3], 2 gives [0.5,1,2,3,3], and the last 3 goes
    // to the end; Y moves with its x.
    for (auto [x, y] : {std::pair{3.0, 1.0}, {1.0, 2.0}, {3.0, 3.0}, {0.5, 4.0}, {2.0, 5.0}, {3.0, 6.0}}) s.AddPoint(x, y);
    EXPECT_EQ(s.X, (std::vector<double>{0.5, 1, 2, 3, 3, 3}));
    EXPECT_EQ(s.Y, (std::vector<double>{4, 2, 5, 1, 3, 6}));  // an equal x goes after the others
    wiretalk::PlotModel p;
    EXPECT_EQ(p.Series[0].Colour, 0x0000FF);
    EXPECT_EQ(p.Series[4].Colour, -1);
    EXPECT_EQ(p.Series[7].Colour, 0x4080FF);
    // Both limits are set with the comma operator; the setters then refuse a minimum above the
    // maximum and a maximum below the minimum, leaving both limits as they were.
    p.AxisMinimum = 0, p.AxisMaximum = 10;
    EXPECT_FALSE(p.SetAxisMinimum(11));
    EXPECT_FALSE(p.SetAxisMaximum(-1));
    EXPECT_EQ(p.AxisMinimum, 0);
    EXPECT_EQ(p.AxisMaximum, 10);
}

TEST_F(ScriptPlot, AxisLimits) {
    struct Case {
        double min, max;
        const char* line;
        double newMin, newMax;
        const char* error;  // the limit error's text, or null
    };
    // A limit that crosses the other one moves it to one unit away. For example, MAX 100 over a
    // minimum of 150 gives 99..100, and MIN 20 over a maximum of 10 gives 20..21. "MAXIMUM" counts
    // as MAX. A line without the comma, or an undeclared variable, fails with the offending text
    // in the message.
    const Case cases[] = {
        {150, 300, "//PLOT MAX, 100", 99, 100, nullptr},
        {80, 100, "//PLOT MAX, 50", 49, 50, nullptr},
        {0, 100, "//PLOT MIN, 20", 20, 100, nullptr},
        {0, 10, "//PLOT MIN, 20", 20, 21, nullptr},
        {0, 100, "//PLOT MIN, 120", 120, 121, nullptr},
        {0, 100, "//PLOT MAXIMUM,5", 0, 5, nullptr},
        {0, 100, "//PLOT MAX 10", 0, 100, "//PLOT MAX 10"},
        {0, 100, "//PLOT MAX, @LIMIT@", 0, 100, "@LIMIT@"},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty error log, so the comparison below sees only that case's
        // message.
        clearLogs();
        form_->Plot.AxisMinimum = c.min;
        form_->Plot.AxisMaximum = c.max;
        runAndKeep({"//CANCELSCRIPTONERROR OFF", c.line});
        // The limits stay after the run; the end makes the axis automatic again.
        EXPECT_EQ(form_->Plot.AxisMinimum, c.newMin) << c.line;
        EXPECT_EQ(form_->Plot.AxisMaximum, c.newMax) << c.line;
        EXPECT_TRUE(form_->Plot.AxisAutomatic);
        if (c.error) {
            EXPECT_EQ(logLines(log("Error")),
                      Lines{std::string("wiretalk: Error->New Limit Type for Plot is not a number (") + c.error + ")"})
                << c.line;
            // A rejected limit leaves the axis automatic during the run too.
            EXPECT_TRUE(plot_.AxisAutomatic) << c.line;
        } else {
            // A MAX line turns off the axis' automatic flag and its automatic maximum but keeps
            // the automatic minimum; a MIN line does the reverse.
            const bool max = std::string(c.line).starts_with("//PLOT MAX");
            EXPECT_FALSE(plot_.AxisAutomatic) << c.line;
            EXPECT_EQ(plot_.AxisAutomaticMaximum, !max) << c.line;
            EXPECT_EQ(plot_.AxisAutomaticMinimum, max) << c.line;
        }
    }
    // AUTOSCALE turns all three automatic flags back on, even after both limits were set.
    runAndKeep({"//PLOT MAX, 5", "//PLOT MIN, 1", "//PLOT AUTOSCALE"});
    EXPECT_TRUE(plot_.AxisAutomatic && plot_.AxisAutomaticMaximum && plot_.AxisAutomaticMinimum);
    // A plain //PLOT ON shows the plot, unlike a series' ON in SeriesForms; an OFF after it hides
    // the plot again.
    runAndKeep({"//PLOT ON"});
    EXPECT_TRUE(plot_.Visible);
    runAndKeep({"//PLOT ON", "//PLOT OFF"});
    EXPECT_FALSE(plot_.Visible);
}

TEST_F(ScriptPlot, ClickReadOut) {
    TTerminalForm& f = *form_;
    wiretalk::PlotSeries& s = f.Plot.Series[2];
    s.Title = "T";
    // Seven points at x = 0..6; then (3.7, 12.34) sorts in after x = 3, so it lands at index 4.
    for (double y : {1.0, 5.0, 20.0, 7.0, 9.0, 3.0, 11.0}) s.AddPoint(static_cast<double>(s.Count()), y);
    s.AddPoint(3.7, 12.34);
    ASSERT_EQ(s.X[4], 3.7);
    f.PlotClickSeries(2, 4);
    // For the point at x = 3.7 the brackets hold 3. Y is shown with one decimal; Max and Min are
    // over all eight y values with two decimals, and N is the count.
    EXPECT_EQ(f.SeriesDetail.Caption, "T [3] = 12.3 Max = 20.00  Min = 1.00  N=8");
    EXPECT_TRUE(f.SeriesDetail.Visible);
    // Five seconds after the last click the read-out goes.
    fake_.clock->advance(4999);
    f.ServeTimers();
    EXPECT_TRUE(f.SeriesDetail.Visible);
    // A second click restarts the five-second timer: 4999 ms after it the read-out is still there,
    // and one more millisecond hides it and disables the timer.
    f.PlotClickSeries(2, 0);
    EXPECT_EQ(f.SeriesDetail.Caption, "T [0] = 1.0 Max = 20.00  Min = 1.00  N=8");
    fake_.clock->advance(4999);
    f.ServeTimers();
    EXPECT_TRUE(f.SeriesDetail.Visible);
    fake_.clock->advance(1);
    f.ServeTimers();
    EXPECT_FALSE(f.SeriesDetail.Visible);
    EXPECT_FALSE(f.ClearDetailTimer.Enabled);
}
