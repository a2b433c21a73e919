// The medium of IPC links (connection kind 7): each link owns one sharehub
// queue, named by the link's source, and writes into the peer's queue.
//
// Routing: with a peer name (address "own:peer") every packet goes to the
// peer's queue. Without one the peer is "SERVER" and each packet goes to the
// queue its destination names: a device's packets to "SERVER", a server's
// replies to the requester's queue.
#pragma once

#include "communication/Mediums/Medium.h"

class IPCInterface;

class IPCMedium : public Medium {
public:
    static constexpr size_t kMaxName = 63;
    static constexpr const char* kServerName = "SERVER";

    // The own and peer queue names come from the link's source and
    // destination; the queue size and the binding from its medium parameters.
    explicit IPCMedium(const LinkConfig& config);
    ~IPCMedium() override;  // removes the own queue

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;

private:
    ErrorInfo error_;
    IPCInterface* binding_ = nullptr;  // not owned
    int32_t created_ = 0;
    char ownName_[kMaxName + 1] = {};
    int32_t peerNamed_ = 0;
    char peerName_[kMaxName + 1] = {};
};
