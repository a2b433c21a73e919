/*
 * Builds the automated test window as a view over the board model board_, which holds the row
 * states, the doing and info texts, the progress and the button visibility. The window registers
 * itself with board_.setView, and its rowChanged, doingChanged, infoChanged, progressChanged and
 * buttonsChanged methods copy that state into the labels, panels and slider. Load shows the
 * window, pumps events and passes fc_ and board_ to LoadTest; the test procedures are free
 * functions taking the same pair. Hovering over rows puts criteria or background tips into the
 * info text through the event filter. Closing the window ends the application unless onClosed is
 * set.
 */
#include "tools/fieldcheck/testwin/FrmTest.h"

#include "tools/fieldcheck/basic/AutomatedTest.h"
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/outwin/Startup.h"
#include "tools/fieldcheck/basic/Supply.h"
#include "ui/Seams.h"
#ifdef KV_FIELDCHECK_DIAG
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fieldcheck {

// CRLF is replaced before lone CR, so "a\r\nb" gets one line break, not two.
QString labelText(const std::string& s) {
    QString t = QString::fromUtf8(s.data(), qsizetype(s.size()));
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

FrmTest::FrmTest(FieldCheck& fc, QWidget* parent) : QWidget(parent), fc_(fc) {
    setWindowTitle(kTestWindowTitle);
    setObjectName("frmTest");
    setMouseTracking(true);
    // Filters the window's own events so moving over the background updates the info text.
    installEventFilter(this);

    cmdFullTest_ = new QPushButton("Start Full Test", this);
    cmdFullTest_->setObjectName("cmdFullTest");
    cmdFullTest_->setToolTip("Start complete test from scratch");
    cmdGoAdvanced_ = new QPushButton("Advanced Test", this);
    cmdGoAdvanced_->setObjectName("cmdGoAdvanced");
    cmdGoAdvanced_->setToolTip("Calls Advanced diagnostic program");

    // Starts with the board's current text; later changes come through doingChanged.
    lblDoing_ = makeLabel(this, "lblDoing", labelText(board_.doing()));
    lblDoing_->setWordWrap(true);
    lblDoing_->setMinimumHeight(64);
    lblDoing_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisplayInfo_ = makeLabel(this, "lblDisplayInfo");
    lblDisplayInfo_->setWordWrap(true);
    lblDisplayInfo_->setMinimumHeight(32);
    lblDate_ = makeLabel(this, "lblDate");
    lblSystemTime_ = makeLabel(this, "lblSystemTime");

    cwSldProgress_ = new QSlider(Qt::Horizontal, this);
    cwSldProgress_->setObjectName("cwSldProgress");
    cwSldProgress_->setRange(0, 100);
    cwSldProgress_->setEnabled(false);  // a display, not an input
    cwSldProgress_->setTickPosition(QSlider::TicksBelow);
    cwSldProgress_->setTickInterval(10);

    timer_ = new QTimer(this);
    timer_->setObjectName("timeTimer");
    QObject::connect(timer_, &QTimer::timeout, this, [this] { tick(); });

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(2);
    // Each row is an action label, a result panel and an OK mark in grid columns 0–2, stored by
    // index for rowChanged and the event filter. Only the action and result labels track the
    // mouse.
    for (int i = 0; i < kRowCount; ++i) {
        const std::string n = std::to_string(i);
        QLabel* a = makeLabel(this, ("lblAction_" + n).c_str(), RowActionText(i));
        QLabel* r = makeLabel(this, ("lblResult_" + n).c_str());
        QLabel* ok = makeLabel(this, ("lblOK_" + n).c_str());
        // Needed for the Window colour set in rowChanged to paint as the panel background.
        r->setAutoFillBackground(true);
        r->setFrameShape(QFrame::Panel);
        r->setFrameShadow(QFrame::Sunken);
        r->setMinimumWidth(180);
        ok->setAlignment(Qt::AlignCenter);
        ok->setMinimumWidth(20);
        QFont bold = ok->font();
        bold.setBold(true);
        ok->setFont(bold);
        for (QLabel* l : {a, r}) {
            l->setMouseTracking(true);
            l->installEventFilter(this);
        }
        rows->addWidget(a, i, 0);
        rows->addWidget(r, i, 1);
        rows->addWidget(ok, i, 2);
        lblAction_[size_t(i)] = a;
        lblResult_[size_t(i)] = r;
        lblOK_[size_t(i)] = ok;
    }

    auto* clock = new QHBoxLayout;
    clock->addWidget(lblDate_);
    clock->addStretch(1);
    clock->addWidget(lblSystemTime_);
    auto* progress = new QHBoxLayout;
    progress->addWidget(new QLabel("Progress, %", this));
    progress->addWidget(cwSldProgress_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdFullTest_);
    buttons->addStretch(1);
    buttons->addWidget(cmdGoAdvanced_);

    auto* top = new QVBoxLayout(this);
    top->addLayout(clock);
    top->addWidget(lblDoing_);
    top->addLayout(rows);
    top->addLayout(progress);
    top->addWidget(lblDisplayInfo_);
    top->addLayout(buttons);

    QObject::connect(cmdFullTest_, &QPushButton::clicked, this, [this] { runFullTest(); });
    QObject::connect(cmdGoAdvanced_, &QPushButton::clicked, this, [this] { advanced(); });

    // Copies the board's starting state into every widget before registering the view, so the
    // window is correct before any change arrives.
    for (int i = 0; i < kRowCount; ++i) rowChanged(i);
    buttonsChanged();
    progressChanged();
    board_.setView(this);
}

// Unregisters so the board no longer points at this window.
FrmTest::~FrmTest() { board_.setView(nullptr); }

void FrmTest::Load() {
    show();
    // Lets the newly shown window paint before LoadTest runs the basic test.
    QCoreApplication::processEvents();
    LoadTest(fc_, board_);
}

void FrmTest::Basic_Test() { fieldcheck::Basic_Test(fc_, board_); }
void FrmTest::Field_diag() { fieldcheck::Field_diag(fc_, board_); }
void FrmTest::check_comm() { fieldcheck::check_comm(fc_, board_); }

void FrmTest::advanced() {
    // A set onAdvanced replaces all the default handling.
    if (onAdvanced) {
        onAdvanced();
        return;
    }
#ifdef KV_FIELDCHECK_DIAG
    // With the diagnostics build, the first FrmMain among the top-level widgets is refreshed and
    // opened, and the search stops there.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = dynamic_cast<FrmMain*>(w);
        if (!main) continue;
        if (!main->lblDisplayInfo) main->open();  // closed: its controls are made anew
        main->lblDisplayInfo->setText(QString::fromStdString(KindOfSystemText(fc_.SystemKind)));
        // BoardType -1 skips the board-specific refresh: the new-board value, channel 0 and the
        // graph. The memory read and the system type change still run.
        if (fc_.BoardType != -1) {
            main->cwNEWboard->setValue(fc_.NewBoard);
            lblDisplayInfo_->repaint();
            main->set_channel_number(0);
            main->RefreshGraph();
        }
        main->Read_current_from_eprom();
        main->change_system_type();
        main->open();
        return;
    }
#endif
    // Used when no FrmMain was handled: a top-level widget named "frmMain" is shown and raised. If
    // none exists, nothing happens.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "frmMain") {
            w->show();
            w->raise();
            return;
        }
    }
}

