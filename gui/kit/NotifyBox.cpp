/*
 * Shows a message in a topmost tool window that paints its own background and text. Show sets the
 * window flags and lays the box out twice, then takes the focus, mouse and keyboard. Hide lets go
 * of the keyboard and mouse before hiding, and the destructor hides the box so that no grab
 * outlives it. Layout sizes the box to its message and centres the frame over the owner's frame or
 * the primary screen's work area.
 */
#include "gui/kit/NotifyBox.h"

#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

// The background is the application palette's button colour, taken once at construction.
NotifyBox::NotifyBox() : QWidget(nullptr), background_(QApplication::palette().color(QPalette::Button)) {}

NotifyBox::~NotifyBox() { Hide(); }

void NotifyBox::SetMessage(const std::string& message) { message_ = kvui::toQt(message); }

void NotifyBox::SetTitle(const std::string& title) { title_ = kvui::toQt(title); }

void NotifyBox::SetOwner(QWidget* owner) { owner_ = owner; }

void NotifyBox::Show() {
    // Hiding first releases the grabs before they are taken again.
    if (shown_) Hide();
    // A tool window has no button of its own in the task bar.
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if (!title_.isEmpty()) flags |= Qt::WindowTitleHint;
    setWindowFlags(flags);
    setWindowTitle(title_);
    Layout();
    show();
    Layout();  // again, now that the frame is known
    raise();
    activateWindow();
    setFocus();
    grabMouse();
    grabKeyboard();
    shown_ = true;
    repaint();
}

void NotifyBox::Hide() {
    if (!shown_) return;
    releaseKeyboard();
    releaseMouse();
    hide();
    shown_ = false;
}

void NotifyBox::Refresh() {
    Layout();
    repaint();
}

void NotifyBox::Layout() {
    // Updates stay off while the box is resized and moved, so nothing is painted half laid out.
    setUpdatesEnabled(false);
    const QFontMetrics fm(font());
    // An empty rectangle and no word-wrap flag: the size is the text's own, with breaks only at
    // line breaks.
    const QRect text = fm.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, message_);
    const int w = text.width() + 2 * kMargin, h = text.height() + 2 * kMargin;
    setFixedSize(w, h);
    kvui::ScreenRect over;
    if (owner_) {
        const QRect o = owner_->frameGeometry();
        over = {o.x(), o.y(), o.width(), o.height()};
    }
    // Before the window has a frame, frameGeometry matches geometry and the margins are zero; the
    // second Layout in Show picks up the real ones.
    const QMargins frame = frameGeometry().size() != size()
                               ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom())
                               : QMargins();
    const int fw = w + frame.left() + frame.right(), fh = h + frame.top() + frame.bottom();
    // With no owner, `over` stays default-constructed.
    const kvui::ScreenRect r = kvui::centredInside(fw, fh, over, kvui::primaryScreen().workArea);
    move(r.x, r.y);
    setUpdatesEnabled(true);
}

void NotifyBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(textColour_);
    p.setFont(font());
    // The text is drawn inside the margins that Layout added around the measured text.
    p.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignLeft | Qt::AlignTop, message_);
}
