// The logger client. Each line becomes one packet in the queue "Logger":
// type = level, source and destination = the process id text, chunk -2,
// sequence 0, body = "PID:%010d TID:%010d :: hh:mm:ss :: text" with its NUL.
//
// Every log call runs between LockIPC and UnLockIPC of the queue library,
// which serialises the logging of all threads of all processes. A
// process-local mutex also guards the client's state, because a send into a
// full queue gives the lock up for a moment so that the drain can empty it.
#include "communication/utilities/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Process.h"

namespace {

constexpr size_t kLineMax = 1855;  // characters of a line
constexpr size_t kFormatSize = 1855;
constexpr int kMaxRepeats = 99;
constexpr int kLevelConnection = 0;

// Log packet types 0-6: none waits for an acknowledgement.
const PacketTypeTable kLogTypeTable[7] = {{0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0},
                                          {4, 1, 0}, {5, 1, 0}, {6, 1, 0}};

struct ClientState {
    std::recursive_mutex local;
    int32_t connection = 0;
    IPCFunctions functions = {};
    void* libraryRef = nullptr;  // keeps the bound functions valid for the process's life
    PacketizedMessage* packet = nullptr;
    char format[kFormatSize] = {};
    char lastLine[kLineMax + 1] = {};
    int lastLevel = 0;
    int repeats = -1;
    bool drainStalled = false;
    LogClockFn clock = nullptr;
};

// Never destroyed: programs may log while static objects go away.
ClientState& State() {
    static ClientState* state = new ClientState;
    return *state;
}

PacketizedMessage* Packet() {
    ClientState& s = State();
    if (!s.packet) {
        LinkConfig config;
        std::memset(&config, 0, sizeof config);
        config.format = kFormatPacketized;
        config.message.packetized = {kLogTypeTable, 7, 1, 2048, 1856, 64, 64};
        s.packet = new PacketizedMessage(&config);
    }
    return s.packet;
}

void TimeOfDay(int* h, int* m, int* sec) {
    ClientState& s = State();
    if (s.clock) {
        s.clock(h, m, sec);
        return;
    }
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    *h = t.tm_hour;
    *m = t.tm_min;
    *sec = t.tm_sec;
}

// Builds the packet of one line; the line text goes to `line` (kLineMax + 1
// bytes). 0, or the packet's error code.
uint32_t LogBuildMessage(PacketizedMessage* packet, char* line, const char* text, int level) {
    packet->Reset();
    const int32_t pid = static_cast<int32_t>(getpid());
    char id[16];
    std::snprintf(id, sizeof id, "%d", static_cast<int>(pid));
    const auto idLength = static_cast<uint32_t>(std::strlen(id) + 1);
    const auto type = static_cast<uint16_t>(level);
    const int32_t chunk = PacketizedMessage::kNoChunk;
    const uint32_t sequence = 0;
    if (!packet->SetAttr(kAttrType, &type, sizeof type) || !packet->SetAttr(kAttrSource, id, idLength) ||
        !packet->SetAttr(kAttrDestination, id, idLength) || !packet->SetAttr(kAttrChunk, &chunk, sizeof chunk) ||
        !packet->SetAttr(kAttrSequence, &sequence, sizeof sequence))
        return packet->GetError().GetCode() ? packet->GetError().GetCode() : kverr::kInvalidArgument;
    int h = 0, m = 0, sec = 0;
    TimeOfDay(&h, &m, &sec);
    std::snprintf(line, kLineMax + 1, "PID:%010d TID:%010d :: %02d:%02d:%02d :: %s", static_cast<int>(pid),
                  static_cast<int>(kvplat::currentThreadId()), h, m, sec, text ? text : "");
    if (!packet->SetAttr(kAttrBody, line, static_cast<uint32_t>(std::strlen(line) + 1)))
        return packet->GetError().GetCode() ? packet->GetError().GetCode() : kverr::kInvalidArgument;
    return 0;
}

// Sends the built packet to "Logger"; the caller holds the global lock. A
// full queue is waited for a while (with the lock given up, so the drain can
// take what is queued) instead of losing the line; once such a wait has run
// out, no further waits are made until a send succeeds again.
bool LogSendBytes(const uint8_t* bytes, uint32_t n) {
    ClientState& s = State();
    if (!bytes || !s.functions.SendToMsgQ) return false;
    int32_t rc = s.functions.SendToMsgQ(kLogQueueName, bytes, static_cast<int32_t>(n));
    double waited = 0;
    double pause = 0.001;
    while (rc == sharehub_rc::kNoSpace && !s.drainStalled) {
        if (waited >= 2.0) {
            s.drainStalled = true;
            break;
        }
        s.functions.UnLockIPC();
        OSUTSleep(pause);
        s.functions.LockIPC();
        waited += pause;
        pause = pause < 0.05 ? pause * 2 : pause;
        rc = s.functions.SendToMsgQ(kLogQueueName, bytes, static_cast<int32_t>(n));
    }
    if (rc == 0) s.drainStalled = false;
    return rc == 0;
}

bool LogSendBuilt() {
    uint32_t n = 0;
    const uint8_t* bytes = Packet()->Build(&n);
    return LogSendBytes(bytes, n);
}

// The earlier revision's log packet: the bare text, from the process id to
// "LOGGING_MECHANISM", in the earlier frame, whose markers are longer:
//   01 "PM_S" 01, type (2), spare FF, chunk -2 (4), sequence 0 (4),
//   02 "PM_S_S" 02 source 03 "PM_S_E" 03, 02 "PM_D_S" 02 destination
//   03 "PM_D_E" 03, 02 "PM_B_S" 02 body 03 "PM_B_E" 03, 04 "PM_E" 04
// (numbers big-endian; names and body with their NUL). A packet holds at
// most 256 bytes: a longer text is cut to fit rather than lost.
constexpr size_t kEarlierPacketMax = 256;
constexpr size_t kEarlierTextMax = 256;

void AppendMarker(std::string& out, char fence, const char* name) {
    out += fence;
    out += name;
    out += fence;
}

std::string LogBuildEarlier(const char* text, int level) {
    char id[16];
    std::snprintf(id, sizeof id, "%d", static_cast<int>(getpid()));
    const std::string source(id, std::strlen(id) + 1);
    const std::string destination("LOGGING_MECHANISM", sizeof "LOGGING_MECHANISM");
    std::string head;
    AppendMarker(head, '\x01', "PM_S");
    head += static_cast<char>((level >> 8) & 0xff);
    head += static_cast<char>(level & 0xff);
    head += '\xff';
    head += std::string("\xff\xff\xff\xfe", 4);  // chunk -2
    head += std::string(4, '\0');                // sequence 0
    AppendMarker(head, '\x02', "PM_S_S");
    head += source;
    AppendMarker(head, '\x03', "PM_S_E");
    AppendMarker(head, '\x02', "PM_D_S");
    head += destination;
    AppendMarker(head, '\x03', "PM_D_E");
    AppendMarker(head, '\x02', "PM_B_S");
    std::string tail;
    AppendMarker(tail, '\x03', "PM_B_E");
    AppendMarker(tail, '\x04', "PM_E");
    std::string body(text ? text : "");
    if (body.size() > kEarlierTextMax) body.resize(kEarlierTextMax);
    const size_t room = kEarlierPacketMax - head.size() - tail.size() - 1;
    if (body.size() > room) body.resize(room);
    body += '\0';
    return head + body + tail;
}

int LogSendEarlier(const char* text, int level) {
    const std::string packet = LogBuildEarlier(text, level);
    return LogSendBytes(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size())) ? 0
                                                                                                               : 1;
}

