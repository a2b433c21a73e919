// One open link to an instrument. The device turns an EDIConfig into the
// link configuration, owns the transport layer that runs the link's threads,
// keeps arriving messages in a queue until the caller takes them, and turns
// asynchronous link failures into log lines and a time-out state.
//
// It is the object behind the handles of the external-device calls
// (ExternalDeviceInterface.h) and the base of the property-tree device
// interfaces, which install the two hooks:
// - translator: handles every received message instead of the queue;
// - errorHook: sees every asynchronous failure that passes the filter.
//
// Threads: callers (any thread), the transport's receive thread (OnMessage,
// OnError for receive failures) and its send and block threads (OnError).
// The received queue is guarded by the queue mutex; the records by locks of
// their own (GetError hands out a copy).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "communication/ExternalInterface/EDIConfig.h"
#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/ErrorInfo.h"

class IPCInterface;
class MessageFormat;
class NamedMutex;
class TransportLayer;

class ExternalDevice {
public:
    using Translator = int (*)(MessageFormat* message, TransportLayer* transport, ExternalDevice* device);
    using ErrorHook = void (*)(const ErrorInfo& error, TransportLayer* transport, ExternalDevice* device);

    // Values of the state.
    static constexpr int8_t kStateRest = 0;
    static constexpr int8_t kStateWaiting = 2;
    static constexpr int8_t kStateTimedOut = 3;
    // Messages kept unread at most; later arrivals are dropped (and logged
    // once) until the caller takes some.
    static constexpr size_t kMaxReceived = 4096;

    ExternalDevice();
    explicit ExternalDevice(const EDIConfig& config);
    virtual ~ExternalDevice();
    ExternalDevice(const ExternalDevice&) = delete;
    ExternalDevice& operator=(const ExternalDevice&) = delete;

    // Applies the configuration and starts the link. 1, or 0 on a bad
    // address, a missing device, a kind outside the table or a transport that
    // could not be built. A medium that did not open still answers 1: the
    // record holds the innermost failure.
    virtual int Open(const EDIConfig& config);
    // Stops the link's threads and closes the medium; 1.
    virtual int Close();
    // Queues the message under a new sequence number (refused during a block
    // transfer); with wait returns once everything queued has gone. 1, or 0.
    virtual int Send(MessageFormat* message, int wait);
    // Copies the oldest received message into the object (and drops it with
    // pop); with wait first waits up to timeout seconds (0.001 or less: no
    // limit). 1, or 0 with 1060.
    virtual int Receive(MessageFormat* message, int wait, float timeout, int pop);
    virtual int PopReceived();
    virtual int FlushReceived();
    virtual int32_t GetKind() const;
    virtual MessageFormat* GetMessage();
    virtual ErrorInfo GetError() const;

    // Waits until a message is queued, the time-out passes (state 3, record
    // 3) or the link gives up on an acknowledgement. 1 when a message waits.
    int WaitForMessage(float timeout);
    // 0 when nothing is queued; else copies the oldest (1, or 0 with the
    // copy's failure) and drops it with pop.
    int CopyReceived(MessageFormat* message, int pop);
    // Sets the message's source and destination to the configured ones
    // (packet links); 1, or 0 when the message refuses them.
    int RestoreAddresses(MessageFormat* message);

    // The transport layer's callbacks; user is the device.
    static int OnMessage(MessageFormat* message, TransportLayer* transport, void* user);
    static void OnError(const ErrorInfo& error, TransportLayer* transport, void* user);

    void SetTranslator(Translator translator) { translator_ = translator; }
    void SetErrorHook(ErrorHook hook) { errorHook_ = hook; }
    int8_t GetState() const { return state_.load(); }
    int IsOpen() const { return open_.load(); }
    size_t ReceivedCount() const { return receivedCount_.load(); }
    TransportLayer* GetTransport() const { return transport_; }
    const LinkConfig& GetLinkConfig() const { return config_; }
    IPCInterface* GetIPC() const { return ipc_; }
    ErrorInfo GetAsyncError() const;
    void SetError(uint32_t code, const char* unit, int line);
    void ChainError(const ErrorInfo& other, const char* unit, int line);
    void ClearErrorRecord();

protected:
    // Builds the transport layer of the link (NULL when it cannot be built).
    virtual TransportLayer* MakeTransport(LinkConfig& config);

private:
    void Init();
    void DestroyTransport();
    MessageFormat* NewMessage() const;
    void HandleError(const ErrorInfo& error, TransportLayer* transport);
    void HandleErrorEarlier(const ErrorInfo& error, TransportLayer* transport);
    // Ends a caller's wait for a message early: one arrived, or the state
    // became timed out.
    void NotifyWaiter();

    IPCInterface* ipc_ = nullptr;
    mutable std::mutex recordLock_;  // guards error_
    ErrorInfo error_;
    mutable std::mutex asyncLock_;  // guards asyncError_
    ErrorInfo asyncError_;
    std::atomic<int8_t> state_{kStateRest};
    std::atomic<int32_t> reportMediumErrors_{0};
    TransportLayer* transport_ = nullptr;
    std::atomic<int32_t> open_{0};
    LinkConfig config_{};
    int32_t kind_ = 0;
    std::deque<MessageFormat*> received_;
    std::atomic<size_t> receivedCount_{0};
    NamedMutex* queueMutex_ = nullptr;
    MessageFormat* message_ = nullptr;
    std::atomic<Translator> translator_{nullptr};
    std::atomic<ErrorHook> errorHook_{nullptr};
    std::atomic<bool> overflowLogged_{false};
    std::mutex waitLock_;  // pairs with arrived_; guards nothing else
    std::condition_variable arrived_;
};
