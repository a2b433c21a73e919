#include "ui/qt/ControlId.h"
#include "ui/qt/Window.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

using namespace kvui;
using kvui::testing::OffscreenTest;

namespace {

enum : int { ID_SCAN = 32771, ID_ECHO = 32772, ID_DEBUG = 32780, ID_WIZARD = 32790, ID_EXIT = 105 };

// A window with a File menu built from its command table; the rules read
// the window's state.
class TestWindow : public MainWindow {
public:
    bool scanning = false;
    bool echo = true;
    bool debug = false;
    bool expanded = false;
    int scans = 0;
    QMenu* fileMenu = nullptr;

    TestWindow() {
        commands().add(
            ID_SCAN, "&Scan", [this] { ++scans; }, [this](CommandUpdate& u) { u.enable(!scanning); });
        commands().add(
            ID_ECHO, "&Echo Locally Typed Characters", [this] { echo = !echo; },
            [this](CommandUpdate& u) { u.setCheck(echo); });
        commands().add(ID_DEBUG, "&Debug", {}, [this](CommandUpdate& u) { u.show(debug); });
        commands().add(ID_WIZARD, "Expand Wizard", [this] { expanded = !expanded; }, [this](CommandUpdate& u) {
            u.setText(expanded ? "Collapse Wizard" : "Expand Wizard");
        });
        commands().add(ID_EXIT, "E&xit", [this] { close(); });
        fileMenu = addCommandMenu("&File", {ID_SCAN, ID_ECHO, ID_DEBUG, ID_WIZARD, 0, ID_EXIT});
        kit().setUpdateInterval(0);  // the tests start the timer when they need it
        resize(320, 200);
    }
};

}  // namespace

class WindowKitTest : public OffscreenTest {};

TEST_F(WindowKitTest, MenuFromTheCommandTable) {
    TestWindow w;
    QList<QAction*> acts = w.fileMenu->actions();
    ASSERT_EQ(acts.size(), 6);
    EXPECT_EQ(acts[0], w.commands().action(ID_SCAN));
    EXPECT_EQ(acts[0]->data().toInt(), ID_SCAN);
    EXPECT_TRUE(acts[4]->isSeparator());
    EXPECT_EQ(acts[5]->text(), "E&xit");
    EXPECT_EQ(w.commands().action(12345), nullptr);
    EXPECT_EQ(w.menuBar()->actions().size(), 1);
}

// The rules run before the menu shows: enable, check, show and text follow
// the window's state each time.
TEST_F(WindowKitTest, UpdateRulesRunBeforeTheMenuShows) {
    TestWindow w;
    w.show();
    QAction* scan = w.commands().action(ID_SCAN);
    QAction* echo = w.commands().action(ID_ECHO);
    QAction* dbg = w.commands().action(ID_DEBUG);
    QAction* wiz = w.commands().action(ID_WIZARD);
    struct Step {
        bool scanning, echo, debug, expanded;
    } steps[] = {{true, false, true, true}, {false, true, false, false}, {true, true, false, true}};
    for (const Step& s : steps) {
        w.scanning = s.scanning;
        w.echo = s.echo;
        w.debug = s.debug;
        w.expanded = s.expanded;
        w.fileMenu->popup(QPoint(10, 10));
        EXPECT_EQ(scan->isEnabled(), !s.scanning);
        EXPECT_TRUE(echo->isCheckable());
        EXPECT_EQ(echo->isChecked(), s.echo);
        EXPECT_EQ(dbg->isVisible(), s.debug);
        EXPECT_EQ(wiz->text(), s.expanded ? "Collapse Wizard" : "Expand Wizard");
        w.fileMenu->hide();
    }
}