int NotConnected() { return static_cast<int>(EarlierRevision() ? EarlierRevisionCode(kverr::kNoLogger) : kverr::kNoLogger); }

int LogSend(const char* text, int level) {
    if (EarlierRevision()) return LogSendEarlier(text, level);  // no repeat suppression there
    ClientState& s = State();
    if (s.repeats < 0) {
        s.repeats = 0;
        s.lastLevel = 0;
        s.lastLine[0] = '\0';
    }
    PacketizedMessage* packet = Packet();
    char line[kLineMax + 1];
    if (LogBuildMessage(packet, line, text, level) != 0) return 1;
    // The line carries the thread and the second, so only lines of one
    // thread within one second can repeat.
    if (level == s.lastLevel && s.repeats < kMaxRepeats && std::strcmp(line, s.lastLine) == 0) {
        ++s.repeats;
        return 0;
    }
    if (s.repeats > 0) {
        char summary[128];
        std::snprintf(summary, sizeof summary, "%40c(The last message was repeated %d more times)", ' ', s.repeats);
        char summaryLine[kLineMax + 1];
        if (LogBuildMessage(packet, summaryLine, summary, s.lastLevel) == 0) LogSendBuilt();
        if (LogBuildMessage(packet, line, text, level) != 0) return 1;
    }
    s.repeats = 0;
    s.lastLevel = level;
    std::memcpy(s.lastLine, line, sizeof line);
    return LogSendBuilt() ? 0 : 1;
}

