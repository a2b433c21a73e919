/*
 * Loads simulated USB boards from a line-based text file and runs them on a shared bus. SimUsbBus
 * owns one worker thread that runs posted callbacks in order of due time, then posting order.
 * Every transfer completion of a SimBusBoard goes through that thread, delayed by the board's
 * latency. SimBusBoard answers the USB device calls (descriptors, configuration, bulk transfers,
 * cancel, pipe reset and abort) from its spec and fault flags. It queues reads until data arrives
 * from an echo, a scripted answer or a bridged stream, which is read on its own thread. Unplugging
 * fails every queued read, and later calls report the device as gone.
 */
#include "sim/usbbus/SimUsbBus.h"

#include "sim/script/ReplyText.h"

#include "platform/DeviceRegistry.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace kvsim {

using namespace kdk;

std::string usbBoardFile()
{
    return kvplat::simRoot() + "/usbbus/boards.txt";
}

std::vector<UsbBoardSpec> loadUsbBoards(const std::string& path)
{
    std::vector<std::string> lines;
    std::vector<UsbBoardSpec> boards;
    // A file that cannot be read gives an empty list.
    if (!kvplat::readTextFile(path, lines))
        return boards;
    // The returned pointer is used only while handling one line, before any later push_back could
    // move the vector.
    auto find = [&](const std::string& name) -> UsbBoardSpec* {
        for (auto& b : boards)
            if (b.name == name)
                return &b;
        return nullptr;
    };
    for (const auto& line : lines) {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string word, name;
        // A line needs a keyword and a board name; a first word starting with '#' makes it a
        // comment, and blank or one-word lines are skipped.
        if (!(in >> word) || word[0] == '#' || !(in >> name))
            continue;
        std::string rest;
        std::getline(in, rest);
        // Only spaces are stripped from the front of the rest, not tabs.
        size_t start = rest.find_first_not_of(' ');
        rest = start == std::string::npos ? std::string() : rest.substr(start);
        if (word == "board") {
            // A repeated board line is ignored, so the first definition wins.
            if (find(name))
                continue;
            UsbBoardSpec b;
            b.name = name;
            std::istringstream opts(rest);
            std::string o;
            // Option words that are not recognised are ignored.
            while (opts >> o) {
                UsbBoardFaults& f = b.faults;
                if (o == "stall") f.stall = true;
                else if (o == "transfer-error") f.transferError = true;
                else if (o == "silent") f.silent = true;
                else if (o == "extra-endpoint") f.extraEndpoint = true;
                else if (o == "no-out-endpoint") f.noOutEndpoint = true;
                else if (o == "no-config1") f.noConfig1 = true;
                else if (o == "fail-descriptor") f.failDescriptor = true;
                else if (o == "fail-start") f.failStart = true;
                else if (o == "fail-interface") f.failInterface = true;
            }
            boards.push_back(std::move(b));
            continue;
        }
        // Settings for a name with no earlier board line are dropped, so a board must be declared
        // before its settings.
        UsbBoardSpec* b = find(name);
        if (!b)
            continue;
        if (word == "latency") {
            // atoi gives 0 for text that is not a number; the result is held to 0..60000 ms.
            b->latencyMs = std::clamp(std::atoi(rest.c_str()), 0, 60000);
        } else if (word == "reply") {
            // The first " => " splits request from reply, so a request cannot contain it but a
            // reply can; "reply b1 PING => OK\r\n" maps "PING" to "OK" followed by CR LF.
            size_t arrow = rest.find(" => ");
            if (arrow == std::string::npos)
                continue;
            // Any reply or default line makes the board scripted, so its writes are answered from
            // the script instead of echoed.
            b->scripted = true;
            b->replies[unescapeReply(rest.substr(0, arrow))] = unescapeReply(rest.substr(arrow + 4));
        } else if (word == "string") {
            std::istringstream parts(rest);
            int index = 0;
            std::string text;
            // The index must be 1..255; the text after it loses its leading spaces and is then
            // unescaped.
            if (!(parts >> index) || index < 1 || index > 255)
                continue;
            std::getline(parts, text);
            size_t from = text.find_first_not_of(' ');
            b->strings[index] = unescapeReply(from == std::string::npos ? std::string() : text.substr(from));
        } else if (word == "bridge") {
            std::istringstream parts(rest);
            std::string kind, target;
            // Both a kind and a target are needed, and an unknown kind leaves the board without a
            // bridge.
            if (!(parts >> kind >> target))
                continue;
            if (kind == "pty")
                b->bridge = UsbBridge::Pty;
            else if (kind == "tcp")
                b->bridge = UsbBridge::Tcp;
            else if (kind == "unix")
                b->bridge = UsbBridge::Unix;
            else
                continue;
            b->bridgeTarget = target;
        } else if (word == "default") {
            b->scripted = true;
            b->hasDefault = true;
            // An empty default still sets hasDefault, but answer() then returns nothing, so no
            // reply is queued.
            b->defaultReply = unescapeReply(rest);
        }
    }
    return boards;
}

