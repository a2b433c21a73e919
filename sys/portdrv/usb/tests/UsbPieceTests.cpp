// The real bus's pieces that need no board: the board configuration and its
// udev rule, the status table, and reading descriptors from byte fixtures.
#include "sys/portdrv/usb/UsbBoardConfig.h"
#include "sys/portdrv/usb/UsbDescriptors.h"
#include "sys/portdrv/usb/UsbResult.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace portdrv;

namespace {

std::string readAll(const std::string& path)
{
    return kvtest::readFile(path);
}

const char* const kHeader =
    "# Tessel boards for portdrvd, written by \"portdrvd --udev-rules\" from portdrv.conf.\n"
    "# The logged-in user gets access to the configured boards (uaccess); the node\n"
    "# stays closed to every other user.\n";

}  // namespace

TEST(UsbConfig, OnePairGivesExactlyTheRule)
{
    UsbBoardConfig c = parseUsbBoardConfig("04d8:F00A\n");
    ASSERT_TRUE(c.errors.empty());
    ASSERT_EQ(c.ids.size(), 1u);
    EXPECT_EQ(udevRules(c.ids),
              std::string(kHeader) +
                  "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04d8\", "
                  "ATTR{idProduct}==\"f00a\", MODE=\"0660\", TAG+=\"uaccess\"\n");
    EXPECT_TRUE(c.matches(0x04D8, 0xF00A));
    EXPECT_FALSE(c.matches(0xF00A, 0x04D8));
}

TEST(UsbConfig, MalformedLinesAreReportedWithTheirNumberAndSkipped)
{
    // Line 1 comment, 2 blank, 3 good (CRLF), 4..8 bad, 9 good, 10 a repeat.
    const std::string text = "# boards\n\n1234:abcd\r\nzz12:0001\n1234\n12345:0001\n1:2:3\n:0001\n  0fff:1  \n1234:ABCD";
    UsbBoardConfig c = parseUsbBoardConfig(text);
    ASSERT_EQ(c.ids.size(), 2u);
    EXPECT_EQ(c.ids[0], (UsbId{0x1234, 0xABCD}));
    EXPECT_EQ(c.ids[1], (UsbId{0x0FFF, 0x0001}));
    ASSERT_EQ(c.errors.size(), 5u);
    EXPECT_EQ(c.errors[0], "line 4: not a vendor:product pair: zz12:0001");
    EXPECT_EQ(c.errors[1], "line 5: not a vendor:product pair: 1234");
    EXPECT_EQ(c.errors[2], "line 6: not a vendor:product pair: 12345:0001");
    EXPECT_EQ(c.errors[3], "line 7: not a vendor:product pair: 1:2:3");
    EXPECT_EQ(c.errors[4], "line 8: not a vendor:product pair: :0001");
}

class UsbConfigFile : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
};

TEST_F(UsbConfigFile, MissingFileIsEmptyAndMatchesNothing)
{
    EXPECT_EQ(usbBoardConfigPath(), dir() + "/portdrv.conf");
    UsbBoardConfig c = loadUsbBoardConfig(usbBoardConfigPath());
    EXPECT_TRUE(c.ids.empty());
    EXPECT_TRUE(c.errors.empty());
    EXPECT_EQ(udevRules(c.ids), kHeader);
    // A folder in its place is reported, not read.
    const std::string dir = file("conf.d");
    ::mkdir(dir.c_str(), 0700);
    EXPECT_EQ(loadUsbBoardConfig(dir).errors.size(), 1u);
}

TEST(UsbConfig, ShippedTemplateIsTheRuleTheProgramWrites)
{
    std::string t = readAll(std::string(KV_PORTDRV_DIST_DIR) + "/70-portdrv.rules.in");
    ASSERT_FALSE(t.empty());
    for (auto [key, value] : {std::pair<std::string, std::string>{"@VENDOR@", "04d8"}, {"@PRODUCT@", "f00a"}})
        t.replace(t.find(key), key.size(), value);
    EXPECT_EQ(t, udevRules({{0x04D8, 0xF00A}}));
    // Never a world-readable or world-writable node.
    EXPECT_EQ(t.find("0666"), std::string::npos);
    EXPECT_EQ(t.find("0664"), std::string::npos);
}

TEST(UsbConfig, UserUnitRunsTheHostOnTheUsbBus)
{
    const std::string u = readAll(std::string(KV_PORTDRV_DIST_DIR) + "/portdrvd.service.in");
    EXPECT_NE(u.find("\nExecStart=@PORTDRVD@ --bus usb\n"), std::string::npos);
    EXPECT_NE(u.find("\nWantedBy=default.target\n"), std::string::npos);
    // A user unit: no User= switching, nothing as root.
    EXPECT_EQ(u.find("User="), std::string::npos);
    EXPECT_EQ(u.find("root"), std::string::npos);
}

