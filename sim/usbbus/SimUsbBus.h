// A simulated USB bus for the driver kit: boards with descriptors
// (configuration 1, interface 0, bulk endpoints 0x82 and 0x02, 64-byte
// packets), a frame counter, bulk transfers completed on the bus's event
// thread at once or after a set latency, firmware that echoes what it is sent
// or answers from a script, and fault switches.
//
// Boards come from "<sim root>/usbbus/boards.txt" (KV_SIM_ROOT); lines
// (either line ending; '#' starts a comment):
//
//   board <name> [stall] [transfer-error] [silent] [extra-endpoint]
//                [no-out-endpoint] [no-config1] [fail-descriptor]
//                [fail-start] [fail-interface]
//   latency <name> <milliseconds>
//   reply <name> <command> => <reply>
//   default <name> <reply>
//   string <name> <index> <text>
//   bridge <name> pty <device path or COM<n>>
//   bridge <name> tcp <port>
//   bridge <name> unix <socket path>
//
// A board with reply or default lines answers a written text (without its
// trailing CR and LF) by its scripted reply, else its default, else nothing;
// a board without them echoes every write. In commands, replies and strings
// the escapes \r \n \t \\ and \xHH stand for those bytes.
//
// String descriptors: index 0 lists the one language, 0x0409; the device
// descriptor names index 1 (manufacturer, "KV Research"), 2 (product,
// "Tessel USB controller") and 3 (serial number, the board's name); string
// lines replace or add texts (indexes 1 to 255, at most 126 characters).
// Other languages and indexes without a text fail.
//
// A bridged board is a byte stream: what is written to it goes to a
// pseudo-terminal (a device path, or a COM port of the device registry's
// COM map), to a TCP port on the loopback address or to a Unix stream
// socket, and what comes from there is what the board sends; so a
// simulated instrument on a serial line or a socket answers over USB. The
// stream is connected when the board is plugged and again after it broke.
#pragma once

#include "sim/script/ReplyText.h"  // unescapeReply, for the board files

#include "sys/portdrv/kit/KUsb.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvsim {

struct UsbBoardFaults {
    bool stall = false;           // every transfer stalls until the pipe is reset
    bool transferError = false;   // every transfer fails
    bool silent = false;          // writes succeed, nothing is ever answered
    bool extraEndpoint = false;   // interface 0 has a third endpoint, 0x84 IN
    bool noOutEndpoint = false;   // interface 0 lacks endpoint 0x02
    bool noConfig1 = false;       // the one configuration has value 2
    bool failDescriptor = false;  // the device descriptor cannot be read
    bool failStart = false;       // the bus fails the start request
    bool failInterface = false;   // registering a device interface fails
};

enum class UsbBridge { None, Pty, Tcp, Unix };

struct UsbBoardSpec {
    std::string name;
    std::map<int, std::string> strings;  // string lines: index -> text
    UsbBridge bridge = UsbBridge::None;
    std::string bridgeTarget;            // device path, COM port, port number or socket path
    UsbBoardFaults faults;
    int latencyMs = 0;
    bool scripted = false;
    std::map<std::string, std::string> replies;
    bool hasDefault = false;
    std::string defaultReply;
};

// The boards of a board file, in file order; none when it is missing.
std::vector<UsbBoardSpec> loadUsbBoards(const std::string& path);
// "<sim root>/usbbus/boards.txt"
std::string usbBoardFile();

constexpr kdk::NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<kdk::NTSTATUS>(0xC000009D);
constexpr kdk::NTSTATUS STATUS_IO_DEVICE_ERROR = static_cast<kdk::NTSTATUS>(0xC0000185);
constexpr kdk::NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<kdk::NTSTATUS>(0xC0000023);
constexpr size_t kUsbPacketSize = 64;

class SimUsbBus;

// One board on the bus: its PDO and its USB link.
class SimBusBoard : public kdk::KUsbPhysicalDevice, public kdk::UsbBoardLink {
public:
    SimBusBoard(SimUsbBus& bus, UsbBoardSpec spec, int index);
    ~SimBusBoard() override;

