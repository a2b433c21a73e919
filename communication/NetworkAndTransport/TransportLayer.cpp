/*
 * Runs one link with three threads around a shared priority queue. Callers build and queue
 * messages through Send or Enqueue. The send thread copies out the head and gives it to the
 * network layer. The receive thread polls for input, passes messages to the owner's callback, and
 * decides through sendNow_ when the head is due. A node needing an acknowledgement stays at the
 * head with awaitingAck_ set until RemoveNode takes it or its sends run out. The queue is touched
 * only under the named queue mutex; room is signalled by a generation counter, and new work wakes
 * the receive thread through an eventfd.
 */
#include "communication/NetworkAndTransport/TransportLayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

#include "communication/MessageFormats/MessageFormat.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/BlockChunkSource.h"
#include "communication/NetworkAndTransport/NetworkLayer.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* TransportLayerUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

constexpr int kTimeCritical = 4;
constexpr double kHandledPause = 0.001;  // polls again at once within this time of a handled message
constexpr double kGrowth = 1.05;
// The link counts as idle after ten acknowledgement time-outs without input or a send decision:
// with ackTimeout_ 0.5 s, that is 5 s.
constexpr int kIdleFactor = 10;
constexpr uint32_t kShareQueueEmpty = 19016;

// Shared by every link; only the pointer itself must be read whole, so relaxed order is enough.
std::atomic<TransportLayer::Clock> gClock{nullptr};

