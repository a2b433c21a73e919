/*
 * Runs the wizard. Each page is its own top-level window built from its PageContent, and Wizard
 * keeps at most one current page_ to which clicks, key presses and timer firings are routed.
 * Opening a page creates the new window first, then closes and retires the old one; a retired page
 * has its timers stopped and is deleted later from the event loop. ClockTimer polls a monotonic
 * clock every 20 ms and fires once its interval has passed, and the TessScan page runs the flash
 * program while still pumping events. Handlers check that their page is still current and, except
 * pageClosed, that the wizard has not ended; end calls the onEnd callback at most once.
 */
#include "tools/devprep/qt/Wizard.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "tools/devprep/qt/Pages.h"
#include "ui/Seams.h"

namespace kvdp {

namespace {

constexpr int kPumpMs = 20;  // how often an enabled timer asks the clock
// The splash shows for 6 s; the scan starts 22 s after TessScan opens; after the scan, RealTimeDet
// opens 5 s later unless Continue comes first.
constexpr int kSplashMs = 6000;
constexpr int kScanDelayMs = 22000;
constexpr int kRealtimeMs = 5000;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 110, kButtonHeight = 28;

constexpr const char* kScanCompleted = "KV Cyclarix Acolyt Scanner has completed.";
constexpr const char* kPetiluxText =
    "Please connect the USB cable from \r\nyour PC to the Petilux and turn power on \r\nto the Petilux now.";
constexpr const char* kPetiluxTitle = "Connect/Power Petilux ";

// A white logo with the maker's initials.
QPixmap logo(int w, int h) {
    // Draws the mark at run time: a circle h-4 pixels across fits the height, and the word beside
    // it starts 6 pixels to its right.
    QPixmap p(w, h);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0, 90, 160));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(2, 2, h - 4, h - 4));
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRectF(2, 2, h - 4, h - 4), Qt::AlignCenter, "KV");
    g.setPen(QColor(0, 90, 160));
    g.drawText(QRectF(h + 6, 0, w - h - 6, h), Qt::AlignVCenter | Qt::AlignLeft, "Research");
    return p;
}

// Sizes the label to the height its wrapped text needs at the given width, places it at y, and
// moves y past it plus an 8-pixel gap, so successive calls stack labels.
QLabel* textLabel(QWidget* parent, const QString& name, const QString& text, int x, int& y, int width,
                  int points = 0, bool bold = false, bool centred = false, bool underline = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    QFont f = l->font();
    // A points value of 0 keeps the inherited font size.
    if (points > 0) f.setPointSize(points);
    f.setBold(bold);
    f.setUnderline(underline);
    l->setFont(f);
    if (centred) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    int h = l->heightForWidth(width);
    // When heightForWidth gives no height, the size hint is used instead.
    if (h <= 0) h = l->sizeHint().height();
    l->setGeometry(x, y, width, h);
    y += h + 8;
    return l;
}

void buildSplash(WizardPage* page) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    page->setPalette(pal);
    auto* frame = new QLabel(page);
    frame->setObjectName("fraMainFrame");
    // Leaves a 6-pixel grey border around the white frame.
    frame->setGeometry(6, 6, page->width() - 12, page->height() - 12);
    frame->setAutoFillBackground(true);
    QPalette white = frame->palette();
    white.setColor(QPalette::Window, Qt::white);
    frame->setPalette(white);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click on the frame reaches the page
    auto* pic = new QLabel(frame);
    pic->setObjectName("imgLogo");
    pic->setGeometry(14, 14, 160, 56);
    pic->setPixmap(logo(160, 56));
    int y = 90;
    const int w = frame->width() - 28;
    textLabel(frame, "lblProductName", kAppTitle, 14, y, w, 18, true);
    textLabel(frame, "lblVersion", QString::fromStdString(versionText()), 14, y, w, 12, true);
    // The bottom texts are placed from the frame's lower edge, 46 pixels up, whatever the upper
    // labels used.
    y = frame->height() - 46;
    textLabel(frame, "lblCompany", "KV Research", 14, y, w, 7);
    // Takes back 4 of the 8 pixels textLabel added, so the last two labels sit closer together.
    y -= 4;
    textLabel(frame, "lblCopyright", "USB device set-up for the real-time PCR systems", 14, y, w, 7);
}