    const UsbBoardSpec& spec() const { return spec_; }
    int index() const { return index_; }
    bool interfaceEnabled() const;
    // The board leaves the bus: transfers in flight end with
    // STATUS_DEVICE_NOT_CONNECTED and new ones fail so.
    void unplug();
    // Bytes the board sends of its own accord (as if its firmware spoke).
    void inject(const std::string& bytes);
    // Transfers waiting for data.
    size_t pendingReads() const;

    std::function<void(bool enabled)> onInterfaceState;

    // KPhysicalDevice
    kdk::NTSTATUS CallDriver(kdk::KIrp& irp) override;
    kdk::NTSTATUS RegisterInterface(const std::string& guid) override;
    kdk::NTSTATUS SetInterfaceState(const std::string& guid, bool enabled) override;
    kdk::NTSTATUS GetProperty(kdk::DeviceProperty p, void* buf, kdk::ULONG len, kdk::ULONG* returned) override;
    kdk::UsbBoardLink* Usb() override { return this; }

    // UsbBoardLink
    kdk::NTSTATUS GetDeviceDescriptor(std::vector<uint8_t>& out) override;
    kdk::NTSTATUS GetConfigurationDescriptor(kdk::UCHAR index, size_t maxLength, std::vector<uint8_t>& out) override;
    kdk::NTSTATUS SelectConfiguration(kdk::UCHAR value, kdk::UCHAR interfaceNumber, kdk::UCHAR alternate,
                                      const std::vector<std::pair<kdk::UCHAR, kdk::ULONG>>& requested,
                                      kdk::UsbInterfaceInformation& info) override;
    uint64_t SubmitBulk(uintptr_t pipe, void* buffer, size_t length, bool in, TransferDone done) override;
    void CancelTransfer(uint64_t id) override;
    kdk::NTSTATUS ResetPipe(uintptr_t pipe) override;
    kdk::NTSTATUS AbortPipe(uintptr_t pipe) override;
    kdk::ULONG FrameNumber() override;
    kdk::NTSTATUS GetStringDescriptor(kdk::UCHAR index, uint16_t language, size_t maxLength,
                                      std::vector<uint8_t>& out) override;
    // A bridged board's stream is connected.
    bool bridgeConnected() const;

private:
    struct Read {
        uint64_t id;
        uintptr_t pipe;
        void* buffer;
        size_t length;
        TransferDone done;
    };
    std::vector<uint8_t> configDescriptor() const;
    std::string answer(const std::string& written) const;
    void serveReads();  // under mutex_
    void post(TransferDone done, kdk::NTSTATUS s, size_t n);
    int bridgeOpen() const;
    void bridgeRun();
    bool bridgeWrite(const void* data, size_t length);

    SimUsbBus& bus_;
    UsbBoardSpec spec_;
    int index_;
    mutable std::mutex mutex_;
    bool gone_ = false;
    bool configured_ = false;
    bool interfaceOn_ = false;
    std::map<uintptr_t, bool> halted_;
    std::deque<std::string> inData_;
    std::deque<Read> reads_;
    uint64_t nextId_ = 1;

    mutable std::mutex bridgeMutex_;
    int bridgeFd_ = -1;
    int bridgeWake_[2] = {-1, -1};
    std::thread bridgeThread_;
};

// The bus: its event thread and frame counter.
class SimUsbBus {
public:
    SimUsbBus();
    ~SimUsbBus();
    SimUsbBus(const SimUsbBus&) = delete;
    SimUsbBus& operator=(const SimUsbBus&) = delete;

    // Runs fn on the event thread after delayMs.
    void post(int delayMs, std::function<void()> fn);
    // Waits until everything posted so far has run.
    void drain();
    bool onEventThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    kdk::ULONG frameNumber() const;

private:
    void run();
    struct Event {
        std::chrono::steady_clock::time_point due;
        uint64_t seq;
        std::function<void()> fn;
    };
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::vector<Event> events_;
    uint64_t seq_ = 0;
    bool running_ = false;  // an event is being run
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kvsim
