// kvlogger: the log drain. It creates the queue "Logger" and appends every
// line it takes from it to "kvlogger.log" in the logs folder, one line per
// log packet: the level, a blank and the line, ended by CR LF. Its own
// lines, at level 0 and beginning "kvlogger: ", say when a process it serves
// has ended and when it ends itself.
//
//   kvlogger <queue library path> <logs folder>
//
// The logger client starts it when the queue is missing, and it serves the
// processes that log into it: its starter and every process whose lines it
// has taken (each packet names its process). Once none of them runs any
// more it ends: under the queue library's lock it takes what is left and
// removes its queue, so a client either finds the queue with this drain
// behind it or finds none and starts a new drain. A drain whose starter is
// gone before it has taken a line waits 10 s for a first client.
//
// It also ends when told to (SIGTERM, SIGINT, SIGHUP), draining what is left
// the same way, and when the queue directory has gone from the
// kernel-object namespace (the whole namespace was cleared). Exit codes: 0
// after an end, 2 usage, 3 library not loaded, 4 queue not created (another
// drain runs), 5 log file not writable.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Settings.h"

namespace {

constexpr uint32_t kQueueSize = 1u << 20;
constexpr const char* kLogFile = "kvlogger.log";
const uint8_t kStart[] = {0x01, 'P', 'M', 'S', 0x01};
const uint8_t kEnd[] = {0x04, 'P', 'M', 'E', 0x04};
// The frame of the library's earlier revision (linkcore's log lines).
const uint8_t kEarlierStart[] = {0x01, 'P', 'M', '_', 'S', 0x01};
const uint8_t kEarlierEnd[] = {0x04, 'P', 'M', '_', 'E', 0x04};
constexpr size_t kEarlierHeader = sizeof kEarlierStart + 11;  // type, spare, chunk, sequence
// How long a drain without any client waits for a first one.
constexpr double kFirstClientWait = 10.0;

volatile sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

const PacketTypeTable kLogTypes[7] = {{0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}, {6, 1, 0}};

LinkConfig LogPacketConfig() {
    LinkConfig config;
    std::memset(&config, 0, sizeof config);
    config.format = kFormatPacketized;
    config.message.packetized = {kLogTypes, 7, 1, 2048, 1856, 64, 64};
    return config;
}

size_t Find(const std::vector<uint8_t>& bytes, size_t from, const uint8_t* pattern, size_t length) {
    if (from >= bytes.size()) return std::string::npos;
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), pattern, pattern + length);
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

bool At(const uint8_t* p, size_t n, size_t at, const char* marker) {
    const size_t m = std::strlen(marker);
    return at + m + 2 <= n && p[at + 1 + m] == p[at] && std::memcmp(p + at + 1, marker, m) == 0;
}

// Finds a section "<fence>name<fence> ... <end fence>endName<end fence>" at
// `at`: its content and the offset behind it; false when it is not there.
bool Section(const uint8_t* p, size_t n, size_t at, char fence, const char* name, const char* endName,
             std::string* content, size_t* next) {
    if (at >= n || p[at] != static_cast<uint8_t>(fence) || !At(p, n, at, name)) return false;
    const size_t from = at + std::strlen(name) + 2;
    const std::string endMarker = std::string(1, '\x03') + endName + std::string(1, '\x03');
    const uint8_t* hit = std::search(p + from, p + n, endMarker.begin(), endMarker.end());
    if (hit == p + n) return false;
    content->assign(reinterpret_cast<const char*>(p + from), static_cast<size_t>(hit - (p + from)));
    *next = static_cast<size_t>(hit - p) + endMarker.size();
    return true;
}

// One packet of the earlier frame at the start of the bytes: 1 with its
// level, body and length; 0 while its end has not arrived; -1 malformed.
int ParseEarlier(const uint8_t* p, size_t n, uint16_t* level, std::string* source, std::string* body, size_t* used) {
    const uint8_t* end = std::search(p + sizeof kEarlierStart, p + n, kEarlierEnd, kEarlierEnd + sizeof kEarlierEnd);
    if (end == p + n) return 0;
    const size_t last = static_cast<size_t>(end - p) + sizeof kEarlierEnd;
    if (last < kEarlierHeader) return -1;
    *level = static_cast<uint16_t>((p[6] << 8) | p[7]);
    std::string destination;
    size_t at = kEarlierHeader;
    if (!Section(p, last, at, '\x02', "PM_S_S", "PM_S_E", source, &at)) return -1;
    if (!Section(p, last, at, '\x02', "PM_D_S", "PM_D_E", &destination, &at)) return -1;
    body->clear();
    if (at < last && p[at] == 0x02 && !Section(p, last, at, '\x02', "PM_B_S", "PM_B_E", body, &at)) return -1;
    if (at + sizeof kEarlierEnd != last) return -1;
    *used = last;
    return 1;
}

