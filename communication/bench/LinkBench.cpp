// Link figures: the round trip of a request and its reply through two
// external devices (1,000 pairs; median and 99th percentile), over an IPC
// queue and over loopback TCP, beside a plain pipe and a plain loopback
// socket ping-pong between two threads; and the processor time an open link
// of each connection kind (and of the file medium) uses while nothing
// happens on it (10 s, in per cent of one core), with the wake-ups per
// second of the process and the processor time of one empty poll. A thread
// that only waits 1 ms at a time shows the floor the poll interval sets.
//
// The benchmark runs in a kernel-object namespace of its own and plays the
// log drain itself (it makes the queue "Logger"), so no drain program starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/AtomicSave.h"
#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/NetworkAndTransport/NetworkLayer.h"
#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Settings.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "testkit/BenchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPairs = 1000;
constexpr double kQuietSeconds = 10.0;

// One namespace and one drain for the whole run.
class BenchEnvironment {
public:
    BenchEnvironment() {
        namespace_ = "kvbench" + std::to_string(getpid());
        setenv("KV_NAMESPACE", namespace_.c_str(), 1);
        // Registries, the COM map and the simulated bus in a folder of the run's own.
        root_ = folder_.path();
        setenv("KV_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
        setenv("KV_DEVICE_REGISTRY", (root_ + "/devices").c_str(), 1);
        setenv("KV_SIM_ROOT", (root_ + "/sim").c_str(), 1);
        char folder[4096];
        OSUTModulePath(folder, sizeof folder, 1);
        drain_ = std::make_unique<IPCInterface>((std::string(folder) + "libsharehub.so").c_str(), 1);
        if (!drain_->Create("Logger", 1 << 20)) std::fprintf(stderr, "link bench: no log queue\n");
    }
    ~BenchEnvironment() {
        drain_.reset();
        kvplat::removeNamespaceObjects(namespace_);
    }
    const std::string& root() const { return root_; }

private:
    std::string namespace_;
    kvbench::TempFolder folder_{"kvlinkbench"};  // removed last
    std::string root_;
    std::unique_ptr<IPCInterface> drain_;
};

BenchEnvironment& Environment() {
    static BenchEnvironment environment;
    return environment;
}

// The serving device answers every request with a reply (source and
// destination swapped, same sequence number) carrying the request's body.
int Answer(MessageFormat* request, TransportLayer* transport, ExternalDevice* device) {
    PacketizedMessage reply(&device->GetLinkConfig());
    if (!reply.CopyFrom(request) || !reply.MakeReply(kReplyAcknowledge)) return 0;
    uint32_t n = 0;
    const void* body = request->GetAttr(kAttrBody, &n);
    if (body && !reply.SetAttr(kAttrBody, body, n)) return 0;
    return transport->Send(&reply, 0, 0);
}

uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(values.size()) + 0.999999);
    if (at > 0) --at;
    return values[std::min(at, values.size() - 1)];
}