// The same rules run on the window's timer, without a menu.
TEST_F(WindowKitTest, UpdateRulesRunOnTheTimer) {
    TestWindow w;
    w.show();
    QAction* scan = w.commands().action(ID_SCAN);
    QAction* echo = w.commands().action(ID_ECHO);
    w.kit().setUpdateInterval(10);
    ASSERT_TRUE(w.kit().updateTimer()->isActive());
    w.scanning = true;
    w.echo = false;
    EXPECT_TRUE(kvui::testing::waitFor([&] { return !scan->isEnabled() && !echo->isChecked(); }));
    w.scanning = false;
    w.echo = true;
    EXPECT_TRUE(kvui::testing::waitFor([&] { return scan->isEnabled() && echo->isChecked(); }));
    w.hide();
    EXPECT_FALSE(w.kit().updateTimer()->isActive());  // the timer runs while the window shows
}

TEST_F(WindowKitTest, CommandsRunOnlyWhileTheirRuleEnablesThem) {
    TestWindow w;
    EXPECT_TRUE(w.commands().run(ID_SCAN));
    EXPECT_EQ(w.scans, 1);
    w.scanning = true;
    EXPECT_FALSE(w.commands().run(ID_SCAN));
    EXPECT_EQ(w.scans, 1);
    // A shortcut firing before the next update asks the rule too.
    w.scanning = false;
    w.commands().update(ID_SCAN);
    w.scanning = true;
    w.commands().action(ID_SCAN)->trigger();
    EXPECT_EQ(w.scans, 1);
    EXPECT_FALSE(w.commands().action(ID_SCAN)->isEnabled());
    // A checked command toggles and its handler runs; the rule shows the new state.
    EXPECT_TRUE(w.commands().run(ID_ECHO));
    EXPECT_FALSE(w.echo);
    w.commands().update();
    EXPECT_FALSE(w.commands().action(ID_ECHO)->isChecked());
    EXPECT_FALSE(w.commands().run(4711));
}

TEST_F(WindowKitTest, ControlsFoundByTheirIds) {
    Dialog d;
    auto* layout = new QVBoxLayout(&d);
    auto* group = new QGroupBox("Connection types:", &d);
    auto* inner = new QVBoxLayout(group);
    auto* edit = withControlId(new QLineEdit(group), 1000);
    inner->addWidget(edit);
    layout->addWidget(group);
    auto* scan = withControlId(new QPushButton("Scan", &d), 1001);
    layout->addWidget(scan);
    auto* status = new QPushButton("Ready", &d);
    setControlId(status, 1011);
    layout->addWidget(status);

    EXPECT_EQ(scan->objectName(), "1001");
    EXPECT_EQ(d.control(1000), edit);  // below a group box
    EXPECT_EQ(d.control<QPushButton>(1001)->text(), "Scan");
    EXPECT_EQ(d.control<QLineEdit>(1001), nullptr);  // not of that class
    EXPECT_EQ(findControl<QPushButton>(&d, 1011), status);
    EXPECT_EQ(d.control(1002), nullptr);
    EXPECT_EQ(controlId(status), 1011);
    EXPECT_EQ(controlId(group), -1);
    EXPECT_EQ(findControl(nullptr, 1000), nullptr);
}

// Numbered messages: posted ones arrive later, in order, on the window's
// thread, also from another thread; sent ones at once with their result.
TEST_F(WindowKitTest, NumberedMessages) {
    TestWindow w;
    Dialog d;
    std::vector<std::pair<uintptr_t, intptr_t>> got;
    w.kit().onMessage(WM_APP + 1, [&](uintptr_t wp, intptr_t lp) {
        got.emplace_back(wp, lp);
        return intptr_t(0);
    });
    d.kit().onMessage(WM_USER + 49, [&](uintptr_t wp, intptr_t) { return intptr_t(wp == 1 ? 100 : 200); });

    EXPECT_TRUE(postMessage(&w, WM_APP + 1, 5, -7));
    EXPECT_TRUE(postMessage(&w, WM_APP + 1, 6, 8));
    EXPECT_TRUE(got.empty());  // queued
    std::thread t([&] { postMessage(&w, WM_APP + 1, 7, 9); });
    t.join();
    EXPECT_TRUE(kvui::testing::waitFor([&] { return got.size() == 3; }));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<uintptr_t, intptr_t>(5, -7)));
    EXPECT_EQ(got[1], (std::pair<uintptr_t, intptr_t>(6, 8)));
    EXPECT_EQ(got[2], (std::pair<uintptr_t, intptr_t>(7, 9)));

    EXPECT_EQ(sendMessage(&d, WM_USER + 49, 1), 100);
    EXPECT_EQ(sendMessage(&d, WM_USER + 49, 0), 200);
    EXPECT_EQ(sendMessage(&d, WM_APP + 2), 0);  // no handler
    QObject plain;
    EXPECT_FALSE(postMessage(&plain, WM_APP + 1));
    EXPECT_EQ(sendMessage(&plain, WM_APP + 1), 0);
}

