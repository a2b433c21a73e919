/*
 * Gives each MainWindow and Dialog a WindowKit. The kit runs the command table's update on a timer
 * while the window is shown, and hands numbered messages to the handlers registered with
 * onMessage. postMessage wraps a message in a custom QEvent queued to the target; the window's
 * event() passes it to handleEvent, which dispatches it. sendMessage dispatches at once on the
 * caller's thread. execDialog runs modal dialogs through the modal-dialog seam.
 */
#include "ui/qt/Window.h"

#include "ui/qt/ControlId.h"
#include "ui/qt/QtSeams.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenuBar>
#include <QTimer>

namespace kvui {

namespace {

// A numbered message in the event queue.
class MessageEvent : public QEvent {
public:
    static QEvent::Type kind() {
        // The event type is registered once, on the first call, so every MessageEvent and every
        // check in handleEvent use the same number.
        static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    MessageEvent(int message, uintptr_t wParam, intptr_t lParam)
        : QEvent(kind()), message(message), wParam(wParam), lParam(lParam) {}
    int message;
    uintptr_t wParam;
    intptr_t lParam;
};

}  // namespace

// The timer is a child of the window, which deletes it. It is not started here; shown(true) starts
// it.
WindowKit::WindowKit(QWidget* window) : window_(window), commands_(window), timer_(new QTimer(window)) {
    timer_->setInterval(interval_);
    QObject::connect(timer_, &QTimer::timeout, window, [this] { commands_.update(); });
}

WindowKit::~WindowKit() = default;

void WindowKit::setUpdateInterval(int ms) {
    interval_ = ms;
    // Zero or a negative period stops the timer. A positive one restarts it only if the window is
    // visible, otherwise the next showing starts it.
    if (ms <= 0) {
        timer_->stop();
        return;
    }
    timer_->setInterval(ms);
    if (window_->isVisible()) timer_->start();
}

void WindowKit::shown(bool visible) {
    if (visible && interval_ > 0) {
        // Commands are updated once at showing, so they are current before the first tick.
        commands_.update();
        timer_->start();
    } else {
        timer_->stop();
    }
}

void WindowKit::onMessage(int message, MessageHandler handler) { handlers_[message] = std::move(handler); }

intptr_t WindowKit::dispatch(int message, uintptr_t wParam, intptr_t lParam) {
    auto it = handlers_.find(message);
    // No handler, or an empty one, gives 0.
    if (it == handlers_.end() || !it->second) return 0;
    // Calling a copy keeps the running function alive if it calls onMessage for its own number.
    MessageHandler h = it->second;  // the handler may replace itself
    return h(wParam, lParam);
}

bool WindowKit::handleEvent(QEvent* event) {
    if (event->type() != MessageEvent::kind()) return false;
    auto* m = static_cast<MessageEvent*>(event);
    // A posted message's result is dropped.
    dispatch(m->message, m->wParam, m->lParam);
    return true;
}

int execDialog(QDialog* dialog) {
    ModalRequest r;
    r.title = fromQt(dialog->windowTitle());
    r.dialog = dialog;
    r.exec = [dialog] { return dialog->exec(); };
    return seams().modalDialogs->run(r);
}

bool postMessage(QObject* target, int message, uintptr_t wParam, intptr_t lParam) {
    // Only MessageTarget windows are given events; Qt's queue owns and deletes the posted event.
    if (!target || !dynamic_cast<MessageTarget*>(target)) return false;
    QCoreApplication::postEvent(target, new MessageEvent(message, wParam, lParam));
    return true;
}

intptr_t sendMessage(QObject* target, int message, uintptr_t wParam, intptr_t lParam) {
    auto* t = dynamic_cast<MessageTarget*>(target);
    // A null target or a non-target gives 0.
    return t ? t->kit().dispatch(message, wParam, lParam) : 0;
}

// ----------------------------------------------------------------- MainWindow

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), kit_(this) {}

MainWindow::~MainWindow() = default;

QMenu* MainWindow::addCommandMenu(const QString& title, std::initializer_list<int> ids) {
    return commands().addMenu(menuBar(), title, ids);
}

bool MainWindow::event(QEvent* event) {
    // Posted messages are taken before the base class sees the event.
    if (kit_.handleEvent(event)) return true;
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    kit_.shown(true);
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    kit_.shown(false);
}

// --------------------------------------------------------------------- Dialog

Dialog::Dialog(QWidget* parent) : QDialog(parent), kit_(this) {}

Dialog::~Dialog() = default;

int Dialog::execModal() { return execDialog(this); }

QWidget* Dialog::control(int id) const { return findControl(this, id); }

bool Dialog::event(QEvent* event) {
    if (kit_.handleEvent(event)) return true;
    return QDialog::event(event);
}

void Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    kit_.shown(true);
}

void Dialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    kit_.shown(false);
}

}  // namespace kvui