// --- bus -----------------------------------------------------------------

SimUsbBus::SimUsbBus() : start_(std::chrono::steady_clock::now())
{
    // The worker thread starts at construction, and start_ marks frame 0 for frameNumber.
    thread_ = std::thread([this] { run(); });
}

SimUsbBus::~SimUsbBus()
{
    // Draining first runs every posted callback, including ones due later, before the thread is
    // told to stop.
    drain();
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SimUsbBus::post(int delayMs, std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // seq_ breaks ties between equal due times, so callbacks due together run in posting
        // order.
        events_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), seq_++, std::move(fn)});
    }
    cv_.notify_all();
}

void SimUsbBus::drain()
{
    std::unique_lock<std::mutex> l(mutex_);
    // Returns only when the queue is empty and no callback is running. A callback that posts more
    // work extends the wait, and calling this from a callback never returns because running_ is
    // still set.
    idle_.wait(l, [this] { return events_.empty() && !running_; });
}

kdk::ULONG SimUsbBus::frameNumber() const
{
    // Milliseconds since construction, truncated to ULONG, so the value wraps after 2^32 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<kdk::ULONG>(ms);
}

void SimUsbBus::run()
{
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        // idle_ is signalled whenever the queue empties, and stop_ is honoured only then.
        if (events_.empty()) {
            idle_.notify_all();
            if (stop_)
                return;
            cv_.wait(l);
            continue;
        }
        // Each pass scans the whole queue for the earliest event: earlier due time first, then
        // lower seq.
        auto it = std::min_element(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (it->due > std::chrono::steady_clock::now()) {
            // A new post wakes this wait early, and the loop then picks the earliest event again.
            cv_.wait_until(l, it->due);
            continue;
        }
        // The callback is moved out and erased before the unlock so it can post more events, and
        // running_ lets drain see that a callback is still in progress.
        std::function<void()> fn = std::move(it->fn);
        events_.erase(it);
        running_ = true;
        l.unlock();
        fn();
        l.lock();
        running_ = false;
    }
}

// --- board ---------------------------------------------------------------

namespace {
// The interface handle is this base, and each pipe handle is the base plus the endpoint address.
constexpr uintptr_t kHandleBase = 0x1000;
}

SimBusBoard::SimBusBoard(SimUsbBus& bus, UsbBoardSpec spec, int index) : bus_(bus), spec_(std::move(spec)), index_(index)
{
    // The bridge thread starts only for a bridged board whose wake pipe could be made; without
    // that thread no stream is ever opened and bridged writes fail as not connected.
    if (spec_.bridge != UsbBridge::None && ::pipe2(bridgeWake_, O_CLOEXEC | O_NONBLOCK) == 0)
        bridgeThread_ = std::thread([this] { bridgeRun(); });
}

