/*
 * Opens and runs a link to an external device described by an EDIConfig: the description becomes a
 * LinkConfig, a TransportLayer is built on it with the static OnMessage and OnError callbacks and
 * this object as their user pointer, and a message object of the configured format is made. Unless
 * a translator is installed, each arriving message is copied into a bounded queue guarded by a
 * named mutex, and Receive copies the oldest out, waiting on a condition variable when asked.
 * Transport failures pass through HandleError, which filters them, marks a time-out that ends any
 * wait and records each new failure in a separate asynchronous error record. Two locks guard the
 * two error records; Open must succeed before Send or Receive can work.
 */
#include "communication/ExternalInterface/ExternalDevice.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "communication/IPC/IPCInterface.h"
#include "communication/MessageFormats/DelimitedMessage.h"
#include "communication/MessageFormats/MessageFormat.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* ExternalDeviceUnit() {
    // The unit name is computed once, on the first call, and reused for every error record.
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

constexpr int kTimeCritical = 4;

// Seconds as a double from the steady clock, so a change to the wall clock cannot stretch or cut a
// wait.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Plain codes (the external bit stripped) of the filter.
bool IsMediumClosedCode(uint32_t code) {
    return code == kverr::kSerialNotOpen || code == 1024 || code == kverr::kSocketNotOpen ||
           code == kverr::kUsbNotOpen;
}

// The length of a configured name without its padding.
uint32_t NameLength(const char* name, size_t field) { return static_cast<uint32_t>(strnlen(name, field)); }

}  // namespace

ExternalDevice::ExternalDevice() { Init(); }

// The result of Open is not returned; a failure is visible only through GetError.
ExternalDevice::ExternalDevice(const EDIConfig& config) {
    Init();
    Open(config);
}

void ExternalDevice::Init() {
    // The queue mutex may come back null when allocation fails; every queue method tests it before
    // locking.
    ipc_ = LogStart(1, nullptr);
    transport_ = nullptr;
    message_ = nullptr;
    open_ = 0;
    char name[64] = {};
    OSUTUniqueName(name, 0);
    queueMutex_ = new (std::nothrow) NamedMutex(name);
}

// The transport is destroyed first, so its threads are stopped before the message, mutex and
// queued messages they could reach are freed.
ExternalDevice::~ExternalDevice() {
    DestroyTransport();
    delete message_;
    message_ = nullptr;
    delete queueMutex_;
    delete ipc_;  // unloading removes the queues it made
    for (MessageFormat* m : received_) delete m;
    received_.clear();
}

void ExternalDevice::DestroyTransport() {
    TransportLayer* transport = transport_;
    // The link's threads may still reach the transport through this device:
    // stop them before the pointer goes.
    if (transport) transport->StopThreads();
    // transport_ is cleared before the delete and before open_, so Send called from then on sees
    // no transport rather than a dying one.
    transport_ = nullptr;
    delete transport;
    open_ = 0;
}

TransportLayer* ExternalDevice::MakeTransport(LinkConfig& config) {
    return new (std::nothrow) TransportLayer(config, OnMessage, OnError, this);
}

