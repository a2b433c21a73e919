// Two-process figures for sharehub beside a Unix pipe on the same machine:
// messages per second one way, and the round trip of one message there and
// back, for 64-byte and 1 KiB messages. Both sides of sharehub poll with the
// global lock held around each call, as the system's users do.
#include "sharehub/ShareHub.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// 65536 bytes, so one queue holds at most 65535 bytes at once.
constexpr int32_t kQueueSize = 1 << 16;
constexpr int kThroughputMessages = 200000;
constexpr int kRoundTrips = 20000;

void Fail(const char* what) {
    std::fprintf(stderr, "sharehub_bench: %s\n", what);
    std::exit(1);
}

void ReadAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) Fail("pipe read");
        p += r;
        n -= static_cast<size_t>(r);
    }
}

void WriteAll(int fd, const void* buf, size_t n) {
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) Fail("pipe write");
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int32_t LockedSend(const char* q, const void* data, int32_t n) {
    LockIPC();
    int32_t rc = SendToMsgQ(q, data, n);
    UnLockIPC();
    return rc;
}

int32_t LockedReceive(const char* q, void* buf, int32_t* n) {
    LockIPC();
    // The all-bytes mode takes whatever is queued, up to *n bytes, and no patterns are passed.
    int32_t rc = RcvFromMsgQ(q, buf, n, kShareReceiveAll, nullptr, 0, nullptr, 0);
    UnLockIPC();
    return rc;
}

void SendWhole(const char* q, const void* data, int32_t n) {
    while (LockedSend(q, data, n) == sharehub_rc::kNoSpace) sched_yield();
}

// Receives exactly n bytes (several messages may come at once).
void ReceiveBytes(const char* q, std::vector<char>& buf, int64_t n) {
    while (n > 0) {
        int32_t len = static_cast<int32_t>(buf.size());
        int32_t rc = LockedReceive(q, buf.data(), &len);
        // On success len holds the bytes taken, which may span several messages or part of one.
        if (rc == 0) n -= len;
        else if (rc == sharehub_rc::kQueueEmpty) sched_yield();
        else Fail("receive");
    }
}

struct Figures {
    double messagesPerSecond;
    double medianUs;
    double p99Us;
};

Figures Summarise(double seconds, std::vector<double>& rtts) {
    std::sort(rtts.begin(), rtts.end());
    // With 20000 round trips the median is element 10000 and the 99th percentile element 19800 of
    // the sorted times.
    return Figures{kThroughputMessages / seconds, rtts[rtts.size() / 2], rtts[rtts.size() * 99 / 100]};
}

Figures RunShareHub(int32_t size) {
    int go[2];
    if (pipe(go) != 0) Fail("pipe");
    pid_t child = fork();
    if (child < 0) Fail("fork");
    if (child == 0) {
        close(go[1]);
        // The child attaches on its own before waiting, since its mapping and lock do not come
        // through fork.
        if (InitDLL() <= 0) _exit(3);
        char c;
        // Waits for the parent's byte so the queues exist before the first receive.
        ReadAll(go[0], &c, 1);
        std::vector<char> buf(kQueueSize);
        ReceiveBytes("BenchA", buf, static_cast<int64_t>(kThroughputMessages) * size);
        // The one-byte reply tells the parent every throughput byte arrived, which closes its
        // timing.
        SendWhole("BenchB", "k", 1);
        for (int i = 0; i < kRoundTrips; ++i) {
            ReceiveBytes("BenchA", buf, size);
            SendWhole("BenchB", buf.data(), size);
        }
        UninitDLL();
        _exit(0);
    }
    close(go[0]);
    if (InitDLL() <= 0) Fail("InitDLL");
    LockIPC();
    // Both queues are made under the lock with key 1, the key RemoveMsgQ passes later.
    if (CreateMsgQ("BenchA", "KV_G_BenchA", kQueueSize, 1) || CreateMsgQ("BenchB", "KV_G_BenchB", kQueueSize, 1))
        Fail("CreateMsgQ");
    UnLockIPC();
    std::vector<char> msg(static_cast<size_t>(size), 'm');
    std::vector<char> buf(kQueueSize);
    WriteAll(go[1], "g", 1);

    auto t0 = Clock::now();
    for (int i = 0; i < kThroughputMessages; ++i) SendWhole("BenchA", msg.data(), size);
    // The clock stops only at the child's reply, so the figure covers delivery and not just
    // queuing; for 64 bytes that is 12,800,000 bytes.
    ReceiveBytes("BenchB", buf, 1);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<double> rtts;
    rtts.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        auto s = Clock::now();
        SendWhole("BenchA", msg.data(), size);
        ReceiveBytes("BenchB", buf, size);
        rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    int status = 0;
    // Waiting for the child first means no receive is still running when the queues are removed.
    waitpid(child, &status, 0);
    LockIPC();
    RemoveMsgQ("BenchA", 1);
    RemoveMsgQ("BenchB", 1);
    UnLockIPC();
    UninitDLL();
    close(go[1]);
    return Summarise(seconds, rtts);
}