// Lays the page out top to bottom on one running y: heading, side buttons with notes, lines, bold
// line, then pictures that fill the room left above the right-aligned button row.
void buildPage(WizardPage* page, const PageContent& c) {
    const int width = page->width() - 2 * kMargin;
    int y = kMargin;
    if (c.heading) {
        textLabel(page, "lblHeading", c.heading, kMargin, y, width, c.headingPoints, true, c.headingCentred);
        y += 4;
    }
    int row = 0;
    for (const PageButton& b : c.sideButtons) {
        auto* button = new QPushButton(b.caption, page);
        button->setObjectName(b.name);
        // Side buttons are 130 pixels wide, and each note starts 140 pixels from the margin.
        button->setGeometry(kMargin, y, 130, kButtonHeight);
        auto* note = new QLabel(b.note, page);
        note->setObjectName(QString("lblNote%1").arg(++row));
        note->setGeometry(kMargin + 140, y, width - 140, kButtonHeight);
        y += kButtonHeight + 6;
    }
    if (!c.sideButtons.empty()) y += 6;
    int line = 0;
    for (const char* text : c.lines) {
        // Lets only the first line be underlined.
        const bool first = line == 0;
        textLabel(page, QString("lblLine%1").arg(++line), text, kMargin, y, width, 0, false, false,
                  c.underlineNotes && first);
    }
    // The bold line continues the lblLine numbering: after two lines it becomes lblLine3.
    if (c.boldLine) textLabel(page, QString("lblLine%1").arg(++line), c.boldLine, kMargin, y, width, 0, true);
    if (!c.pictures.empty()) {
        // Pictures of the operating system's dialogs: placeholders of the
        // same place and size, naming the dialog shown.
        const int gap = 12;
        const int n = static_cast<int>(c.pictures.size());
        const int bottom = page->height() - kMargin - kButtonHeight - 12;
        // Shares the width among the pictures with 12-pixel gaps: an 8190-twip page is 546 pixels,
        // leaving 514 inside the margins, so two pictures get (514-12)/2 = 251 each.
        const int pw = (width - gap * (n - 1)) / n;
        // Pictures stay at least 40 pixels tall, however little room the text above has left.
        const int ph = std::max(40, bottom - y);
        for (int i = 0; i < n; ++i) {
            auto* pic = new QLabel(QString("[ %1 ]").arg(c.pictures[i]), page);
            pic->setObjectName(QString("picDialog%1").arg(i + 1));
            pic->setGeometry(kMargin + i * (pw + gap), y, pw, ph);
            pic->setAlignment(Qt::AlignCenter);
            pic->setWordWrap(true);
            pic->setFrameStyle(QFrame::Box | QFrame::Plain);
            pic->setAutoFillBackground(true);
            QPalette pal = pic->palette();
            pal.setColor(QPalette::Window, QColor(212, 208, 200));
            pic->setPalette(pal);
        }
    }
    // Right-aligns the button row: three buttons on a 546-pixel page start at 546-16-330-16 = 184.
    int x = page->width() - kMargin - kButtonWidth * static_cast<int>(c.buttons.size()) -
            8 * (static_cast<int>(c.buttons.size()) - 1);
    for (const PageButton& b : c.buttons) {
        auto* button = new QPushButton(b.caption, page);
        button->setObjectName(b.name);
        button->setGeometry(x, page->height() - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
        x += kButtonWidth + 8;
    }
}

// The page a plain "Continue" or "Repeat Process" opens.
Page simpleNext(Page page, const std::string& button) {
    // Repeat leads back to the first step of its chain; on any other page it opens nothing.
    if (button == "cmdRepeat") {
        switch (page) {
            case Page::Update5: return Page::Update2;
            case Page::RealTimeNew2: return Page::RealTimeNew;
            case Page::RealTimeUpdate4: return Page::RealTimeUpdate;
            default: return Page::None;
        }
    }
    // Any other button name gives None, which open ignores.
    if (button != "cmdContinue") return Page::None;
    switch (page) {
        case Page::MainMenu: return Page::CycerDetIntro;
        case Page::New2: return Page::New3;
        case Page::New3: return Page::New4;
        case Page::New4: return Page::New5;
        case Page::New5: return Page::New6;
        case Page::Update: return Page::Update2;
        case Page::Update2: return Page::Update3;
        case Page::Update3: return Page::Update4;
        case Page::Update4: return Page::Update5;
        case Page::RealTimeNew: return Page::RealTimeNew1;
        case Page::RealTimeNew1: return Page::RealTimeNew2;
        // Both real-time chains end on the final page.
        case Page::RealTimeNew2: return Page::Exit;
        case Page::RealtimeUpdateIntro: return Page::RealTimeUpdate;
        case Page::RealTimeUpdate: return Page::RealTimeUpdate2;
        case Page::RealTimeUpdate2: return Page::RealTimeUpdate3;
        case Page::RealTimeUpdate3: return Page::RealTimeUpdate4;
        case Page::RealTimeUpdate4: return Page::Exit;
        default: return Page::None;
    }
}

}  // namespace

