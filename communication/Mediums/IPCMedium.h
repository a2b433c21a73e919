// The medium of IPC links (connection kind 7): each link owns one sharehub
// queue, named by the link's source, and writes into the peer's queue.
//
// Routing: with a peer name (address "own:peer") every packet goes to the
// peer's queue. Without one the peer is "SERVER" and each packet goes to the
// queue its destination names: a device's packets to "SERVER", a server's
// replies to the requester's queue.
//
// Wake-up: beside its queue the link owns a wake object, a datagram socket
// named after the queue in the kernel-object namespace, readable and
// writable by the owner only. A writer nudges the wake object of the queue it
// wrote to (one empty datagram, never waiting), so the reader's pause ends
// when bytes come. The queues themselves do not change; a writer or reader
// without wake objects still works by polling.
#pragma once

#include <string>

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
    // Waits on the own queue's wake object.
    int WaitForInput(int wake, long ms) override;

    // The file of a queue's wake object (empty when the name does not fit).
    static std::string WakePath(const char* queueName);

private:
    void OpenWake();
    void Nudge(const char* queueName);

    int wakeFd_ = -1;   // bound to the own queue's wake object
    int nudgeFd_ = -1;  // unbound, for nudging peers
    ErrorInfo error_;
    IPCInterface* binding_ = nullptr;  // not owned
    int32_t created_ = 0;
    char ownName_[kMaxName + 1] = {};
    int32_t peerNamed_ = 0;
    char peerName_[kMaxName + 1] = {};
};
