// The network layer of a link: joins the link's message format to its
// medium. Built messages go out as medium writes (with the message's
// destination); medium reads collect in a receive ring from which whole
// messages are cut. Its only user is the transport layer: the receive thread
// calls Poll, the send thread SendBytes.
#pragma once

#include <cstdint>

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/utilities/ErrorInfo.h"

class CircularFifo;
class Medium;
class MessageFormat;
class NamedMutex;

class NetworkLayer {
public:
    // Builds both message objects, the working buffer and ring (ten times
    // the format's maximum message size), the medium of the configured kind
    // and, when asked for, the medium mutex. Failures land in the general
    // record (0 when the medium opened).
    explicit NetworkLayer(const LinkConfig& config);
    // The same with a medium supplied by the caller instead of the one of the
    // configured kind; the layer owns it. For tests and special links.
    NetworkLayer(const LinkConfig& config, Medium* medium);
    virtual ~NetworkLayer();
    NetworkLayer(const NetworkLayer&) = delete;
    NetworkLayer& operator=(const NetworkLayer&) = delete;

    virtual int SendBytes(const uint8_t* bytes, uint32_t length);
    virtual int SendMessage(MessageFormat* message);
    // The receive message object holding the next whole message, or NULL
    // (receive record 1000: nothing yet, 1001: an incomplete message waits).
    virtual MessageFormat* Poll();
    virtual int Receive(MessageFormat* message);
    virtual int ClearFifo();
    virtual const ErrorInfo& GetError() const;
    virtual const ErrorInfo& GetSendError() const;
    virtual const ErrorInfo& GetReceiveError() const;
    virtual int PeerName();
    // The receive thread's pause between polls: up to ms milliseconds,
    // ended early by input on the medium or by the wake descriptor (see
    // Medium::WaitForInput). 1 when it ended early.
    virtual int WaitForInput(int wake, long ms);

    // Builds the medium of a configured kind (NULL for an unknown kind).
    static Medium* CreateMedium(uint8_t kind, const MediumParams& params);
    // The same from the whole configuration (mediums that need more than
    // their parameters, as the IPC medium its queue names).
    static Medium* CreateMedium(const LinkConfig& config);

private:
    void Build(const LinkConfig& config, Medium* medium, bool useGiven);
    int ParseFromFifo(MessageFormat* message);
    void LockMedium();
    void UnlockMedium();

    MessageFormat* receiveMessage_ = nullptr;
    MessageFormat* sendMessage_ = nullptr;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint8_t mediumKind_ = 0;
    uint8_t format_ = 0;
    NamedMutex* mediumMutex_ = nullptr;
    Medium* medium_ = nullptr;
    CircularFifo* fifo_ = nullptr;
    ErrorInfo error_;
    ErrorInfo sendError_;
    ErrorInfo receiveError_;
};
