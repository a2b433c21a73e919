/*
 * Builds cyclerflash's two windows and connects them to the core. Form1 owns a CyclerFlash and
 * serves as its FlashHost. Its constructor lays out fixed-geometry controls, and refresh() copies
 * the core's Display model into them, setting only values that differ. refresh() also starts or
 * stops the four QTimers to match the core's timer state. Each running QTimer calls
 * serviceTimers() every kPumpMs, and the core decides by its clock which timers fire. FrmSplash
 * checks the monotonic clock and opens the main window after 5000 ms; a key or click ends the
 * program instead.
 */
#include "tools/cyclerflash/qt/FlashWindows.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

namespace kvcf {

namespace {

// Twips of the old layout to pixels at 96 dpi.
constexpr int px(int twips) { return twips / 15; }
// px(8145) = 543 and px(3450) = 230 pixels, the size of the main area without the panel.
constexpr int kMainWidth = px(8145), kMainHeight = px(3450);
constexpr int kPanelHeight = 250;
// The QTimers never run at the core's intervals. They only poll the core this often, and the core
// compares its clock with each timer's due time.
constexpr int kPumpMs = 20;  // how often an enabled timer asks the clock

// Draws the logo at run time: a filled circle of diameter 0.8·h with "KV" in it and "Research" to
// its right. At 140×60 the circle sits at (21, 6) with diameter 48.
QPixmap logo(int w, int h) {
    QPixmap p(w, h);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0, 90, 160));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(w * 0.15, h * 0.1, h * 0.8, h * 0.8));
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRectF(w * 0.15, h * 0.1, h * 0.8, h * 0.8), Qt::AlignCenter, "KV");
    g.setPen(QColor(0, 90, 160));
    g.drawText(QRectF(w * 0.15 + h * 0.85, 0, w, h), Qt::AlignVCenter | Qt::AlignLeft, "Research");
    return p;
}

}  // namespace

// Puts the window flush with the screen's right edge, centred vertically. On a 1920×1080 screen at
// (0,0), a 543×230 window goes to (1377, 425).
void placeAtRightEdge(QWidget* window) {
    const kvui::ScreenInfo s = kvui::primaryScreen();
    window->move(s.geometry.x + s.geometry.width - window->width(),
                 s.geometry.y + (s.geometry.height - window->height()) / 2);
}

// ------------------------------------------------------------------ Form1

