// The serving side of the user-mode device API: a device host listens on a
// device path (a SEQPACKET socket, DeviceProtocol.h) and hands what arrives
// to a driver. The host keeps the handles: it takes care of the share mode
// (an exclusive handle keeps every other out, in any process), of cancelling
// what is in flight when a handle goes away (also when its process ends
// without closing it) and of answering each request once. A driver only
// decides.
//
// The driver's create, close, dispatch and cancel run on the host's service
// thread, one at a time. A request may be completed at once or kept and
// completed later from any thread; completing it twice does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DeviceProtocol.h"

namespace kvplat {

class DeviceHost;

// One read, write or control request of an open handle.
class DeviceRequest {
public:
    DeviceRequestKind kind() const { return kind_; }
    uint32_t id() const { return id_; }
    uint64_t handle() const { return handle_; }
    uint32_t code() const { return code_; }           // control code
    const std::vector<uint8_t>& input() const { return input_; }  // write data, control input
    uint32_t outputLength() const { return outputLength_; }      // read length, control output room
    // The output length the client asked for, before it was clipped to
    // kDeviceMaxData (a driver that refuses over-long requests looks here).
    uint32_t requestedOutputLength() const { return requestedOutputLength_; }

    // Completes the request: status, bytes moved (a write's count; for reads
    // and controls the data length is used) and the data (clipped to the
    // output length). False when it was completed before.
    bool complete(uint32_t status, uint32_t information = 0, const void* data = nullptr, uint32_t length = 0);
    bool completed() const { return done_.load(); }

    struct Connection;
    DeviceRequest(std::weak_ptr<Connection> connection, DeviceRequestKind kind, uint32_t id, uint64_t handle,
                  uint32_t code, std::vector<uint8_t> input, uint32_t outputLength);

private:
    std::weak_ptr<Connection> connection_;
    DeviceRequestKind kind_;
    uint32_t id_;
    uint64_t handle_;
    uint32_t code_;
    std::vector<uint8_t> input_;
    uint32_t outputLength_;
    uint32_t requestedOutputLength_ = 0;
    std::atomic<bool> done_{false};
    friend class DeviceHost;
};

using DeviceRequestPtr = std::shared_ptr<DeviceRequest>;

// What a device implements.
class DeviceDriver {
public:
    virtual ~DeviceDriver();
    // A handle opens (after the host's share check). devstatus::kSuccess lets it in.
    virtual uint32_t create(uint64_t handle, uint32_t access) = 0;
    // The handle goes away: called first, before its requests in flight
    // are cancelled (the default does nothing).
    virtual void cleanup(uint64_t handle);
    // The handle went away; its requests in flight were cancelled before.
    virtual void close(uint64_t handle) = 0;
    // A read, write or control request: complete it now or keep it.
    virtual void dispatch(const DeviceRequestPtr& request) = 0;
    // The request's handle asks to cancel it (or goes away). The default
    // completes it with devstatus::kCancelled.
    virtual void cancel(const DeviceRequestPtr& request);
};

class DeviceHost {
public:
    DeviceHost(std::string path, DeviceDriver* driver);
    ~DeviceHost();  // stops
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Listens on the path and starts serving. A socket left at the path by
    // a host that ended is replaced; one that is still served is not
    // (winerr::kSharingViolation). 0 or a system error number.
    uint32_t start();
    // Closes every handle (cancelling, then the driver's close), stops
    // serving and removes the socket and the interfaces registered.
    void stop();

    // With the share check off (before start) every create goes to the
    // driver, which decides alone who may open the device.
    void setShareCheck(bool on) { shareCheck_ = on; }

    // Registers the path as a device of the interface class in the device
    // registry, until stop. False when the registry refused it.
    bool registerInterface(const std::string& classGuid);

    const std::string& path() const { return path_; }
    size_t openHandles() const;

private:
    struct Handle;
    void run();
    void accept();
    // One packet of the handle; false: the handle ends. *idle: nothing was waiting.
    bool serve(Handle& h, bool* idle);
    void drop(uint64_t id, bool opened);

    std::string path_;
    DeviceDriver* driver_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<uint64_t, std::unique_ptr<Handle>> handles_;
    uint64_t nextHandle_ = 1;
    std::vector<std::string> classes_;
    std::vector<uint8_t> packet_;
    bool shareCheck_ = true;
};

}  // namespace kvplat
