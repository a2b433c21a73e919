#include "communication/utilities/OSUtils.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace {

// Waits (bounded, as a guard against a hang) until `done` holds.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        usleep(500);
    }
    return done();
}

struct Worker {
    std::atomic<int> rounds{0};
    std::atomic<bool> go{true};
    std::atomic<bool> left{false};
    std::atomic<uint32_t> tid{0};
    std::atomic<void*> self{nullptr};
    bool finish = true;  // call SetFinished on the way out
};

// Waits for `go`, then suspends itself between rounds until stopped.
uint32_t workerRoutine(OSUTStartBlock* start) {
    auto* w = static_cast<Worker*>(start->data);
    w->tid = kvplat::currentThreadId();
    w->self = start->thread;
    while (!w->go) usleep(100);
    while (!start->thread->StopRequested()) {
        start->thread->Suspend();
        if (start->thread->StopRequested()) break;
        ++w->rounds;
    }
    w->left = true;
    if (w->finish) start->thread->SetFinished();
    return 0;
}

}  // namespace

TEST(OSUTThread, RunsSuspendsResumesAndStops) {
    Worker w;
    OSUTThread t(workerRoutine, &w);
    EXPECT_EQ(t.IsRunning(), 1);
    EXPECT_EQ(*t.ExitCodeField(), 0);
    ASSERT_TRUE(eventually([&] { return t.IsSuspended() == 1; }));
    EXPECT_EQ(w.self.load(), &t);
    EXPECT_EQ(t.ThreadId(), w.tid.load());
    EXPECT_NE(t.ThreadId(), kvplat::currentThreadId());

    EXPECT_EQ(t.Resume(), 1);
    ASSERT_TRUE(eventually([&] { return w.rounds == 1 && t.IsSuspended() == 1; }));
    EXPECT_EQ(t.Stop(), 1);
    EXPECT_TRUE(w.left);  // the routine ran to its end: it was joined, not killed
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.StopRequested(), 1);
    EXPECT_EQ(*t.ExitCodeField(), 777);  // the routine reported its end after the stop
    EXPECT_EQ(t.Stop(), 1);               // a second stop is harmless
}

TEST(OSUTThread, AResumeBeforeTheSuspendIsKept) {
    Worker w;
    w.go = false;
    OSUTThread t(workerRoutine, &w);
    EXPECT_EQ(t.Resume(), 0);  // not suspended yet: kept
    w.go = true;
    // The first Suspend returns at once for the kept resume.
    ASSERT_TRUE(eventually([&] { return w.rounds == 1; }));
    ASSERT_TRUE(eventually([&] { return t.IsSuspended() == 1; }));
    EXPECT_EQ(w.rounds, 1);
    t.Stop();
}

TEST(OSUTThread, StopWithoutFinishLeavesTheStopCode) {
    Worker w;
    w.finish = false;
    OSUTThread t(workerRoutine, &w);
    ASSERT_TRUE(eventually([&] { return t.IsSuspended() == 1; }));
    t.Stop();
    EXPECT_TRUE(w.left);
    EXPECT_EQ(*t.ExitCodeField(), 666);
}

TEST(OSUTThread, DestructionAndKillJoinTheRoutine) {
    Worker a;
    {
        OSUTThread t(workerRoutine, &a);
        ASSERT_TRUE(eventually([&] { return t.IsSuspended() == 1; }));
    }
    EXPECT_TRUE(a.left);

    Worker b;
    b.finish = false;
    OSUTThread t(workerRoutine, &b);
    EXPECT_EQ(t.Kill(), 1);
    EXPECT_TRUE(b.left);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(*t.ExitCodeField(), 0);
}

TEST(OSUTThread, SetFinishedEndsItsOwnLoop) {
    struct Once {
        static uint32_t routine(OSUTStartBlock* s) {
            s->thread->SetFinished();
            return 0;
        }
    };
    OSUTThread t(Once::routine, nullptr);
    ASSERT_TRUE(eventually([&] { return t.IsRunning() == 0; }));
    EXPECT_EQ(t.StopRequested(), 1);
    EXPECT_EQ(*t.ExitCodeField(), 777);
    EXPECT_EQ(t.Suspend(), 0);  // stop requested: no suspension
}

TEST(OSUTThread, AStopOutlastingTheWaitIsWaitedForNotForced) {
    // The routine is busy past the 500 ms a stop waits before it reports;
    // it is still allowed to finish its work.
    struct Slow {
        static uint32_t routine(OSUTStartBlock* s) {
            auto* done = static_cast<std::atomic<bool>*>(s->data);
            while (!s->thread->StopRequested()) usleep(1000);
            usleep(600 * 1000);
            *done = true;
            s->thread->SetFinished();
            return 0;
        }
    };
    std::atomic<bool> done{false};
    OSUTThread t(Slow::routine, &done);
    EXPECT_EQ(t.Stop(), 1);
    EXPECT_TRUE(done);
    EXPECT_EQ(t.IsRunning(), 0);
}
