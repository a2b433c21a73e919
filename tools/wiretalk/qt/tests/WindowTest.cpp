// The terminal window offscreen: its layout and menus, keys through the
// terminal box, the script buttons, the plot's hit test, dropped files,
// closing, minimising, and pictures of the window after a script.
#include "tools/wiretalk/qt/tests/WiretalkQtFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "testkit/TempDir.h"
#include "ui/testing/LayoutWalker.h"

using namespace wiretalk_qt_test;
using kvui::testing::grabPng;
using kvui::testing::waitFor;
using wiretalk::qt::TerminalEdit;
using wiretalk::qt::TerminalWindow;

// Qt's and linkcore's threads leave LeakSanitizer unable to finish its
// scan at exit; the core's tests check for leaks without Qt.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

void press(QWidget* w, QPoint at, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(WindowTest, LayoutAndControlNames) {
    TerminalWindow& w = make();
    EXPECT_EQ(w.size(), QSize(734, 519));
    EXPECT_EQ(w.windowTitle(), "wiretalk- Instrument Terminal");
    for (const char* name : {"Terminal", "MessageCaption", "StringBuilderCaption", "StatusBar", "CancelButton",
                             "PauseButton", "Plot", "SeriesDetail", "Button1", "Button8"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    auto* status = w.findChild<QStatusBar*>("StatusBar");
    const int widths[] = {170, 170, 170, 170, 50};
    for (int i = 0; i < 5; ++i) {
        auto* panel = status->findChild<QLabel*>(QString("Panel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->maximumWidth(), widths[i]);
    }
    // Hidden at the start: the message label, the script controls.
    w.show();
    for (const char* name : {"MessageCaption", "StringBuilderCaption", "CancelButton", "PauseButton", "Plot", "Button1"})
        EXPECT_FALSE(w.findChild<QWidget*>(name)->isVisible()) << name;
    EXPECT_TRUE(w.terminal()->isVisible());
    EXPECT_TRUE(w.terminal()->isReadOnly());
}

TEST_F(WindowTest, MenuItemsWithTheirCaptionsAndStates) {
    TerminalWindow& w = make();
    struct Case {
        const char* name;
        const char* caption;
        bool checked, enabled, visible;
    };
    const Case cases[] = {
        {"Close1", "&Close", false, true, true},
        {"Copy2", "&Copy", false, true, true},
        {"ChangeCommunicationsSetup1", "Change Communications &Setup", false, true, true},
        // No "Enable Logger" marker: logging off, its dump-format item greyed.
        {"EnableLogger", "&Enable Logger", false, true, true},
        {"SaveLogsinDumpFileFormat", "   &Save Logs in Dump File Format", false, false, true},
        {"LogAllErrorResponses", "Log All Error Responses", false, true, true},
        {"Connected", "&Connected when checked", false, true, true},
        {"ShowRS232", "Show NI RS232 Properties", false, false, true},
        {"ShowGPIB", "Show NI GPIB Properties", false, false, true},
        {"EchoLocal", "&Echo Locally Typed Characters", true, true, true},
        {"WordWrap", "Wrap Text", true, true, true},
        {"RunScript1", "&Run Script", false, true, true},
        {"ClearTerminal1", "&Clear Terminal", false, true, true},
        {"ViewErrorLog1", "View &Error Log", false, true, true},
        {"ViewMessageLog1", "View &Message Log", false, true, true},
        {"ViewActivityLog1", "View &Activity Log", false, true, true},
        {"ClearLogFiles1", "&Clear Log Files", false, true, true},
        {"SaveCapturedData1", "&Save Captured Data", false, true, true},
        {"ScriptingInformation1", "&Scripting Information", false, true, true},
        {"About1", "&About", false, true, true},
        {"ParseVariableForm1", "&Parse Variable Form", false, true, true},
        {"Undo1", "&Undo", false, false, false},
        {"Cut1", "&Cut", false, false, false},
        {"Copy1", "&Copy", false, true, true},
        {"Paste1", "&Paste", false, true, true},
        {"Delete1", "&Delete", false, false, false},
        {"SelectAll1", "&Select All", false, true, true},
        {"Hi1", "Hi", false, true, true},
    };
    for (const Case& c : cases) {
        QAction* a = w.findChild<QAction*>(c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->text().toStdString(), c.caption) << c.name;
        EXPECT_EQ(a->isChecked(), c.checked) << c.name;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(a->isVisible(), c.visible) << c.name;
    }
    // The Edit and Debug menus are hidden; typing "SHOW HIDDEN PANELS" shows Debug.
    EXPECT_FALSE(w.findChild<QMenu*>("Edit1")->menuAction()->isVisible());
    EXPECT_FALSE(w.findChild<QMenu*>("Debug1")->menuAction()->isVisible());
}

TEST_F(WindowTest, AutoCheckItemsToggleBeforeTheirHandler) {
    TerminalWindow& w = make();
    QAction* wrap = w.action("WordWrap");
    wrap->trigger();  // unchecked: the marker file is written, the terminal scrolls
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_TRUE(std::filesystem::exists(app() + "Dont Wrap Text"));
    EXPECT_EQ(w.terminal()->lineWrapMode(), QPlainTextEdit::NoWrap);
    wrap->trigger();
    EXPECT_TRUE(wrap->isChecked());
    EXPECT_FALSE(std::filesystem::exists(app() + "Dont Wrap Text"));
    EXPECT_EQ(w.terminal()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    // Log All Error Responses: switched on, answered No, unchecked again.
    fake.ui->answerMessage(kvui::IDNO);
    w.action("LogAllErrorResponses")->trigger();
    EXPECT_FALSE(w.action("LogAllErrorResponses")->isChecked());
    fake.ui->answerMessage(kvui::IDYES);
    w.action("LogAllErrorResponses")->trigger();
    EXPECT_TRUE(w.action("LogAllErrorResponses")->isChecked());

    // Echo is not auto-check: its handler toggles it once.
    w.action("EchoLocal")->trigger();
    EXPECT_FALSE(w.action("EchoLocal")->isChecked());
    EXPECT_FALSE(w.form().EchoLocal.Checked);
}

TEST_F(WindowTest, MarkerFileStartsWithoutWrapping) {
    kvtest::writeFile(app() + "Dont Wrap Text", "");
    TerminalWindow& w = make();
    EXPECT_FALSE(w.action("WordWrap")->isChecked());
    EXPECT_EQ(w.terminal()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(WindowTest, KeyCodesOfTheTerminal) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        char code;
    };
    const Case cases[] = {
        {Qt::Key_C, Qt::ControlModifier, QString(QChar(3)), 3},
        {Qt::Key_V, Qt::ControlModifier, QString(QChar(22)), 22},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {Qt::Key_Return, Qt::ControlModifier, "\n", 10},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 9},
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_Space, Qt::NoModifier, " ", ' '},
        {Qt::Key_Left, Qt::NoModifier, QString(), 0},
        {Qt::Key_PageUp, Qt::NoModifier, QString(), 0},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(TerminalEdit::keyCode(&e), c.code) << c.key;
    }
}

TEST_F(WindowTest, TypedKeysReachTheInstrumentAndShow) {
    kvsim::PtyPeer peer;
    peer.addReply("ab\r", "typed\r\n");
    TerminalWindow& w = make();
    connect(peer);
    QWidget* t = w.terminal();
    key(t, Qt::Key_A, Qt::NoModifier, "a");
    key(t, Qt::Key_B, Qt::NoModifier, "b");
    key(t, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(waitFor([&] { return w.terminal()->toPlainText().contains("typed"); }))
        << w.terminal()->toPlainText().toStdString();
    const auto requests = peer.requests();
    std::string all;
    for (const auto& r : requests) all += "[" + r + "]";
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("ab", 0) == 0; }))
        << all;
    // The echoed line as typed.
    EXPECT_TRUE(w.terminal()->toPlainText().contains("ab\n")) << w.terminal()->toPlainText().toStdString();
}

TEST_F(WindowTest, ScriptButtonsActOnAnyMouseButtonOncePerPress) {
    TerminalWindow& w = make();
    w.show();
    const std::pair<int, Qt::MouseButton> cases[] = {{0, Qt::LeftButton}, {2, Qt::RightButton}, {7, Qt::MiddleButton}};
    for (auto [i, button] : cases) {
        QPushButton* b = w.scriptButton(i);
        w.form().InjectedLine.clear();
        press(b, QPoint(5, 5), button);
        EXPECT_EQ(w.form().InjectedLine, "//GOSUB //BUTTON" + std::to_string(i + 1) + "CLICK:");
        // The script takes the line; the release of the same press adds nothing.
        w.form().InjectedLine.clear();
        press(b, QPoint(5, 5), button, QEvent::MouseButtonRelease);
        EXPECT_EQ(w.form().InjectedLine, "");
    }
    // Pause twice: "Continue" and back.
    QPushButton* pause = w.findChild<QPushButton*>("PauseButton");
    press(pause, QPoint(3, 3), Qt::RightButton);
    EXPECT_EQ(pause->text(), "Continue");
    EXPECT_EQ(w.form().StatusPanels[2], "PAUSING...");
    press(pause, QPoint(3, 3), Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Pause Script");
    EXPECT_EQ(w.form().StatusPanels[2], "");
    press(w.findChild<QPushButton*>("CancelButton"), QPoint(3, 3), Qt::RightButton);
    EXPECT_TRUE(w.form().CancelRequested);
}

TEST_F(WindowTest, PlotHitTestFindsSeriesAndPoint) {
    TerminalWindow& w = make();
    wiretalk::PlotModel& m = w.form().Plot;
    m.Visible = true;
    m.Series[0].Active = true;
    m.Series[0].AddPoint(0, 0);
    m.Series[0].AddPoint(10, 10);
    m.Series[3].Active = true;
    m.Series[3].AddPoint(0, 10);
    m.Series[3].AddPoint(5, 10);
    m.Series[3].AddPoint(10, 0);
    w.refresh();
    wiretalk::qt::PlotWidget* plot = w.plot();
    plot->resize(380, 140);  // the drawing area: 200 x 100 at (50, 10); x and y both 0 to 10
    struct Case {
        QPoint at;
        int series, index;
    };
    const Case cases[] = {
        {{50, 110}, 0, 0},   // (0, 0) of Series1
        {{249, 11}, 0, 1},   // near (10, 10) of Series1
        {{51, 10}, 3, 0},    // (0, 10) of Series4
        {{150, 12}, 3, 1},   // (5, 10) of Series4
        {{140, 10}, 3, 1},   // on the line between its first two points, nearer the second
        {{60, 12}, 3, 0},    // on the same line, nearer the first
        {{150, 60}, 0, 1},   // the very middle of Series1's line: the later point
        {{100, 88}, 0, 0},   // 3 pixels off Series1's line, nearer its first point
        {{100, 80}, -1, -1}, // 5 pixels off it
        {{200, 100}, -1, -1},
        {{10, 10}, -1, -1},
    };
    for (const Case& c : cases) {
        const auto hit = plot->hitTest(c.at);
        EXPECT_EQ(hit.series, c.series) << c.at.x() << "," << c.at.y() << " area " << plot->plotArea().width() << "x"
                                        << plot->plotArea().height();
        EXPECT_EQ(hit.index, c.index) << c.at.x() << "," << c.at.y();
    }
    // A click on a point: the read-out of that point.
    press(plot, QPoint(150, 12), Qt::LeftButton);
    EXPECT_TRUE(w.form().SeriesDetail.Visible);
    EXPECT_TRUE(w.findChild<QLabel*>("SeriesDetail")->text().contains("5")) << w.form().SeriesDetail.Caption;
}

TEST_F(WindowTest, ScriptWithPlotAndButtonsPictured) {
    kvsim::PtyPeer peer;
    TerminalWindow& w = make();
    w.show();
    connect(peer);
    w.form().ClipboardMemo.SetText(
        "//PLOT ON\r\n//PLOT SERIES1, TITLE, Block\r\n//PLOT SERIES1, 1, 20\r\n//PLOT SERIES1, 2, 40\r\n"
        "//PLOT SERIES1, 3, 35\r\n//PLOT SERIES2, TITLE, Lid\r\n//PLOT SERIES2, 1, 10\r\n//PLOT SERIES2, 3, 50\r\n"
        "//BUTTON BUTTON1,ENABLE\r\n//BUTTON BUTTON2,ENABLE\r\n//BUTTON BUTTON2,CAPTION,Stop\r\nHELLO\r\n//WAIT 20000\r\n");
    bool grabbed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (!(w.form().WaitTimer.Enabled && w.form().WaitTimer.Interval == 20000)) return;
        if (w.form().StatusPanels[2] != "In Script [13 of 13] -> //WAIT 20000") return;
        poll.stop();
        // The window shows the form as it is now (its own refresh may not
        // have come since the wait began).
        w.refresh();
        QImage image;
        grabPng(&w, "", &image);
        // The script panel of the status bar is 170 pixels wide, as the
        // form has it; the line it shows is cut there.
        kvui::testing::checkLayout(&w, "terminal",
                                   {{-1, "In Script [13 of 13] -> //WAIT 20000", "the script panel is 170 px wide"}});
        grabbed = !image.isNull();
        EXPECT_TRUE(w.plot()->isVisible());
        EXPECT_TRUE(w.findChild<QWidget*>("PauseButton")->isVisible());
        EXPECT_EQ(w.scriptButton(1)->text(), "Stop");
        // A close while the script runs is refused and stops the script.
        w.close();
        EXPECT_TRUE(w.isVisible());
    });
    poll.start();
    w.form().RunScriptGuarded();
    w.refresh();
    EXPECT_TRUE(grabbed) << w.form().Terminal.Text();
    EXPECT_FALSE(ended);
    EXPECT_FALSE(w.form().ScriptRunning);
    EXPECT_FALSE(w.scriptButton(1)->isVisible());
    // The peer reads on a thread of its own: the line may still be on its way.
    EXPECT_TRUE(waitFor([&] {
        const auto requests = peer.requests();
        return std::any_of(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("HELLO", 0) == 0; });
    }));
    // Now the close is allowed.
    w.close();
    EXPECT_TRUE(ended);
}

