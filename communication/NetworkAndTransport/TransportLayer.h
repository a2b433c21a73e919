// The transport layer runs one link: it owns the network layer and the
// link's threads.
//
// - The receive thread polls the network layer and hands every parsed message
//   to the owner's message callback; it also decides when the send thread must
//   send (or send again) the head of the queue, and reports an idle link.
// - The send thread drains a priority queue of built messages. A message that
//   needs an acknowledgement stays at the head until the acknowledgement
//   removes it (RemoveNode, called by the layer above that recognises
//   acknowledgements) or its sends are used up (1053).
// - The block thread, started on demand, queues the chunk messages of a data
//   block one by one.
//
// Both polling threads pause in short intervals; with the adaptive flag the
// receive thread stretches its interval by 5 % per quiet pass up to 0.1 s.
// The pauses are waits that end early only when there is work: the receive
// thread's on input at the medium or on the link's wake event (a message
// queued, an acknowledged node removed, a stop), the block thread's on room
// in the queue. Otherwise each thread wakes at its interval and polls.
// Stopping the link asks every thread to end and waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/NetworkAndTransport/PriorityQueue.h"
#include "communication/utilities/ErrorInfo.h"

class BlockChunkSource;
class MessageFormat;
class NamedMutex;
class NetworkLayer;
class OSUTThread;
struct OSUTStartBlock;

class TransportLayer {
public:
    // Nonzero when the message was handled.
    using MessageCallback = int (*)(MessageFormat* message, TransportLayer* transport, void* user);
    using ErrorCallback = void (*)(const ErrorInfo& error, TransportLayer* transport, void* user);

    static constexpr int32_t kQueueCapacity = 16;
    static constexpr uint32_t kMaxMessage = 8192;  // the send thread's buffer
    static constexpr double kMaxInterval = 0.1;

    // Builds the network layer of the configured medium, the send-queue
    // mutex, the queue and the threads. The threads run even when the medium
    // failed to open; the record (GetError) tells.
    TransportLayer(LinkConfig& config, MessageCallback onMessage, ErrorCallback onError, void* user);
    // The same over a network layer made by the caller (owned from here on).
    TransportLayer(LinkConfig& config, NetworkLayer* network, MessageCallback onMessage, ErrorCallback onError,
                   void* user);
    ~TransportLayer();
    // Asks every thread of the link to end and waits for them; the layer
    // itself stays valid until it is destroyed.
    void StopThreads();
    TransportLayer(const TransportLayer&) = delete;
    TransportLayer& operator=(const TransportLayer&) = delete;

    // Builds the message and queues it with its priority and acknowledgement
    // flag. newSequence: chunk -2 and sequence = the next id (packets).
    // refuseDuringBlock: 1055 while a block transfer runs. 1, or 0.
    int Send(MessageFormat* message, int newSequence, int refuseDuringBlock);
    // Queues a copy of the bytes under the next id; waits while the queue is
    // full. 1, or 0 (too long for the send buffer, or the link is stopping).
    int Enqueue(const uint8_t* bytes, uint32_t length, int priority, int needsAck);
    // Removes the head (head set) or the node with the id; 1, or 0 with 1048.
    int RemoveNode(uint32_t id, int head);
    // Stops a running block transfer and empties the queue; 1.
    int ClearSendQueue();
    // Returns once the queue is empty and no block transfer runs.
    void WaitSent();
    // Starts the block thread on a prepared block; 1, or 0 with 1047 while
    // one runs (1 when the thread cannot be made).
    int StartBlockTransfer(BlockChunkSource* block);
    // A copy of the record (other threads write it).
    ErrorInfo GetError() const;

    NetworkLayer* GetNetworkLayer() const { return network_; }
    uint32_t GetNextId() const;
    int32_t GetQueueCount();
    int IsBlockRunning() const { return blockState_.load() == 0; }
    // The receive thread's current poll interval, in seconds.
    double GetInterval() const { return interval_.load(); }

    // The clock (seconds) the threads of every link measure time-outs, the
    // period and the idle time with; null puts back the steady clock. Tests
    // set a fake one before they build a link. Sleeps stay real.
    using Clock = double (*)();
    static void SetClock(Clock clock);

private:
    void Build(LinkConfig& config, NetworkLayer* network, bool useGiven);
    int EnqueueFrom(const uint8_t* bytes, uint32_t length, int priority, int needsAck, OSUTThread* caller);
    int SendLocked(MessageFormat* message, int newSequence, OSUTThread* caller);
    void LockQueue();
    void UnlockQueue();
    void SetError(uint32_t code, int line);
    void ChainError(const ErrorInfo& other, int line);
    void ReportError(const ErrorInfo& error);
    void StopBlockThread();
    // Ends the receive thread's pause early (there is work).
    void WakeReceiver();
    // The receive thread's pause of one interval.
    void PauseReceiver(double seconds);
    // Tells a sender waiting for room that nodes left the queue.
    void SignalSpace();

    static uint32_t ReceiveLoop(OSUTStartBlock* start);
    static uint32_t SendLoop(OSUTStartBlock* start);
    static uint32_t BlockLoop(OSUTStartBlock* start);
    void ReceivePasses(OSUTThread* self);
    void SendPasses(OSUTThread* self);
    void BlockPasses(OSUTThread* self);

    NetworkLayer* network_ = nullptr;
    MessageCallback onMessage_ = nullptr;
    ErrorCallback onError_ = nullptr;
    NamedMutex* queueMutex_ = nullptr;
    PriorityQueue* queue_ = nullptr;
    OSUTThread* sendThread_ = nullptr;
    OSUTThread* receiveThread_ = nullptr;
    double ackTimeout_ = 0;
    double period_ = 0;
    std::atomic<double> interval_{0};
    int32_t sendsPerMessage_ = 1;
    std::atomic<int32_t> awaitingAck_{0};
    std::atomic<int32_t> sendNow_{0};
    std::atomic<double> lastSend_{0};  // when the head last went out awaiting its acknowledgement
    std::atomic<int32_t> queueEmpty_{1};
    mutable std::mutex errorLock_;  // guards error_
    ErrorInfo error_;
    std::atomic<uint32_t> nextId_{0};
    std::atomic<int32_t> blockState_{-1};
    std::mutex blockLock_;  // guards blockThread_ and block_
    OSUTThread* blockThread_ = nullptr;
    BlockChunkSource* block_ = nullptr;
    int32_t adaptive_ = 0;
    uint8_t format_ = 0;
    void* user_ = nullptr;
    // Serialises numbering, building and queueing of messages, so that a
    // message's sequence number is the id of its node.
    std::mutex sendLock_;
    std::atomic<int32_t> stopping_{0};
    int wakeFd_ = -1;  // the receive thread's wake event (an eventfd)
    std::mutex spaceLock_;  // guards spaceGeneration_
    std::condition_variable spaceChanged_;
    uint64_t spaceGeneration_ = 0;  // counts removals from the queue
};