// The processes the drain serves. A process counts while it runs with the
// start time it had when it was first seen, so a reused id is no client.
class Clients {
public:
    void Add(pid_t pid) {
        if (pid <= 1 || known_.count(pid)) return;
        known_[pid] = kvplat::processStartTicks(static_cast<int>(pid));
        seen_ = true;
    }
    // A packet's source: the process id in decimal.
    void AddSource(const std::string& source) {
        const std::string digits(source.c_str(), strnlen(source.c_str(), source.size()));
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return;
        Add(static_cast<pid_t>(std::stol(digits)));
    }
    // Forgets the gone (adding them to `gone`); true while one runs.
    bool AnyRunning(std::vector<pid_t>* gone) {
        for (auto it = known_.begin(); it != known_.end();) {
            const bool running = it->second >= 0 && kvplat::processAlive(it->first) &&
                                 kvplat::processStartTicks(static_cast<int>(it->first)) == it->second;
            if (!running && gone) gone->push_back(it->first);
            it = running ? std::next(it) : known_.erase(it);
        }
        return !known_.empty();
    }
    size_t Count() const { return known_.size(); }
    bool AnySeen() const { return seen_; }

private:
    std::map<pid_t, long long> known_;
    bool seen_ = false;
};

// Cuts log packets out of the drained bytes and writes their lines.
class Drain {
public:
    Drain(FILE* out, Clients* clients) : out_(out), clients_(clients), config_(LogPacketConfig()), packet_(&config_) {}