int LogCall(int level, const char* text) {
    ClientState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.local);
    if (!s.connection) return NotConnected();
    s.functions.LockIPC();
    int rc = LogSend(text, level);
    s.functions.UnLockIPC();
    return rc;
}

int LogCallV(int level, const char* format, va_list args) {
    ClientState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.local);
    if (!s.connection) return NotConnected();
    s.functions.LockIPC();
    // The earlier revision formats at most 255 characters.
    std::vsnprintf(s.format, EarlierRevision() ? 256 : sizeof s.format, format ? format : "", args);
    int rc = LogSend(s.format, level);
    s.functions.UnLockIPC();
    return rc;
}

bool VerboseEnabled() {
    char folder[4096];
    if (OSUTModulePath(folder, sizeof folder, 1) <= 0) return false;
    char path[4200];
    std::snprintf(path, sizeof path, "%s/laxative_mode", folder);
    return OSUTFileExists(path) == 0;
}

// Whether a queue named exactly "Logger" exists; the caller holds the lock.
bool LogQueuePresent(const IPCFunctions& f) {
    ShareEntry e{};
    for (int32_t rc = f.GetFirstShare(&e); rc == 0; rc = f.GetNextShare(&e))
        if (strnlen(e.queueName, sizeof e.queueName) < sizeof e.queueName &&
            std::strcmp(e.queueName, kLogQueueName) == 0)
            return true;
    return false;
}

// 1 when a queue named exactly "Logger" exists.
int LogFindQueue(const IPCFunctions& f) {
    f.LockIPC();
    const int found = LogQueuePresent(f) ? 1 : 0;
    f.UnLockIPC();
    return found;
}

int LogConnect(const char* loggerPath, const char* libraryPath, const char* logsFolder, const IPCFunctions* f) {
    if (!f || !f->SendToMsgQ) return 0;
    // The drain ends once the last process it serves is gone, removing its
    // queue under the lock. So the connection line goes out under the same
    // lock as a last look for the queue: queued there, it names this process
    // to the drain before the drain can end; a queue gone since the first
    // look is started anew (by this process, whose drain stays while it runs).
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!LogFindQueue(*f)) {
            const char* argv[] = {loggerPath, libraryPath, logsFolder};
            if (OSUTSpawn(loggerPath, argv, 3) != 0) return 0;
            OSUTSleep(0.1);
            int found = LogFindQueue(*f);
            for (int i = 0; i < 5 && !found; ++i) {
                OSUTSleep(1.0);
                found = LogFindQueue(*f);
            }
            if (!found) return 0;
        }
        ClientState& s = State();
        std::lock_guard<std::recursive_mutex> guard(s.local);
        // The block is taken over only from a binding that connects; an own
        // reference keeps the library loaded after the binding's owner frees it.
        void* ref = OSUTLoadLibrary(libraryPath);
        if (!ref) return 0;
        f->LockIPC();
        if (!LogQueuePresent(*f)) {
            f->UnLockIPC();
            OSUTFreeLibrary(ref);
            continue;
        }
        if (s.libraryRef) OSUTFreeLibrary(s.libraryRef);
        s.libraryRef = ref;
        s.functions = *f;
        s.connection = static_cast<int32_t>(getpid());
        s.drainStalled = false;
        char notice[64];
        std::snprintf(notice, sizeof notice, "Connection Established: %d", static_cast<int>(s.connection));
        LogSend(notice, kLevelConnection);
        f->UnLockIPC();
        return 1;
    }
    return 0;
}

