#include "tools/termshell/TerminalSession.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "tools/termshell/Console.h"

namespace termshell {

namespace {

constexpr size_t kLineSize = 2048;   // terminal lines and replies: 2047 characters
constexpr int kReplySize = 256;      // bandwidth test replies: 255 characters
constexpr int kErrorTextSize = 255;
constexpr int kTimeCritical = 4;
constexpr double kReplyTimeout = 180.0;
constexpr float kReplySlice = 0.25f;
// Listening on input that has ended goes on this long after the last reply.
constexpr long long kEndOfInputQuietMs = 1000;
constexpr int kTesselKind = 3;
constexpr int kControllerKind = 4;

// The connection set-up every mode uses: kind and index, the library's own
// delimiter ("\r\n") and message size, settings word 1, no raw settings.
EDIConfig MakeConfig(int kind, int index) {
    EDIConfig config{};
    config.kind = kind;
    config.port = index;
    config.useDelimiter = 0;
    config.settings = 1;
    config.useRaw = 0;
    return config;
}

unsigned long HandleValue(const ExternalDevice* handle) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle));
}

long long NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True once the link has reported a failure of its own (a board that was
// unplugged or whose host went away): a request then goes nowhere and no
// reply will come.
bool LinkFailed(ExternalDevice* handle) { return handle->GetAsyncError().GetCode() != kverr::kNone; }

// The handle's failure text into a buffer of kReplySize bytes (at most
// kErrorTextSize of them used): the link's own failure when it has one.
void FailureText(ExternalDevice* handle, char* buffer) {
    std::memset(buffer, 0, kReplySize);
    const ErrorInfo failure = handle->GetAsyncError();
    if (failure.GetCode() != kverr::kNone) {
        std::strncpy(buffer, failure.GetText(), kErrorTextSize);
        return;
    }
    getErrorString(handle, buffer, kErrorTextSize);
}

// Waits up to the reply time-out for one reply, in short slices so that a
// board that is gone ends the wait at once. The reply's length, or 0.
int ReceiveReply(ExternalDevice* handle, char* reply, OSUTThread* self) {
    const long long start = NowMilliseconds();
    for (;;) {
        clearError(handle);
        const int n = rcvEDI(handle, reply, kReplySize, 1, kReplySlice);
        if (n > 0) return n;
        const int32_t code = getErrorCode(handle);
        // Anything but "nothing came yet" (a reply too long for the buffer,
        // a link that broke) fails the exchange now.
        if (code != 0 && code != static_cast<int32_t>(kverr::kNoMessage)) return 0;
        if (LinkFailed(handle) || self->StopRequested()) return 0;
        if (NowMilliseconds() - start >= static_cast<long long>(kReplyTimeout * 1000.0)) return 0;
    }
}

// One Tessel board's polling thread; the data is the board's handle, which
// the thread closes as it ends.
uint32_t PollTesselStatus(OSUTStartBlock* start) {
    OSUTThread* self = start->thread;
    auto* handle = static_cast<ExternalDevice*>(start->data);
    // A refused priority is not an error: the thread runs at the one it has.
    OSUTSetThreadPriority(kTimeCritical);
    const int queryLength = static_cast<int>(std::strlen(kTesselStatusQuery));
    char reply[kReplySize];
    bool exchanged = true;
    while (exchanged && !self->StopRequested()) {
        clearRcvEDIbuff(handle);
        const long long before = NowMilliseconds();
        if (!sendEDI(handle, kTesselStatusQuery, queryLength, 1) || LinkFailed(handle)) {
            FailureText(handle, reply);
            LogDiagF("Error sending on port %lx\n%s", HandleValue(handle), reply);
            exchanged = false;
            break;
        }
        std::memset(reply, 0, sizeof reply);
        const int n = ReceiveReply(handle, reply, self);
        if (n <= 0) {
            FailureText(handle, reply);
            LogDiagF("Error rcv-ing on port %lx\n%s", HandleValue(handle), reply);
            exchanged = false;
            break;
        }
        reply[n < kReplySize ? n : kReplySize - 1] = '\0';
        const long long elapsed = NowMilliseconds() - before;
        const double seconds = static_cast<double>(elapsed / 1000) + static_cast<double>(elapsed % 1000) * 0.001;
        Print("Tessel PORT %lx:\nSent: %s\nRCVD: %s\nTimeout:%f\n", HandleValue(handle), kTesselStatusQuery, reply,
              seconds);
        OSUTSleep(0.25);
    }
    closeEDI(handle);
    self->SetFinished();
    return 0;
}

}  // namespace

