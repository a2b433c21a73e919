/*
 * Reads and checks the list of vendor:product pairs that boards are matched against, and writes
 * the matching udev rule file. Parsing trims each line, skips blanks and '#' comments, reports
 * every malformed line by its number and drops repeated pairs. Loading treats a missing file as an
 * empty list.
 */
#include "sys/portdrv/usb/UsbBoardConfig.h"

#include "platform/AtomicSave.h"
#include "platform/Settings.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace portdrv {

namespace {

std::string trim(const std::string& s)
{
    // Carriage returns are trimmed too, so files with CRLF line endings parse the same as files
    // with LF endings.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// One to four hexadecimal digits.
bool parseHex16(const std::string& s, uint16_t* out)
{
    // At most four digits keeps the value within 16 bits, e.g. "F00A" gives 0xF00A, while "12345"
    // and "" are refused.
    if (s.empty() || s.size() > 4)
        return false;
    unsigned v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = static_cast<uint16_t>(v);
    return true;
}

std::string hex4(uint16_t v)
{
    char b[8];
    // Lower case, zero-padded to four digits, e.g. 0x4D8 gives "04d8".
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

}  // namespace

bool UsbBoardConfig::matches(uint16_t vendor, uint16_t product) const
{
    for (const UsbId& id : ids)
        if (id.vendor == vendor && id.product == product)
            return true;
    return false;
}

std::string usbBoardConfigPath()
{
    return kvplat::appDir() + "/portdrv.conf";
}

UsbBoardConfig parseUsbBoardConfig(const std::string& text)
{
    UsbBoardConfig c;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        // Past the last line pos exceeds the size and the loop ends, so a trailing newline adds no
        // extra line.
        pos = end + 1;
        // Blank and comment lines are counted as well, so the reported numbers match the file's
        // own lines.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        UsbId id;
        // Splits at the first colon, so "1:2:3" leaves "2:3" as the product and fails.
        if (colon == std::string::npos || !parseHex16(line.substr(0, colon), &id.vendor) ||
            !parseHex16(line.substr(colon + 1), &id.product)) {
            // Long lines are cut to 64 characters in the message.
            std::string shown = line.size() > 64 ? line.substr(0, 64) + "..." : line;
            c.errors.push_back("line " + std::to_string(number) + ": not a vendor:product pair: " + shown);
            continue;
        }
        bool seen = false;
        for (const UsbId& o : c.ids)
            seen = seen || o == id;
        // The first occurrence of a pair keeps its place; later repeats are dropped silently, not
        // reported.
        if (!seen)
            c.ids.push_back(id);
    }
    return c;
}

UsbBoardConfig loadUsbBoardConfig(const std::string& path)
{
    struct stat st {};
    // Only a missing file counts as empty. Any other failure, such as a folder at the path, goes
    // on to the read, which reports it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return {};
    std::string text, error;
    // Files over 1 MiB are refused with the read's error.
    if (!kvplat::readFileBounded(path, text, 1u << 20, &error)) {
        UsbBoardConfig c;
        c.errors.push_back(error);
        return c;
    }
    return parseUsbBoardConfig(text);
}

std::string udevRules(const std::vector<UsbId>& ids)
{
    std::string out =
        "# Tessel boards for portdrvd, written by \"portdrvd --udev-rules\" from portdrv.conf.\n"
        "# The logged-in user gets access to the configured boards (uaccess); the node\n"
        "# stays closed to every other user.\n";
    // Pairs are written as given; repeats in ids are not filtered here.
    for (const UsbId& id : ids)
        out += "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + hex4(id.vendor) +
               "\", ATTR{idProduct}==\"" + hex4(id.product) + "\", MODE=\"0660\", TAG+=\"uaccess\"\n";
    return out;
}

}  // namespace portdrv
