// The simulated USB bus under the kit's USB objects: board file, descriptors,
// configuration activation with its result codes, transfers and faults.
#include "sim/usbbus/SimUsbBus.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace kdk;
using namespace kvsim;

namespace {

// Each test of this fixture gets its own temporary directory, and file() names a path inside it,
// so board files of different tests never meet.
class UsbBusFile : public kvtest::TempDirTest {};

// The file mixes a CRLF line ending, a comment line and a reply for board C, which no board line
// declares; the count of two shows that stray line adds no board. A's reply and default come back
// unescaped, with \x2c giving the comma the expectation shows. Only A counts as scripted, because
// B has neither reply nor default lines.
TEST_F(UsbBusFile, BoardsFaultsLatencyAndScriptedReplies)
{
    kvtest::writeFile(file("boards.txt"),
                      "# two boards\r\n"
                      "board A\n"
                      "board B stall no-config1 fail-interface\n"
                      "latency B 25\n"
                      "reply A *IDN?\\r => KV,Tessel\\x2c1\\r\\n\n"
                      "default A ?\\n\n"
                      "reply C x => y\n");
    auto b = loadUsbBoards(file("boards.txt"));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].name, "A");
    EXPECT_TRUE(b[0].scripted);
    EXPECT_EQ(b[0].replies.at("*IDN?\r"), "KV,Tessel,1\r\n");
    EXPECT_EQ(b[0].defaultReply, "?\n");
    EXPECT_FALSE(b[0].faults.stall);
    EXPECT_EQ(b[1].latencyMs, 25);
    EXPECT_TRUE(b[1].faults.stall);
    EXPECT_TRUE(b[1].faults.noConfig1);
    EXPECT_TRUE(b[1].faults.failInterface);
    EXPECT_FALSE(b[1].faults.silent);
    EXPECT_FALSE(b[1].scripted);
    // A missing board file yields an empty list rather than an error.
    EXPECT_TRUE(loadUsbBoards(file("missing.txt")).empty());
}

// A board built from an empty spec has no faults, so its descriptors take the plain layout: 9 + 9
// + 7 + 7 = 32 bytes, the total the configuration header carries in its third and fourth bytes.
TEST(UsbBusBoard, ConfigurationDescriptorBytes)
{
    SimUsbBus bus;
    SimBusBoard board(bus, UsbBoardSpec{}, 0);
    std::vector<uint8_t> c;
    ASSERT_EQ(board.GetConfigurationDescriptor(0, 1024, c), STATUS_SUCCESS);
    const std::vector<uint8_t> expect = {
        9, 2, 32, 0, 1, 1, 0, 0x80, 50,       // configuration 1, one interface, 32 bytes in all
        9, 4, 0, 0, 2, 0xFF, 0, 0, 0,         // interface 0, alternate 0, two endpoints
        7, 5, 0x82, 2, 64, 0, 0,              // bulk IN 0x82, 64-byte packets
        7, 5, 0x02, 2, 64, 0, 0,              // bulk OUT 0x02
    };
    EXPECT_EQ(c, expect);
    std::vector<uint8_t> d;
    ASSERT_EQ(board.GetDeviceDescriptor(d), STATUS_SUCCESS);
    // The device descriptor must be the full 18 bytes; its last byte counts the configurations.
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[17], 1);  // one configuration
}

// A device with the driver's lower device, interface 0 and the two pipes.
struct Stack {
    // The bus is declared first so that it is destroyed last, after the pipes, interface, lower
    // device and board that use it.
    SimUsbBus bus;
    std::unique_ptr<SimBusBoard> board;
    KUsbLowerDevice lower;
    KUsbInterface iface;
    KUsbPipe in, out;
    // Builds the board, attaches the lower device to it with no owning device, then the interface
    // and the two pipes by endpoint address. Each pipe gets a 0x10000-byte maximum, which the pipe
    // reports only once a configuration has opened it.
    explicit Stack(UsbBoardSpec spec = {})
    {
        board = std::make_unique<SimBusBoard>(bus, spec, 0);
        lower.Initialize(nullptr, board.get());
        iface.Initialize(lower, 0, 1, 0);
        in.Initialize(lower, 0x82, 0x10000);
        out.Initialize(lower, 0x02, 0x10000);
    }
    // Unplugging ends any transfer still waiting with STATUS_DEVICE_NOT_CONNECTED, and draining
    // lets the completions already posted run on the event thread before the board and bus are
    // destroyed.
    ~Stack() { board->unplug(); bus.drain(); }
};