// Puts the window flush against the primary screen's right edge, centred vertically: a 492x283
// window on a 1920x1080 screen at 0,0 goes to 1428, 398.
void placeAtRightEdge(QWidget* window) {
    const kvui::ScreenInfo s = kvui::primaryScreen();
    window->move(s.geometry.x + s.geometry.width - window->width(),
                 s.geometry.y + (s.geometry.height - window->height()) / 2);
}

// ------------------------------------------------------------- ClockTimer

ClockTimer::ClockTimer(QObject* parent, const char* name, int intervalMs, std::function<void()> fire)
    : timer_(new QTimer(parent)), interval_(intervalMs), fire_(std::move(fire)) {
    // The QTimer is parented to the page, so it goes with the page. It ticks every kPumpMs, and
    // the real interval is kept through due_.
    timer_->setObjectName(name);
    timer_->setInterval(kPumpMs);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        // Ticks before due_ do nothing. start sets due_, so the first firing comes a full interval
        // after start.
        if (kvui::monotonicMs() < due_) return;
        // The next deadline counts from this firing, so the timer repeats every interval until
        // stopped; the splash and scan handlers stop it themselves to fire once.
        due_ = kvui::monotonicMs() + interval_;
        if (fire_) fire_();
    });
}

void ClockTimer::start() {
    // Restarting resets the deadline.
    due_ = kvui::monotonicMs() + interval_;
    timer_->start();
}

void ClockTimer::stop() { timer_->stop(); }

// Reports whether the polling QTimer runs, not whether a firing is due.
bool ClockTimer::enabled() const { return timer_->isActive(); }

// ------------------------------------------------------------- WizardPage

WizardPage::WizardPage(Page id, Wizard& wizard)
    : QWidget(nullptr, id == Page::Splash
                           ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint),
      id_(id),
      wizard_(wizard) {
    // The page's look comes entirely from its PageContent. The splash's window flags leave out the
    // close button and system menu.
    const PageContent& c = pageContent(id);
    setObjectName(pageName(id));
    setWindowTitle(c.caption);
    QFont f = font();
    f.setFamily("Arial");
    setFont(f);
    // A fixed size from the twips: 7215 by 4980 gives 481 by 332 pixels.
    setFixedSize(pixels(c.widthTwips), pixels(c.heightTwips));
    if (id == Page::Splash) buildSplash(this);
    else buildPage(this, c);
    // Every push button, at the bottom or at the side, reports its object name to Wizard::pressed,
    // which decides what it means.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        const std::string name = b->objectName().toStdString();
        QObject::connect(b, &QPushButton::clicked, [this, name] { wizard_.pressed(this, name); });
    }
}

WizardPage::~WizardPage() = default;

// Gives nullptr when no child has that name; Wizard uses the result without a check, so the named
// widgets must exist on that page.
QPushButton* WizardPage::button(const char* name) const { return findChild<QPushButton*>(name); }

QLabel* WizardPage::label(const char* name) const { return findChild<QLabel*>(name); }

void WizardPage::closeEvent(QCloseEvent* event) {
    // The close is always accepted; pageClosed decides whether it ends the program.
    event->accept();
    wizard_.pageClosed(this);
}

void WizardPage::keyPressEvent(QKeyEvent* event) {
    // A key or mouse press on the splash ends the program through splashEnded rather than going on
    // to the main menu.
    if (id_ == Page::Splash) wizard_.splashEnded(this);
    else QWidget::keyPressEvent(event);
}

void WizardPage::mousePressEvent(QMouseEvent* event) {
    if (id_ == Page::Splash) wizard_.splashEnded(this);
    else QWidget::mousePressEvent(event);
}