// Any earlier link is torn down first. While reportMediumErrors_ is 0, HandleError drops the
// not-open codes the medium raises during setup. config_ is stored before the transport is made,
// because the transport is built on config_ and keeps using it.
int ExternalDevice::Open(const EDIConfig& config) {
    DestroyTransport();
    reportMediumErrors_ = 0;
    LinkConfig link;
    ErrorInfo failure;
    // A failed conversion leaves the device with no transport; the converter's error is chained
    // onto this device's record.
    if (!LinkConfigFromEDI(config, ipc_, &link, &failure)) {
        ChainError(failure, ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    config_ = link;
    kind_ = config.kind;

    transport_ = MakeTransport(config_);
    if (!transport_) {
        SetError(kverr::kNotCreated, ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    open_ = 1;

    delete message_;
    message_ = NewMessage();
    // Here the transport stays open and open_ stays 1 even though Open returns 0.
    if (!message_ || message_->GetError().GetCode() != 0) {
        if (message_) ChainError(message_->GetError(), ExternalDeviceUnit(), __LINE__);
        else SetError(kverr::kNotCreated, ExternalDeviceUnit(), __LINE__);
        reportMediumErrors_ = 1;
        return 0;
    }
    RestoreAddresses(message_);
    reportMediumErrors_ = 1;
    // The transport's own error state is chained on success too; Open returns 1 whatever it holds.
    ChainError(transport_->GetError(), ExternalDeviceUnit(), __LINE__);
    return 1;
}

int ExternalDevice::Close() {
    DestroyTransport();
    return 1;
}

MessageFormat* ExternalDevice::NewMessage() const {
    // Any format other than delimited gets a packetized message.
    if (config_.format == kFormatDelimited) return new (std::nothrow) DelimitedMessage(&config_);
    return new (std::nothrow) PacketizedMessage(&config_);
}

// Only packetized messages carry addresses. The configured names may fill their fields with no
// NUL, so strnlen stops at the field size and each copy buffer is one byte larger; a name "PC" has
// length 2 and is passed as 3 bytes with its NUL.
int ExternalDevice::RestoreAddresses(MessageFormat* message) {
    if (!message || config_.format != kFormatPacketized) return 1;
    // The names travel with their terminating NUL.
    const uint32_t source = NameLength(config_.source, sizeof config_.source);
    const uint32_t destination = NameLength(config_.destination, sizeof config_.destination);
    char s[sizeof config_.source + 1] = {};
    char d[sizeof config_.destination + 1] = {};
    std::memcpy(s, config_.source, source);
    std::memcpy(d, config_.destination, destination);
    const int ok1 = message->SetAttr(kAttrSource, s, source + 1);
    const int ok2 = message->SetAttr(kAttrDestination, d, destination + 1);
    return ok1 && ok2;
}

int ExternalDevice::Send(MessageFormat* message, int wait) {
    // The pointer is read once, so a Close on another thread during the call does not change which
    // transport is used.
    TransportLayer* transport = transport_;
    if (!transport) {
        SetError(kverr::kNotCreated, ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    if (!transport->Send(message, 1, 1)) {
        ChainError(transport->GetError(), ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    // When asked to, the call blocks until the transport has finished sending.
    if (wait) transport->WaitSent();
    return 1;
}

int ExternalDevice::Receive(MessageFormat* message, int wait, float timeout, int pop) {
    // A message already queued is returned at once, without waiting.
    if (CopyReceived(message, pop)) return 1;
    // After a successful wait the copy is tried again; if it fails then, its result is returned
    // without the kNoMessage record set below.
    if (wait && WaitForMessage(timeout)) return CopyReceived(message, pop);
    SetError(kverr::kNoMessage, ExternalDeviceUnit(), __LINE__);
    return 0;
}

// The loop ends when a message is queued or state_ turns kStateTimedOut, set here by the bound or
// by HandleError on a link time-out. A timeout of 0.001 or less sets no bound, so the wait lasts
// until one of those. With 0.5 the state turns timed out once 0.5 s have passed. The thread runs
// at raised priority meanwhile and gets its old priority back afterwards.
int ExternalDevice::WaitForMessage(float timeout) {
    state_ = kStateWaiting;
    const int priority = OSUTGetThreadPriority();
    OSUTSetThreadPriority(kTimeCritical);
    const double start = Now();
    // Each pass waits 1 ms, or less when a message arrives or the link gives
    // up on an acknowledgement meanwhile.
    while (receivedCount_.load() == 0 && state_.load() != kStateTimedOut) {
        {
            std::unique_lock<std::mutex> lock(waitLock_);
            arrived_.wait_for(lock, std::chrono::milliseconds(1), [this] {
                return receivedCount_.load() != 0 || state_.load() == kStateTimedOut;
            });
        }
        // The bound is compared in double precision: 0.001f lies just above it and times out.
        if (static_cast<double>(timeout) > 0.001 && Now() - start >= timeout) state_ = kStateTimedOut;
    }
    int result = 1;
    if (receivedCount_.load() == 0) {
        // On failure the state value itself is recorded as the error code.
        SetError(static_cast<uint32_t>(state_.load()), ExternalDeviceUnit(), __LINE__);
        result = 0;
    }
    OSUTSetThreadPriority(priority);
    return result;
}

int ExternalDevice::CopyReceived(MessageFormat* message, int pop) {
    // The atomic count is tested without the lock, so an empty queue returns 0 quickly and sets no
    // error, even for a null message.
    if (receivedCount_.load() == 0 || !queueMutex_) return 0;
    if (!message) {
        SetError(kverr::kInvalidArgument, ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    queueMutex_->Lock(-1);
    if (received_.empty()) {
        queueMutex_->Unlock();
        return 0;
    }
    // The front message is copied under the mutex and stays queued; removing it is left to
    // PopReceived.
    const int copied = message->CopyFrom(received_.front());
    queueMutex_->Unlock();
    if (!copied) {
        ChainError(message->GetError(), ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    if (pop) PopReceived();
    return 1;
}

// The oldest message is unlinked under the mutex and deleted after the mutex is released.
int ExternalDevice::PopReceived() {
    MessageFormat* oldest = nullptr;
    if (queueMutex_) {
        queueMutex_->Lock(-1);
        if (!received_.empty()) {
            oldest = received_.front();
            received_.pop_front();
            receivedCount_ = received_.size();
        }
        queueMutex_->Unlock();
    }
    if (!oldest) {
        SetError(kverr::kNoMessage, ExternalDeviceUnit(), __LINE__);
        return 0;
    }
    delete oldest;
    return 1;
}

int ExternalDevice::FlushReceived() {
    // Swapping the whole queue out keeps the mutex held only briefly; the deletes run after it is
    // released.
    std::deque<MessageFormat*> dropped;
    if (queueMutex_) {
        queueMutex_->Lock(-1);
        dropped.swap(received_);
        receivedCount_ = 0;
        queueMutex_->Unlock();
    }
    for (MessageFormat* m : dropped) delete m;
    return 1;
}

int32_t ExternalDevice::GetKind() const { return kind_; }

MessageFormat* ExternalDevice::GetMessage() { return message_; }

// Returns a copy taken under recordLock_, so a caller never reads a record half written by a
// transport thread.
ErrorInfo ExternalDevice::GetError() const {
    std::lock_guard<std::mutex> guard(recordLock_);
    return error_;
}

ErrorInfo ExternalDevice::GetAsyncError() const {
    std::lock_guard<std::mutex> guard(asyncLock_);
    return asyncError_;
}

void ExternalDevice::SetError(uint32_t code, const char* unit, int line) {
    std::lock_guard<std::mutex> guard(recordLock_);
    error_.Set(code, unit, line);
}

void ExternalDevice::ChainError(const ErrorInfo& other, const char* unit, int line) {
    std::lock_guard<std::mutex> guard(recordLock_);
    error_.Chain(other, unit, line);
}

// Clearing writes the no-error code through SetError, under the same lock as every other change to
// the record.
void ExternalDevice::ClearErrorRecord() { SetError(kverr::kNone, ExternalDeviceUnit(), __LINE__); }

// Runs on the transport's thread. With a translator set, the translator alone handles the message
// and its result is returned, an exception counting as not handled. Otherwise a copy in this
// device's format is queued, at most kMaxReceived deep, and 1 is returned whether the copy was
// kept, dropped or could not be made.
int ExternalDevice::OnMessage(MessageFormat* message, TransportLayer* transport, void* user) {
    auto* device = static_cast<ExternalDevice*>(user);
    if (!device || !message) return 0;
    if (Translator translator = device->translator_.load()) {
        int handled = 0;
        try {
            handled = translator(message, transport, device);
        } catch (...) {
            LogDiag("Caught an unknown exception when translating the message");
            handled = 0;
        }
        if (!handled) LogDiagF("Error xlating message: %s", device->GetError().GetText());
        return handled;
    }

    MessageFormat* copy = device->NewMessage();
    if (!copy) return 1;
    if (!copy->CopyFrom(message) || !device->queueMutex_) {
        delete copy;
        return 1;
    }
    bool kept = false;
    device->queueMutex_->Lock(-1);
    if (device->received_.size() < kMaxReceived) {
        device->received_.push_back(copy);
        device->receivedCount_ = device->received_.size();
        kept = true;
    }
    device->queueMutex_->Unlock();
    // Waiters are woken only after the queue mutex is released and only when a message was really
    // added.
    if (kept) device->NotifyWaiter();
    if (!kept) {
        delete copy;
        // exchange logs the full queue only on the first dropped arrival; a later kept message
        // resets the flag, so the next overflow is logged again.
        if (!device->overflowLogged_.exchange(true))
            LogDiagF("Received queue full (%d messages): dropping arrivals", static_cast<int>(kMaxReceived));
    } else {
        device->overflowLogged_ = false;
    }
    return 1;
}

void ExternalDevice::OnError(const ErrorInfo& error, TransportLayer* transport, void* user) {
    auto* device = static_cast<ExternalDevice*>(user);
    if (device) device->HandleError(error, transport);
}

// Wakes every thread waiting in WaitForMessage; each one then tests the queue count and state_
// itself.
void ExternalDevice::NotifyWaiter() {
    // Taking the lock orders this after a waiter's test of the condition.
    { std::lock_guard<std::mutex> lock(waitLock_); }
    arrived_.notify_all();
}

// Newer revision: kNone, kLinkIdle and code 19016 are ignored, and not-open codes are ignored
// while Open is still setting up. A time-out empties the send queue and ends any wait. The hook is
// called in addition to the handling here, not instead of it.
void ExternalDevice::HandleError(const ErrorInfo& error, TransportLayer* transport) {
    const uint32_t code = error.GetCode();
    if (EarlierRevision()) {
        HandleErrorEarlier(error, transport);
        return;
    }
    if (code == kverr::kNone || code == kverr::kLinkIdle || code == 19016) return;
    if (IsMediumClosedCode(code) && !reportMediumErrors_.load()) return;

    const bool timeout = code == kverr::kTimeout;
    if (timeout) {
        if (transport) transport->ClearSendQueue();
        state_ = kStateTimedOut;
    }
    if (ErrorHook hook = errorHook_.load()) hook(error, transport, this);

    {
        std::lock_guard<std::mutex> guard(asyncLock_);
        // Only the code is compared, so one failure repeated is logged once, while two codes that
        // alternate are logged every time.
        if (code != asyncError_.GetCode()) {  // each distinct failure is logged once
            asyncError_.Chain(error, ExternalDeviceUnit(), __LINE__);
            std::string text = "ASYNCH ERROR IN COMMUNICATIONS:";
            if (timeout) text += "TIMEOUT:";
            text += asyncError_.GetText();
            LogDiag(text.c_str());
        }
    }
    // A sender woken by the time-out finds the failure already recorded.
    if (timeout) NotifyWaiter();
}

// The earlier revision: a hook replaces the whole handling; no queue code is
// filtered; the log line has its own form and no time-out mark.
void ExternalDevice::HandleErrorEarlier(const ErrorInfo& error, TransportLayer* transport) {
    if (ErrorHook hook = errorHook_.load()) {
        hook(error, transport, this);
        return;
    }
    const uint32_t code = error.GetCode();
    if (code == kverr::kNone || code == kverr::kLinkIdle) return;
    if (IsMediumClosedCode(code) && !reportMediumErrors_.load()) return;
    if (code == kverr::kTimeout) {
        if (transport) transport->ClearSendQueue();
        state_ = kStateTimedOut;
        // Here the waiter is woken before the failure is recorded in the asynchronous error
        // record.
        NotifyWaiter();
    }
    std::lock_guard<std::mutex> guard(asyncLock_);
    // As in the newer path, a code equal to the last recorded one is neither recorded nor logged
    // again.
    if (code == asyncError_.GetCode()) return;
    asyncError_.Chain(error, ExternalDeviceUnit(), __LINE__);
    std::string text = FormatString("Asynch Error in Communications:\n %s\n", asyncError_.GetText());
    // The log line is cut to at most 255 characters.
    if (text.size() > 255) text.resize(255);
    LogDiag(text.c_str());
}