// One row per board fault, giving the result code of activating configuration 1, which pipes end
// up open and how many pipes the interface reports. A third endpoint still opens both pipes yet
// fails the activation; without the OUT endpoint only the IN pipe opens; the two descriptor faults
// stop before any pipe.
TEST(UsbBusActivation, ResultCodesByBoard)
{
    struct Row {
        const char* name;
        UsbBoardFaults faults;
        AC_STATUS code;
        bool inOpen, outOpen;
        ULONG pipes;
    };
    UsbBoardFaults none, extra, noOut, noCfg, noDesc;
    extra.extraEndpoint = true;
    noOut.noOutEndpoint = true;
    noCfg.noConfig1 = true;
    noDesc.failDescriptor = true;
    const Row rows[] = {
        {"plain board", none, AC_SUCCESS, true, true, 2},
        {"third endpoint", extra, AC_FAILED_TO_OPEN_PIPE_OBJECT, true, true, 3},
        {"no OUT endpoint", noOut, AC_FAILED_TO_OPEN_PIPE_OBJECT, true, false, 1},
        {"no configuration 1", noCfg, AC_COULD_NOT_GET_CONFIGURATION_DESCRIPTOR, false, false, 0},
        {"device descriptor fails", noDesc, AC_FAILED_TO_GET_DESCRIPTOR, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UsbBoardSpec spec;
        spec.faults = r.faults;
        Stack s(spec);
        EXPECT_EQ(s.lower.ActivateConfiguration(1, 1024), r.code);
        EXPECT_EQ(s.in.IsOpen(), r.inOpen);
        EXPECT_EQ(s.out.IsOpen(), r.outOpen);
        EXPECT_EQ(s.iface.NumberOfPipes(), r.pipes);
        // A pipe reports its 0x10000 maximum only while it is open, and 0 otherwise.
        EXPECT_EQ(s.in.MaximumTransferSize(), r.inOpen ? 0x10000u : 0u);
    }
}

// Deactivation must close the pipes, drop their maximum to 0 and clear the interface information;
// the driver's Read, Write and FindPipe test exactly these.
TEST(UsbBusActivation, DeactivationUnbindsPipes)
{
    Stack s;
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    EXPECT_EQ(s.lower.DeActivateConfiguration(), STATUS_SUCCESS);
    EXPECT_FALSE(s.in.IsOpen());
    EXPECT_EQ(s.out.MaximumTransferSize(), 0u);
    EXPECT_EQ(s.iface.Information(), nullptr);
}

// Records one bulk transfer's completion. The fields are atomic because the completion runs on the
// bus's event thread while the test thread polls them.
struct Transfer {
    KIrp irp;
    std::atomic<bool> done{false};
    std::atomic<NTSTATUS> status{STATUS_PENDING};
    std::atomic<size_t> bytes{0};
    explicit Transfer(UCHAR major, size_t size) : irp(major, 0, size) {}
    NTSTATUS submit(KUsbPipe& p, size_t len, bool in)
    {
        return p.SubmitBulk(irp, irp.BufferedReadDest(), len, in, [this](NTSTATUS s, size_t n) {
            status = s;
            bytes = n;
            done = true;
        });
    }
    // Polls once a millisecond for up to 10000 rounds, so a transfer that never completes fails
    // the test after about ten seconds instead of hanging it.
    bool wait()
    {
        for (int i = 0; i < 10000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done;
    }
};

// Two reads wait before the write. The echo of "HELLO\r\n" is handed out in queue order, so the
// 4-byte read takes "HELL" and the 64-byte read the remaining 3 bytes, not the whole echo.
TEST(UsbBusTransfer, EchoFillsAWaitingReadUpToItsLength)
{
    Stack s;
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    Transfer r1(IRP_MJ_READ, 64), r2(IRP_MJ_READ, 64);
    EXPECT_EQ(r1.submit(s.in, 4, true), STATUS_PENDING);
    EXPECT_EQ(r2.submit(s.in, 64, true), STATUS_PENDING);
    Transfer w(IRP_MJ_WRITE, 64);
    std::memcpy(w.irp.BufferedWriteSource(), "HELLO\r\n", 7);
    EXPECT_EQ(w.submit(s.out, 7, false), STATUS_PENDING);
    ASSERT_TRUE(w.wait());
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    EXPECT_EQ(w.bytes, 7u);
    ASSERT_TRUE(r1.wait());
    ASSERT_TRUE(r2.wait());
    EXPECT_EQ(r1.bytes, 4u);
    EXPECT_EQ(std::string(static_cast<char*>(r1.irp.BufferedReadDest()), 4), "HELL");
    EXPECT_EQ(r2.bytes, 3u);
    EXPECT_EQ(std::string(static_cast<char*>(r2.irp.BufferedReadDest()), 3), "O\r\n");
}

// The script key "*IDN?" matches the write "*IDN?\r\n" because the board drops the trailing CR and
// LF before the lookup.
TEST(UsbBusTransfer, ScriptedReplyAndSilence)
{
    UsbBoardSpec spec;
    spec.scripted = true;
    spec.replies["*IDN?"] = "KV,Tessel\r\n";
    Stack s(spec);
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    Transfer w(IRP_MJ_WRITE, 64), r(IRP_MJ_READ, 64);
    std::memcpy(w.irp.BufferedWriteSource(), "*IDN?\r\n", 7);
    w.submit(s.out, 7, false);
    r.submit(s.in, 64, true);
    ASSERT_TRUE(r.wait());
    EXPECT_EQ(std::string(static_cast<char*>(r.irp.BufferedReadDest()), r.bytes), "KV,Tessel\r\n");

    // A text with no reply line, on a board without a default, gets no answer. After the drain the
    // read is still waiting, and only cancelling its IRP completes it, with STATUS_CANCELLED.
    Transfer w2(IRP_MJ_WRITE, 64), r2(IRP_MJ_READ, 64);
    std::memcpy(w2.irp.BufferedWriteSource(), "OTHER\r\n", 7);
    w2.submit(s.out, 7, false);
    ASSERT_TRUE(w2.wait());
    r2.submit(s.in, 64, true);
    s.bus.drain();
    EXPECT_FALSE(r2.done);  // no script line and no default: no answer
    r2.irp.Cancel();
    ASSERT_TRUE(r2.wait());
    EXPECT_EQ(r2.status, STATUS_CANCELLED);
}

// Each block builds its own stack, so the state of one fault board cannot carry into the next.
TEST(UsbBusTransfer, AbortCancelUnplugStallAndErrors)
{
    {
        Stack s;
        ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
        Transfer r(IRP_MJ_READ, 64);
        r.submit(s.in, 64, true);
        // Aborting the IN pipe completes the waiting read with STATUS_CANCELLED and no bytes. A
        // read submitted afterwards waits again until the unplug ends it.
        EXPECT_EQ(s.in.Abort(), STATUS_SUCCESS);
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        EXPECT_EQ(r.bytes, 0u);
        Transfer r2(IRP_MJ_READ, 64);
        r2.submit(s.in, 64, true);
        s.board->unplug();
        ASSERT_TRUE(r2.wait());
        EXPECT_EQ(r2.status, STATUS_DEVICE_NOT_CONNECTED);
    }
    {
        // A stalling board fails the write with STATUS_UNSUCCESSFUL, and resetting the pipe still
        // succeeds.
        UsbBoardSpec spec;
        spec.faults.stall = true;
        Stack s(spec);
        ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
        Transfer w(IRP_MJ_WRITE, 8);
        w.submit(s.out, 8, false);
        ASSERT_TRUE(w.wait());
        EXPECT_EQ(w.status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(s.out.Reset(), STATUS_SUCCESS);
    }
    {
        // With transferError, the write fails with the I/O device error status and reports no
        // bytes.
        UsbBoardSpec spec;
        spec.faults.transferError = true;
        Stack s(spec);
        ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
        Transfer w(IRP_MJ_WRITE, 8);
        w.submit(s.out, 8, false);
        ASSERT_TRUE(w.wait());
        EXPECT_EQ(w.status, STATUS_IO_DEVICE_ERROR);
        EXPECT_EQ(w.bytes, 0u);
    }
    {
        Stack s;  // not configured: the pipe is not open
        Transfer w(IRP_MJ_WRITE, 8);
        // The refusal comes back directly from SubmitBulk, so the test waits for no completion.
        EXPECT_EQ(w.submit(s.out, 8, false), STATUS_INVALID_PARAMETER);
    }
}

// With 30 ms latency the write completes no sooner than 30 ms after submission. The frame counter,
// read before and after, must advance by at least 30 in that time.
TEST(UsbBusTransfer, LatencyDelaysCompletionAndFramesCount)
{
    UsbBoardSpec spec;
    spec.latencyMs = 30;
    Stack s(spec);
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    ULONG f0 = s.board->FrameNumber();
    auto t0 = std::chrono::steady_clock::now();
    Transfer w(IRP_MJ_WRITE, 8);
    w.submit(s.out, 8, false);
    ASSERT_TRUE(w.wait());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_GE(s.board->FrameNumber(), f0 + 30);
}

// The file adds index 4 and replaces the product at index 2. The \x21 escape must become the "!"
// of the expected "Line!".
TEST_F(UsbBusFile, StringDescriptorsByIndexAndLanguage)
{
    kvtest::writeFile(file("boards.txt"), "board T7\nstring T7 4 Line\\x21\nstring T7 2 Cycler USB\n");
    auto b = loadUsbBoards(file("boards.txt"));
    ASSERT_EQ(b.size(), 1u);
    SimUsbBus bus;
    SimBusBoard board(bus, b[0], 0);
    std::vector<uint8_t> d;
    ASSERT_EQ(board.GetDeviceDescriptor(d), STATUS_SUCCESS);
    EXPECT_EQ(d[14], 1);  // iManufacturer
    EXPECT_EQ(d[15], 2);  // iProduct
    EXPECT_EQ(d[16], 3);  // iSerialNumber

    // Builds the expected descriptor for an ASCII text: a length byte of 2 plus 2 per character,
    // type 3, then each character followed by a zero byte. "Cycler USB" has 10 characters and
    // gives 22 bytes with length byte 22.
    auto u16 = [](const std::string& t) {
        std::vector<uint8_t> v{static_cast<uint8_t>(2 + 2 * t.size()), 3};
        for (char c : t) {
            v.push_back(static_cast<uint8_t>(c));
            v.push_back(0);
        }
        return v;
    };
    struct Row {
        const char* name;
        UCHAR index;
        uint16_t language;
        size_t max;
        NTSTATUS status;
        std::vector<uint8_t> bytes;
    };
    // The manufacturer's length 24 is 2 + 2 × 11 for "KV Research". With room for only 2 bytes,
    // the descriptor is cut to its header yet keeps the full length 24 in its first byte.
    const Row rows[] = {
        {"languages", 0, 0, 255, STATUS_SUCCESS, {4, 3, 0x09, 0x04}},
        {"manufacturer", 1, 0x0409, 255, STATUS_SUCCESS,
         {24, 3, 'K', 0, 'V', 0, ' ', 0, 'R', 0, 'e', 0, 's', 0, 'e', 0, 'a', 0, 'r', 0, 'c', 0, 'h', 0}},
        {"product from the file", 2, 0x0409, 255, STATUS_SUCCESS, u16("Cycler USB")},
        {"serial number: the board's name", 3, 0x0409, 255, STATUS_SUCCESS, {6, 3, 'T', 0, '7', 0}},
        {"an added string", 4, 0x0409, 255, STATUS_SUCCESS, u16("Line!")},
        {"cut to the room", 1, 0x0409, 2, STATUS_SUCCESS, {24, 3}},
        {"no such index", 5, 0x0409, 255, STATUS_UNSUCCESSFUL, {}},
        {"another language", 1, 0x0407, 255, STATUS_UNSUCCESSFUL, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> out;
        EXPECT_EQ(board.GetStringDescriptor(r.index, r.language, r.max, out), r.status);
        if (r.status == STATUS_SUCCESS) {
            EXPECT_EQ(out, r.bytes);
        }
    }
    // The failDescriptor fault also fails string descriptors, even index 0, the language list.
    UsbBoardSpec broken;
    broken.faults.failDescriptor = true;
    SimBusBoard bad(bus, broken, 1);
    std::vector<uint8_t> out;
    EXPECT_EQ(bad.GetStringDescriptor(0, 0, 255, out), STATUS_UNSUCCESSFUL);
}

// Writes a command to a bridged board and reads what comes back.
std::string roundTrip(Stack& s, const std::string& command)
{
    Transfer w(IRP_MJ_WRITE, 64), r(IRP_MJ_READ, 64);
    std::memcpy(w.irp.BufferedWriteSource(), command.data(), command.size());
    // The read is submitted before the write so that the reply has a transfer waiting for it. Only
    // one read of at most 64 bytes is collected, and any failure or timeout gives "<no answer>".
    r.submit(s.in, 64, true);
    w.submit(s.out, command.size(), false);
    if (!w.wait() || w.status != STATUS_SUCCESS || !r.wait())
        return "<no answer>";
    return std::string(static_cast<char*>(r.irp.BufferedReadDest()), r.bytes);
}

// Retries f every 2 ms up to 10000 times and returns one last check, for states that the bridge
// thread reaches.
template <class F>
bool eventually(F f)
{
    for (int i = 0; i < 10000 && !f(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return f();
}

// The pseudo-terminal peer is mapped as COM3, so the bridge line names the COM port rather than a
// device path, and the peer splits requests on CRLF.
TEST_F(UsbBusFile, BridgeToAPseudoTerminalThroughTheComMap)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(3));
    peer.setDelimiter("\r\n");
    peer.addReply("*IDN?", "KV,HXC510,4711\r\n");
    peer.start();
    kvtest::writeFile(file("boards.txt"), "board P\nbridge P pty COM3\n");
    auto b = loadUsbBoards(file("boards.txt"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].bridge, UsbBridge::Pty);
    Stack s(b[0]);
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    // Transfers start only once the bridge thread reports the stream connected.
    ASSERT_TRUE(eventually([&] { return s.board->bridgeConnected(); }));
    EXPECT_EQ(roundTrip(s, "*IDN?\r\n"), "KV,HXC510,4711\r\n");
    // The peer records the request without its CRLF delimiter.
    EXPECT_EQ(peer.requests(), std::vector<std::string>{"*IDN?"});
}

TEST_F(UsbBusFile, BridgeToALoopbackPortAndItsLoss)
{
    // The address is zero-initialized, so port 0 lets the system pick a free port, and getsockname
    // reads it back as the board's target.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // The far end answers each piece it gets in upper case, then hangs up
    // and takes no more connections.
    std::thread far([listener] {
        // There is only one accept, and the listener is closed right after it, so the bridge finds
        // nothing listening if it tries to reconnect.
        int c = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        char buf[64];
        // There is one read of up to 64 bytes, answered in upper case; the round trip expects it
        // to hold the whole command.
        ssize_t n = ::read(c, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i)
            buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[i])));
        if (n > 0)
            (void)!::write(c, buf, static_cast<size_t>(n));
        ::close(c);
    });
    UsbBoardSpec spec;
    spec.bridge = UsbBridge::Tcp;
    spec.bridgeTarget = std::to_string(ntohs(a.sin_port));
    Stack s(spec);
    ASSERT_EQ(s.lower.ActivateConfiguration(1), AC_SUCCESS);
    ASSERT_TRUE(eventually([&] { return s.board->bridgeConnected(); }));
    EXPECT_EQ(roundTrip(s, "temp?\r\n"), "TEMP?\r\n");
    // Joining ensures the far end has closed its sockets before the test waits for the bridge to
    // notice the loss.
    far.join();
    // With the far end gone a write fails as on a board that left.
    ASSERT_TRUE(eventually([&] { return !s.board->bridgeConnected(); }));
    Transfer w(IRP_MJ_WRITE, 8);
    w.submit(s.out, 8, false);
    ASSERT_TRUE(w.wait());
    EXPECT_EQ(w.status, STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