// ----------------------------------------------------------------- Wizard

Wizard::Wizard(std::function<void(int)> onEnd) : onEnd_(std::move(onEnd)) {}

// page_ is cleared and ended_ set before anything is deleted. Retired pages that deleteLater has
// not yet removed are deleted now; QPointer gives null for those already gone, and deleting null
// does nothing.
Wizard::~Wizard() {
    WizardPage* p = page_;
    page_ = nullptr;
    ended_ = true;  // closing the windows now ends nothing
    delete p;
    for (const QPointer<WizardPage>& r : retired_) delete r.data();
}

Page Wizard::current() const { return page_ ? page_->id() : Page::None; }

// Without an installation, the message shows and end(0) runs before the event loop starts; main
// then returns the code instead of calling exec.
bool Wizard::start() {
    installFolder_ = findInstallFolder();
    if (installFolder_.empty()) {
        kvui::messageBox(kNotInstalledText, kAppTitle, kvui::MB_OK);
        end(0);
        return false;
    }
    open(Page::Splash);
    return true;
}

void Wizard::open(Page next) {
    // None is how the choice functions leave the current page in place.
    if (next == Page::None || ended_) return;
    WizardPage* old = page_;
    // The new page becomes current before the old one closes, so the old window's closeEvent finds
    // it is not current and pageClosed does nothing.
    page_ = new WizardPage(next, *this);
    placeAtRightEdge(page_);
    // load attaches the page's timers and per-page state before it is shown.
    load(page_);
    if (old) {
        old->close();  // no longer the current page: its close ends nothing
        retire(old);
    }
    page_->show();
    // Focus on the splash lets a key press reach its keyPressEvent.
    if (next == Page::Splash) page_->setFocus();
}

void Wizard::load(WizardPage* page) {
    // Gives pages with special behaviour their timers. Each lambda checks that its page is still
    // current, so a firing after navigation opens nothing.
    switch (page->id()) {
        case Page::Splash:
            page->timer1 = std::make_unique<ClockTimer>(page, "tmrSplash", kSplashMs, [this, page] {
                page->timer1->stop();
                if (page == page_) open(Page::MainMenu);
            });
            page->timer1->start();
            break;
        // Reaching the main menu again clears the flag the cmdPetilux choice sets.
        case Page::MainMenu: smallDetector_ = false; break;
        case Page::TessScan:
            // Continue stays hidden until scanTimer finishes.
            page->button("cmdContinue")->hide();
            // Created but not started here; scanTimer starts it after the scan.
            page->tmrRealtime = std::make_unique<ClockTimer>(page, "tmrRealtime", kRealtimeMs, [this, page] {
                if (page == page_) open(Page::RealTimeDet);
            });
            page->timer1 = std::make_unique<ClockTimer>(page, "Timer1", kScanDelayMs, [this, page] { scanTimer(page); });
            page->timer1->start();
            break;
        default: break;
    }
}

// Runs once. It stops its timer, hides the page, starts the flash program and, when that started,
// waits in 20 ms slices while processing events; then it shows the page again with the completion
// text.
void Wizard::scanTimer(WizardPage* page) {
    page->timer1->stop();
    page->hide();
    // Events processed during the wait can retire and delete this page, so the QPointer tells
    // afterwards whether it still exists.
    QPointer<WizardPage> guard(page);
    const int64_t handle = startCyclerflash(installFolder_);
    if (handle > 0) {
        // No time limit: cyclerflash always ends. The pages' events run on
        // while it works.
        const auto programs = kvui::seams().programs;
        while (!programs->wait(handle, kPumpMs).ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpMs);
    }
    // Stops when the page is gone or no longer current, as after a navigation or an end during the
    // wait.
    if (!guard || page_ != page) return;
    // A failed start skips the wait, but the completion text is shown all the same.
    page->label("lblLine1")->setText(kScanCompleted);
    page->label("lblLine2")->clear();
    page->label("lblLine3")->clear();
    page->button("cmdContinue")->show();
    page->show();
    // Starts the 5 s countdown to RealTimeDet.
    page->tmrRealtime->start();
}