TEST_F(WindowTest, AppMinimizeMinimisesUntilTheEndOfTheRun) {
    TerminalWindow& w = make();
    w.show();
    w.form().ClipboardMemo.SetText("//APP MINIMIZE()\r\n//WAIT 300\r\n");
    bool minimised = false;
    QTimer::singleShot(100, &w, [&] { minimised = w.form().Minimized && (w.windowState() & Qt::WindowMinimized); });
    w.form().RunScriptGuarded();
    w.refresh();
    EXPECT_TRUE(minimised);
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
}

TEST_F(WindowTest, DroppedFilesRunAsAScript) {
    kvsim::PtyPeer peer;
    TerminalWindow& w = make();
    connect(peer);
    // One file: its lines are the script.
    kvtest::writeFile(app() + "one.txt", "FIRST\r\nSECOND\r\n");
    w.DropFiles({app() + "one.txt"});
    // Two files: their paths are the lines, sent as typed.
    kvtest::writeFile(app() + "two.txt", "not read\r\n");
    w.DropFiles({app() + "one.txt", app() + "two.txt"});
    ASSERT_TRUE(waitFor([&] { return peer.requests().size() >= 4; }));
    const auto r = peer.requests();
    const std::vector<std::string> expected = {"FIRST", "SECOND", app() + "one.txt", app() + "two.txt"};
    EXPECT_EQ(std::vector<std::string>(r.end() - 4, r.end()), expected);
    // A drop while a script runs is ignored.
    w.form().ClipboardMemo.SetText("//WAIT 300\r\n");
    QTimer::singleShot(50, &w, [&] { w.DropFiles({app() + "one.txt"}); });
    w.form().RunScriptGuarded();
    EXPECT_EQ(peer.requests().size(), r.size());
}

