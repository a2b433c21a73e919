// The property-tree device interface over a packet link (a sharehub queue or
// a socket). One class serves both ends: in local mode it answers requests
// against its own tree, in remote mode it sends requests and keeps its tree
// as a copy of the serving device's tree.
//
// Packet types (the type field names the operation):
//   0 acknowledgement        every receiver, for each request and each chunk
//   1 failure answer         body: the error text, at most 256 characters
//   2 no-op
//   3 node upload            block: a node; a file node's content follows
//   4 get node               block: the node to read, its table emptied
//   5 execute                block: the filled function node
//   7 remove file            block: the file node, its File flag cleared
//   8 error query
//   9 tree                   request: none; answer: block: the whole tree
// Nodes, trees and files travel as data-block transfers.
//
// Requests run on the caller's thread and wait for their answers (at most
// the request time-out); the handlers run on the link's receive thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "communication/ExternalInterface/PropertyDI.h"
#include "communication/NetworkAndTransport/TxRxDataBlock.h"

class KVX_PM_PTDI : public PropertyDI {
public:
    using Handler = int (KVX_PM_PTDI::*)(MessageFormat* packet);

    enum PacketType : uint16_t {
        kPacketAck = 0,
        kPacketFailure = 1,
        kPacketNoop = 2,
        kPacketNode = 3,
        kPacketGetNode = 4,
        kPacketExec = 5,
        kPacketRemoveFile = 7,
        kPacketErrorQuery = 8,
        kPacketTree = 9,
    };

    // Results of ReceiveBlock.
    static constexpr int kBlockOther = 1;       // an object that is no node (freed)
    static constexpr int kBlockIncomplete = 0;  // chunks are missing
    static constexpr int kBlockFile = 2;        // a file is complete
    static constexpr int kBlockNode = 3;        // a node is complete
    static constexpr int kBlockRefused = 4;     // the chunk was refused

    static constexpr size_t kMaxFailureText = 256;
    static constexpr const char* kRegistryName = "KVX_PM_PTDI";

    // Error codes of the unit.
    static constexpr uint32_t kErrArgument = 2;
    static constexpr uint32_t kErrNotObject = 23;
    static constexpr uint32_t kErrNoHandler = 1002;
    static constexpr uint32_t kErrBlockRunning = 1047;

    KVX_PM_PTDI();
    ~KVX_PM_PTDI() override;

    const char* GetName() const override;
    int Request(PropTreeNode* node, int kind) override;
    int OnPropertySet(PropTreeNode* node) override;
    int OnRefresh(PropTreeNode* node) override;
    int SetFileFolder(const char* path) override;

    // The device's translator and error hooks.
    static int Dispatch(MessageFormat* packet, TransportLayer* transport, ExternalDevice* device);
    static void OnLinkError(const ErrorInfo& error, TransportLayer* transport, ExternalDevice* device);

    // Answers the packet (it becomes its own answer): an acknowledgement, or
    // with a text a failure answer carrying it.
    int SendReply(MessageFormat* packet, const char* text);
    // Sends the node as a block in a packet of that type (the packet gives
    // the addresses), or without a node the packet itself.
    int SendNode(MessageFormat* packet, PropTreeNode* node, uint16_t type);
    int SendTree(MessageFormat* packet, uint16_t type);
    // Adds a chunk to the receive block; see the kBlock results. A complete
    // node is handed out in *node (the caller frees it).
    int ReceiveBlock(MessageFormat* packet, PropTreeNode** node);

    const char* GetReceiveFolder() const;
    // For tests: whether a request is waiting.
    int IsWaiting() const { return replyWait_.load() || fileWait_.load(); }

    // Registers the class in the device-interface registry.
    static void Register();

private:
    int HandlePacket(MessageFormat* packet);
    // The link's transport: on the receive thread the one dispatching.
    TransportLayer* Link() const;
    int Fail(MessageFormat* packet);
    int OnAck(MessageFormat* packet);
    int OnFailureReply(MessageFormat* packet);
    int OnNoop(MessageFormat* packet);
    int OnNode(MessageFormat* packet);
    int OnGetNode(MessageFormat* packet);
    int OnExec(MessageFormat* packet);
    int OnRemoveFile(MessageFormat* packet);
    int OnErrorQuery(MessageFormat* packet);
    int OnTree(MessageFormat* packet);

    int StartBlock(MessageFormat* packet, uint16_t type);
    bool WaitBlockIdle(double seconds);
    int WaitForAnswer(int kind, bool waitAnswer);
    void MarkRequestFailed(const ErrorInfo& error);
    bool InRequestCategory(PropTreeNode* node);

    TxRxDataBlock sendBlock_;
    TxRxDataBlock receiveBlock_;
    std::map<uint16_t, Handler> handlers_;
    std::string receivedFolder_ = kNoFolder;
    std::atomic<int32_t> replyWait_{0};
    std::atomic<int32_t> fileWait_{0};

    // Outcome of the running request as the receive thread sees it.
    std::atomic<int32_t> requestFailed_{0};
    std::atomic<int32_t> linkTimedOut_{0};
    std::atomic<uint32_t> requestFirstId_{0};  // the first sequence number of the running request
    std::mutex failureLock_;
    ErrorInfo failure_;

    std::mutex sendLock_;     // the send block
    mutable std::mutex receiveLock_;  // the receive block and its folder
};
