// The automated test window offscreen: its board after a basic test on a
// fake card, the tips, the buttons and closing.
#include "tools/fieldcheck/testwin/FrmTest.h"

#include "tools/fieldcheck/basic/Hooks.h"
#include "tools/fieldcheck/basic/tests/FakeCard.h"
#include "tools/fieldcheck/basic/tests/ScaledClock.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/outwin/Startup.h"
#include "sim/serialpeer/PtyPeer.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#ifdef KV_FIELDCHECK_DIAG_LINKED
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#endif

namespace fieldcheck::test {
namespace {

using kvui::testing::grabPng;

// A healthy new 51 mA board behind the fake card.
std::unique_ptr<FakeCard> healthyCard() {
    // Channel 0 reads 5.0 V and channel 2 reads 4.5 V; channels 4 and 14 echo analog outputs 1 and
    // 0, and every other channel except 12 reads 0.
    auto card = std::make_unique<FakeCard>();
    card->input = [](int ch, const FakeCard::Bus& bus) -> double {
        switch (ch) {
        case 0: return 5.0;
        case 2: return 4.5;
        case 4: return bus.ao[1];
        case 14: return bus.ao[0];
        // Channel 12 answers only for led 111 or 128: with control bit 0 set it scales code,
        // otherwise full scale 255, by 51/220, so 255 gives about 0.232 V and code 128 gives
        // 128/255 × 51/220 ≈ 0.116 V.
        case 12:
            if (bus.led == 111 || bus.led == 128) return ((bus.control & 1) ? bus.code : 255) / 255.0 * 51.0 / 220.0;
            return 0.0;
        default: return 0.0;
        }
    };
    return card;
}

class TestWindow : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        kvui::testing::OffscreenTest::SetUp();
        setenv("KV_TEST_OUTPUT_DIR", dir().c_str(), 1);  // the pictures stay with the test
        kvui::setClock(std::make_shared<ScaledClock>(3));
        // Requests end at LF and each reply ends with CR LF; only "Block?", "testmode?" and
        // "lidtype 3" get an answer.
        peer.setDelimiter("\n");
        peer.addReply("Block?", "A\r\n");
        peer.addReply("testmode?", "1\r\n");
        peer.addReply("lidtype 3", "SUCCESS\r\n");
        peer.start();
        ASSERT_TRUE(peer.mapTo(2));
        // The FieldCheck gets the healthy card and the basic hooks; the digital output window is
        // loaded and MaxLedCurrent is set to 51 before any test window exists, which matches the
        // "NEW, 51 mA LED" row.
        fc = std::make_unique<FieldCheck>(healthyCard());
        installBasicHooks(*fc);
        fc->frmDigitalOutput().Load();
        fc->MaxLedCurrent = 51;
        fc->LinearCurrentOnly = true;
    }
    void TearDown() override {
        // FrmTest holds a reference to the FieldCheck, so the window has to go first.
        window.reset();
        fc.reset();
        kvui::testing::OffscreenTest::TearDown();
    }
    void load() {
        window = std::make_unique<FrmTest>(*fc);
        // Load runs the basic test before it returns, so the tests can read the board right after
        // it.
        window->Load();
    }
    QLabel* label(const char* name, int i) {
        // Rows are found by objectName "<name>_<i>", for example "lblResult_3".
        return window->findChild<QLabel*>(QString("%1_%2").arg(name).arg(i));
    }
    std::string info() { return window->findChild<QLabel*>("lblDisplayInfo")->text().toStdString(); }
    void hover(QWidget* w) {
        // The move at (3, 3) is sent straight to the widget, so the information line can be read
        // as soon as sendEvent returns.
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    kvsim::PtyPeer peer;
    std::unique_ptr<FieldCheck> fc;
    std::unique_ptr<FrmTest> window;
};

TEST_F(TestWindow, BoardAfterTheBasicTest) {
    load();
    EXPECT_EQ(window->windowTitle().toStdString(), "Automated Lumetra Field Test, Ver. 5.4 @ 10/01/02");
    EXPECT_TRUE(window->isVisible());
    // ASSERT stops the test at the first row that lacks one of its three labels, before any text
    // is checked.
    for (int i = 0; i < 16; ++i) {
        ASSERT_NE(label("lblAction", i), nullptr) << i;
        ASSERT_NE(label("lblResult", i), nullptr) << i;
        ASSERT_NE(label("lblOK", i), nullptr) << i;
    }
    EXPECT_EQ(label("lblAction", 6)->text().toStdString(), "Base<-->PC Communication");
    EXPECT_EQ(label("lblResult", 0)->text().toStdString(), "NEW, 51 mA LED");
    EXPECT_EQ(label("lblOK", 0)->text().toStdString(), "V");
    EXPECT_EQ(label("lblResult", 2)->text().toStdString(), "OK:  5.000 V");
    EXPECT_EQ(label("lblResult", 2)->toolTip().toStdString(), "+5 V is OK");
    EXPECT_EQ(label("lblResult", 5)->text().toStdString(), "? -15.0");
    EXPECT_EQ(label("lblResult", 5)->toolTip().toStdString(), "Was not tested");
    EXPECT_EQ(label("lblOK", 5)->text().toStdString(), "?");
    EXPECT_EQ(window->findChild<QLabel*>("lblDoing")->text().toStdString(),
              "NI DAQ card: PCI-6024E\nSYSTEM: Was not tested\nBASIC TEST SUCCESSFUL\nPress 'Start Full Test' for "
              "complete test");
    EXPECT_TRUE(window->findChild<QPushButton*>("cmdFullTest")->isVisible());
    EXPECT_TRUE(window->findChild<QPushButton*>("cmdGoAdvanced")->isVisible());
    // The slider holds an int, so 12.5 % shows as 13.
    EXPECT_EQ(window->findChild<QSlider*>("cwSldProgress")->value(), 13);  // 12.5 %
    EXPECT_TRUE(window->timeTimer()->isActive());
    EXPECT_EQ(window->timeTimer()->interval(), 1000);
    EXPECT_FALSE(window->findChild<QLabel*>("lblSystemTime")->text().isEmpty());

    QImage image;
    const std::string png = grabPng(window.get(), "", &image);
    kvui::testing::checkLayout(window.get(), "test window");
    // rfind(dir(), 0) == 0 holds only when the picture's path begins with dir().
    ASSERT_EQ(png.rfind(dir(), 0), 0u) << png;
    const QRect row0 = label("lblResult", 0)->geometry();
    const QRect row2 = label("lblResult", 2)->geometry();
    const QRect row3 = label("lblResult", 3)->geometry();
    // More than a third of each label's pixels must carry the exact colour (tolerance 0): light
    // green for rows 0 and 2, white for row 3.
    EXPECT_GT(kvui::testing::countColour(image, QColor(192, 255, 192), 0, row0), row0.width() * row0.height() / 3);
    EXPECT_GT(kvui::testing::countColour(image, QColor(192, 255, 192), 0, row2), row2.width() * row2.height() / 3);
    EXPECT_GT(kvui::testing::countColour(image, QColor(255, 255, 255), 0, row3), row3.width() * row3.height() / 3);
}

TEST_F(TestWindow, TipsOfRowsThreeAndSevenFollowTheBoardType) {
    load();
    ASSERT_TRUE(fc->NewBoard);
    hover(label("lblResult", 3));
    EXPECT_EQ(info(), "Criteria: Measured voltage from NI DAQ card");
    hover(label("lblResult", 7));
    EXPECT_EQ(info(), "Criteria: Difference AnalogOut_1 - Measured Vref_1 < 10 mV");
    // NewBoard is read at each hover, so changing it without a new run changes the tips of rows 3
    // and 7, while row 10's tip stays the same.
    fc->NewBoard = false;  // no new run
    hover(label("lblResult", 3));
    EXPECT_EQ(info(), "Criteria: Measured board-produced voltage");
    hover(label("lblResult", 7));
    EXPECT_EQ(info(), "Criteria: Vref(0)=0.9 ... 1.1V, Vref(127)=0.2...0.4V, index step < 25 mV");
    hover(label("lblResult", 10));
    EXPECT_EQ(info(), "Criteria: LEDs are off - Photo Diode signal < 0.05 V,\n any LED on - signal > 0.25 V");
    // Both lblAction and the window background give backgroundTip(); hovering row 1 and then the
    // window brings the line back to that tip.
    hover(label("lblAction", 10));
    EXPECT_EQ(info(), "put mouse pointer over the last column to see test criteria");
    hover(label("lblResult", 1));
    hover(window.get());
    EXPECT_EQ(info(), "put mouse pointer over the last column to see test criteria");
}

TEST_F(TestWindow, FullTestButtonRunsTheSequenceBetweenBasicTestAndSummary) {
    load();
    std::string seen;
    // The sequence records the button as it is during the run and sets StepCount to 18.
    window->PerformTest = [&](FieldCheck&, TestBoard& board) {
        auto* button = window->findChild<QPushButton*>("cmdFullTest");
        seen = button->text().toStdString() + (button->isEnabled() ? " enabled" : " disabled");
        board.StepCount = 18;
    };
    window->findChild<QPushButton*>("cmdFullTest")->click();
    EXPECT_EQ(seen, "Performing Full test disabled");
    auto* button = window->findChild<QPushButton*>("cmdFullTest");
    EXPECT_EQ(button->text().toStdString(), "Start Full Test");
    EXPECT_TRUE(button->isEnabled());
    // After the summary the button is back, and lblDoing ends with "TEST SUCCESSFUL" without the
    // hint to press "Start Full Test".
    EXPECT_EQ(window->findChild<QLabel*>("lblDoing")->text().toStdString(),
              "NI DAQ card: PCI-6024E\nSYSTEM: Was not tested\nTEST SUCCESSFUL");
}

TEST_F(TestWindow, AdvancedShowsTheDiagnosticsWindow) {
    load();
    // With no onAdvanced set, the click shows the widget named "frmMain", which is found by its
    // name; the test window stays open.
    QWidget frmMain;
    frmMain.setObjectName("frmMain");
    window->findChild<QPushButton*>("cmdGoAdvanced")->click();
    EXPECT_TRUE(frmMain.isVisible());
    EXPECT_TRUE(window->isVisible());
}

#ifdef KV_FIELDCHECK_DIAG_LINKED
TEST_F(TestWindow, AdvancedPreparesAndShowsFrmMain) {
    // The diagnostics window is made before load(); after the click, cwNEWboard is true on this
    // new board and ChannelNumber is back from 1 to 0.
    std::unique_ptr<QWidget> diag = makeDiagnosticsWindow(*fc);
    auto* main = dynamic_cast<FrmMain*>(diag.get());
    ASSERT_NE(main, nullptr);
    load();
    ASSERT_FALSE(main->isVisible());
    fc->SystemKind = 1;
    fc->ChannelNumber = 1;
    window->findChild<QPushButton*>("cmdGoAdvanced")->click();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(main->cwNEWboard->value());
    EXPECT_EQ(fc->ChannelNumber, 0);
    // The window goes here, before the local diag is destroyed at the end of the body.
    window.reset();
}
#endif

TEST_F(TestWindow, ClosingEndsTheProgramWithZeroAndUnloadsLastLoadedFirst) {
    std::vector<std::string> unloaded;
    // Each object adds its name to unloaded when it is destroyed; name points at a string literal,
    // so capturing the pointer stays valid.
    auto note = [&unloaded](QObject* o, const char* name) {
        QObject::connect(o, &QObject::destroyed, [&unloaded, name] { unloaded.push_back(name); });
    };
    int rc = -1;
    {
        Program program(healthyCard());
        installBasicHooks(program.fc());
        WindowMakers makers;
        makers.diagnostics = [](FieldCheck&) {
            auto w = std::make_unique<QWidget>();
            w->setObjectName("frmMain");
            return w;
        };
        makers.test = makeTestWindow;
        program.start(makers);
        ASSERT_NE(program.testWindow(), nullptr);
        EXPECT_TRUE(program.testWindow()->isVisible());
        note(program.testWindow(), "frmTest");
        note(program.diagnosticsWindow(), "frmMain");
        note(&program.digitalOutput(), "frmDigitalOutput");
        program.diagnosticsWindow()->show();  // a second window open does not keep the program up
        // The close runs once exec() has started its loop; with the test window as context, the
        // call is dropped if that window is gone first.
        QTimer::singleShot(0, program.testWindow(), [&program] { program.testWindow()->close(); });
        rc = QApplication::exec();
    }
    EXPECT_EQ(rc, 0);
    // Last loaded first: the test window, then frmMain, then the digital output window.
    EXPECT_EQ(unloaded, (std::vector<std::string>{"frmTest", "frmMain", "frmDigitalOutput"}));
}

}  // namespace
}  // namespace fieldcheck::test