int RunTerminalSession(int configuration, int device) {
    Console& console = Console::Get();
    Print("\n\n");
    const EDIConfig config = MakeConfig(configuration, device);
    ExternalDevice* handle = openEDI(&config);
    if (!handle) {
        Print("\nError Opening Communications with the Device Config:%d DeviceNum:%d\n", configuration, device);
        LogEventF("Error Opening Communications with the Device Config:%d DeviceNum:%d", configuration, device);
        return 0;
    }
    std::vector<char> buffer(kLineSize, '\0');
    int sent = 1;
    bool escape = false;
    while (!escape) {
        Print("command:");
        LogEvent("command:");
        std::string line;
        if (!console.ReadLine(line, kLineSize - 1)) break;  // the input has ended: as Escape
        if (!line.empty()) {
            sent = sendEDI(handle, line.data(), static_cast<int>(line.size()), 1);
            const char* tag = sent ? "SUCCEEDED" : "FAILURE";
            Print("Send(%s): \"%s\"\n", tag, line.c_str());
            LogEventF("Send(%s): \"%s\"", tag, line.c_str());
        }
        Print("Listening...\n");
        if (!sent) continue;
        long long endSeen = -1;  // when the end of input that is not a terminal was seen
        for (;;) {
            const int n = rcvEDI(handle, buffer.data(), static_cast<int>(kLineSize), 1, 0.01f);
            if (n > 0) {
                buffer[static_cast<size_t>(n) < kLineSize ? n : kLineSize - 1] = '\0';
                const int32_t code = getErrorCode(handle);
                Print("RCV %d:%s(%d)\n", n, buffer.data(), code);
                LogEventF("RCV %d:%s(%d)", n, buffer.data(), code);
                if (endSeen >= 0) endSeen = NowMilliseconds();
            }
            clearError(handle);
            if (!console.IsTerminal()) {
                // No key is ever pressed on a pipe or a file: the end of the
                // input counts as Escape, as at the command prompt, once the
                // replies on their way have come (a quiet spell).
                if (endSeen < 0 && console.InputEnded()) endSeen = NowMilliseconds();
                if (endSeen >= 0 && NowMilliseconds() - endSeen >= kEndOfInputQuietMs) {
                    escape = true;
                    break;
                }
                continue;
            }
            if (!console.KeyPressed()) continue;
            const int key = console.ReadKey();
            if (key == '\r' || key == '\n') {
                // Enter: stop listening until a line is sent again.
                sent = 0;
                break;
            }
            if (key == Console::kEscape || key == Console::kEnd) {
                escape = true;
                break;
            }
        }
    }
    Print("\n\nEscape Key Detected");
    LogEvent("Escape Key Detected");
    closeEDI(handle);
    return sent;
}

void RunBandwidthTest() {
    std::vector<std::unique_ptr<OSUTThread>> threads;
    char path[256];
    for (int i = 0; OSUTFindDeviceInterface(kTesselClass, i, path, 255) == 0; ++i) {
        Print("Opening %d. %s\n", i, path);
        const EDIConfig config = MakeConfig(kTesselKind, i);
        ExternalDevice* handle = openEDI(&config);
        OSUTSleep(2.0);
        Print("Opening Handle: %lx\n", HandleValue(handle));
        if (!handle) {
            Print("Error Creating Device, MEMORY Problem.. Bailing.");
            continue;
        }
        threads.push_back(std::make_unique<OSUTThread>(PollTesselStatus, handle));
    }
    while (!threads.empty()) {
        // A finished thread is joined as it is destroyed.
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->StopRequested()) it = threads.erase(it);
            else ++it;
        }
        if (threads.empty()) break;
        OSUTSleep(1.0);
    }
}

void RunTestModeCommand() {
    const EDIConfig config = MakeConfig(kControllerKind, 0);
    ExternalDevice* handle = openEDI(&config);
    if (!handle) return;
    sendEDI(handle, kTestModeCommand, static_cast<int>(std::strlen(kTestModeCommand)), 1);
    closeEDI(handle);
}

}  // namespace termshell