void Wizard::pressed(WizardPage* page, const std::string& button) {
    // Clicks from a page that is no longer current, or after the end, are ignored.
    if (page != page_ || ended_) return;
    const Page id = page->id();
    if (button == "cmdExit") {
        // Exit on the final page closes without asking and does nothing on New6. Elsewhere
        // confirmExit asks, or does nothing when the page has no text.
        if (id == Page::Exit) closeCurrent();
        else if (id != Page::New6) confirmExit(page);
        return;
    }
    switch (id) {
        case Page::CycerDetIntro:
            if (button == "cmdLumetra") {
                open(Page::Exit);
            } else if (button == "cmdNoAcolyts") {
                // Only the markers afterRealTimeDet reads are probed; the rest keep earlier
                // results.
                markers_.refresh(installFolder_, {NEW, HARWICK, NOUPDATENEEDED, HARWICK_NOUPDATENEEDED, HARWICK_NEW});
                open(Page::RealTimeDet);
            } else if (button == "cmdPetilux") {
                kvui::messageBox(kPetiluxText, kPetiluxTitle, kvui::MB_OK | kvui::MB_ICONINFORMATION, page);
                // afterCyclerDriver later reads this flag to go to RealTimeDet instead of
                // TessScan.
                smallDetector_ = true;
                markers_.refreshAll(installFolder_);
                const Page next = petiluxChoice(markers_);
                // None here closes the page and ends the program.
                if (next != Page::None) open(next);
                else closeCurrent();
            } else if (button == "cmdContinue") {
                markers_.refreshAll(installFolder_);
                open(dualBlockChoice(markers_));  // none: the page stays
            }
            return;
        case Page::New6:
        case Page::Update5:
            if (button == "cmdContinue") {
                // Reached from both driver chains. Repeat on Update5 falls through to simpleNext.
                open(afterCyclerDriver(smallDetector_));
                return;
            }
            break;
        case Page::TessScan:
            if (button == "cmdContinue") {
                // Stopped before RealTimeDet opens, so its own firing cannot open the page a
                // second time.
                page->tmrRealtime->stop();
                open(Page::RealTimeDet);
            }
            return;
        case Page::RealTimeDet:
            // Other buttons on this page do nothing.
            if (button == "cmdContinue") open(afterRealTimeDet(markers_));
            return;
        default: break;
    }
    open(simpleNext(id, button));
}

void Wizard::confirmExit(WizardPage* page) {
    const std::string text = exitConfirmation(page->id());
    // An empty text means this page asks nothing and Exit does nothing.
    if (text.empty()) return;
    // Only Yes closes the page and ends the program; No leaves everything as it was.
    if (kvui::messageBox(text, kExitTitle, kvui::MB_YESNO | kvui::MB_ICONEXCLAMATION, page) == kvui::IDYES)
        closeCurrent();
}

void Wizard::splashEnded(WizardPage* page) {
    if (page != page_ || ended_) return;
    // Stops the splash timer first so it cannot open the main menu, then ends the program.
    if (page->timer1) page->timer1->stop();
    closeCurrent();
}

void Wizard::retire(WizardPage* page) {
    // A closed page's timers fire no more, whenever its deletion comes.
    if (page->timer1) page->timer1->stop();
    if (page->tmrRealtime) page->tmrRealtime->stop();
    page->hide();
    // Deletion waits for the event loop because retire can run inside the page's own click or
    // close handler.
    page->deleteLater();
    // Pages already deleted leave null QPointers, pruned here so the list keeps only pages whose
    // deletion is still pending.
    std::erase_if(retired_, [](const QPointer<WizardPage>& r) { return r.isNull(); });
    retired_.emplace_back(page);
}

void Wizard::closeCurrent() {
    // page_ is cleared before close, so the closeEvent's call to pageClosed sees the page as not
    // current; end(0) runs here instead.
    WizardPage* p = page_;
    if (!p) return;
    page_ = nullptr;
    p->close();
    retire(p);
    end(0);
}

void Wizard::pageClosed(WizardPage* page) {
    // The current page closed by its window's close button: the last page
    // has gone and the program ends.
    if (page != page_) return;
    page_ = nullptr;
    retire(page);
    end(0);
}

void Wizard::end(int code) {
    // Makes end run once. Later open, pressed and splashEnded calls return early once ended_ is
    // set.
    if (ended_) return;
    ended_ = true;
    if (onEnd_) onEnd_(code);
}

}  // namespace kvdp