// Rebuilds the two criteria that depend on NewBoard before reading. Rows are clamped to 0..16, so
// -1 gives row 0's criteria and 20 gives row 16's.
std::string FrmTest::tipFor(int row) {
    const bool nb = fc_.NewBoard;
    board_.RowCriteria[RowInt5V] = RowCriteriaText(RowInt5V, nb);
    board_.RowCriteria[RowPmt1Ref] = RowCriteriaText(RowPmt1Ref, nb);
    const size_t i = size_t(std::clamp(row, 0, 16));
    return "Criteria: " + board_.RowCriteria[i];
}

void FrmTest::tick() {
    // The time comes from kvui::localTime and is shown in the default locale's short format.
    const kvui::LocalTime t = kvui::localTime();
    const QDateTime dt(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    const QLocale locale;
    lblSystemTime_->setText(locale.toString(dt.time(), QLocale::ShortFormat));
    lblDate_->setText(locale.toString(dt.date(), QLocale::ShortFormat));
}

void FrmTest::runFullTest() {
    // Disabled for the run, so it cannot be clicked again while the tests pump events.
    cmdFullTest_->setEnabled(false);
    cmdFullTest_->setText("Performing Full test");
    Basic_Test();
    // Optional: without it, a full test is only the basic test followed by the result display.
    if (PerformTest) PerformTest(fc_, board_);
    show_test_results();
    cmdFullTest_->setText("Start Full Test");
    cmdFullTest_->setEnabled(true);
}

void FrmTest::rowChanged(int row) {
    // Rows outside 0..kRowCount-1 are ignored.
    if (row < 0 || row >= kRowCount) return;
    const RowState& s = board_.row(row);
    QLabel* r = lblResult_[size_t(row)];
    r->setText(labelText(s.text));
    r->setToolTip(labelText(s.tip));
    QPalette p = r->palette();
    p.setColor(QPalette::Window, QColor(s.colour.r, s.colour.g, s.colour.b));
    // The text is black whatever the background colour.
    p.setColor(QPalette::WindowText, Qt::black);
    r->setPalette(p);
    lblOK_[size_t(row)]->setText(QString::fromStdString(s.mark));
}

void FrmTest::doingChanged() {
    lblDoing_->setText(labelText(board_.doing()));
    // repaint draws the label at once, without waiting for the event loop.
    lblDoing_->repaint();
}

void FrmTest::infoChanged() { lblDisplayInfo_->setText(labelText(board_.info())); }

void FrmTest::progressChanged() {
    // The last step of a full run comes to 106.25: the display stops at its end.
    const double v = std::clamp(board_.progress(), 0.0, 100.0);
    // Rounded to the nearest step: 99.6 shows 100, and 106.25 is first clamped to 100.
    cwSldProgress_->setValue(int(std::lround(v)));
}

void FrmTest::buttonsChanged() {
    // Both buttons share the board's one visibility flag.
    cmdFullTest_->setVisible(board_.buttonsVisible());
    cmdGoAdvanced_->setVisible(board_.buttonsVisible());
}

void FrmTest::processEvents() { QCoreApplication::processEvents(); }

void FrmTest::startClock() {
    // Ticks every second; the direct tick fills the clock before the first timeout.
    timer_->start(1000);
    tick();
}

bool FrmTest::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse moves and enters are handled here; other events go to the default filter.
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::Enter)
        return QWidget::eventFilter(watched, event);
    for (int i = 0; i < kRowCount; ++i) {
        // A result panel shows its own row's criteria; an action label shows the background tip.
        if (watched == lblResult_[size_t(i)]) {
            board_.setInfo(tipFor(i));
            return event->type() == QEvent::MouseMove;  // not on to the window's background
        }
        if (watched == lblAction_[size_t(i)]) {
            board_.setInfo(backgroundTip());
            return event->type() == QEvent::MouseMove;
        }
    }
    // Moving over the window itself, outside the row labels, shows the background tip.
    if (watched == this) board_.setInfo(backgroundTip());
    return QWidget::eventFilter(watched, event);
}

void FrmTest::closeEvent(QCloseEvent* event) {
    // Accepted before either branch, so the window always closes. Without onClosed, the whole
    // application leaves its event loop with code 0.
    event->accept();
    if (onClosed)
        onClosed();
    else
        QCoreApplication::exit(0);
}

// Returns the window already shown and loaded; Program's later show() call changes nothing.
std::unique_ptr<QWidget> makeTestWindow(FieldCheck& fc) {
    auto w = std::make_unique<FrmTest>(fc);
    w->Load();
    return w;
}

}  // namespace fieldcheck
