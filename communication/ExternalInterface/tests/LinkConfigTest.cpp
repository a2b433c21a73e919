/*
 * LinkConfigFromEDI turns an EDIConfig into a LinkConfig, returning 1 or 0 with an ErrorInfo; the
 * EDIConfig carries a kind, port and address, plus an optional delimiter, raw block and settings
 * word. The tests walk the per-kind table, the serial and GPIB parameters, caller-given delimiters
 * and the socket and IPC address forms. They also cover USB device lookup among devices registered
 * with kvplat::addDeviceInterface, and how a raw block merges with its kind. Each test runs in its
 * own TempDirTest fixture.
 */
#include "communication/ExternalInterface/LinkConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "communication/utilities/ErrorInfo.h"
#include "platform/DeviceRegistry.h"
#include "testkit/TempDir.h"

namespace {

// Zeroing first leaves every field not passed at zero or null, including useRaw, useDelimiter,
// settings and raw.
EDIConfig Edi(int32_t kind, int32_t port = 0, const char* address = nullptr) {
    EDIConfig e;
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.port = port;
    e.address = address;
    return e;
}

class LinkConfigTest : public kvtest::TempDirTest {};

}  // namespace

// The whole table without a raw block.
TEST_F(LinkConfigTest, EveryKindOfTheTable) {
    // One device of each USB class is registered so that the USB kinds 3, 4 and 5 find a device at
    // index 0.
    kvplat::addDeviceInterface(kUsbClassCycler, "/dev/kv/cycler0");
    kvplat::addDeviceInterface(kUsbClassController, "/dev/kv/board0");
    kvplat::addDeviceInterface(kUsbClassPacket, "/dev/kv/packet0");
    struct Row {
        int32_t kind;
        const char* address;
        uint8_t format, medium;
        double timeout, period;
        int32_t sends, mutex, adaptive;
        const char *source, *destination;
    } rows[] = {
        {0, nullptr, kFormatDelimited, kMediumSerial, 2.0, 0.001, 3, 1, 0, "", ""},
        {1, nullptr, kFormatDelimited, kMediumSerial, 0.001, 0.001, 1, 1, 0, "", ""},
        {2, "192.168.7.9:5000", kFormatPacketized, kMediumSocket, 30.0, 0.001, 1, 0, 0, "E", "192.168.7.9"},
        {3, nullptr, kFormatDelimited, kMediumUsb, 0.001, 0.001, 1, 1, 1, "", ""},
        {4, nullptr, kFormatDelimited, kMediumUsb, 0.001, 0.001, 1, 1, 1, "", ""},
        {5, nullptr, kFormatPacketized, kMediumUsb, 30.0, 0.001, 1, 0, 0, "2", "1"},
        {6, nullptr, kFormatDelimited, kMediumSerial, 0.001, 0.001, 1, 1, 0, "", ""},
        {7, "CLIENT:BENCH", kFormatPacketized, kMediumIpc, 2.0, 0.001, 1, 0, 0, "CLIENT", "BENCH"},
        {8, nullptr, kFormatPacketized, kMediumSerial, 10.0, 0.001, 1, 0, 0, "1", "2"},
        {9, nullptr, kFormatPacketized, kMediumSerial, 10.0, 0.001, 1, 0, 0, "1", "2"},
        {10, nullptr, kFormatPacketized, kMediumSerial, 10.0, 0.001, 1, 0, 0, "1", "2"},
        {11, nullptr, kFormatDelimited, kMediumGpib, 0.001, 0.001, 1, 1, 0, "", ""},
    };
    // The port is 0 in every row, and only kinds 2 and 7 get an address, which sets their source
    // and destination. A socket address without a prefix gives the source "E" and the host as
    // destination.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        LinkConfig c;
        ErrorInfo err;
        ASSERT_EQ(LinkConfigFromEDI(Edi(r.kind, 0, r.address), nullptr, &c, &err), 1) << err.GetText();
        EXPECT_EQ(c.format, r.format);
        EXPECT_EQ(c.mediumKind, r.medium);
        EXPECT_DOUBLE_EQ(c.ackTimeout, r.timeout);
        EXPECT_DOUBLE_EQ(c.pollPeriod, r.period);
        EXPECT_EQ(c.sendsPerMessage, r.sends);
        EXPECT_EQ(c.useMutex, r.mutex);
        EXPECT_EQ(c.adaptive, r.adaptive);
        EXPECT_STREQ(c.source, r.source);
        EXPECT_STREQ(c.destination, r.destination);
        // Delimited kinds default to 2048 bytes per message and the delimiter "\r\n". Packetized
        // kinds share a count of 10 packet types, and kind 7 alone uses the IPC table and declares
        // sizes.
        if (r.format == kFormatDelimited) {
            EXPECT_EQ(c.message.delimited.maxMessage, 2048);
            EXPECT_EQ(std::string(c.message.delimited.delimiter, c.message.delimited.delimiterLength), "\r\n");
        } else {
            const PacketizedConfig& p = c.message.packetized;
            EXPECT_EQ(p.typeTable, r.kind == 7 ? kIpcPacketTypes : kStandardPacketTypes);
            EXPECT_EQ(p.typeCount, 10);
            EXPECT_EQ(p.sizesGiven, r.kind == 7 ? 1 : 0);
        }
    }
}