struct Layout {
    const char* library;
    const char* logs;
    const char* drain;
};

// The folder layouts searched, relative to the base folder. The last two
// are those of a development tree and are searched by debug builds only.
const Layout kLayouts[] = {
    {"%sutils/%s", "%slogs/", "%sutils/%s"},
    {"%s%s", "%s../logs/", "%s%s"},
#ifndef NDEBUG
    {"%s../../utils/%s", "%s../../logs/", "%s../../utils/%s"},
    {"%s../../../../enumerator/Debug/%s", "%s../../../../enumeratorlogs/", "%s../../../../enumerator/Debug/%s"},
#endif
};

IPCInterface* LogOpen(const Layout& layout, const std::string& base, int tracking) {
    char library[4200], logs[4200], drain[4200];
    std::snprintf(library, sizeof library, layout.library, base.c_str(), kLogQueueLibrary);
    std::snprintf(logs, sizeof logs, layout.logs, base.c_str());
    std::snprintf(drain, sizeof drain, layout.drain, base.c_str(), kLogDrainProgram);
    auto* binding = new IPCInterface(library, tracking);
    IPCFunctions* f = binding->IsLoaded() ? binding->GetFunctions() : nullptr;
    if (LogConnect(drain, library, logs, f)) return binding;
    delete binding;
    return nullptr;
}

}  // namespace

int LogDiag(const char* text) { return LogCall(2, text); }
int LogError(const char* text) { return LogCall(3, text); }
int LogEvent(const char* text) { return LogCall(4, text); }
int LogLevel0(const char* text) { return LogCall(0, text); }
int LogLevel1(const char* text) { return LogCall(1, text); }
int LogLevel6(const char* text) { return LogCall(6, text); }

int LogDiagF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int rc = LogCallV(2, format, args);
    va_end(args);
    return rc;
}

int LogErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int rc = LogCallV(3, format, args);
    va_end(args);
    return rc;
}

int LogEventF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int rc = LogCallV(4, format, args);
    va_end(args);
    return rc;
}

int LogVerboseF(const char* format, ...) {
    {
        ClientState& s = State();
        std::lock_guard<std::recursive_mutex> guard(s.local);
        if (!s.connection) return NotConnected();
    }
    // The earlier revision has no flag file: its verbose lines always go.
    if (!EarlierRevision() && !VerboseEnabled()) return static_cast<int>(kverr::kNoLogger);
    va_list args;
    va_start(args, format);
    int rc = LogCallV(5, format, args);
    va_end(args);
    return rc;
}

IPCInterface* LogStart(int tracking, const char* baseFolder) {
    std::string base;
    if (baseFolder && *baseFolder) {
        base = baseFolder;
    } else {
        char folder[4096];
        if (OSUTModulePath(folder, sizeof folder, 1) <= 0) return nullptr;
        base = folder;
    }
    if (base.back() != '/' && base.back() != '\\') base += '/';
    // The earlier revision knows the first three layouts only.
    size_t layouts = sizeof kLayouts / sizeof kLayouts[0];
    if (EarlierRevision() && layouts > 3) layouts = 3;
    for (size_t i = 0; i < layouts; ++i)
        if (IPCInterface* binding = LogOpen(kLayouts[i], base, tracking)) return binding;
    return nullptr;
}

void LogSetClock(LogClockFn clock) {
    ClientState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.local);
    s.clock = clock;
}

void LogResetClient() {
    ClientState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.local);
    s.connection = 0;
    s.functions = {};
    if (s.libraryRef) OSUTFreeLibrary(s.libraryRef);
    s.libraryRef = nullptr;
    s.repeats = -1;
    s.lastLevel = 0;
    s.lastLine[0] = '\0';
    s.drainStalled = false;
}