// kPairs request/reply pairs from the client to the server; their times.
void RoundTrips(benchmark::State& state, ExternalDevice* client) {
    const char request[] = "STATUS?";
    char reply[64];
    // Warm up (a listener takes its client in within 0.05 s).
    for (int i = 0; i < 20; ++i) {
        sendEDI(client, request, sizeof request - 1, 1);
        if (rcvEDI(client, reply, sizeof reply, 1, 10.0f) <= 0) {
            state.SkipWithError("no reply while warming up");
            return;
        }
    }
    std::vector<double> ms;
    ms.reserve(kPairs);
    for (auto _ : state) {
        const auto start = Clock::now();
        sendEDI(client, request, sizeof request - 1, 1);
        const int n = rcvEDI(client, reply, sizeof reply, 1, 10.0f);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (n <= 0) {
            state.SkipWithError("no reply");
            return;
        }
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
}

void BM_RoundTripIpc(benchmark::State& state) {
    Environment();
    EDIConfig serverEdi{};
    serverEdi.kind = 7;
    serverEdi.port = 1 << 16;
    serverEdi.address = "SERVER";
    ExternalDevice server(serverEdi);
    if (server.GetError().GetCode()) {
        state.SkipWithError(server.GetError().GetText());
        return;
    }
    server.SetTranslator(Answer);
    EDIConfig clientEdi = serverEdi;
    clientEdi.address = "BENCH_CLIENT";
    ExternalDevice* client = openEDI(&clientEdi);
    if (!client) {
        state.SkipWithError("client did not open");
        return;
    }
    RoundTrips(state, client);
    closeEDI(client);
}

void BM_RoundTripTcp(benchmark::State& state) {
    Environment();
    const std::string port = std::to_string(FreePort());
    const std::string listen = "<127.0.0.1:" + port;
    const std::string connect = ">127.0.0.1:" + port;
    EDIConfig serverEdi{};
    serverEdi.kind = 2;
    serverEdi.address = listen.c_str();
    ExternalDevice server(serverEdi);
    if (server.GetError().GetCode()) {
        state.SkipWithError(server.GetError().GetText());
        return;
    }
    server.SetTranslator(Answer);
    EDIConfig clientEdi{};
    clientEdi.kind = 2;
    clientEdi.address = connect.c_str();
    ExternalDevice* client = openEDI(&clientEdi);
    if (!client) {
        state.SkipWithError("client did not open");
        return;
    }
    RoundTrips(state, client);
    closeEDI(client);
}

// The same pairs between two threads over a plain pipe pair or a plain
// loopback TCP connection: the floor of a round trip between two ends.
void PingPong(benchmark::State& state, int toServer[2], int toClient[2]) {
    std::thread server([&] {
        char b[64];
        for (;;) {
            const ssize_t n = read(toServer[0], b, sizeof b);
            if (n <= 0 || b[0] == 'Q') break;
            if (write(toClient[1], b, static_cast<size_t>(n)) != n) break;
        }
    });
    const char request[] = "STATUS?";
    char reply[64];
    std::vector<double> ms;
    ms.reserve(kPairs);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (write(toServer[1], request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) break;
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(sizeof request - 1)) {
            const ssize_t n = read(toClient[0], reply + got, sizeof reply - static_cast<size_t>(got));
            if (n <= 0) break;
            got += n;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    [[maybe_unused]] const ssize_t n = write(toServer[1], "Q", 1);
    server.join();
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
}

void BM_RoundTripPipe(benchmark::State& state) {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    PingPong(state, a, b);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

void BM_RoundTripLoopbackSocket(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no connection");
        close(client);
        close(listener);
        return;
    }
    const int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int toServer[2] = {served, client};
    int toClient[2] = {client, served};
    PingPong(state, toServer, toClient);
    close(served);
    close(client);
    close(listener);
}

double ProcessSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The voluntary context switches of every thread of the process: each is
// one wait that ended.
long long ProcessWakeUps() {
    long long total = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
    }
    closedir(d);
    return total;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// kQuietSeconds with nothing to do: the processor time of the process (the
// link's threads; the main thread sleeps) and its wake-ups.
void MeasureQuiet(benchmark::State& state) {
    for (auto _ : state) {
        const double cpu0 = ProcessSeconds();
        const long long wakes0 = ProcessWakeUps();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ProcessSeconds() - cpu0;
        const long long wakes = ProcessWakeUps() - wakes0 - 1;  // less the main thread's sleep
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["wakeups_per_s"] = static_cast<double>(wakes) / wall;
        state.counters["us_per_wakeup"] = wakes > 0 ? 1e6 * cpu / static_cast<double>(wakes) : 0.0;
    }
}

// The processor time of one empty poll of the link's network layer, with
// the link's own threads stopped (a GPIB poll includes the bus time-out it
// waits out, which costs no processor time).
void MeasureEmptyPoll(benchmark::State& state, TransportLayer* transport) {
    if (!transport) return;
    transport->StopThreads();
    NetworkLayer* network = transport->GetNetworkLayer();
    const int polls = state.counters.count("gpib") ? 30 : 20000;
    const double cpu0 = ThreadSeconds();
    int messages = 0;
    for (int i = 0; i < polls; ++i)
        if (network->Poll()) ++messages;
    const double cpu = ThreadSeconds() - cpu0;
    state.counters["empty_poll_us"] = 1e6 * cpu / polls;
    if (messages) state.counters["unexpected_messages"] = messages;
}

// One open link and nothing to do.
void QuietLink(benchmark::State& state, ExternalDevice* link) {
    MeasureQuiet(state);
    MeasureEmptyPoll(state, link->GetTransport());
    closeEDI(link);
}

// The floor the poll interval sets: a thread that only waits 1 ms at a
// time on an event nobody signals, as a quiet link's receive thread does.
void BM_QuietFloor(benchmark::State& state) {
    const int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        pollfd p{event, POLLIN, 0};
        while (!stop.load()) poll(&p, 1, 1);
    });
    MeasureQuiet(state);
    stop = true;
    waiter.join();
    close(event);
}