SimBusBoard::~SimBusBoard()
{
    if (bridgeThread_.joinable()) {
        // One byte on the wake pipe makes the bridge thread's poll return and the thread exit.
        char c = 1;
        (void)!::write(bridgeWake_[1], &c, 1);
        bridgeThread_.join();
    }
    for (int fd : bridgeWake_)
        if (fd >= 0)
            ::close(fd);
    // The stream is closed only after the bridge thread has been joined, so no read can still be
    // using it.
    if (bridgeFd_ >= 0)
        ::close(bridgeFd_);
    // Queued reads are failed, and drain then runs those completions before the board's members
    // go.
    unplug();
    bus_.drain();
}

// --- bridge --------------------------------------------------------------

int SimBusBoard::bridgeOpen() const
{
    const std::string& t = spec_.bridgeTarget;
    if (spec_.bridge == UsbBridge::Pty) {
        // A COM name is resolved through the platform's COM map, and any other target is used as a
        // device path.
        std::string path = kvplat::comPortNumber(t) ? kvplat::comPortDevice(t) : t;
        if (path.empty())
            return -1;
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        // Raw mode passes bytes through the terminal unchanged.
        termios tio;
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        return fd;
    }
    if (spec_.bridge == UsbBridge::Tcp) {
        // The loopback address only.
        char* end = nullptr;
        long port = std::strtol(t.c_str(), &end, 10);
        // The whole target must be a decimal port from 1 to 65535; for example "80x" is rejected
        // because end stops at 'x'.
        if (t.empty() || *end || port < 1 || port > 65535)
            return -1;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Every bridge kind other than Pty and Tcp is taken as a Unix socket path, and the path must
    // fit in sun_path together with its terminating NUL.
    if (t.empty() || t.size() >= sizeof a.sun_path)
        return -1;
    std::memcpy(a.sun_path, t.c_str(), t.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SimBusBoard::bridgeConnected() const
{
    std::lock_guard<std::mutex> l(bridgeMutex_);
    return bridgeFd_ >= 0;
}

void SimBusBoard::bridgeRun()
{
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> l(bridgeMutex_);
            // Each pass without a stream tries to connect again. Connecting happens under
            // bridgeMutex_, so bridgeWrite waits while a connect is in progress.
            if (bridgeFd_ < 0)
                bridgeFd_ = bridgeOpen();
            fd = bridgeFd_;
        }
        pollfd fds[2] = {{bridgeWake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        // Without a stream, try again a little later.
        int n = ::poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? -1 : 100);
        if (n < 0 && errno != EINTR)
            return;
        // Any event on the wake pipe ends the thread, even when stream data is waiting.
        if (fds[0].revents)
            return;
        if (fd < 0 || !fds[1].revents)
            continue;
        char buf[4096];
        // Data read from the stream becomes board output for the IN reads.
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            inject(std::string(buf, static_cast<size_t>(got)));
            continue;
        }
        // A zero read (end of stream) or any other error closes the stream, and the next pass
        // reconnects.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The far end went away; connect again.
        std::lock_guard<std::mutex> l(bridgeMutex_);
        ::close(bridgeFd_);
        bridgeFd_ = -1;
    }
}

bool SimBusBoard::bridgeWrite(const void* data, size_t length)
{
    // The lock is held for the whole write, so two writes never interleave and the reader cannot
    // close the stream in the middle of one.
    std::lock_guard<std::mutex> l(bridgeMutex_);
    if (bridgeFd_ < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    while (length) {
        ssize_t n = ::send(bridgeFd_, p, length, MSG_NOSIGNAL);
        // send fails with ENOTSOCK on a terminal, which falls back to write; MSG_NOSIGNAL stops a
        // closed socket from raising SIGPIPE.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(bridgeFd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero or failed write reports failure, though an earlier part of the data may already
        // have gone.
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool SimBusBoard::interfaceEnabled() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return interfaceOn_;
}

size_t SimBusBoard::pendingReads() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return reads_.size();
}

void SimBusBoard::post(TransferDone done, NTSTATUS s, size_t n)
{
    // Completions are never run in the caller; they run on the bus thread latencyMs later.
    bus_.post(spec_.latencyMs, [done = std::move(done), s, n] { done(s, n); });
}

void SimBusBoard::unplug()
{
    std::deque<Read> reads;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // gone_ is set first so inject and SubmitBulk refuse new work. The queued reads are taken
        // out under the lock and failed by zero-delay posts after it is released.
        gone_ = true;
        reads.swap(reads_);
    }
    for (auto& r : reads)
        bus_.post(0, [done = std::move(r.done)] { done(STATUS_DEVICE_NOT_CONNECTED, 0); });
}

void SimBusBoard::inject(const std::string& bytes)
{
    std::lock_guard<std::mutex> l(mutex_);
    // Bytes are ignored after an unplug and when they are empty; otherwise they queue and feed any
    // waiting reads.
    if (gone_ || bytes.empty())
        return;
    inData_.push_back(bytes);
    serveReads();
}

NTSTATUS SimBusBoard::CallDriver(KIrp& irp)
{
    NTSTATUS s = STATUS_SUCCESS;
    // Only PnP start and removal act here: start fails with the failStart fault, and removal
    // unplugs. Every IRP is completed with s.
    if (irp.MajorFunction() == IRP_MJ_PNP) {
        switch (irp.MinorFunction()) {
        case IRP_MN_START_DEVICE:
            if (spec_.faults.failStart)
                s = STATUS_UNSUCCESSFUL;
            break;
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            unplug();
            break;
        default:
            break;
        }
    }
    return irp.Complete(s);
}

NTSTATUS SimBusBoard::RegisterInterface(const std::string&)
{
    return spec_.faults.failInterface ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS SimBusBoard::SetInterfaceState(const std::string&, bool enabled)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The callback fires only on a real change, and it runs outside the lock.
        if (interfaceOn_ == enabled)
            return STATUS_SUCCESS;
        interfaceOn_ = enabled;
    }
    if (onInterfaceState)
        onInterfaceState(enabled);
    return STATUS_SUCCESS;
}

