// kvlogger: the log drain. It creates the queue "Logger" and appends every
// line it takes from it to "kvlogger.log" in the logs folder, one line per
// log packet: the level, a blank and the line, ended by CR LF.
//
//   kvlogger <queue library path> <logs folder>
//
// The logger client starts it when the queue is missing. It runs until it is
// told to stop (SIGTERM, SIGINT, SIGHUP), drains what is left and removes
// its queue; it also stops when the queue directory has gone from the
// kernel-object namespace (the whole namespace was cleared). Exit codes: 0
// after a stop, 2 usage, 3 library not loaded, 4 queue not created (another
// drain runs), 5 log file not writable.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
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
int ParseEarlier(const uint8_t* p, size_t n, uint16_t* level, std::string* body, size_t* used) {
    const uint8_t* end = std::search(p + sizeof kEarlierStart, p + n, kEarlierEnd, kEarlierEnd + sizeof kEarlierEnd);
    if (end == p + n) return 0;
    const size_t last = static_cast<size_t>(end - p) + sizeof kEarlierEnd;
    if (last < kEarlierHeader) return -1;
    *level = static_cast<uint16_t>((p[6] << 8) | p[7]);
    std::string source, destination;
    size_t at = kEarlierHeader;
    if (!Section(p, last, at, '\x02', "PM_S_S", "PM_S_E", &source, &at)) return -1;
    if (!Section(p, last, at, '\x02', "PM_D_S", "PM_D_E", &destination, &at)) return -1;
    body->clear();
    if (at < last && p[at] == 0x02 && !Section(p, last, at, '\x02', "PM_B_S", "PM_B_E", body, &at)) return -1;
    if (at + sizeof kEarlierEnd != last) return -1;
    *used = last;
    return 1;
}

// Cuts log packets out of the drained bytes and writes their lines.
class Drain {
public:
    explicit Drain(FILE* out) : out_(out), config_(LogPacketConfig()), packet_(&config_) {}

    void Feed(const uint8_t* data, size_t n) {
        pending_.insert(pending_.end(), data, data + n);
        size_t pos = 0;
        while (pos < pending_.size()) {
            if (StartsWith(pos, kEarlierStart, sizeof kEarlierStart)) {
                uint16_t level = 0;
                std::string body;
                size_t used = 0;
                const int r = ParseEarlier(pending_.data() + pos, pending_.size() - pos, &level, &body, &used);
                if (r == 0) break;  // its end has not come yet
                if (r > 0) {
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

private:
    bool StartsWith(size_t pos, const uint8_t* marker, size_t length) const {
        return pending_.size() - pos >= length && std::memcmp(pending_.data() + pos, marker, length) == 0;
    }

    void WriteLine() {
        uint32_t n = 0;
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

    Drain drain(out);
    std::vector<uint8_t> buffer(kQueueSize);
    double pause = 0.001;
    double idle = 0;
    for (;;) {
        const bool stopping = gStop != 0;
        auto n = static_cast<uint32_t>(buffer.size());
        if (ipc.Receive(kLogQueueName, buffer.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0)) {
            drain.Feed(buffer.data(), n);
            pause = 0.001;
            idle = 0;
            continue;
        }
        if (stopping) break;
        if (ipc.GetError().GetCode() == static_cast<uint32_t>(sharehub_rc::kNoSuchQueue)) break;
        if (idle >= 1.0) {
            if (!DirectoryPresent()) break;
            idle = 0;
        }
        OSUTSleep(pause);
        idle += pause;
        pause = std::min(pause * 2, 0.02);
    }
    std::fclose(out);
    ipc.Unload();
    return 0;
}
