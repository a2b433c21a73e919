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

    // The receive thread's pause between two polls: waits up to ms
    // milliseconds, ending early when input may have come (the medium's
    // descriptor is readable) or when the wake descriptor (-1: none) is. 1
    // when it ended early, 0 when the time ran out. A descriptor in error or
    // hung up ends no wait: the next read reports it. Mediums without a
    // descriptor wait on the wake descriptor alone.
    virtual int WaitForInput(int wake, long ms);
};

// Waits up to ms milliseconds for input on any of the count descriptors
// (negative ones are skipped) or on wake (-1: none); 1 when one became
// readable, else 0 once the time ran out.
int WaitForDescriptors(const int* fds, int count, int wake, long ms);