// The fixture's fixed ground: DejaVu Sans at 96 dpi.
TEST_F(WindowKitTest, FixedFontAndDpi) {
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(QApplication::font()).pointSize(), 8);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(qRound(screen->logicalDotsPerInchX()), 96);
    EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), 11);  // 8 pt x 96 / 72 = 10.67 px
}

// A window grabbed to PNG; the probe finds the panel of a known colour where
// the layout put it.
TEST_F(WindowKitTest, GrabAndProbe) {
    TestWindow w;
    auto* central = new QWidget(&w);
    w.setCentralWidget(central);
    auto* panel = new QWidget(central);
    panel->setGeometry(10, 20, 40, 30);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x80, 0xC0));
    panel->setPalette(pal);
    w.show();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return panel->isVisible(); }));

    QImage img;
    std::string path = kvui::testing::grabPng(&w, "window", &img);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("/WindowKitTest.GrabAndProbe-window.png"), std::string::npos);
    QPoint at = panel->mapTo(&w, QPoint(0, 0));
    EXPECT_EQ(kvui::testing::findColour(img, QColor(0x20, 0x80, 0xC0)), QRect(at, QSize(40, 30)));
    EXPECT_EQ(kvui::testing::countColour(img, QColor(0x20, 0x80, 0xC0)), 40 * 30);
    // The file holds the same picture.
    QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), img.size());
    EXPECT_TRUE(kvui::testing::colourMatches(back.pixel(at + QPoint(20, 15)), QColor(0x20, 0x80, 0xC0)));
}

TEST_F(WindowKitTest, PainterImageToPng) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.fillRect(QRect(8, 4, 16, 10), QColor(200, 0, 0));
        p.fillRect(QRect(40, 30, 3, 3), QColor(198, 3, 1));  // near the colour
    }
    EXPECT_FALSE(kvui::testing::savePng(img).empty());
    EXPECT_EQ(kvui::testing::findColour(img, QColor(200, 0, 0)), QRect(8, 4, 16, 10));
    EXPECT_EQ(kvui::testing::countColour(img, QColor(200, 0, 0)), 160);
    EXPECT_EQ(kvui::testing::findColour(img, QColor(200, 0, 0), 3), QRect(QPoint(8, 4), QPoint(42, 32)));
    EXPECT_EQ(kvui::testing::countColour(img, QColor(200, 0, 0), 3, QRect(32, 24, 32, 24)), 9);
    EXPECT_TRUE(kvui::testing::findColour(img, QColor(0, 255, 0)).isNull());
}

// The program's own modal dialogs go through the seam: a test fills one in
// and answers it without a modal loop; an unanswered one is rejected.
TEST_F(WindowKitTest, ModalDialogsThroughTheSeam) {
    Dialog d;
    d.setWindowTitle("Communications Settings");
    auto* memo = withControlId(new QLineEdit(&d), 1000);
    fake.ui->answerDialog(QDialog::Accepted, [](void* p) {
        auto* dlg = static_cast<Dialog*>(static_cast<QDialog*>(p));
        dlg->control<QLineEdit>(1000)->setText("NI, RS232, 9600, N, 8, 1, 1");
    });
    EXPECT_EQ(d.execModal(), QDialog::Accepted);
    EXPECT_EQ(memo->text(), "NI, RS232, 9600, N, 8, 1, 1");
    EXPECT_EQ(execDialog(&d), QDialog::Rejected);
    auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, QuestionKind::Dialog);
    EXPECT_EQ(q[0].title, "Communications Settings");
    EXPECT_EQ(q[1].answer, "reject");
}
