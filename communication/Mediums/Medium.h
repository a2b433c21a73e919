// The medium of a link: the byte pipe under the network layer (serial port,
// message files, IPC queue, socket, USB device, GPIB). Every medium opens
// itself in its constructor from the medium parameters of the link
// configuration and records the result in its error record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/ErrorInfo.h"

// Which end Medium::PeerName names.
constexpr int kPeerNameLocal = 1;
constexpr int kPeerNameRemote = 2;

class Medium {
public:
    virtual ~Medium();  // closes what is open
    virtual int Open(const MediumParams& params) = 0;
    virtual int IsOpen() = 0;
    virtual int Close() = 0;
    virtual const ErrorInfo& GetError() const = 0;
    // 1 when all bytes went out. destination is a C text or NULL.
    virtual int Write(const void* data, uint32_t length, const char* destination) = 0;
    // *length: in the buffer size, out the bytes read. 1 when bytes were read
    // (the count may be 0 for some mediums), else 0, with 1000 when nothing
    // was there.
    virtual int Read(void* buffer, uint32_t* length) = 0;
    // The IPv4 text of one end (kPeerNameLocal or kPeerNameRemote); mediums
    // without the notion answer 0 with 5 (or 1 and leave the text alone).
    virtual int PeerName(int which, size_t size, char* text) = 0;
};
