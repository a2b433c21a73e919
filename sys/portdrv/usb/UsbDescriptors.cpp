/*
 * Pulls an interface's pipes out of a configuration descriptor block and cuts a single descriptor
 * to its bounds, never reading past the bytes delivered.
 */
#include "sys/portdrv/usb/UsbDescriptors.h"

#include <algorithm>

namespace portdrv {

using namespace kdk;

bool interfacePipes(const std::vector<uint8_t>& c, UCHAR number, UCHAR alternate,
                    const std::vector<std::pair<UCHAR, ULONG>>& requested, UsbInterfaceInformation& info)
{
    bool inside = false;
    bool found = false;
    UsbInterfaceInformation out;
    size_t off = 0;
    while (off + 2 <= c.size()) {
        const size_t len = c[off];
        // A length under 2 would never advance off, and an overrun would read past the block, so
        // either one ends the walk. Pipes already collected are kept.
        if (len < 2 || off + len > c.size())
            break;
        const uint8_t type = c[off + 1];
        if (type == 4 && len >= 9) {
            // The next interface descriptor ends the matched interface's endpoints.
            if (inside)
                break;
            if (c[off + 2] == number && c[off + 3] == alternate) {
                inside = found = true;
                out.InterfaceNumber = number;
                out.AlternateSetting = alternate;
                out.Class = c[off + 5];
                out.SubClass = c[off + 6];
                out.Protocol = c[off + 7];
                out.InterfaceHandle = 1;
            }
        } else if (type == 5 && len >= 7 && inside) {
            UsbPipeInformation p;
            p.EndpointAddress = c[off + 2];
            p.PipeType = c[off + 3] & 3;
            // Only the low 11 bits hold the packet size.
            p.MaximumPacketSize = static_cast<uint16_t>((c[off + 4] | (c[off + 5] << 8)) & 0x7FF);
            p.Interval = c[off + 6];
            p.PipeHandle = p.EndpointAddress;
            p.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
            for (auto& [ep, size] : requested)
                if (ep == p.EndpointAddress)
                    p.MaximumTransferSize = size;
            out.Pipes.push_back(p);
        }
        off += len;
    }
    // info is left untouched when the interface was never seen.
    if (!found)
        return false;
    info = std::move(out);
    return true;
}

std::vector<uint8_t> boundedDescriptor(const uint8_t* data, size_t delivered, size_t maxLength)
{
    if (!data || delivered == 0)
        return {};
    // The smallest of bLength, the bytes delivered and maxLength, e.g. 6, 4 and 255 give 4.
    size_t n = std::min({static_cast<size_t>(data[0]), delivered, maxLength});
    return std::vector<uint8_t>(data, data + n);
}

}  // namespace portdrv
