// Reading what a board reports: every length is bounded by what was
// delivered and by the caller's buffer.
#pragma once

#include "sys/portdrv/kit/KUsb.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace portdrv {

// The pipes of interface (number, alternate) in a configuration descriptor
// block: every endpoint descriptor after the interface descriptor up to the
// next interface descriptor. Pipe handles are the endpoint addresses; the
// maximum transfer size is the requested one, else the default. False when
// the block is malformed (a descriptor running past the end or shorter than
// two bytes) before the interface, or the interface is not there.
bool interfacePipes(const std::vector<uint8_t>& config, kdk::UCHAR number, kdk::UCHAR alternate,
                    const std::vector<std::pair<kdk::UCHAR, kdk::ULONG>>& requested,
                    kdk::UsbInterfaceInformation& info);

// A descriptor as delivered, cut to its own bLength, to what was delivered
// and to maxLength.
std::vector<uint8_t> boundedDescriptor(const uint8_t* data, size_t delivered, size_t maxLength);

}  // namespace portdrv