NTSTATUS SimBusBoard::GetProperty(DeviceProperty p, void* buf, ULONG len, ULONG* returned)
{
    std::u16string text;
    switch (p) {
    case DevicePropertyDeviceDescription: text = u"Tessel USB controller"; break;
    case DevicePropertyHardwareID: text = u"USB\\VID_FFF0&PID_0001&REV_0100"; break;
    case DevicePropertyCompatibleIDs: text = u"USB\\Class_ff&SubClass_00&Prot_00"; break;
    case DevicePropertyClassName: text = u"USB"; break;
    case DevicePropertyClassGuid: text = u"{36FC9E60-C465-11CF-8056-444553540000}"; break;
    // The key name ends with the last decimal digit of index_: index 12 gives "...\0002".
    case DevicePropertyDriverKeyName: text = u"{36FC9E60-C465-11CF-8056-444553540000}\\000" + std::u16string(1, char16_t(u'0' + index_ % 10)); break;
    case DevicePropertyManufacturer: text = u"KV Research"; break;
    case DevicePropertyPhysicalDeviceObjectName: {
        std::string n = "\\Device\\USBPDO-" + std::to_string(index_);
        text.assign(n.begin(), n.end());
        break;
    }
    default: return STATUS_INVALID_PARAMETER;
    }
    // Multi-strings end with a second NUL.
    bool multi = p == DevicePropertyHardwareID || p == DevicePropertyCompatibleIDs;
    // A 30-character hardware ID needs 32 units, which is 64 bytes.
    size_t units = text.size() + (multi ? 2 : 1);
    ULONG need = static_cast<ULONG>(units * sizeof(char16_t));
    // The needed size is reported even when the buffer is too small, so a caller can ask once for
    // the size and again with a big enough buffer.
    if (returned)
        *returned = need;
    if (!buf || len < need)
        return STATUS_BUFFER_TOO_SMALL;
    // Zeroing the whole buffer first writes the terminating NULs.
    std::memset(buf, 0, need);
    std::memcpy(buf, text.data(), text.size() * sizeof(char16_t));
    return STATUS_SUCCESS;
}