Form1::Form1(std::function<void(int)> onEnd, QWidget* parent)
    : kvui::MainWindow(parent), core_(std::make_unique<CyclerFlash>(*this)), onEnd_(std::move(onEnd)) {
    // core_ already exists here, made in the initializer list with this window as its host, so the
    // button lambdas below can reach it whenever they are clicked.
    setObjectName("Form1");
    setWindowTitle(QString(kProgramTitle) + " " + kProgramVersion);
    auto* central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, Qt::white);
    central->setPalette(pal);
    setCentralWidget(central);
    main_ = new QWidget(central);
    main_->setGeometry(0, 0, kMainWidth, kMainHeight);

    // Kept as a member because refresh() sets its text with its own CR LF conversion, apart from
    // the named labels.
    lblIDN_ = label("lblIDN", main_, 8, 8, px(4935), px(1215));
    lblIDN_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdFilePath_ = button("cmdFilePath", "Update", main_, 8, 100, 110, 28, [this] { core_->cmdFilePathClick(); });
    cmdFilePath_->setToolTip("Click to start update process..");
    label("Label7", main_, 130, 104, 300, 20);
    bars_[1] = new QProgressBar(main_);
    bars_[1]->setObjectName("ProgressBar1_1");
    bars_[1]->setGeometry(8, 140, 420, 18);
    bars_[1]->setTextVisible(false);
    bars_[1]->hide();
    label("Label8", main_, 8, 166, 300, 18);
    bars_[0] = new QProgressBar(main_);
    bars_[0]->setObjectName("ProgressBar1_0");
    bars_[0]->setGeometry(8, 186, 420, 12);
    bars_[0]->setTextVisible(false);
    bars_[0]->hide();
    // Sits at the main area's right edge: x = 543 − 150 = 393.
    auto* pic = label("picLogo", main_, kMainWidth - 150, 8, 140, 60);
    pic->setPixmap(logo(140, 60));

    // The engineering panel, below the main area.
    engineering_ = new QWidget(central);
    engineering_->setObjectName("engineering");
    // The panel starts just below the main area and stays hidden until showEngineering(true) grows
    // the window to fit it.
    engineering_->setGeometry(0, kMainHeight, kMainWidth, kPanelHeight);
    QWidget* e = engineering_;
    text1_ = new QLineEdit(e);
    text1_->setObjectName("Text1");
    text1_->setGeometry(8, 8, 200, 22);
    // Enter hands the typed text to the core, then clears the field for the next command.
    QObject::connect(text1_, &QLineEdit::returnPressed, [this] {
        core_->text1Enter(kvui::fromQt(text1_->text()));
        text1_->clear();
    });
    lstrcv_ = new QListWidget(e);
    lstrcv_->setObjectName("lstrcv");
    lstrcv_->setGeometry(8, 36, 200, 150);
    txtRcv_ = new QLineEdit(e);
    txtRcv_->setObjectName("txtRcv");
    txtRcv_->setGeometry(8, 192, 200, 22);
    // Buttons stack downward in 28 px steps. Once y passes 148 the next column starts 108 px to
    // the right. The first six go at x = 216 (y 8 to 148), the next three at x = 324 (y 8, 36,
    // 64).
    int x = 216, y = 8;
    auto next = [&](const char* name, const char* caption, std::function<void()> action) {
        button(name, caption, e, x, y, 100, 24, std::move(action));
        y += 28;
        if (y > 8 + 28 * 5) {
            y = 8;
            x += 108;
        }
    };
    next("Command1", "Open Page", [this] { core_->openPage(); });
    next("cmdSendAPage", "Send Page", [this] { core_->sendPage(); });
    next("Command2", "Stop", [this] { core_->stop(); });
    next("Command3", "Initialize Flash", [this] { core_->initializeFlash(); });
    next("Command4", "Flash?", [this] { core_->flashQuery(); });
    next("Command6_0", "Flasmask", [this] { core_->command6(0); });
    next("Command6_1", "Flash 0", [this] { core_->command6(1); });
    next("Command6_2", "Nuke", [this] { core_->command6(2); });
    next("Command7", "CRLF", [this] { core_->crlf(); });
    // Uses the x and y that next() left behind, which puts Update at (324, 92) under the second
    // column.
    command5_ = button("Command5", "Update", e, x, y, 100, 24, [this] { core_->Command5Click(); });
    auto* combo = new QComboBox(e);
    combo->setObjectName("Combo1");
    combo->addItem("Select flash value");
    combo->setGeometry(432, 8, 100, 24);
    const char* names[] = {"Label1", "Label9", "Label10", "lblretry", "Label4", "lblFlash",
                           "lblPage", "lblFlashDsply", "lblBootVersion", "Label11", "lblPath"};
    // The eleven labels stack 17 px apart from y = 40, so the last is at y = 210.
    int ly = 40;
    for (const char* n : names) {
        label(n, e, 432, ly, 110, 16);
        ly += 17;
    }
    // refresh() never sets Label11's text, only its visibility, so this caption stays fixed.
    labels_["Label11"]->setText("FLASH?");

    // All four QTimers call the same serviceTimers(); which timer fires is decided in the core,
    // not by which QTimer ticked.
    const char* timerNames[kTimerCount] = {"Timer2", "Timer3", "Timer4", "tmrNoUpdateNeeded"};
    for (int i = 0; i < kTimerCount; ++i) {
        timers_[i] = new QTimer(this);
        timers_[i]->setObjectName(timerNames[i]);
        timers_[i]->setInterval(kPumpMs);
        QObject::connect(timers_[i], &QTimer::timeout, [this] { core_->serviceTimers(); });
    }
    setMinimumSize(kMainWidth, kMainHeight);
    resize(kMainWidth, kMainHeight);
    engineering_->hide();
    placeAtRightEdge(this);
}

Form1::~Form1() = default;

// Registers the label by name in labels_, because refresh() finds labels only by these names.
QLabel* Form1::label(const char* name, QWidget* parent, int x, int y, int w, int h, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    labels_[name] = l;
    return l;
}