TEST_F(WindowTest, PasteGreyedWhileDisconnected) {
    TerminalWindow& w = make();
    w.form().TerminalPopupPopup();
    w.refresh();
    EXPECT_FALSE(w.action("Paste1")->isEnabled());
}

TEST_F(WindowTest, ClearLogFilesAnsweredCancelKeepsThem) {
    kvtest::writeFile(app() + "Enable Logger", "");
    TerminalWindow& w = make();
    wiretalk::WriteLogFile("Error", "kept");
    fake.ui->answerMessage(kvui::IDCANCEL);
    w.action("ClearLogFiles1")->trigger();
    EXPECT_TRUE(std::filesystem::exists(wiretalk::LogFilePath("Error")));
    ASSERT_FALSE(fake.ui->questions().empty());
    EXPECT_EQ(fake.ui->questions().back().title, "Warning!");
}

TEST_F(WindowTest, AboutTextByteForByte) {
    TerminalWindow& w = make();
    w.action("About1")->trigger();
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    const std::string b(17, ' ');
    EXPECT_EQ(fake.ui->questions()[0].text,
              "wiretalk - Instrument Terminal     Version 2.7" + b + "\n\rDec 26, 2003" + b + "\n\r" + b +
                  "\n\rTo Start this application without inadvertently overwriting the 'KV Terminal Settings.ini' "
                  "file use the 'Auto' command line parameter." +
                  b + "\n\rTo log all communications traffic, make sure the Settings->Enable Logger option is checked." +
                  b + "\n\r" + b + "\n\rLast Updated   12/13/04");
}