NTSTATUS SimBusBoard::GetDeviceDescriptor(std::vector<uint8_t>& out)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (spec_.faults.failDescriptor || gone_)
        return STATUS_UNSUCCESSFUL;
    // Every board returns the same fixed descriptor; it is refused under the failDescriptor fault
    // or after an unplug.
    out = {18, 1, 0x00, 0x02, 0xFF, 0x00, 0x00, 64, 0xF0, 0xFF, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
    return STATUS_SUCCESS;
}

std::vector<uint8_t> SimBusBoard::configDescriptor() const
{
    std::vector<std::vector<uint8_t>> eps;
    // Endpoint entries are 7 bytes each, in this order: IN, then the optional OUT, then the
    // optional extra one; SelectConfiguration walks them in that layout.
    auto ep = [](uint8_t addr) { return std::vector<uint8_t>{7, 5, addr, 2, kUsbPacketSize, 0, 0}; };
    eps.push_back(ep(0x82));
    if (!spec_.faults.noOutEndpoint)
        eps.push_back(ep(0x02));
    if (spec_.faults.extraEndpoint)
        eps.push_back(ep(0x84));
    // Byte 5 is what SelectConfiguration matches against the requested value, so noConfig1 makes
    // selecting value 1 fail.
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, static_cast<uint8_t>(spec_.faults.noConfig1 ? 2 : 1), 0, 0x80, 50};
    std::vector<uint8_t> i = {9, 4, 0, 0, static_cast<uint8_t>(eps.size()), 0xFF, 0, 0, 0};
    c.insert(c.end(), i.begin(), i.end());
    for (auto& e : eps)
        c.insert(c.end(), e.begin(), e.end());
    // The total length goes into bytes 2 and 3, low byte first, once all parts are in; with two
    // endpoints it is 9 + 9 + 14 = 32.
    c[2] = static_cast<uint8_t>(c.size() & 0xFF);
    c[3] = static_cast<uint8_t>(c.size() >> 8);
    return c;
}

NTSTATUS SimBusBoard::GetConfigurationDescriptor(UCHAR index, size_t maxLength, std::vector<uint8_t>& out)
{
    std::lock_guard<std::mutex> l(mutex_);
    // Only index 0 exists. A short maxLength truncates the descriptor without an error.
    if (gone_ || index != 0)
        return STATUS_UNSUCCESSFUL;
    out = configDescriptor();
    if (out.size() > maxLength)
        out.resize(maxLength);
    return STATUS_SUCCESS;
}

