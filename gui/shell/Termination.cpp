#include "gui/shell/Termination.h"

#include "communication/utilities/Logger.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The pipe from the signal thread to the GUI thread; -1 until taken.
int g_pipe[2] = {-1, -1};

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void* takeSignals(void*) {
    const sigset_t set = terminationSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        const char number = static_cast<char>(signal);
        // A full pipe already holds closes enough.
        ssize_t n;
        do {
            n = write(g_pipe[1], &number, 1);
        } while (n < 0 && errno == EINTR);
    }
    return nullptr;
}

// The first signal number waiting in the pipe (the pipe emptied), 0 when none.
int drainPipe() {
    int first = 0;
    char buffer[64];
    ssize_t n;
    while ((n = read(g_pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && first == 0) first = static_cast<unsigned char>(buffer[0]);
    return first;
}

// Closes the frame once no modal window (a question, a dialog) is up: the
// close sequence must not run under a dialog that still uses the views.
// Once the frame is gone (closed, hidden or deleted) while LM is still up,
// another window (a notice) keeps the event loop running; nothing else
// would end LM, so the signal ends the event loop itself. It belongs to the
// application, so it outlives the frame.
class SignalClose : public QObject {
public:
    explicit SignalClose(QWidget* frame) : QObject(QCoreApplication::instance()), frame_(frame) {}

    void request(int signal) {
        if (closing_) return;  // the close under way answers this one too
        if (signal_ == 0) {
            signal_ = signal;
            if (frameShown()) LogDiagF("CMainFrame -- closing on signal %d", signal);
        }
        tryClose();
    }

private:
    bool frameShown() const { return frame_ && frame_->isVisible(); }

    void tryClose() {
        if (closing_) return;
        if (!frameShown()) {
            LogDiagF("CMainFrame -- signal %d ends LM: the frame is gone", signal_);
            QCoreApplication::exit(0);
            return;
        }
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            if (!waiting_) {
                waiting_ = true;
                LogDiag("CMainFrame -- the close waits for the modal window");
            }
            QTimer::singleShot(100, this, [this] { tryClose(); });
            return;
        }
        waiting_ = false;
        closing_ = true;
        const bool closed = frame_->close();
        closing_ = false;
        // A close that was cancelled (a question answered No) leaves LM up;
        // a later signal tries again.
        if (!closed) signal_ = 0;
    }

    QPointer<QWidget> frame_;
    int signal_ = 0;
    bool closing_ = false;
    bool waiting_ = false;
};

}  // namespace

bool takeTerminationSignals() {
    if (g_pipe[0] >= 0) return true;
    const sigset_t set = terminationSignals();
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return false;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, takeSignals, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        close(g_pipe[0]);
        close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    return true;
}

void closeOnTerminationSignals(QWidget* frame) {
    if (g_pipe[0] < 0 || !frame) return;
    // One frame is watched: a later call moves the watch to its frame.
    static QPointer<SignalClose> watch;
    delete watch;
    auto* close = new SignalClose(frame);
    watch = close;
    const int early = drainPipe();
    if (early != 0) {
        LogDiagF("CMainFrame -- signal %d came during the start-up", early);
        // Once the event loop runs: the frame is shown and its start is done.
        QTimer::singleShot(0, close, [close, early] { close->request(early); });
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, close);
    QObject::connect(notifier, &QSocketNotifier::activated, close, [close] {
        const int signal = drainPipe();
        if (signal != 0) close->request(signal);
    });
    LogDiag("CMainFrame -- SIGTERM, SIGINT and SIGHUP close the frame");
}