QPushButton* Form1::button(const char* name, const QString& caption, QWidget* parent, int x, int y, int w, int h,
                           std::function<void()> action) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    // Once the core has ended, clicks are ignored, so no handler runs against a finished core.
    QObject::connect(b, &QPushButton::clicked, [this, action = std::move(action)] {
        if (!core_->ended()) action();
    });
    return b;
}

// Runs the discovery, then copies its results to the controls and starts any timers it enabled.
void Form1::load() {
    core_->formLoad();
    refresh();
}

void Form1::showEngineering(bool show) {
    engineering_->setVisible(show);
    // Minimum size and size both change by kPanelHeight so the panel fits and can't be shrunk
    // away. Hiding the panel lowers the minimum first so the resize can shrink.
    setMinimumSize(kMainWidth, kMainHeight + (show ? kPanelHeight : 0));
    resize(kMainWidth, kMainHeight + (show ? kPanelHeight : 0));
}

void Form1::processEvents() { QCoreApplication::processEvents(); }

// Copies the model first so the synchronous redraw shows current values.
void Form1::repaint() {
    refresh();
    QWidget::repaint();
}

void Form1::refresh() {
    const Display& d = core_->display;
    QString idn = kvui::toQt(d.lblIDN);
    // lblIDN text comes with CR LF line ends; QLabel breaks on LF alone.
    idn.replace("\r\n", "\n");
    if (lblIDN_->text() != idn) lblIDN_->setText(idn);
    auto set = [this](const char* name, const std::string& text) {
        QLabel* l = labels_[name];
        const QString t = kvui::toQt(text);
        if (l->text() != t) l->setText(t);
    };
    set("Label7", d.Label7);
    set("Label8", d.Label8);
    set("Label1", d.Label1);
    set("Label9", d.Label9);
    set("Label10", d.Label10);
    set("lblretry", d.lblretry);
    set("Label4", d.Label4);
    set("lblFlash", d.lblFlash);
    set("lblPage", d.lblPage);
    set("lblPath", d.lblPath);
    QLabel* l7 = labels_["Label7"];
    // Label7Colour is 0x00BBGGRR, so the low byte is red. 49152 = 0xC000 gives red 0, green 192,
    // blue 0.
    const QColor c(d.Label7Colour & 0xFF, (d.Label7Colour >> 8) & 0xFF, (d.Label7Colour >> 16) & 0xFF);
    if (l7->palette().color(QPalette::WindowText) != c) {
        QPalette p = l7->palette();
        p.setColor(QPalette::WindowText, c);
        l7->setPalette(p);
    }
    l7->setVisible(d.Label7Visible);
    labels_["lblFlashDsply"]->setVisible(d.lblFlashDsplyVisible);
    labels_["Label11"]->setVisible(d.Label11Visible);
    labels_["lblretry"]->setVisible(d.lblretryVisible);
    labels_["Label10"]->setVisible(d.Label10Visible);
    labels_["lblBootVersion"]->setVisible(d.lblBootVersionVisible);
    cmdFilePath_->setVisible(d.cmdFilePathVisible);
    cmdFilePath_->setText(kvui::toQt(d.cmdFilePathCaption));
    command5_->setEnabled(d.Command5Enabled);
    if (txtRcv_->text() != kvui::toQt(d.txtRcv)) txtRcv_->setText(kvui::toQt(d.txtRcv));
    // The list: rebuilt when it differs from the model.
    bool same = lstrcv_->count() == static_cast<int>(d.lstrcv.size());
    // Compares item by item and stops at the first difference; any difference rebuilds the whole
    // list.
    for (int i = 0; same && i < lstrcv_->count(); ++i) same = lstrcv_->item(i)->text() == kvui::toQt(d.lstrcv[i]);
    if (!same) {
        lstrcv_->clear();
        for (const std::string& s : d.lstrcv) lstrcv_->addItem(kvui::toQt(s));
    }
    // Progress bars clamp to their maximum.
    for (int i = 0; i < 2; ++i) {
        const Bar& b = d.bars[i];
        // The maximum is clamped to [1, 2^30] so the int cast fits and is never zero. The value is
        // then clamped to [0, max]: with maximum 0 the bar gets 1, and value 500 under maximum 100
        // shows 100.
        const int max = static_cast<int>(std::max<long>(1, std::min<long>(b.maximum, 1 << 30)));
        bars_[i]->setMaximum(max);
        bars_[i]->setValue(static_cast<int>(std::clamp<long>(b.value, 0, max)));
        bars_[i]->setVisible(b.visible);
    }
    for (int i = 0; i < kTimerCount; ++i) {
        // A QTimer runs only while its core timer is enabled and the core has not ended. Changes
        // to core timers reach the QTimers only at the next refresh().
        const bool on = core_->timerEnabled(static_cast<TimerId>(i)) && !core_->ended();
        if (on && !timers_[i]->isActive()) timers_[i]->start();
        if (!on && timers_[i]->isActive()) timers_[i]->stop();
    }
}