double Now() {
    if (const TransportLayer::Clock clock = gClock.load(std::memory_order_relaxed)) return clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void TransportLayer::SetClock(Clock clock) { gClock.store(clock); }

TransportLayer::TransportLayer(LinkConfig& config, MessageCallback onMessage, ErrorCallback onError, void* user)
    : onMessage_(onMessage), onError_(onError), user_(user) {
    Build(config, nullptr, false);
}

TransportLayer::TransportLayer(LinkConfig& config, NetworkLayer* network, MessageCallback onMessage,
                               ErrorCallback onError, void* user)
    : onMessage_(onMessage), onError_(onError), user_(user) {
    Build(config, network, true);
}

// Both constructors end here; useGiven chooses between adopting network (even when null) and
// making a network layer from the config.
void TransportLayer::Build(LinkConfig& config, NetworkLayer* network, bool useGiven) {
    if (config.useMutex) {
        // The config's mutex name is replaced by a fresh unique one before the network layer reads
        // the config, and the last byte is forced to zero so the copied name is terminated.
        char name[sizeof config.mutexName] = {};
        OSUTUniqueName(name, 0);
        name[sizeof name - 1] = '\0';
        std::memcpy(config.mutexName, name, sizeof config.mutexName);
    }
    network_ = useGiven ? network : new (std::nothrow) NetworkLayer(config);

    char queueName[64] = {};
    OSUTUniqueName(queueName, 0);
    queueMutex_ = new (std::nothrow) NamedMutex(queueName);

    format_ = config.format;
    ackTimeout_ = config.ackTimeout;
    period_ = config.pollPeriod;
    // Zero sends per message would give up every node needing an acknowledgement before its first
    // send, so at least one is kept.
    sendsPerMessage_ = config.sendsPerMessage > 0 ? config.sendsPerMessage : 1;
    // The poll interval starts at an eighth of the period, for example 0.025 s for a period of 0.2
    // s.
    interval_ = period_ * 0.125;
    adaptive_ = config.adaptive;
    nextId_ = 0;
    queueEmpty_ = 1;
    // blockState_ is 0 only while a block transfer runs; -1 means none.
    blockState_ = -1;

    if (network_) error_.Chain(network_->GetError(), TransportLayerUnit(), __LINE__);
    // Without the event the receive thread still polls at its interval.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    queue_ = new (std::nothrow) PriorityQueue(kQueueCapacity);
    // The threads start only when the network layer, the mutex and the queue all exist, because
    // both loops use them without checks.
    if (network_ && queueMutex_ && queue_) {
        sendThread_ = new (std::nothrow) OSUTThread(SendLoop, this);
        receiveThread_ = new (std::nothrow) OSUTThread(ReceiveLoop, this);
    }
    // A code already chained from the network layer is kept rather than replaced by the generic
    // one.
    if ((!network_ || !queueMutex_ || !queue_ || !sendThread_ || !receiveThread_) && error_.GetCode() == 0)
        error_.Set(kverr::kNotCreated, TransportLayerUnit(), __LINE__);
}

void TransportLayer::StopThreads() {
    // stopping_ is set before the wakes, so the receive thread's pause and any sender waiting for
    // room see it as they wake.
    stopping_ = 1;
    WakeReceiver();
    SignalSpace();
    StopBlockThread();
    if (receiveThread_) receiveThread_->Stop();
    if (sendThread_) sendThread_->Stop();
}

TransportLayer::~TransportLayer() {
    // Threads are stopped and deleted before the queue, mutex and network layer they use are
    // freed.
    StopThreads();
    delete receiveThread_;
    delete sendThread_;
    if (queue_) queue_->FreeNodes();
    delete queue_;
    delete queueMutex_;
    delete network_;
    if (wakeFd_ >= 0) close(wakeFd_);
}

void TransportLayer::WakeReceiver() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // A full counter is a pending wake already.
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void TransportLayer::PauseReceiver(double seconds) {
    // When the wait reports input, the non-blocking eventfd is read, which sets its counter back
    // to zero (or fails at once if nothing was written). The wakes gathered so far end only this
    // pause.
    if (network_->WaitForInput(wakeFd_, OSUTSleepMilliseconds(seconds)) && wakeFd_ >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
}

void TransportLayer::SignalSpace() {
    {
        std::lock_guard<std::mutex> lock(spaceLock_);
        // The generation changes under spaceLock_, so a sender that read it before its failed
        // insert cannot miss the change.
        ++spaceGeneration_;
    }
    spaceChanged_.notify_all();
}

void TransportLayer::LockQueue() { queueMutex_->Lock(-1); }
void TransportLayer::UnlockQueue() { queueMutex_->Unlock(); }

void TransportLayer::SetError(uint32_t code, int line) {
    std::lock_guard<std::mutex> lock(errorLock_);
    error_.Set(code, TransportLayerUnit(), line);
}

void TransportLayer::ChainError(const ErrorInfo& other, int line) {
    std::lock_guard<std::mutex> lock(errorLock_);
    error_.Chain(other, TransportLayerUnit(), line);
}

ErrorInfo TransportLayer::GetError() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return error_;
}

void TransportLayer::ReportError(const ErrorInfo& error) {
    if (onError_) onError_(error, this, user_);
}

uint32_t TransportLayer::GetNextId() const { return nextId_.load(); }

int32_t TransportLayer::GetQueueCount() {
    if (!queue_ || !queueMutex_) return 0;
    LockQueue();
    const int32_t count = queue_->GetCount();
    UnlockQueue();
    return count;
}

int TransportLayer::Send(MessageFormat* message, int newSequence, int refuseDuringBlock) {
    // blockState_ of 0 means the block thread is running; the message is then left unqueued.
    if (refuseDuringBlock && blockState_.load() == 0) {
        SetError(kverr::kSendRefusedBlock, __LINE__);
        return 0;
    }
    // Held through numbering, building and queueing, so the id written into a packet is still
    // nextId_ when EnqueueFrom gives it to the node. The block thread holds the same lock.
    std::lock_guard<std::mutex> lock(sendLock_);
    return SendLocked(message, newSequence, nullptr);
}

int TransportLayer::SendLocked(MessageFormat* message, int newSequence, OSUTThread* caller) {
    if (!message) {
        SetError(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    if (newSequence && format_ == kFormatPacketized) {
        const int32_t chunk = PacketizedMessage::kNoChunk;
        const uint32_t id = nextId_.load();
        message->SetAttr(kAttrChunk, &chunk, sizeof chunk);
        message->SetAttr(kAttrSequence, &id, sizeof id);
    }
    uint32_t length = 0;
    const uint8_t* bytes = message->Build(&length);
    if (!bytes) {
        ChainError(message->GetError(), __LINE__);
        return 0;
    }
    uint32_t n = 0;
    const void* props = message->GetAttr(kAttrSendProps, &n);
    // Properties shorter than 8 bytes are ignored, and the defaults of ReadSendProperties apply.
    const SendProperties sp = ReadSendProperties(n >= 8 ? props : nullptr);
    return EnqueueFrom(bytes, length, sp.priority, sp.needsAck, caller);
}

int TransportLayer::Enqueue(const uint8_t* bytes, uint32_t length, int priority, int needsAck) {
    return EnqueueFrom(bytes, length, priority, needsAck, nullptr);
}

int TransportLayer::EnqueueFrom(const uint8_t* bytes, uint32_t length, int priority, int needsAck,
                                OSUTThread* caller) {
    if (!queue_ || !queueMutex_) {
        SetError(kverr::kNotCreated, __LINE__);
        return 0;
    }
    // The bound keeps every node within the send thread's buffer of kMaxMessage bytes and within
    // the node's 16-bit length.
    if (!bytes || length == 0 || length > kMaxMessage) {
        SetError(length > kMaxMessage ? kverr::kMessageTooLong : kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    auto* node = new (std::nothrow) SendNode;
    uint8_t* copy = new (std::nothrow) uint8_t[length];
    if (!node || !copy) {
        delete node;
        delete[] copy;
        SetError(kverr::kNotCreated, __LINE__);
        return 0;
    }
    // The queue keeps its own copy, so the caller's bytes (such as a message's build buffer) may
    // change once this returns.
    std::memcpy(copy, bytes, length);
    node->bytes = copy;
    node->length = static_cast<uint16_t>(length);
    node->priority = priority;
    node->needsAck = needsAck;
    node->sendCount = 0;

    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(spaceLock_);
            generation = spaceGeneration_;
        }
        LockQueue();
        // Set on every try, since the id advances only after a successful insert.
        node->id = nextId_.load();
        // With a node given, Insert fails only when the queue already holds kQueueCapacity nodes.
        if (queue_->Insert(node) == PriorityQueue::kInserted) break;
        UnlockQueue();
        if (stopping_.load() || (caller && caller->StopRequested())) {
            // The node was never linked, so it is freed here together with its copy of the bytes.
            delete node;
            return 0;
        }
        // One period, or less when a node leaves the queue meanwhile.
        std::unique_lock<std::mutex> lock(spaceLock_);
        spaceChanged_.wait_for(lock, std::chrono::milliseconds(OSUTSleepMilliseconds(period_)), [&] {
            return spaceGeneration_ != generation || stopping_.load() || (caller && caller->StopRequested());
        });
    }
    // Advanced while the queue lock is still held, so ids follow the order of insertion.
    nextId_.fetch_add(1);
    queueEmpty_ = 0;
    UnlockQueue();
    // The receive thread decides when the head goes out; waking it lets a queued message leave
    // without waiting out the interval.
    WakeReceiver();
    return 1;
}

int TransportLayer::RemoveNode(uint32_t id, int head) {
    if (!queue_ || !queueMutex_) {
        SetError(kverr::kNotCreated, __LINE__);
        return 0;
    }
    LockQueue();
    // Any removed node clears awaitingAck_, even one removed by id that was not the head.
    SendNode* node = head ? queue_->RemoveAt(0) : queue_->RemoveById(id);
    if (node) awaitingAck_ = 0;
    const bool more = queue_->GetCount() > 0;
    UnlockQueue();
    if (!node) {
        SetError(kverr::kNoQueuedId, __LINE__);
        return 0;
    }
    delete node;
    SignalSpace();
    if (more) WakeReceiver();  // the next node may go now
    return 1;
}

void TransportLayer::StopBlockThread() {
    std::lock_guard<std::mutex> lock(blockLock_);
    // Stop asks the thread to end and waits. A block thread waiting for room in EnqueueFrom sees
    // the request through its caller check.
    if (blockThread_) {
        blockThread_->Stop();
        delete blockThread_;
        blockThread_ = nullptr;
    }
    block_ = nullptr;
    blockState_ = -1;
}

int TransportLayer::ClearSendQueue() {
    StopBlockThread();
    if (!queue_ || !queueMutex_) return 1;
    LockQueue();
    // Frees every node, including a head waiting for its acknowledgement, so the flags are reset
    // in the same locked step.
    queue_->Clear();
    awaitingAck_ = 0;
    sendNow_ = 0;
    queueEmpty_ = 1;
    UnlockQueue();
    SignalSpace();
    return 1;
}

void TransportLayer::WaitSent() {
    if (!sendThread_) return;
    // Ends only when the send thread has marked the queue empty and no block transfer runs. Each
    // turn puts the receive interval back to an eighth of the period and resumes the send thread,
    // so a queue emptied by RemoveNode is marked empty on its next pass.
    while (!(queueEmpty_.load() && blockState_.load() != 0)) {
        interval_ = period_ * 0.125;
        sendThread_->Resume();
        OSUTSleep(0.001);
    }
}

int TransportLayer::StartBlockTransfer(BlockChunkSource* block) {
    std::lock_guard<std::mutex> lock(blockLock_);
    // blockLock_ makes the check and the start one step against a concurrent start or stop.
    if (blockState_.load() == 0) {
        SetError(kverr::kBlockRunning, __LINE__);
        return 0;
    }
    if (!block) {
        SetError(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    blockState_ = 0;
    delete blockThread_;  // an earlier transfer's thread, already ended
    block_ = block;
    blockThread_ = new (std::nothrow) OSUTThread(BlockLoop, this);
    if (!blockThread_) {
        block_ = nullptr;
        blockState_ = -1;
        SetError(kverr::kNotCreated, __LINE__);
        return 0;
    }
    return 1;
}

// Each entry point only passes the thread handle to the member loop of the TransportLayer given as
// data.
uint32_t TransportLayer::ReceiveLoop(OSUTStartBlock* start) {
    static_cast<TransportLayer*>(start->data)->ReceivePasses(start->thread);
    return 0;
}

uint32_t TransportLayer::SendLoop(OSUTStartBlock* start) {
    static_cast<TransportLayer*>(start->data)->SendPasses(start->thread);
    return 0;
}

uint32_t TransportLayer::BlockLoop(OSUTStartBlock* start) {
    static_cast<TransportLayer*>(start->data)->BlockPasses(start->thread);
    return 0;
}

void TransportLayer::ReceivePasses(OSUTThread* self) {
    OSUTSetThreadPriority(kTimeCritical);
    // Set one second back, so the first passes count as having handled nothing recently and pause.
    double lastHandled = Now() - 1.0;
    double quietMark = Now();
    double ackMark = 0, periodMark = 0;
    // The marks restart on the pass after a send decision, so each timer counts from just after
    // the send thread was resumed.
    bool markQuiet = true, restartAck = true, restartPeriod = true;

    while (!self->StopRequested() && !stopping_.load()) {
        bool handled = false;
        MessageFormat* message = network_->Poll();
        if (!message) {
            const uint32_t code = network_->GetReceiveError().GetCode();
            // Nothing read, a partial message and kShareQueueEmpty are ordinary outcomes of a poll
            // and are not reported.
            if (code != kverr::kNothingRead && code != kverr::kIncompleteMessage && code != kShareQueueEmpty) {
                ErrorInfo failure;
                failure.Chain(network_->GetReceiveError(), TransportLayerUnit(), __LINE__);
                ReportError(failure);
            }
            // After a send decision or an idle report, markQuiet restarts the quiet time here;
            // otherwise it runs on from the last message.
            if (markQuiet) quietMark = Now();
        } else {
            if (onMessage_ && onMessage_(message, this, user_)) {
                handled = true;
                lastHandled = Now();
            }
            quietMark = Now();
        }

        markQuiet = false;
        if (restartAck) {
            ackMark = Now();
            restartAck = false;
        }
        if (restartPeriod) {
            periodMark = Now();
            restartPeriod = false;
        }
        const double now = Now();

        // Three cases decide: with nothing awaiting an acknowledgement and an empty queue, only
        // the idle check runs; with a new head, it is sent once per period, or at once after a
        // handled message; with a head awaiting its acknowledgement, it is sent again after
        // ackTimeout_.
        if (!awaitingAck_.load()) {
            if (queueEmpty_.load()) {
                // With ackTimeout_ 0.5 s, the idle report comes after 5 s of quiet. Since
                // markQuiet restarts the quiet time, it repeats every 5 s while the link stays
                // quiet.
                if (now - quietMark > kIdleFactor * ackTimeout_) {
                    markQuiet = true;
                    ErrorInfo idle;
                    idle.Set(kverr::kLinkIdle, TransportLayerUnit(), __LINE__);
                    ReportError(idle);
                }
            } else if (now - periodMark > period_ || handled) {
                markQuiet = true;
                sendNow_ = 1;
                sendThread_->Resume();
                restartPeriod = true;
                restartAck = true;
            }
        } else if (now - std::max(ackMark, lastSend_.load()) > ackTimeout_) {
            markQuiet = true;
            sendNow_ = 1;
            sendThread_->Resume();
            restartAck = true;
        }

        // After a handled message with nothing to send, the loop polls again at once, so a burst
        // of input is read without pauses.
        if (handled && !sendNow_.load()) {
            if (adaptive_) interval_ = period_ * 0.125;
            continue;
        }
        if (now - lastHandled > kHandledPause || sendNow_.load()) {
            PauseReceiver(interval_.load());
            // Each quiet pause stretches the interval by 5 %. From 0.025 s, it reaches the 0.1 s
            // ceiling after 29 pauses; a handled message puts it back to an eighth of the period.
            if (!sendNow_.load() && adaptive_) {
                double next = interval_.load();
                if (next < kMaxInterval) next *= kGrowth;
                if (next > kMaxInterval) next = kMaxInterval;
                interval_ = next;
            }
        }
    }
}

void TransportLayer::SendPasses(OSUTThread* self) {
    OSUTSetThreadPriority(kTimeCritical);
    // The head's bytes are copied here so the network send runs after the queue lock is released.
    uint8_t buffer[kMaxMessage];

    // Each pass handles at most the head, then suspends until the receive thread or WaitSent
    // resumes it.
    while (!self->StopRequested()) {
        // A request to send while the head waits for its acknowledgement
        // counts only once the time-out has passed since the head went out:
        // the receive thread may have asked on a state this thread has just
        // changed (a send that WaitSent woke it for).
        const bool forced = sendNow_.exchange(0) != 0;
        LockQueue();
        // The exchange clears the request, so one request yields at most one send.
        const bool due = forced && (!awaitingAck_.load() || Now() - lastSend_.load() >= ackTimeout_);
        SendNode* head = queue_->GetHead();
        // An empty queue clears a stale acknowledgement wait and is marked empty for WaitSent.
        if (!head) {
            awaitingAck_ = 0;
            queueEmpty_ = 1;
            UnlockQueue();
        } else if (!awaitingAck_.load() || due) {
            // sendCount grows only for nodes needing an acknowledgement. With sendsPerMessage_ 3,
            // such a node goes out three times, and the fourth due pass gives it up.
            if (head->sendCount < sendsPerMessage_) {
                const uint32_t length = head->length;
                std::memcpy(buffer, head->bytes, length);
                // A node without an acknowledgement leaves the queue as it is sent, once.
                const bool removed = !head->needsAck;
                if (removed) {
                    delete queue_->RemoveAt(0);
                    if (queue_->GetCount() == 0) queueEmpty_ = 1;
                    awaitingAck_ = 0;
                } else {
                    awaitingAck_ = 1;
                    ++head->sendCount;
                    // Restarts the acknowledgement time-out for this send.
                    lastSend_ = Now();
                }
                UnlockQueue();
                if (removed) SignalSpace();
                if (!network_->SendBytes(buffer, length)) {
                    ErrorInfo failure;
                    failure.Chain(network_->GetSendError(), TransportLayerUnit(), __LINE__);
                    ReportError(failure);
                }
            } else {
                // Given up. The queue shows empty only once the owner has
                // heard of it, so that a caller waiting for the queue to
                // empty (WaitSent) finds the failure already handled.
                delete queue_->RemoveAt(0);
                awaitingAck_ = 0;
                SetError(kverr::kTimeout, __LINE__);
                UnlockQueue();
                SignalSpace();
                ErrorInfo timeout;
                timeout.Set(kverr::kTimeout, TransportLayerUnit(), __LINE__);
                ReportError(timeout);
                // Checked again because other threads may have queued while the lock was released
                // for the report.
                LockQueue();
                if (queue_->GetCount() == 0) queueEmpty_ = 1;
                UnlockQueue();
            }
        } else {
            UnlockQueue();
        }
        self->Suspend();
    }
}

void TransportLayer::BlockPasses(OSUTThread* self) {
    OSUTSetThreadPriority(kTimeCritical);
    // Read once; StopBlockThread clears the member, but this loop keeps its pointer until the stop
    // request ends it.
    BlockChunkSource* block = block_;
    while (!self->StopRequested() && block && block->Remaining() > 0) {
        MessageFormat* chunk = block->NextChunkMessage();
        if (!chunk) {
            ErrorInfo failure;
            failure.Chain(block->GetError(), TransportLayerUnit(), __LINE__);
            LogDiagF("Asynch Error in Block Xmission: %s", failure.GetText());
            break;
        }
        // While the queue is full, this lock stays held inside EnqueueFrom, so Send calls on other
        // threads wait with it.
        std::unique_lock<std::mutex> lock(sendLock_);
        const uint32_t id = nextId_.load();
        chunk->SetAttr(kAttrSequence, &id, sizeof id);
        uint32_t length = 0;
        const uint8_t* bytes = chunk->Build(&length);
        if (!bytes) {
            lock.unlock();
            ErrorInfo failure;
            failure.Chain(chunk->GetError(), TransportLayerUnit(), __LINE__);
            LogDiagF("Asynch Error in Block Xmission: %s", failure.GetText());
            break;
        }
        uint32_t n = 0;
        const void* props = chunk->GetAttr(kAttrSendProps, &n);
        const SendProperties sp = ReadSendProperties(n >= 8 ? props : nullptr);
        // Passing self lets a stop request end the wait for room; a failed or stopped enqueue ends
        // the transfer.
        if (!EnqueueFrom(bytes, length, sp.priority, sp.needsAck, self)) break;
    }
    // Marks the transfer over for WaitSent, IsBlockRunning and Send's refusal, however the loop
    // ended.
    blockState_ = -1;
}
