// Link figures: the round trip of a request and its reply through two
// external devices (1,000 pairs; median and 99th percentile), over an IPC
// queue and over loopback TCP, and the processor time an open link uses
// while nothing happens on it (10 s, in per cent of one core).
//
// The benchmark runs in a kernel-object namespace of its own and plays the
// log drain itself (it makes the queue "Logger"), so no drain program starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Settings.h"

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
        char folder[4096];
        OSUTModulePath(folder, sizeof folder, 1);
        drain_ = std::make_unique<IPCInterface>((std::string(folder) + "libsharehub.so").c_str(), 1);
        if (!drain_->Create("Logger", 1 << 20)) std::fprintf(stderr, "link bench: no log queue\n");
    }
    ~BenchEnvironment() {
        drain_.reset();
        kvplat::removeNamespaceObjects(namespace_);
    }

private:
    std::string namespace_;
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

double ProcessSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One open link and nothing to do: the processor time of the process (the
// link's threads; the main thread sleeps) over kQuietSeconds.
void QuietLink(benchmark::State& state, ExternalDevice* link) {
    for (auto _ : state) {
        const double cpu0 = ProcessSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ProcessSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    }
    closeEDI(link);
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

}  // namespace

BENCHMARK(BM_RoundTripIpc)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripTcp)->Iterations(kPairs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietLinkIpc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QuietLinkTcp)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