void Form1::endProgram(int code) {
    // ending_ makes later calls return at once, so onEnd_ runs once. Stopping the timers first
    // keeps them from pumping the core after the window is gone.
    if (ending_) return;
    ending_ = true;
    for (QTimer* t : timers_) t->stop();
    hide();
    if (onEnd_) onEnd_(code);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Unloading the window ends the program and closes every open link.
    core_->unload(0);
    event->accept();
}

// -------------------------------------------------------------- frmSplash

FrmSplash::FrmSplash(std::function<void()> showMain, std::function<void(int)> onEnd)
    : QWidget(nullptr, Qt::FramelessWindowHint), showMain_(std::move(showMain)), onEnd_(std::move(onEnd)) {
    setObjectName("frmSplash");
    setFixedSize(420, 220);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* pic1 = new QLabel(this);
    pic1->setObjectName("imgLogo");
    pic1->setGeometry(12, 12, 140, 60);
    pic1->setPixmap(logo(140, 60));
    auto* pic2 = new QLabel(this);
    pic2->setObjectName("imgChip");
    pic2->setGeometry(300, 12, 100, 60);
    // Draws the chip picture: a dark 50×40 body with five pin lines on each side, 8 px apart.
    QPixmap chip(100, 60);
    chip.fill(Qt::white);
    {
        QPainter g(&chip);
        g.setBrush(QColor(40, 40, 40));
        g.drawRect(25, 10, 50, 40);
        g.setPen(QColor(160, 160, 160));
        for (int i = 0; i < 5; ++i) {
            g.drawLine(15, 15 + i * 8, 25, 15 + i * 8);
            g.drawLine(75, 15 + i * 8, 85, 15 + i * 8);
        }
    }
    pic2->setPixmap(chip);
    auto* product = new QLabel(kProgramTitle, this);
    product->setObjectName("lblProductname");
    product->setGeometry(12, 90, 396, 28);
    QFont f = product->font();
    f.setPointSize(14);
    f.setBold(true);
    product->setFont(f);
    auto* version = new QLabel(QString("Version ") + kProgramVersion, this);
    version->setObjectName("lblVersion");
    version->setGeometry(12, 124, 396, 18);
    auto* maker = new QLabel("KV Research", this);
    maker->setObjectName("lblCompany");
    maker->setGeometry(12, 170, 396, 18);
    auto* rights = new QLabel("Cycler controller board firmware", this);
    rights->setObjectName("lblCopyright");
    rights->setGeometry(12, 190, 396, 18);
    placeAtRightEdge(this);

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    timer1_->setInterval(kPumpMs);
    QObject::connect(timer1_, &QTimer::timeout, [this] { tick(); });
    // The splash ends 5000 ms after construction by the monotonic clock seam; timer1_ only polls
    // that time every kPumpMs.
    due_ = kvui::monotonicMs() + 5000;
    timer1_->start();
}

FrmSplash::~FrmSplash() = default;

void FrmSplash::tick() {
    if (kvui::monotonicMs() >= due_) finish(true);
}

void FrmSplash::finish(bool toMain) {
    // done_ lets only the first of timeout, key and click act, so the main window or the end call
    // happens once.
    if (done_) return;
    done_ = true;
    timer1_->stop();
    hide();
    if (toMain) {
        if (showMain_) showMain_();
    } else if (onEnd_) {
        onEnd_(0);
    }
}

// Any key or mouse press ends the program through onEnd_(0) without showing the main window.
void FrmSplash::keyPressEvent(QKeyEvent*) { finish(false); }
void FrmSplash::mousePressEvent(QMouseEvent*) { finish(false); }

}  // namespace kvcf