TEST(UsbResultTable, EachResultHasItsStatus)
{
    const struct {
        UsbResult r;
        kdk::NTSTATUS s;
    } cases[] = {
        {UsbResult::Success, 0},
        {UsbResult::Stall, static_cast<kdk::NTSTATUS>(0xC0000001)},
        {UsbResult::Timeout, static_cast<kdk::NTSTATUS>(0xC00000B5)},
        {UsbResult::NoDevice, static_cast<kdk::NTSTATUS>(0xC000009D)},
        {UsbResult::Overflow, static_cast<kdk::NTSTATUS>(0xC000003C)},
        {UsbResult::Cancelled, static_cast<kdk::NTSTATUS>(0xC0000120)},
        {UsbResult::Io, static_cast<kdk::NTSTATUS>(0xC0000185)},
        {UsbResult::Access, static_cast<kdk::NTSTATUS>(0xC0000022)},
        {UsbResult::Busy, static_cast<kdk::NTSTATUS>(0x80000011)},
        {UsbResult::NoMemory, static_cast<kdk::NTSTATUS>(0xC000009A)},
        {UsbResult::InvalidParam, static_cast<kdk::NTSTATUS>(0xC000000D)},
        {UsbResult::NotSupported, static_cast<kdk::NTSTATUS>(0xC00000BB)},
        {UsbResult::Other, static_cast<kdk::NTSTATUS>(0xC0000001)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusOf(c.r), c.s) << nameOf(c.r);
}

namespace {

// Configuration 1: interface 0 (class FF) with a class descriptor, bulk IN
// 0x82 and bulk OUT 0x02 (64 bytes), then interface 1 with endpoint 0x83.
const std::vector<uint8_t> kConfig = {
    9, 2, 48, 0, 2, 1, 0, 0x80, 50,    // configuration, total 48, 2 interfaces, value 1
    9, 4, 0, 0, 2, 0xFF, 0, 0, 0,      // interface 0 alt 0, 2 endpoints
    5, 0x24, 0, 0, 0,                  // a class-specific descriptor, skipped
    7, 5, 0x82, 2, 64, 0, 0,           // endpoint 0x82 bulk 64
    7, 5, 0x02, 2, 64, 0, 0,           // endpoint 0x02 bulk 64
    9, 4, 1, 0, 1, 0xFF, 0, 0, 0,      // interface 1
    7, 5, 0x83, 2, 64, 0, 0,           // endpoint 0x83, not interface 0's
};

}  // namespace

TEST(UsbDescriptors, InterfaceZeroPipesFromAConfiguration)
{
    ASSERT_EQ(kConfig.size(), 53u);
    kdk::UsbInterfaceInformation info;
    ASSERT_TRUE(interfacePipes(kConfig, 0, 0, {{0x82, 512}}, info));
    EXPECT_EQ(info.Class, 0xFF);
    ASSERT_EQ(info.Pipes.size(), 2u);
    EXPECT_EQ(info.Pipes[0].EndpointAddress, 0x82);
    EXPECT_EQ(info.Pipes[0].MaximumPacketSize, 64);
    EXPECT_EQ(info.Pipes[0].PipeType, kdk::USB_ENDPOINT_TYPE_BULK);
    EXPECT_EQ(info.Pipes[0].MaximumTransferSize, 512u);
    EXPECT_EQ(info.Pipes[1].EndpointAddress, 0x02);
    EXPECT_EQ(info.Pipes[1].MaximumTransferSize, kdk::USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);

    ASSERT_TRUE(interfacePipes(kConfig, 1, 0, {}, info));
    ASSERT_EQ(info.Pipes.size(), 1u);
    EXPECT_EQ(info.Pipes[0].EndpointAddress, 0x83);
}

TEST(UsbDescriptors, MalformedBlocksStopTheWalk)
{
    kdk::UsbInterfaceInformation info;
    EXPECT_FALSE(interfacePipes(kConfig, 0, 1, {}, info));  // no such alternate
    // Cut inside the second endpoint: only the first is whole.
    std::vector<uint8_t> cut(kConfig.begin(), kConfig.begin() + 35);  // 9 + 9 + 5 + 7 = 30: the first endpoint ends there
    ASSERT_TRUE(interfacePipes(cut, 0, 0, {}, info));
    EXPECT_EQ(info.Pipes.size(), 1u);
    // A zero length before the interface: nothing found, no endless loop.
    std::vector<uint8_t> zero = kConfig;
    zero[9] = 0;
    EXPECT_FALSE(interfacePipes(zero, 0, 0, {}, info));
    // An interface descriptor claiming to run past the end.
    std::vector<uint8_t> over = kConfig;
    over[9] = 200;
    EXPECT_FALSE(interfacePipes(over, 0, 0, {}, info));
}

TEST(UsbDescriptors, StringDescriptorBoundedByLengthDeliveryAndBuffer)
{
    // "KV" in UTF-16LE: bLength 6.
    const uint8_t s[] = {6, 3, 'K', 0, 'V', 0, 0xEE, 0xEE};
    EXPECT_EQ(boundedDescriptor(s, 8, 255), (std::vector<uint8_t>{6, 3, 'K', 0, 'V', 0}));
    // Shorter than asked: what the board returned, no more.
    EXPECT_EQ(boundedDescriptor(s, 4, 255), (std::vector<uint8_t>{6, 3, 'K', 0}));
    EXPECT_EQ(boundedDescriptor(s, 8, 3), (std::vector<uint8_t>{6, 3, 'K'}));
    EXPECT_TRUE(boundedDescriptor(s, 0, 255).empty());
}