Figures RunPipe(int32_t size) {
    int there[2];
    int back[2];
    if (pipe(there) != 0 || pipe(back) != 0) Fail("pipe");
    pid_t child = fork();
    if (child < 0) Fail("fork");
    if (child == 0) {
        close(there[1]);
        close(back[0]);
        std::vector<char> buf(kQueueSize);
        int64_t left = static_cast<int64_t>(kThroughputMessages) * size;
        while (left > 0) {
            // Each read asks for no more than remains of the throughput bytes.
            ssize_t r = read(there[0], buf.data(), std::min<int64_t>(left, kQueueSize));
            if (r <= 0) _exit(4);
            left -= r;
        }
        WriteAll(back[1], "k", 1);
        for (int i = 0; i < kRoundTrips; ++i) {
            ReadAll(there[0], buf.data(), static_cast<size_t>(size));
            WriteAll(back[1], buf.data(), static_cast<size_t>(size));
        }
        _exit(0);
    }
    close(there[0]);
    close(back[1]);
    std::vector<char> msg(static_cast<size_t>(size), 'm');
    std::vector<char> buf(static_cast<size_t>(size));
    auto t0 = Clock::now();
    for (int i = 0; i < kThroughputMessages; ++i) WriteAll(there[1], msg.data(), msg.size());
    ReadAll(back[0], buf.data(), 1);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> rtts;
    rtts.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        auto s = Clock::now();
        WriteAll(there[1], msg.data(), msg.size());
        ReadAll(back[0], buf.data(), buf.size());
        rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(there[1]);
    close(back[0]);
    return Summarise(seconds, rtts);
}

// The median of each figure over several runs: a loaded machine moves
// single runs a lot.
Figures Median(std::vector<Figures> runs) {
    // Takes a pointer to member; with five runs it returns the third smallest of that field.
    auto mid = [&](auto field) {
        std::vector<double> v;
        for (const Figures& f : runs) v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return Figures{mid(&Figures::messagesPerSecond), mid(&Figures::medianUs), mid(&Figures::p99Us)};
}

}  // namespace

int main() {
    // A namespace of its own, so a run never meets the system's queues.
    std::string ns = "kvbench" + std::to_string(getpid());
    // Set before any fork, so every child inherits the same environment.
    setenv("KV_NAMESPACE", ns.c_str(), 1);
    constexpr int kRuns = 5;
    std::printf("median of %d runs; %d messages one way, %d round trips per run\n", kRuns, kThroughputMessages,
                kRoundTrips);
    // MB/s is derived per row as messages per second times message size divided by one million.
    std::printf("%-9s %6s %14s %10s %14s %12s\n", "channel", "bytes", "messages/s", "MB/s", "round trip us", "p99 us");
    for (int32_t size : {64, 1024}) {
        std::vector<Figures> hub, pipe;
        for (int r = 0; r < kRuns; ++r) {
            hub.push_back(RunShareHub(size));
            pipe.push_back(RunPipe(size));
        }
        for (auto [name, f] : {std::pair{"sharehub", Median(hub)}, std::pair{"pipe", Median(pipe)}})
            std::printf("%-9s %6d %14.0f %10.1f %14.2f %12.2f\n", name, size, f.messagesPerSecond,
                        f.messagesPerSecond * size / 1e6, f.medianUs, f.p99Us);
    }
    return 0;
}