TEST_F(LinkConfigTest, SerialKindsAndGpib) {
    struct Row {
        int32_t kind;
        int32_t baud, writeTotal;
    } rows[] = {{0, 9600, 1000}, {1, 57600, 1}, {6, 115200, 1}, {8, 9600, 1}, {9, 57600, 1}, {10, 115200, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        LinkConfig c;
        ErrorInfo err;
        ASSERT_EQ(LinkConfigFromEDI(Edi(r.kind, 3), nullptr, &c, &err), 1);
        const SerialParams& s = c.medium.serial;
        // The port number becomes the port name: port 3 gives "COM3:".
        EXPECT_STREQ(s.portName, "COM3:");
        EXPECT_EQ(s.baud, r.baud);
        EXPECT_EQ(s.dataBits, 8);
        EXPECT_EQ(s.flow, 0);
        EXPECT_EQ(s.parity, 0);
        EXPECT_EQ(s.stopBits, 1);
        EXPECT_EQ(s.readIntervalUnits, 1);
        EXPECT_EQ(s.readTotalTimeout, 1);
        EXPECT_EQ(s.writeTotalTimeout, r.writeTotal);
    }
    LinkConfig c;
    ErrorInfo err;
    // For GPIB kind 11 the port becomes the primary address, here 14. The other GPIB fields are
    // fixed.
    ASSERT_EQ(LinkConfigFromEDI(Edi(11, 14), nullptr, &c, &err), 1);
    EXPECT_EQ(c.medium.gpib.board, 0);
    EXPECT_EQ(c.medium.gpib.primaryAddress, 14);
    EXPECT_EQ(c.medium.gpib.secondaryAddress, 0);
    EXPECT_EQ(c.medium.gpib.timeoutCode, 8);
    EXPECT_EQ(c.medium.gpib.endOfTransmission, 1);
    EXPECT_EQ(c.medium.gpib.endOfString, 0);
}

TEST_F(LinkConfigTest, CallersDelimiterAndMaximum) {
    EDIConfig e = Edi(0, 1);
    e.useDelimiter = 1;
    e.delimiter = ";";
    // 0x101 keeps its low byte, which is 1. 0x10400 keeps its low 16 bits, 0x400, which is 1024.
    e.delimiterLength = 0x101;  // low byte used
    e.maxMessage = 0x10400;     // low 16 bits used
    LinkConfig c;
    ErrorInfo err;
    ASSERT_EQ(LinkConfigFromEDI(e, nullptr, &c, &err), 1);
    // This is a pointer comparison: the config holds the caller's delimiter string itself, so that
    // string must outlive the config.
    EXPECT_EQ(c.message.delimited.delimiter, e.delimiter);
    EXPECT_EQ(c.message.delimited.delimiterLength, 1);
    EXPECT_EQ(c.message.delimited.maxMessage, 0x400);
}

TEST_F(LinkConfigTest, SocketAndIpcAddresses) {
    LinkConfig c;
    ErrorInfo err;
    // A leading '<' makes the link listen, so the host becomes the source and "E" the destination.
    // medium.path keeps the whole address, including the trailing ';' fields.
    ASSERT_EQ(LinkConfigFromEDI(Edi(2, 0, "<10.1.2.3:7000;1;6;2"), nullptr, &c, &err), 1);
    EXPECT_STREQ(c.source, "10.1.2.3");  // listening: the host is the source
    EXPECT_STREQ(c.destination, "E");
    EXPECT_STREQ(c.medium.path, "<10.1.2.3:7000;1;6;2");
    // A leading '>' reverses the roles: the source is "E" and the host is the destination.
    ASSERT_EQ(LinkConfigFromEDI(Edi(2, 0, ">lab-pc:7000"), nullptr, &c, &err), 1);
    EXPECT_STREQ(c.source, "E");
    EXPECT_STREQ(c.destination, "lab-pc");

    // The test only checks that this pointer comes back unchanged in medium.ipc.binding.
    auto* binding = reinterpret_cast<IPCInterface*>(0x1234);
    ASSERT_EQ(LinkConfigFromEDI(Edi(7, 65536, "MINE:THEIRS"), binding, &c, &err), 1);
    EXPECT_STREQ(c.source, "MINE");
    EXPECT_STREQ(c.destination, "THEIRS");
    EXPECT_EQ(c.medium.ipc.queueSize, 65536u);
    EXPECT_EQ(c.medium.ipc.binding, binding);
    const PacketizedConfig& p = c.message.packetized;
    EXPECT_EQ(p.maxPacket, 2048);
    EXPECT_EQ(p.maxBody, 2048);
    EXPECT_EQ(p.maxSource, 32);
    EXPECT_EQ(p.maxDestination, 32);
    // An address without ':' names only the own queue, and the peer defaults to "SERVER", the
    // queue the server device in IpcLinkTest uses.
    ASSERT_EQ(LinkConfigFromEDI(Edi(7, 4096, "ALONE"), binding, &c, &err), 1);
    EXPECT_STREQ(c.source, "ALONE");
    EXPECT_STREQ(c.destination, "SERVER");

    // Bad addresses and kinds outside the table.
    for (EDIConfig bad : {Edi(2), Edi(2, 0, ""), Edi(7), Edi(7, 0, ":PEER"), Edi(12), Edi(-1)}) {
        ErrorInfo e;
        EXPECT_EQ(LinkConfigFromEDI(bad, nullptr, &c, &e), 0) << bad.kind;
        EXPECT_EQ(e.GetCode(), kverr::kInvalidArgument) << bad.kind;
    }
}

TEST_F(LinkConfigTest, UsbKindsOpenThePortThDeviceOfTheirClass) {
    kvplat::addDeviceInterface(kUsbClassCycler, "/dev/kv/cycler0");
    kvplat::addDeviceInterface(kUsbClassCycler, "/dev/kv/cycler1");
    LinkConfig c;
    ErrorInfo err;
    // For USB kinds the port is an index among the devices of the kind's class, in registration
    // order. Port 1 picks the second device registered.
    ASSERT_EQ(LinkConfigFromEDI(Edi(3, 1), nullptr, &c, &err), 1) << err.GetText();
    EXPECT_STREQ(c.medium.path, "/dev/kv/cycler1");
    ASSERT_EQ(LinkConfigFromEDI(Edi(3, 0), nullptr, &c, &err), 1);
    EXPECT_STREQ(c.medium.path, "/dev/kv/cycler0");
    // No third device; no device of the other classes at all.
    EXPECT_EQ(LinkConfigFromEDI(Edi(3, 2), nullptr, &c, &err), 0);
    EXPECT_EQ(err.GetCode(), 259u);
    EXPECT_EQ(LinkConfigFromEDI(Edi(5, 0), nullptr, &c, &err), 0);
    EXPECT_NE(err.GetCode(), 0u);
}

// A raw block keeps its own medium kind, time-out, period and sends; the format
// words, mutex flag, source and destination still come from the kind, and the
// adaptive flag from the settings word.
TEST_F(LinkConfigTest, RawBlockKeepsTimingButTakesTheKindsFormat) {
    LinkConfig raw;
    // Filling the block with 0xCC makes any field that should come from the kind, but is taken
    // from the block, show up as a wrong value.
    std::memset(&raw, 0xCC, sizeof raw);
    raw.mediumKind = kMediumSerial;
    raw.ackTimeout = 7.5;
    raw.pollPeriod = 0.02;
    raw.sendsPerMessage = 4;
    raw.medium.serial.baud = 19200;
    raw.useMutex = 0;
    EDIConfig e = Edi(0, 5);
    e.useRaw = 1;
    e.raw = &raw;
    e.settings = 1;
    LinkConfig c;
    ErrorInfo err;
    ASSERT_EQ(LinkConfigFromEDI(e, nullptr, &c, &err), 1);
    EXPECT_DOUBLE_EQ(c.ackTimeout, 7.5);
    EXPECT_DOUBLE_EQ(c.pollPeriod, 0.02);
    EXPECT_EQ(c.sendsPerMessage, 4);
    // The block's serial parameters stay, yet the port name is still derived from the EDI port, so
    // 5 gives "COM5:".
    EXPECT_EQ(c.medium.serial.baud, 19200);  // medium parameters from the block
    EXPECT_STREQ(c.medium.serial.portName, "COM5:");
    EXPECT_EQ(c.format, kFormatDelimited);
    EXPECT_EQ(c.message.delimited.maxMessage, 2048);
    // useMutex comes from kind 0 as 1, although the block says 0. adaptive comes from settings 1.
    EXPECT_EQ(c.useMutex, 1);
    EXPECT_EQ(c.adaptive, 1);
    EXPECT_STREQ(c.source, "");

    raw.mediumKind = kMediumSocket;
    // Reassigning e through Edi resets settings to 0, hence adaptive 0 below. Kind 8's format,
    // packet table and addresses replace kind 0's, while the block's socket medium kind stays.
    e = Edi(8, 2);
    e.useRaw = 1;
    e.raw = &raw;
    ASSERT_EQ(LinkConfigFromEDI(e, nullptr, &c, &err), 1);
    EXPECT_EQ(c.format, kFormatPacketized);
    EXPECT_EQ(c.message.packetized.typeTable, kStandardPacketTypes);
    EXPECT_STREQ(c.source, "1");
    EXPECT_STREQ(c.destination, "2");
    EXPECT_EQ(c.useMutex, 0);
    EXPECT_EQ(c.adaptive, 0);
    EXPECT_EQ(c.mediumKind, kMediumSocket);
}

// The file medium is reached only through a raw block; the kind's own medium
// fields must not overwrite the block's file parameters.
TEST_F(LinkConfigTest, RawBlockWithTheFileMediumKeepsItsParameters) {
    LinkConfig raw;
    std::memset(&raw, 0, sizeof raw);
    raw.mediumKind = kMediumFile;
    raw.medium.file.ownName = "A:B";
    raw.medium.file.folder = "/tmp/x/";
    raw.ackTimeout = 1.0;
    raw.pollPeriod = 0.001;
    raw.sendsPerMessage = 1;
    // Each kind's own requirements are met: a cycler device for kind 3, a socket address for kind
    // 2 and an IPC address for kind 7. The expectations check that none of them replaces the
    // block's file medium or its parameters.
    for (int32_t kind : {0, 2, 3, 7, 8, 11}) {
        SCOPED_TRACE(kind);
        kvplat::addDeviceInterface(kUsbClassCycler, "/dev/kv/cycler0");
        EDIConfig e = Edi(kind, 9, kind == 2 ? ">host:1" : kind == 7 ? "A:B" : nullptr);
        e.useRaw = 1;
        e.raw = &raw;
        LinkConfig c;
        ErrorInfo err;
        ASSERT_EQ(LinkConfigFromEDI(e, nullptr, &c, &err), 1);
        // The file name and folder must survive along with the medium kind, even though the kinds
        // differ in which medium fields they would fill in.
        EXPECT_EQ(c.mediumKind, kMediumFile);
        EXPECT_STREQ(c.medium.file.ownName, "A:B");
        EXPECT_STREQ(c.medium.file.folder, "/tmp/x/");
    }
}
