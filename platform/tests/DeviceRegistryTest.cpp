/*
 * Tests the file-backed device registry. Each interface class is a file under .devices/classes,
 * named by the class GUID in lower case without braces. The file holds one line per interface: a
 * path, then an optional tab and name. Serial port classes are answered from the .devices/com-map
 * file instead, ordered by port number.
 */
#include "platform/DeviceRegistry.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kvplat;

namespace {
const char* kUsbClass = "{A1B2C3D4-0001-4ABC-9DEF-0123456789AB}";
}

class DeviceRegistry : public kvtest::TempDirTest {};

TEST_F(DeviceRegistry, MissingRootAnswersMinusOne) {
    setenv("KV_DEVICE_REGISTRY", file("nowhere").c_str(), 1);
    std::string path;
    // A registry root that does not exist answers -1, unlike an unknown class or an index past the
    // end.
    EXPECT_EQ(findDeviceInterface(kUsbClass, 0, &path, nullptr), -1);
}

TEST_F(DeviceRegistry, ReadsAHandWrittenClassFile) {
    std::filesystem::create_directories(dir() + "/.devices/classes");
    // CRLF and LF endings both parse, the blank last line is skipped, and a tab separates the
    // optional name.
    kvtest::writeFile(dir() + "/.devices/classes/a1b2c3d4-0001-4abc-9def-0123456789ab",
                      "/run/kv/usb0\r\n/run/kv/usb1\tBoard One\n\n");
    std::string path, name;
    ASSERT_EQ(findDeviceInterface(kUsbClass, 0, &path, &name), 0);
    EXPECT_EQ(path, "/run/kv/usb0");
    EXPECT_EQ(name, "");
    // The class may be given with or without braces and in any letter case.
    ASSERT_EQ(findDeviceInterface("a1b2c3d4-0001-4ABC-9def-0123456789ab", 1, &path, &name), 0);
    EXPECT_EQ(path, "/run/kv/usb1");
    EXPECT_EQ(name, "Board One");
    EXPECT_EQ(findDeviceInterface(kUsbClass, 2, &path, &name), kDeviceNoMoreItems);
    EXPECT_EQ(path, "");
    // A negative index is treated as past the end, not as an error.
    EXPECT_EQ(findDeviceInterface(kUsbClass, -1, &path, &name), kDeviceNoMoreItems);
    EXPECT_EQ(findDeviceInterface("{00000000-0000-0000-0000-000000000000}", 0, &path, &name), kDeviceNoMoreItems);
    EXPECT_EQ(findDeviceInterface("not-a-guid", 0, &path, &name), kDeviceBadClass);
}

TEST_F(DeviceRegistry, AddAndRemoveKeepTheOrderAndWriteCrLf) {
    ASSERT_TRUE(addDeviceInterface(kUsbClass, "/dev/a"));
    ASSERT_TRUE(addDeviceInterface(kUsbClass, "/dev/b", "Second"));
    // Adding a path already present drops its old line and appends the new one, so /dev/a moves
    // after /dev/b with its new name; the file is written with CRLF endings.
    ASSERT_TRUE(addDeviceInterface(kUsbClass, "/dev/a", "First again"));  // moves to the end
    EXPECT_EQ(kvtest::readFile(dir() + "/.devices/classes/a1b2c3d4-0001-4abc-9def-0123456789ab"),
              "/dev/b\tSecond\r\n/dev/a\tFirst again\r\n");
    EXPECT_TRUE(removeDeviceInterface(kUsbClass, "/dev/b"));
    // Removing a path that is absent returns false.
    EXPECT_FALSE(removeDeviceInterface(kUsbClass, "/dev/b"));
    std::string path;
    ASSERT_EQ(findDeviceInterface(kUsbClass, 0, &path, nullptr), 0);
    EXPECT_EQ(path, "/dev/a");
    EXPECT_EQ(findDeviceInterface(kUsbClass, 1, &path, nullptr), kDeviceNoMoreItems);
    EXPECT_FALSE(addDeviceInterface("bad", "/dev/x"));
    // A bad class is refused, and so is a path containing a tab, which would split its line.
    EXPECT_FALSE(addDeviceInterface(kUsbClass, "/dev/x\ty"));
}

TEST_F(DeviceRegistry, SerialPortsComeFromTheComMap) {
    // The map accepts a space or = between port and device and ignores a line without a COM port;
    // ports come out by number, so COM3 is index 0 and COM7 index 1.
    kvtest::writeFile(dir() + "/.devices/com-map", "COM7 /dev/pts/9\r\ncom3=/dev/pts/4\nbogus line\n");
    std::string path, name;
    for (const char* cls : {"{86E0D1E0-8089-11D0-9CE4-08003E301F73}", "4d36e978-e325-11ce-bfc1-08002be10318"}) {
        ASSERT_EQ(findDeviceInterface(cls, 0, &path, &name), 0) << cls;
        EXPECT_EQ(path, "/dev/pts/4");
        EXPECT_EQ(name, "Serial Port (COM3)");
        ASSERT_EQ(findDeviceInterface(cls, 1, &path, &name), 0);
        EXPECT_EQ(name, "Serial Port (COM7)");
        EXPECT_EQ(findDeviceInterface(cls, 2, &path, &name), kDeviceNoMoreItems);
    }
    EXPECT_EQ(comPortDevice("COM3"), "/dev/pts/4");
    EXPECT_EQ(comPortDevice("\\\\.\\com7"), "/dev/pts/9");
    EXPECT_EQ(comPortDevice("COM4"), "");

    ASSERT_TRUE(setComPort("COM12:", "/dev/pts/1"));
    // An empty device removes the port; the map is rewritten with CRLF, ports in upper case and
    // the trailing colon dropped.
    ASSERT_TRUE(setComPort("COM7", ""));
    EXPECT_EQ(kvtest::readFile(dir() + "/.devices/com-map"), "COM3 /dev/pts/4\r\nCOM12 /dev/pts/1\r\n");
    EXPECT_FALSE(setComPort("LPT1", "/dev/x"));
}

TEST(DeviceNames, GuidsAndPortNumbers) {
    EXPECT_EQ(canonicalGuid("{86E0D1E0-8089-11D0-9CE4-08003E301F73}"), "86e0d1e0-8089-11d0-9ce4-08003e301f73");
    EXPECT_EQ(canonicalGuid("86e0d1e0-8089-11d0-9ce4-08003e301f7"), "");
    EXPECT_EQ(canonicalGuid("{86e0d1e0+8089-11d0-9ce4-08003e301f73}"), "");
    EXPECT_EQ(canonicalGuid("{86e0d1e0-8089-11d0-9ce4-08003e301f7g}"), "");
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"COM1", 1},      {"com3:", 3},  {"\\\\.\\COM10", 10}, {"//./COM4", 4}, {"COM", 0},
                 {"COM3x", 0},     {"LPT1", 0},   {"COM256", 0},        {" COM5 ", 5},   {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}