NTSTATUS SimBusBoard::SelectConfiguration(UCHAR value, UCHAR interfaceNumber, UCHAR alternate,
                                          const std::vector<std::pair<UCHAR, ULONG>>& requested,
                                          UsbInterfaceInformation& info)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (gone_)
        return STATUS_DEVICE_NOT_CONNECTED;
    // Value 0 unconfigures the board, and bulk submissions then fail as invalid.
    if (value == 0) {
        configured_ = false;
        return STATUS_SUCCESS;
    }
    std::vector<uint8_t> c = configDescriptor();
    // Only interface 0 with alternate setting 0 can be selected.
    if (c[5] != value || interfaceNumber != 0 || alternate != 0)
        return STATUS_INVALID_PARAMETER;
    info = UsbInterfaceInformation();
    info.InterfaceNumber = 0;
    info.AlternateSetting = 0;
    info.Class = 0xFF;
    info.InterfaceHandle = kHandleBase;
    // Endpoint entries start at offset 18, after the configuration and interface parts of 9 bytes
    // each. Pipe 0x82 gets handle 0x1000 + 0x82 = 0x1082.
    for (size_t off = 18; off + 7 <= c.size(); off += 7) {
        UsbPipeInformation p;
        p.EndpointAddress = c[off + 2];
        p.PipeType = USB_ENDPOINT_TYPE_BULK;
        p.MaximumPacketSize = static_cast<uint16_t>(c[off + 4] | (c[off + 5] << 8));
        p.PipeHandle = kHandleBase + p.EndpointAddress;
        p.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // A requested size replaces the default for its endpoint, and the last matching entry
        // wins.
        for (auto& [ep, size] : requested)
            if (ep == p.EndpointAddress)
                p.MaximumTransferSize = size;
        info.Pipes.push_back(p);
    }
    configured_ = true;
    // Selecting a configuration clears every halted pipe.
    halted_.clear();
    return STATUS_SUCCESS;
}

std::string SimBusBoard::answer(const std::string& written) const
{
    // An unscripted board echoes the written data; a scripted one answers by looking up the
    // command with its trailing CR and LF removed.
    if (!spec_.scripted)
        return written;
    std::string cmd = written;
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r'))
        cmd.pop_back();
    auto it = spec_.replies.find(cmd);
    if (it != spec_.replies.end())
        return it->second;
    return spec_.hasDefault ? spec_.defaultReply : std::string();
}

void SimBusBoard::serveReads()
{
    // Needs mutex_ held. A 64-byte read of a 100-byte reply gets 64 bytes, and the next read gets
    // the remaining 36.
    while (!reads_.empty() && !inData_.empty()) {
        Read r = std::move(reads_.front());
        reads_.pop_front();
        std::string& head = inData_.front();
        size_t n = std::min(r.length, head.size());
        // Data is copied into the caller's buffer now, under the lock; only the completion is
        // delayed.
        std::memcpy(r.buffer, head.data(), n);
        head.erase(0, n);
        if (head.empty())
            inData_.pop_front();
        post(std::move(r.done), STATUS_SUCCESS, n);
    }
}

NTSTATUS SimBusBoard::GetStringDescriptor(UCHAR index, uint16_t language, size_t maxLength, std::vector<uint8_t>& out)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (spec_.faults.failDescriptor || gone_)
        return STATUS_UNSUCCESSFUL;
    out.clear();
    // Index 0 returns the language list, and every other index answers only for language 0x0409.
    if (index == 0) {
        out = {4, 3, 0x09, 0x04};
    } else {
        if (language != 0x0409)
            return STATUS_UNSUCCESSFUL;
        std::string text;
        // Strings from the script replace the built-in texts at indexes 1 to 3; index 3 falls back
        // to the board name.
        auto it = spec_.strings.find(index);
        if (it != spec_.strings.end())
            text = it->second;
        else if (index == 1)
            text = "KV Research";
        else if (index == 2)
            text = "Tessel USB controller";
        else if (index == 3)
            text = spec_.name;
        else
            return STATUS_UNSUCCESSFUL;
        // Bytes as Latin-1 characters, at most what one descriptor holds.
        text.resize(std::min<size_t>(text.size(), 126));
        // 126 characters give a length byte of 2 + 252 = 254, which fits in one byte; each text
        // byte becomes a 16-bit unit with a zero high byte.
        out.push_back(static_cast<uint8_t>(2 + 2 * text.size()));
        out.push_back(3);
        for (unsigned char c : text) {
            out.push_back(c);
            out.push_back(0);
        }
    }
    // A short maxLength truncates the descriptor, so the length byte can then exceed what is
    // returned.
    if (out.size() > maxLength)
        out.resize(maxLength);
    return STATUS_SUCCESS;
}