TEST_F(WindowTest, ClockWithinHalfASecondAndStartUpCreatesSettings) {
    kvtest::writeFile(app() + "Enable Logger", "");
    TerminalWindow& w = make();
    w.show();
    w.start();
    ASSERT_TRUE(waitFor([&] { return !w.form().StatusPanels[3].empty(); }, 20000));
    // Start-up created the settings file with the default line and tried it.
    // (COM1 is no port here: the connection fails and says so.)
    ASSERT_TRUE(waitFor([&] { return w.form().Terminal.Text() == "Disconnected.\r\n"; })) << w.form().Terminal.Text();
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "NI, RS232, 9600, N, 8, 1, 1\r\n");
    EXPECT_NE(kvtest::readFile(wiretalk::LogFilePath("Message")).find("\twiretalk: Settings Loaded: NI, RS232, 9600, N, 8, 1, 1\r\n"),
              std::string::npos);
    EXPECT_TRUE(w.findChild<QLabel*>("MessageCaption")->isVisible());
    EXPECT_EQ(w.findChild<QLabel*>("MessageCaption")->text(), "Port Could Not Be Opened");
    // The clock keeps going: the panel changes within a few ticks.
    const std::string first = w.form().StatusPanels[3];
    EXPECT_TRUE(waitFor([&] { return w.form().StatusPanels[3] != first; }, 20000));
    EXPECT_EQ(w.clockTimer()->interval(), 500);
}
