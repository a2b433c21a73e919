// The boards the real USB bus takes: "portdrv.conf" in the program folder,
// one "vendor:product" pair per line in hexadecimal (blank lines and lines
// starting with '#' are skipped). Empty by default, so no board is matched
// until someone configures one. The udev rule for those IDs gives the
// logged-in user (and nobody else) access to the boards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace portdrv {

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

struct UsbBoardConfig {
    std::vector<UsbId> ids;
    // "line <n>: ..." for every line that was skipped.
    std::vector<std::string> errors;
    bool matches(uint16_t vendor, uint16_t product) const;
};

// "<program folder>/portdrv.conf"
std::string usbBoardConfigPath();
UsbBoardConfig parseUsbBoardConfig(const std::string& text);
// A missing file is an empty configuration; an unreadable one gives an error.
UsbBoardConfig loadUsbBoardConfig(const std::string& path);
// The udev rule file for the IDs: a comment, then one line per pair.
std::string udevRules(const std::vector<UsbId>& ids);

}  // namespace portdrv