uint64_t SimBusBoard::SubmitBulk(uintptr_t pipe, void* buffer, size_t length, bool in, TransferDone done)
{
    std::unique_lock<std::mutex> l(mutex_);
    uint64_t id = nextId_++;
    // Handles at or below kHandleBase never count as known. Checks run in this order: unplugged,
    // invalid pipe, transfer error, then stall or halt.
    UCHAR ep = static_cast<UCHAR>(pipe - kHandleBase);
    bool known = pipe > kHandleBase && (ep == 0x82 || (ep == 0x02 && !spec_.faults.noOutEndpoint) ||
                                        (ep == 0x84 && spec_.faults.extraEndpoint));
    if (gone_) {
        post(std::move(done), STATUS_DEVICE_NOT_CONNECTED, 0);
        return id;
    }
    // The direction of the call must match the endpoint's IN bit (0x80).
    if (!configured_ || !known || in != ((ep & 0x80) != 0)) {
        post(std::move(done), STATUS_INVALID_PARAMETER, 0);
        return id;
    }
    if (spec_.faults.transferError) {
        post(std::move(done), STATUS_IO_DEVICE_ERROR, 0);
        return id;
    }
    // The stall fault marks the pipe halted as well; ResetPipe clears the mark, but the fault
    // keeps failing transfers.
    if (spec_.faults.stall || halted_[pipe]) {
        halted_[pipe] = true;
        post(std::move(done), STATUS_UNSUCCESSFUL, 0);
        return id;
    }
    // A read is queued and served at once when data is already waiting.
    if (in) {
        reads_.push_back({id, pipe, buffer, length, std::move(done)});
        serveReads();
        return id;
    }
    std::string data(static_cast<const char*>(buffer), length);
    // Bridged boards forward OUT data to the stream instead of the script. mutex_ is released
    // first, so a blocking stream write does not hold up the board's other calls.
    if (spec_.bridge != UsbBridge::None) {
        l.unlock();
        bool sent = bridgeWrite(data.data(), data.size());
        post(std::move(done), sent ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED, sent ? length : 0);
        return id;
    }
    // The write's completion is posted before the read that gets its reply, with the same latency,
    // so it runs first.
    post(std::move(done), STATUS_SUCCESS, length);
    // A silent board takes the write but never answers it.
    if (!spec_.faults.silent) {
        std::string reply = answer(data);
        if (!reply.empty()) {
            inData_.push_back(reply);
            serveReads();
        }
    }
    return id;
}

void SimBusBoard::CancelTransfer(uint64_t id)
{
    std::lock_guard<std::mutex> l(mutex_);
    // Only queued reads can be cancelled; writes are already posted, and an unknown id is ignored.
    for (auto it = reads_.begin(); it != reads_.end(); ++it)
        if (it->id == id) {
            post(std::move(it->done), STATUS_CANCELLED, 0);
            reads_.erase(it);
            return;
        }
}

NTSTATUS SimBusBoard::ResetPipe(uintptr_t pipe)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (gone_)
        return STATUS_DEVICE_NOT_CONNECTED;
    // Clears the halt on the pipe; it does not affect the stall fault.
    halted_[pipe] = false;
    return STATUS_SUCCESS;
}

NTSTATUS SimBusBoard::AbortPipe(uintptr_t pipe)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (gone_)
        return STATUS_DEVICE_NOT_CONNECTED;
    // Cancels the queued reads on this pipe only and leaves reads on other pipes waiting.
    for (auto it = reads_.begin(); it != reads_.end();) {
        if (it->pipe == pipe) {
            post(std::move(it->done), STATUS_CANCELLED, 0);
            it = reads_.erase(it);
        } else {
            ++it;
        }
    }
    return STATUS_SUCCESS;
}

ULONG SimBusBoard::FrameNumber()
{
    return bus_.frameNumber();
}

}  // namespace kvsim
