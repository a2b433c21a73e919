/*
 * Gives the base medium its default pause and supplies the poll loop behind it, which the IPC and
 * socket mediums also call with their own descriptors; one fixed deadline bounds the whole wait
 * however often poll returns.
 */
#include "communication/Mediums/Medium.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

Medium::~Medium() = default;

int Medium::WaitForInput(int wake, long ms) { return WaitForDescriptors(nullptr, 0, wake, ms); }

int WaitForDescriptors(const int* fds, int count, int wake, long ms) {
    // Room for 32 medium descriptors plus the wake descriptor; medium descriptors past 32 are left
    // out of the wait.
    constexpr int kMax = 33;
    pollfd set[kMax];
    int n = 0;
    for (int i = 0; i < count && n < kMax - 1; ++i)
        if (fds[i] >= 0) set[n++] = pollfd{fds[i], POLLIN, 0};
    // Medium entries come first and wake sits after them, so this count lets the hang-up pruning
    // below drop broken medium descriptors but never the wake one.
    int mediumCount = n;
    if (wake >= 0) set[n++] = pollfd{wake, POLLIN, 0};
    using Clock = std::chrono::steady_clock;
    // Remaining time is taken from this deadline, so interruptions and pruning never stretch the
    // total wait; rounding up means 0.3 ms left polls once more for 1 ms instead of returning
    // early.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    long left = ms;
    for (;;) {
        const int rc = ::poll(set, static_cast<nfds_t>(n), static_cast<int>(left));
        if (rc > 0) {
            for (int i = 0; i < n; ++i)
                if (set[i].revents & POLLIN) return 1;
            // Only hang-ups or errors: leave those descriptors out for the
            // rest of the wait, so a broken medium does not turn the pause
            // into a busy loop.
            int kept = 0, keptMedium = 0;
            for (int i = 0; i < n; ++i) {
                const bool broken = i < mediumCount && (set[i].revents & (POLLHUP | POLLERR | POLLNVAL));
                if (broken) continue;
                if (i < mediumCount) ++keptMedium;
                set[kept++] = pollfd{set[i].fd, POLLIN, 0};
            }
            n = kept;
            mediumCount = keptMedium;
        } else if (rc == 0) {
            return 0;
        } else if (errno != EINTR) {
            // With nfds 0, poll only sleeps, so a failing poll turns into a plain wait until the
            // deadline.
            n = 0;  // wait out the time on nothing
            mediumCount = 0;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (remaining <= 0) return 0;
        left = static_cast<long>(remaining);
    }
}