void BM_QuietLinkTcp(benchmark::State& state) {
    Environment();
    // A server that accepts in the system's backlog and never speaks.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 4);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string address = ">127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    EDIConfig edi{};
    edi.kind = 2;
    edi.address = address.c_str();
    // Argument 1: the adaptive poll interval, through a raw block with the
    // kind's own time-out, period and sends.
    LinkConfig block{};
    if (state.range(0)) {
        block.mediumKind = kMediumSocket;
        block.ackTimeout = 30.0;
        block.pollPeriod = 0.001;
        block.sendsPerMessage = 1;
        edi.useRaw = 1;
        edi.raw = &block;
        edi.settings = 1;
    }
    ExternalDevice* link = openEDI(&edi);
    if (!link) {
        state.SkipWithError("link did not open");
        close(listener);
        return;
    }
    QuietLink(state, link);
    close(listener);
}

void BM_QuietLinkIpc(benchmark::State& state) {
    Environment();
    EDIConfig edi{};
    edi.kind = 7;
    edi.port = 1 << 16;
    edi.address = "QUIET";
    ExternalDevice* link = openEDI(&edi);
    if (!link) {
        state.SkipWithError("link did not open");
        return;
    }
    QuietLink(state, link);
}

// A quiet link of each connection kind (0-11; 12 stands for the file
// medium), each against a simulated peer that stays silent.
void BM_QuietLinkKind(benchmark::State& state) {
    BenchEnvironment& env = Environment();
    const int kind = static_cast<int>(state.range(0));
    std::unique_ptr<kvsim::PtyPeer> pty;
    std::unique_ptr<kvsim::SimUsbBoard> board;
    int listener = -1;
    std::string text;
    EDIConfig edi{};
    edi.kind = kind;
    switch (kind) {
        case 0: case 1: case 6: case 8: case 9: case 10:
            pty = std::make_unique<kvsim::PtyPeer>();
            if (!pty->ok() || !pty->mapTo(40 + kind)) {
                state.SkipWithError("no pseudo-terminal");
                return;
            }
            pty->start();
            edi.port = 40 + kind;
            break;
        case 2: {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(listener, 4);
            socklen_t n = sizeof a;
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
            text = ">127.0.0.1:" + std::to_string(ntohs(a.sin_port));
            edi.address = text.c_str();
            break;
        }
        case 3: case 4: case 5: {
            static const char* const classes[] = {kUsbClassCycler, kUsbClassController, kUsbClassPacket};
            board = std::make_unique<kvsim::SimUsbBoard>(kvsim::SimUsbBoard::Mode::Silent);
            const std::string path = env.root() + "/usb-kind" + std::to_string(kind);
            if (board->start(path, classes[kind - 3]) != 0) {
                state.SkipWithError("no simulated board");
                return;
            }
            edi.port = 0;
            break;
        }
        case 7:
            edi.port = 1 << 16;
            edi.address = "QUIETKIND";
            break;
        case 11: {
            std::filesystem::create_directories(env.root() + "/sim/gpib");
            kvplat::saveFile(env.root() + "/sim/gpib/bus.txt", "device 0 14 0\n");
            edi.port = 14;
            state.counters["gpib"] = 1;
            break;
        }
        case 12: {
            // The file medium has no kind of its own: a link built by hand.
            LinkConfig config{};
            config.format = kFormatDelimited;
            config.message.delimited.maxMessage = 2048;
            config.message.delimited.delimiter = "\r\n";
            config.message.delimited.delimiterLength = 2;
            config.mediumKind = kMediumFile;
            const std::string folder = env.root() + "/";
            config.medium.file.ownName = "QUIET:PEER";
            config.medium.file.folder = folder.c_str();
            config.ackTimeout = 2.0;
            config.pollPeriod = 0.001;
            config.sendsPerMessage = 1;
            auto transport = std::make_unique<TransportLayer>(config, nullptr, nullptr, nullptr);
            if (transport->GetError().GetCode()) {
                state.SkipWithError(transport->GetError().GetText());
                return;
            }
            MeasureQuiet(state);
            MeasureEmptyPoll(state, transport.get());
            return;
        }
        default:
            state.SkipWithError("no such kind");
            return;
    }
    // openEDI takes kinds up to 7 and 11; the device takes them all.
    ExternalDevice* link = new ExternalDevice(edi);
    if (link->GetError().GetCode()) {
        state.SkipWithError(link->GetError().GetText());
        delete link;
        if (listener >= 0) close(listener);
        return;
    }
    QuietLink(state, link);
    if (listener >= 0) close(listener);
}

}  // namespace

BENCHMARK(BM_RoundTripPipe)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripLoopbackSocket)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QuietLinkKind)->DenseRange(0, 12)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RoundTripIpc)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripTcp)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietLinkIpc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QuietLinkTcp)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
