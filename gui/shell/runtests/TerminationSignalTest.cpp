// The termination signals in this process, on the offscreen platform: the
// signal thread takes them and the event loop hands them to the frame's
// watch (a frame-like window here). Another top-level window stays shown
// throughout, as a window LM still shows would, so that only the signal's
// watch can end the event loop.
#include "gui/shell/Termination.h"

#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace {

std::set<pid_t> threadIdsOfThisProcess() {
    std::set<pid_t> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') out.insert(static_cast<pid_t>(std::atoi(e->d_name)));
    closedir(dir);
    return out;
}

// The signal thread: the one thread takeTerminationSignals starts. A signal
// is sent to it alone, as the threads this test program made before it do
// not block the three signals.
pid_t terminationSignalThread() {
    static const pid_t thread = [] {
        kvui::testing::offscreenApp();
        const std::set<pid_t> before = threadIdsOfThisProcess();
        if (!takeTerminationSignals()) return pid_t{0};
        pid_t made = 0;
        int count = 0;
        for (pid_t t : threadIdsOfThisProcess())
            if (!before.count(t)) {
                made = t;
                ++count;
            }
        return count == 1 ? made : pid_t{0};
    }();
    return thread;
}

void sendToSignalThread(int signal) { syscall(SYS_tgkill, getpid(), terminationSignalThread(), signal); }

// A frame: a top-level window that counts its closes (each accepted).
class SignalledFrame : public QWidget {
public:
    int closes = 0;
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->accept();
        if (onClose) onClose();
    }
};

// The event loop until it ends; 99 when nothing ended it (a guard against a
// hang, far beyond what the signal takes).
int runLoopUntilItEnds() {
    QObject guard;
    QTimer::singleShot(60000, &guard, [] { QCoreApplication::exit(99); });
    return QApplication::exec();
}

struct FrameGoneCase {
    const char* name;
    int signal;
    std::function<void(SignalledFrame*&)> gone;  // how the frame went
};

void PrintTo(const FrameGoneCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class TerminationTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        ASSERT_NE(terminationSignalThread(), 0) << "the signal thread was not found";
        other_ = std::make_unique<QWidget>();
        other_->show();
    }
    void TearDown() override {
        other_.reset();
        OffscreenTest::TearDown();
    }

    std::unique_ptr<QWidget> other_;  // the window still shown
};

class TerminationGoneTest : public TerminationTest, public testing::WithParamInterface<FrameGoneCase> {};

// A signal that comes once the frame is gone (closed by its close command,
// hidden after its close, deleted) ends the event loop with code 0: the
// window still shown would keep LM up otherwise, and nothing else ends it.
TEST_P(TerminationGoneTest, ASignalEndsTheEventLoopOnceTheFrameIsGone) {
    const FrameGoneCase& c = GetParam();
    auto* frame = new SignalledFrame;
    frame->show();
    closeOnTerminationSignals(frame);
    c.gone(frame);
    const int closes = frame ? frame->closes : 0;
    QTimer::singleShot(0, [&c] { sendToSignalThread(c.signal); });
    EXPECT_EQ(runLoopUntilItEnds(), 0);
    if (frame) {
        EXPECT_EQ(frame->closes, closes) << "a frame already gone is not closed again";
    }
    delete frame;
}

INSTANTIATE_TEST_SUITE_P(, TerminationGoneTest,
                         testing::Values(FrameGoneCase{"Closed", SIGTERM, [](SignalledFrame*& f) { f->close(); }},
                                         FrameGoneCase{"Hidden", SIGINT, [](SignalledFrame*& f) { f->hide(); }},
                                         FrameGoneCase{"Deleted", SIGHUP,
                                                  [](SignalledFrame*& f) {
                                                      delete f;
                                                      f = nullptr;
                                                  }}),
                         [](const testing::TestParamInfo<FrameGoneCase>& info) { return std::string(info.param.name); });

// A signal while the frame is shown runs the frame's close (its close
// sequence and questions) and does not end the event loop itself; a signal
// after that close ends it.
TEST_F(TerminationTest, ASignalClosesTheShownFrameAndTheNextOneEndsTheEventLoop) {
    SignalledFrame frame;
    frame.show();
    closeOnTerminationSignals(&frame);
    bool loopRanAfterTheClose = false;
    frame.onClose = [&] {
        // Once the close is over and the event loop serves events again.
        QTimer::singleShot(0, &frame, [&] {
            loopRanAfterTheClose = true;
            sendToSignalThread(SIGTERM);
        });
    };
    QTimer::singleShot(0, [] { sendToSignalThread(SIGTERM); });
    EXPECT_EQ(runLoopUntilItEnds(), 0);
    EXPECT_EQ(frame.closes, 1);
    EXPECT_TRUE(loopRanAfterTheClose);
    EXPECT_FALSE(frame.isVisible());
}