    void Feed(const uint8_t* data, size_t n) {
        pending_.insert(pending_.end(), data, data + n);
        size_t pos = 0;
        while (pos < pending_.size()) {
            if (StartsWith(pos, kEarlierStart, sizeof kEarlierStart)) {
                uint16_t level = 0;
                std::string source, body;
                size_t used = 0;
                const int r = ParseEarlier(pending_.data() + pos, pending_.size() - pos, &level, &source, &body, &used);
                if (r == 0) break;  // its end has not come yet
                if (r > 0) {
                    clients_->AddSource(source);
                    WriteLine(level, body);
                    pos += used;
                } else {
                    pos += 1;
                }
                continue;
            }
            auto available = static_cast<uint32_t>(std::min<size_t>(pending_.size() - pos, UINT32_MAX));
            if (packet_.Parse(pending_.data() + pos, &available)) {
                WriteLine();
                pos += available;
                continue;
            }
            const size_t start = Find(pending_, pos, kStart, sizeof kStart);
            const size_t early = Find(pending_, pos, kEarlierStart, sizeof kEarlierStart);
            if (early != std::string::npos && early < start) {
                pos = early;  // a frame of the earlier kind comes first
                continue;
            }
            if (start == std::string::npos) {
                pos = pending_.size();  // noise
                break;
            }
            // A frame with both markers that does not parse is skipped;
            // one without its end waits for more bytes.
            if (Find(pending_, start + sizeof kStart, kEnd, sizeof kEnd) != std::string::npos) {
                pos = start + 1;
                continue;
            }
            pos = start;
            break;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
        std::fflush(out_);
    }

    // A line of the drain's own (level 0, as the clients' connection lines).
    void Note(const std::string& text) {
        std::fprintf(out_, "0 kvlogger: %s\r\n", text.c_str());
        std::fflush(out_);
    }

private:
    bool StartsWith(size_t pos, const uint8_t* marker, size_t length) const {
        return pending_.size() - pos >= length && std::memcmp(pending_.data() + pos, marker, length) == 0;
    }

    void WriteLine() {
        uint32_t n = 0;
        if (const auto* source = static_cast<const char*>(packet_.GetAttr(kAttrSource, &n)))
            clients_->AddSource(std::string(source, n));
        const void* type = packet_.GetAttr(kAttrType, &n);
        uint16_t level = 0;
        if (type && n >= sizeof level) std::memcpy(&level, type, sizeof level);
        const auto* body = static_cast<const char*>(packet_.GetAttr(kAttrBody, &n));
        WriteLine(level, body ? std::string(body, n) : std::string());
    }

    void WriteLine(uint16_t level, const std::string& body) {
        std::string line(body.c_str(), strnlen(body.c_str(), body.size()));
        std::fprintf(out_, "%u %s\r\n", static_cast<unsigned>(level), line.c_str());
    }

    FILE* out_;
    Clients* clients_;
    LinkConfig config_;
    PacketizedMessage packet_;
    std::vector<uint8_t> pending_;
};

// Whether sharehub's directory is still in the namespace.
bool DirectoryPresent() {
    const std::string name = kvplat::kernelObjectName("hub", "KV_G_IPCManager2");
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return errno != ENOENT;
    close(fd);
    return true;
}

// Notes the clients that have ended since the last look; true while one runs.
bool ClientsRunning(Drain& drain, Clients& clients) {
    std::vector<pid_t> gone;
    const bool running = clients.AnyRunning(&gone);
    for (pid_t pid : gone)
        drain.Note("process " + std::to_string(pid) + " has ended; " + std::to_string(clients.Count()) +
                   " still logging here");
    return running;
}

// Takes what is left in the queue and, when no client runs any more (or
// `always`), removes the queue, all under the library's lock: a client that
// finds the queue afterwards is served by another drain, one that found it
// before has left its connection line in it. True when the queue is gone.
bool TakeRestAndEnd(IPCInterface& ipc, Drain& drain, Clients& clients, std::vector<uint8_t>& buffer, bool always) {
    IPCFunctions* f = ipc.GetFunctions();
    if (!f || !f->LockIPC || !f->RcvFromMsgQ || !f->RemoveMsgQ || !f->UnLockIPC) return always;
    f->LockIPC();
    int32_t rc = 0;
    do {
        auto n = static_cast<int32_t>(buffer.size());
        rc = f->RcvFromMsgQ(kLogQueueName, buffer.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0);
        if (rc == 0) drain.Feed(buffer.data(), static_cast<size_t>(n));
    } while (rc == 0);
    const bool end = always || !ClientsRunning(drain, clients);
    if (end) f->RemoveMsgQ(kLogQueueName, static_cast<int32_t>(getpid()));
    f->UnLockIPC();
    if (end) ipc.Track(kLogQueueName, 0);
    return end;
}

void Detach() {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <queue library> <logs folder>\n", argv[0]);
        return 2;
    }
    // Its starter is its first client.
    Clients clients;
    clients.Add(getppid());
    const auto started = std::chrono::steady_clock::now();
    // Started by the first program that logs, it outlives that program:
    // it keeps none of its starter's terminal or pipes.
    Detach();
    setsid();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    const std::string path = (std::filesystem::path(argv[2]) / kLogFile).string();

    IPCInterface ipc(argv[1], 1);
    if (!ipc.IsLoaded()) return 3;
    if (!ipc.Create(kLogQueueName, kQueueSize)) return 4;
    FILE* out = std::fopen(path.c_str(), "ab");
    if (!out) return 5;

    Drain drain(out, &clients);
    std::vector<uint8_t> buffer(kQueueSize);
    double pause = 0.001;
    double idle = 0;
    for (;;) {
        if (gStop) {
            TakeRestAndEnd(ipc, drain, clients, buffer, true);
            break;
        }
        auto n = static_cast<uint32_t>(buffer.size());
        if (ipc.Receive(kLogQueueName, buffer.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) {
            drain.Feed(buffer.data(), n);
            pause = 0.001;
            idle = 0;
            continue;
        }
        if (ipc.GetError().GetCode() == static_cast<uint32_t>(sharehub_rc::kNoSuchQueue)) break;
        if (idle >= 1.0) {
            if (!DirectoryPresent()) break;
            idle = 0;
            const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (!ClientsRunning(drain, clients) && (clients.AnySeen() || age >= kFirstClientWait) &&
                TakeRestAndEnd(ipc, drain, clients, buffer, false)) {
                drain.Note("no process logs here any more; the drain ends");
                break;
            }
        }
        OSUTSleep(pause);
        idle += pause;
        pause = std::min(pause * 2, 0.02);
    }
    std::fclose(out);
    ipc.Unload();
    return 0;
}
