/*
 * Implements a property-tree device over an external link. Dispatch, installed as translator,
 * routes each received packet by its type attribute to one handler in handlers_. OnLinkError,
 * installed as error hook, marks the pending request failed. Handlers run on the transport's
 * receive thread and answer through SendReply. They move nodes and trees through sendBlock_ and
 * receiveBlock_ under treeLock_, sendLock_ and receiveLock_. A caller's Request resets the wait
 * flags, sends, and polls in WaitForAnswer. The poll ends when handlers clear replyWait_ and
 * fileWait_, a failure is marked, the link times out or requestTimeout_ passes.
 */
#include "platform/Files.h"
#include "communication/ExternalInterface/KVX_PM_PTDI.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "communication/NetworkAndTransport/TransportLayer.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* const kKVXPMPTDIUnit = "KVX_PM_PTDI";
const char* const kPropertiesCategory = "Properties";
const char* const kResultsNode = "Execution Results";
// How long a handler waits for the previous block transfer to end before
// it refuses to start another.
constexpr double kBlockIdleWait = 0.2;

using Clock = std::chrono::steady_clock;

// Reads the 16-bit type from the type attribute. A missing attribute, or one shorter than two
// bytes, gives 0.
uint16_t TypeOf(MessageFormat* packet) {
    uint32_t n = 0;
    const void* p = packet->GetAttr(kAttrType, &n);
    uint16_t type = 0;
    if (p && n >= sizeof type) std::memcpy(&type, p, sizeof type);
    return type;
}

// Reads the 32-bit sequence number the same way, giving 0 when the attribute is absent or too
// short.
uint32_t PacketSequence(MessageFormat* packet) {
    uint32_t n = 0;
    const void* p = packet->GetAttr(kAttrSequence, &n);
    uint32_t sequence = 0;
    if (p && n >= sizeof sequence) std::memcpy(&sequence, p, sizeof sequence);
    return sequence;
}

// The record a failure answer's text describes: "Error Code:%u:%s %d" or
// "External Error:%u:%s %d" as the other side's record wrote it (cut to 256
// characters on the way); a text of another form keeps code 1.
void ErrorFromText(const std::string& text, ErrorInfo* out) {
    static const char kPlain[] = "Error Code:";
    static const char kExternal[] = "External Error:";
    bool external = false;
    size_t at = 0;
    if (text.compare(0, sizeof kPlain - 1, kPlain) == 0) {
        at = sizeof kPlain - 1;
    } else if (text.compare(0, sizeof kExternal - 1, kExternal) == 0) {
        at = sizeof kExternal - 1;
        external = true;
    } else {
        out->Set(kverr::kNotCreated, ("remote: " + text).c_str(), 0);
        return;
    }
    char* end = nullptr;
    // For example, "Error Code:42:Unit 17" gives code 42, text "Unit" and position 17. The
    // "External Error:" form also strips the external bit from the parsed code and marks the
    // record external.
    const unsigned long code = std::strtoul(text.c_str() + at, &end, 10);
    // When no colon follows the digits, as in "Error Code:abc", the whole text, prefixed with
    // "remote: ", goes into the not-created record.
    if (!end || *end != ':') {
        out->Set(kverr::kNotCreated, ("remote: " + text).c_str(), 0);
        return;
    }
    std::string rest(end + 1);
    int position = 0;
    const size_t blank = rest.find_last_of(' ');
    // Only a trailing blank-separated token made of digits and minus signs is taken as the
    // position. "Unit x7" keeps its whole text and position 0.
    if (blank != std::string::npos && blank + 1 < rest.size() &&
        rest.find_first_not_of("-0123456789", blank + 1) == std::string::npos) {
        position = std::atoi(rest.c_str() + blank + 1);
        rest.erase(blank);
    }
    uint32_t value = static_cast<uint32_t>(code);
    if (external) value &= ~ErrorInfo::kExternalBit;
    out->Set(value, rest.c_str(), position, external);
}

// Stores a heap copy of the path as the node's user data and marks it owned, first freeing an
// owned previous value. When strdup fails, the node is left unchanged.
void SetNodePath(PropTreeNode* node, const std::string& path) {
    PropNodeInfo& info = node->Info();
    char* copy = strdup(path.c_str());
    if (!copy) return;
    if (info.userDataOwned) std::free(info.userData);
    info.userData = copy;
    info.userDataOwned = true;
}

// The transport whose receive thread runs the handlers: handlers use it, not
// the device's pointer, which a closing device clears while the thread still
// finishes its pass.
thread_local TransportLayer* tDispatching = nullptr;

// Both factories use nothrow new, so they return NULL instead of throwing when allocation fails.
PropertyDI* MakeDevice() { return new (std::nothrow) KVX_PM_PTDI(); }

Serializable* MakeDataBlock() { return new (std::nothrow) TxRxDataBlock(); }

}  // namespace

// Registers the structural classes, a factory for TxRxDataBlock keyed by the text of its class
// GUID, and this device's factory under kRegistryName.
void KVX_PM_PTDI::Register() {
    RegisterStructuralUtilsClasses();
    RegisterClassFactory(GuidToText(TxRxDataBlock::kClassGuid).c_str(), MakeDataBlock);
    RegisterDeviceInterface(kRegistryName, MakeDevice);
}

KVX_PM_PTDI::KVX_PM_PTDI() {
    // handlers_ maps each packet type to one member handler. A type missing from the map fails in
    // HandlePacket with kErrNoHandler.
    SetTranslator(&KVX_PM_PTDI::Dispatch);
    SetErrorHook(&KVX_PM_PTDI::OnLinkError);
    handlers_[kPacketAck] = &KVX_PM_PTDI::OnAck;
    handlers_[kPacketFailure] = &KVX_PM_PTDI::OnFailureReply;
    handlers_[kPacketNoop] = &KVX_PM_PTDI::OnNoop;
    handlers_[kPacketNode] = &KVX_PM_PTDI::OnNode;
    handlers_[kPacketGetNode] = &KVX_PM_PTDI::OnGetNode;
    handlers_[kPacketExec] = &KVX_PM_PTDI::OnExec;
    handlers_[kPacketRemoveFile] = &KVX_PM_PTDI::OnRemoveFile;
    handlers_[kPacketErrorQuery] = &KVX_PM_PTDI::OnErrorQuery;
    handlers_[kPacketTree] = &KVX_PM_PTDI::OnTree;
}

KVX_PM_PTDI::~KVX_PM_PTDI() {
    // The handlers and the block thread use the members below: the link
    // stops first.
    ExternalDevice::Close();
}

const char* KVX_PM_PTDI::GetName() const { return kRegistryName; }

int KVX_PM_PTDI::OnPropertySet(PropTreeNode*) { return 1; }

int KVX_PM_PTDI::OnRefresh(PropTreeNode*) { return 1; }

int KVX_PM_PTDI::SetFileFolder(const char* path) {
    // NULL, an empty path and kNoFolder all select no folder. Otherwise the block's prefix gets a
    // trailing slash: "data" becomes "data/", while receivedFolder_ keeps "data" as given.
    const bool none = !path || !*path || std::strcmp(path, kNoFolder) == 0;
    std::string prefix = none ? std::string(kNoFolder) : std::string(path);
    if (!none && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    // receiveLock_ is taken because the receive thread uses receiveBlock_ under the same lock in
    // ReceiveBlock.
    std::lock_guard<std::mutex> guard(receiveLock_);
    receiveBlock_.SetFolder(prefix.c_str());
    receivedFolder_ = none ? std::string(kNoFolder) : std::string(path);
    return PropertyDI::SetFileFolder(none ? nullptr : path);
}

const char* KVX_PM_PTDI::GetReceiveFolder() const {
    std::lock_guard<std::mutex> guard(receiveLock_);
    return receiveBlock_.GetFolder();
}

// ------------------------------------------------------------ dispatching

int KVX_PM_PTDI::Dispatch(MessageFormat* packet, TransportLayer* transport, ExternalDevice* device) {
    // The cast fails for any device of another class, and then the translator returns 0.
    auto* self = dynamic_cast<KVX_PM_PTDI*>(device);
    if (!self || !packet || !transport) return 0;
    // The outer value is saved and restored, so a nested dispatch on the same thread sees its own
    // transport and the outer one returns afterwards.
    TransportLayer* outer = tDispatching;
    tDispatching = transport;
    const int result = self->HandlePacket(packet);
    tDispatching = outer;
    return result;
}

// Inside a handler this is the dispatching transport. On caller threads it falls back to the
// device's transport pointer.
TransportLayer* KVX_PM_PTDI::Link() const { return tDispatching ? tDispatching : GetTransport(); }

int KVX_PM_PTDI::HandlePacket(MessageFormat* packet) {
    const uint16_t type = TypeOf(packet);
    auto it = handlers_.find(type);
    int result = 0;
    if (it == handlers_.end()) {
        SetError(kErrNoHandler, kKVXPMPTDIUnit, __LINE__);
    } else {
        result = (this->*(it->second))(packet);
    }
    // Every zero result is logged with the packet type and the current record's code and text.
    if (!result) {
        const ErrorInfo error = GetError();
        LogDiagF("Error in XL8TION iMsg = %d : %d\n%s", type, static_cast<int>(error.GetCode()), error.GetText());
        return 0;
    }
    return result;
}

void KVX_PM_PTDI::OnLinkError(const ErrorInfo& error, TransportLayer*, ExternalDevice* device) {
    auto* self = dynamic_cast<KVX_PM_PTDI*>(device);
    if (!self) return;
    // A waiting request ends with the link's failure, never as a success.
    if ((error.GetCode() & ~ErrorInfo::kExternalBit) == kverr::kTimeout) self->linkTimedOut_ = 1;
    // The request ends on the mark and clears its wait flags itself (see
    // OnFailureReply).
    self->MarkRequestFailed(error);
}

void KVX_PM_PTDI::MarkRequestFailed(const ErrorInfo& error) {
    {
        std::lock_guard<std::mutex> guard(failureLock_);
        // failure_ is written before requestFailed_ is raised. A waiter that sees the flag
        // therefore finds the failure already stored when it takes failureLock_.
        failure_ = error;
    }
    requestFailed_ = 1;
}

// Answers with the current record's text as a failure reply. It always returns 0, so HandlePacket
// logs the failure whether or not the reply was sent.
int KVX_PM_PTDI::Fail(MessageFormat* packet) {
    const ErrorInfo error = GetError();
    SendReply(packet, error.GetText());
    return 0;
}

// --------------------------------------------------------------- sending

int KVX_PM_PTDI::SendReply(MessageFormat* packet, const char* text) {
    TransportLayer* transport = Link();
    if (!transport || !packet) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    // The incoming packet itself is turned into the reply and sent back; no new message is made.
    if (!packet->MakeReply(kReplyAcknowledge)) {
        ChainError(packet->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (text) {
        // At most 256 characters, and no more than the packet has room for.
        size_t n = strnlen(text, kMaxFailureText);
        // The room is the maximum size minus the current length plus 6, never below zero. A
        // maximum of 512 and a length of 100 leave 406 characters for the text.
        const uint32_t length = packet->Length() + 6;
        const size_t room = packet->MaxSize() > length ? packet->MaxSize() - length : 0;
        if (n > room) n = room;
        // With a text, the reply becomes a failure packet carrying that text as its body. An empty
        // text still sets the failure type, but no body.
        uint16_t type = kPacketFailure;
        if (!packet->SetAttr(kAttrType, &type, sizeof type) ||
            (n && !packet->SetAttr(kAttrBody, text, static_cast<uint32_t>(n)))) {
            ChainError(packet->GetError(), kKVXPMPTDIUnit, __LINE__);
            return 0;
        }
    }
    if (!transport->Send(packet, 0, 0)) {
        ChainError(transport->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

// Polls every millisecond. It returns false when there is no transport, or when a block transfer
// is still running as the time limit passes.
bool KVX_PM_PTDI::WaitBlockIdle(double seconds) {
    TransportLayer* transport = Link();
    if (!transport) return false;
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (transport->IsBlockRunning()) {
        if (Clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int KVX_PM_PTDI::StartBlock(MessageFormat* packet, uint16_t) {
    TransportLayer* transport = Link();
    // Prepare binds the carrying packet to the block, and then the transport starts the transfer
    // that reads sendBlock_.
    if (!sendBlock_.Prepare(packet)) {
        ChainError(sendBlock_.GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (!transport->StartBlockTransfer(&sendBlock_)) {
        ChainError(transport->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

int KVX_PM_PTDI::SendNode(MessageFormat* packet, PropTreeNode* node, uint16_t type) {
    TransportLayer* transport = Link();
    if (!transport || !packet) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (!packet->SetAttr(kAttrType, &type, sizeof type)) {
        ChainError(packet->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    // Without a node, only the typed packet is sent and no block follows. Request uses this form
    // for tree requests.
    if (!node) {
        if (!transport->Send(packet, 1, 0)) {
            ChainError(transport->GetError(), kKVXPMPTDIUnit, __LINE__);
            return 0;
        }
        return 1;
    }
    // sendLock_ is held through StartBlock, so no other sender can refill sendBlock_ between
    // filling it and starting its transfer.
    std::lock_guard<std::mutex> guard(sendLock_);
    // The block thread reads the send block: it is changed only while no
    // transfer runs.
    if (!WaitBlockIdle(kBlockIdleWait)) {
        SetError(kErrBlockRunning, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (!sendBlock_.SetFromObject(node, type == kPacketNode)) {
        ChainError(sendBlock_.GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return StartBlock(packet, type);
}

int KVX_PM_PTDI::SendTree(MessageFormat* packet, uint16_t type) {
    if (!Link() || !packet) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (!packet->SetAttr(kAttrType, &type, sizeof type)) {
        ChainError(packet->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    // treeLock_ is taken before sendLock_ here, just as in OnGetNode, which holds treeLock_ when
    // it calls SendNode. The serialized bytes belong to tree_ and are used while the tree lock is
    // still held.
    std::lock_guard<std::recursive_mutex> tree(treeLock_);
    if (!tree_) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    uint32_t length = 0;
    const uint8_t* bytes = tree_->Serialize(&length);
    if (!bytes) {
        ChainError(tree_->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    std::lock_guard<std::mutex> guard(sendLock_);
    if (!WaitBlockIdle(kBlockIdleWait)) {
        SetError(kErrBlockRunning, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (!sendBlock_.SetFromMemory(bytes, length)) {
        ChainError(sendBlock_.GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return StartBlock(packet, type);
}

// -------------------------------------------------------------- receiving

int KVX_PM_PTDI::ReceiveBlock(MessageFormat* packet, PropTreeNode** node) {
    // The out node is cleared first, so every result other than kBlockNode leaves it NULL.
    if (node) *node = nullptr;
    std::lock_guard<std::mutex> guard(receiveLock_);
    if (!receiveBlock_.ReceiveChunk(packet)) {
        ChainError(receiveBlock_.GetError(), kKVXPMPTDIUnit, __LINE__);
        return kBlockRefused;
    }
    // Each packet delivers one chunk. Until the block is back to idle, the handler only
    // acknowledges and waits for the next chunk.
    if (receiveBlock_.GetState() != TxRxDataBlock::kStateIdle) return kBlockIncomplete;
    if (receiveBlock_.IsFile()) {
        // For a block written to a file, only the file's path is recorded through NoteOwnFile; no
        // object is parsed.
        if (const char* path = receiveBlock_.GetFileName()) NoteOwnFile(path);
        return kBlockFile;
    }
    uint32_t length = 0;
    const uint8_t* bytes = receiveBlock_.GetMemory(&length);
    Serializable* object = nullptr;
    // Bytes that parse into a PropTreeNode give kBlockNode, and the node goes to the caller or is
    // deleted. Any other parsed object gives kBlockOther and is deleted; OnTree then reads the
    // bytes from the block again.
    const int created = bytes ? Serializable::CreateFromBytes(bytes, length, &object) : Serializable::kCreateNoParse;
    if (created != Serializable::kCreated) {
        delete object;
        SetError(kErrNotObject, kKVXPMPTDIUnit, __LINE__);
        return kBlockRefused;
    }
    if (auto* received = dynamic_cast<PropTreeNode*>(object)) {
        if (node) *node = received;
        else delete received;
        return kBlockNode;
    }
    ChainError(object->GetError(), kKVXPMPTDIUnit, __LINE__);
    delete object;
    return kBlockOther;
}

bool KVX_PM_PTDI::InRequestCategory(PropTreeNode* node) {
    // This reads tree_ without locking, and both callers hold treeLock_. Only the root or a direct
    // child of Properties that is executable and not a file qualifies.
    const char* root = tree_ ? tree_->Nodes().RootName() : nullptr;
    const bool isRoot = root && std::strcmp(node->GetName(), root) == 0;
    const uint8_t flags = node->GetFlags();
    return (isRoot || std::strcmp(node->GetParentName(), kPropertiesCategory) == 0) &&
           (flags & propflags::kExecute) && !(flags & propflags::kFile);
}

int KVX_PM_PTDI::OnAck(MessageFormat* packet) {
    TransportLayer* transport = Link();
    // An acknowledgement removes the queued packet with the same sequence number from the send
    // queue.
    if (!transport->RemoveNode(PacketSequence(packet), 0)) {
        ChainError(transport->GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return 1;
}

int KVX_PM_PTDI::OnFailureReply(MessageFormat* packet) {
    uint32_t n = 0;
    const char* body = static_cast<const char*>(packet->GetAttr(kAttrBody, &n));
    ErrorInfo remote;
    // strnlen bounds the text by the attribute length, so a body without a terminator is read no
    // further than n bytes.
    ErrorFromText(body ? std::string(body, strnlen(body, n)) : std::string(), &remote);
    // The waiting request learns of the failure before the packet it
    // answers leaves the send queue. The answer to a packet of an earlier
    // request (sent before that one gave up) is not this request's.
    TransportLayer* transport = Link();
    const uint32_t sequence = PacketSequence(packet);
    // The signed difference copes with wraparound. With requestFirstId_ at 0xFFFFFFFE, sequence 1
    // gives 3 and counts as ours, while 0xFFFFFFFD gives -1 and belongs to an earlier request.
    const bool ours = static_cast<int32_t>(sequence - requestFirstId_.load()) >= 0;
    if (ours) MarkRequestFailed(remote);
    int result = transport->RemoveNode(sequence, 0);
    // The failed request may already have cleared its packets from the send
    // queue: nothing is left to remove, and the request's own failure is
    // what its caller must see (not a missing-packet error over it).
    if (!result && ours && transport->GetError().GetCode() == kverr::kNoQueuedId) result = 1;
    else if (!result) ChainError(transport->GetError(), kKVXPMPTDIUnit, __LINE__);
    // The wait flags are left to the request: one that failed ends on its
    // failure mark and clears them itself, and by now it may have returned
    // and the next request set them; a late answer to an earlier request
    // must not end that one's wait as if it were answered.
    return result;
}

// A no-op packet gets a plain acknowledgement.
int KVX_PM_PTDI::OnNoop(MessageFormat* packet) { return SendReply(packet, nullptr); }

int KVX_PM_PTDI::OnNode(MessageFormat* packet) {
    PropTreeNode* received = nullptr;
    const int block = ReceiveBlock(packet, &received);
    // Each chunk before the last is acknowledged so the sender goes on.
    if (block == kBlockIncomplete) return SendReply(packet, nullptr);
    // A completed file block clears fileWait_. replyWait_ is cleared below, when the file's node
    // is stored.
    if (block == kBlockFile) {
        fileWait_ = 0;
        return SendReply(packet, nullptr);
    }
    if (block != kBlockNode) return Fail(packet);
    std::unique_ptr<PropTreeNode> node(received);
    {
        std::lock_guard<std::recursive_mutex> guard(treeLock_);
        const bool isFile = (node->GetFlags() & propflags::kFile) != 0;
        std::string path;
        if (isFile) {
            path = TransferPath(node->GetName());
            if (path.empty()) SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        }
        if (!tree_) SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        // Any failure here marks the request failed and answers with the record's text. The tree's
        // error is chained only when the tree exists and the path is not empty, so the record
        // keeps the first cause.
        if (!tree_ || (isFile && path.empty()) || !tree_->SetNode(node.get(), 0)) {
            if (tree_ && !(isFile && path.empty())) ChainError(tree_->GetError(), kKVXPMPTDIUnit, __LINE__);
            // The request ends on the mark (see OnFailureReply).
            MarkRequestFailed(GetError());
            return Fail(packet);
        }
        // The tree's own node of that name is looked up. The received node is freed by the
        // unique_ptr on return.
        PropTreeNode* mine = tree_->Nodes().FindByName(node->GetName());
        if (isFile) {
            // The file that follows lands here, inside the transfer folder.
            // Its folders are made; the file itself is created without
            // following a link already lying under its name.
            const size_t slash = path.find_last_of('/');
            // OSUTMakePath gets the folder part up to the last slash, so "in/a/b.dat" gives
            // "in/a/". A FILE it returns is only closed.
            if (slash != std::string::npos)
                if (FILE* none = OSUTMakePath(path.substr(0, slash + 1).c_str())) std::fclose(none);
            kvplat::createRegularFile(path);
            NoteOwnFile(path);
            if (mine) SetNodePath(mine, path);
        } else {
            // No file follows a node that is none.
            fileWait_ = 0;
            const bool property = mine && std::strcmp(mine->GetParentName(), kPropertiesCategory) == 0 &&
                                  (mine->GetFlags() & propflags::kExecute);
            // Only an executable node under Properties goes through OnPropertySet, which returns 1
            // in this class.
            if (property && !OnPropertySet(mine)) return Fail(packet);
        }
    }
    // Clearing replyWait_ ends a get request's wait in WaitForAnswer, unless fileWait_ still waits
    // for the file.
    replyWait_ = 0;
    return SendReply(packet, nullptr);
}

int KVX_PM_PTDI::OnGetNode(MessageFormat* packet) {
    PropTreeNode* received = nullptr;
    const int block = ReceiveBlock(packet, &received);
    if (block == kBlockIncomplete) return SendReply(packet, nullptr);
    if (block != kBlockNode) return Fail(packet);
    std::unique_ptr<PropTreeNode> node(received);
    // The lock is held through the reply and SendNode, so mine stays valid while it is serialized.
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    PropTreeNode* mine = tree_ ? tree_->FindNode(node->GetName()) : nullptr;
    if (!mine) {
        if (tree_) ChainError(tree_->GetError(), kKVXPMPTDIUnit, __LINE__);
        else SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return Fail(packet);
    }
    if (InRequestCategory(mine) && !OnRefresh(mine)) return Fail(packet);
    node.reset();
    replyWait_ = 0;
    if (!SendReply(packet, nullptr)) return 0;
    constexpr uint8_t kAnswered = propflags::kRead | propflags::kFile | propflags::kCategory | propflags::kHiddenRead;
    // The node is sent back only when it has one of these flags; otherwise the acknowledgement is
    // the whole answer.
    if (mine->GetFlags() & kAnswered) return SendNode(packet, mine, kPacketNode);
    return 1;
}

int KVX_PM_PTDI::OnExec(MessageFormat* packet) {
    PropTreeNode* received = nullptr;
    const int block = ReceiveBlock(packet, &received);
    if (block == kBlockIncomplete) return SendReply(packet, nullptr);
    if (block != kBlockNode) return Fail(packet);
    std::unique_ptr<PropTreeNode> node(received);
    std::lock_guard<std::recursive_mutex> guard(treeLock_);
    // Runs against the own tree: a request from the link's own thread could
    // never see its answer.
    int result = 0;
    if (!tree_) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
    } else if (!(result = tree_->ExecNode(node.get(), static_cast<PropertyDI*>(this)))) {
        ChainError(tree_->GetError(), kKVXPMPTDIUnit, __LINE__);
    }
    if (!result) return Fail(packet);
    node.reset();
    replyWait_ = 0;
    if (!SendReply(packet, nullptr)) return 0;
    // With remote_ 0, the results node follows the acknowledgement; with remote_ set, the
    // acknowledgement alone answers.
    if (!remote_) {
        PropTreeNode* results = tree_->Nodes().FindByName(kResultsNode);
        if (!results) {
            SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
            return 0;
        }
        return SendNode(packet, results, kPacketNode);
    }
    return 1;
}

int KVX_PM_PTDI::OnRemoveFile(MessageFormat* packet) {
    PropTreeNode* received = nullptr;
    const int block = ReceiveBlock(packet, &received);
    if (block == kBlockIncomplete) return SendReply(packet, nullptr);
    if (block != kBlockNode) return Fail(packet);
    std::unique_ptr<PropTreeNode> node(received);
    // The own folder's file only, whatever mode this side is in.
    if (!LocalRemoveFile(node->GetName())) return Fail(packet);
    node.reset();
    replyWait_ = 0;
    return SendReply(packet, nullptr);
}

// Replies with the current record's text and returns 0, so HandlePacket logs it as well.
int KVX_PM_PTDI::OnErrorQuery(MessageFormat* packet) {
    const ErrorInfo error = GetError();
    SendReply(packet, error.GetText());
    return 0;
}

int KVX_PM_PTDI::OnTree(MessageFormat* packet) {
    // With remote_ 0, this side serves the request: it refreshes every request-category node,
    // acknowledges, then sends the whole serialized tree as a tree block.
    if (!remote_) {
        {
            std::lock_guard<std::recursive_mutex> guard(treeLock_);
            if (tree_) {
                for (PropTreeNode* n = tree_->NextNode(1, 0, nullptr); n; n = tree_->NextNode(0, 0, nullptr))
                    if (InRequestCategory(n)) OnRefresh(n);
            }
        }
        if (!SendReply(packet, nullptr)) return 0;
        return SendTree(packet, kPacketTree);
    }
    PropTreeNode* received = nullptr;
    const int block = ReceiveBlock(packet, &received);
    delete received;
    if (block == kBlockIncomplete) return SendReply(packet, nullptr);
    // With remote_ set, the packet brings the tree. A parsed tree is not a PropTreeNode, so only
    // kBlockOther is accepted.
    if (block != kBlockOther) return Fail(packet);
    uint32_t length = 0;
    Serializable* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(receiveLock_);
        const uint8_t* bytes = receiveBlock_.GetMemory(&length);
        if (!bytes || !length) {
            ChainError(receiveBlock_.GetError(), kKVXPMPTDIUnit, __LINE__);
            replyWait_ = 0;
            return Fail(packet);
        }
        // The bytes are parsed again under receiveLock_ because ReceiveBlock deleted the object it
        // had parsed.
        Serializable::CreateFromBytes(bytes, length, &object);
    }
    std::unique_ptr<Serializable> owned(object);
    // Ownership passes to ReplaceTree only when the object is a tree; any other object is freed by
    // owned. replyWait_ is cleared either way.
    if (auto* tree = dynamic_cast<PropTree*>(object)) {
        owned.release();
        ReplaceTree(tree);
    }
    replyWait_ = 0;
    return SendReply(packet, nullptr);
}

// --------------------------------------------------------------- requests

int KVX_PM_PTDI::Request(PropTreeNode* node, int kind) {
    TransportLayer* transport = Link();
    if (!transport || !IsOpen()) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    // All flags are reset and requestFirstId_ is taken before anything is sent. Answers carrying
    // lower sequence numbers then count as an earlier request's.
    replyWait_ = 0;
    fileWait_ = 0;
    requestFailed_ = 0;
    linkTimedOut_ = 0;
    requestFirstId_ = transport->GetNextId();

    std::unique_ptr<PropTreeNode> copy;
    PropTreeNode* sent = node;
    uint16_t type = 0;
    switch (kind) {
        case kRequestSetNode:
            type = kPacketNode;
            break;
        case kRequestRemoveFile:
        case kRequestGetNode:
            if (!node) {
                SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
                return 0;
            }
            // Get and remove requests send a copy, so the caller's node stays unchanged. Remove
            // clears the copy's file flag, and get empties its field table.
            copy.reset(new (std::nothrow) PropTreeNode());
            if (!copy || !copy->Assign(*node)) {
                SetError(kverr::kNotCreated, kKVXPMPTDIUnit, __LINE__);
                return 0;
            }
            sent = copy.get();
            if (kind == kRequestRemoveFile) {
                type = kPacketRemoveFile;
                copy->SetFlags(static_cast<uint8_t>(copy->GetFlags() & ~propflags::kFile));
            } else {
                type = kPacketGetNode;
                FieldList none;
                copy->GetTable()->SetFields(&none);
                // A get waits for its node to come back, and also for the file when the node is a
                // file.
                replyWait_ = 1;
                if (node->GetFlags() & propflags::kFile) fileWait_ = 1;
            }
            break;
        case kRequestExec:
            type = kPacketExec;
            // Exec and tree requests wait only with remote_ set. Otherwise WaitForAnswer ends on
            // its first pass unless a failure or time-out is already marked.
            if (remote_) replyWait_ = 1;
            break;
        case kRequestTree:
            type = kPacketTree;
            sent = nullptr;
            if (remote_) replyWait_ = 1;
            break;
        default:
            SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
            return 0;
    }
    if (kind != kRequestTree && !sent) {
        SetError(kErrArgument, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    // No wait follows a failed send, so both wait flags are cleared here.
    if (!SendNode(GetMessage(), sent, type)) {
        replyWait_ = 0;
        fileWait_ = 0;
        ChainError(GetError(), kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return WaitForAnswer(kind, replyWait_ || fileWait_);
}

int KVX_PM_PTDI::WaitForAnswer(int kind, bool waitAnswer) {
    TransportLayer* transport = Link();
    // The limit is requestTimeout_ seconds from now; with 2.0 it lies two seconds ahead and is
    // checked on each one-millisecond poll.
    const auto limit = Clock::now() + std::chrono::duration<double>(requestTimeout_.load());
    // Set and remove requests with no answer to wait for still wait until the send queue is empty
    // and no block is running.
    const bool drain = !waitAnswer && (kind == kRequestSetNode || kind == kRequestRemoveFile);
    bool timedOut = false;
    for (;;) {
        // A marked failure or link time-out ends the wait even when the flags are already clear.
        if (requestFailed_ || linkTimedOut_) break;
        const bool answered = !replyWait_ && !fileWait_;
        if (answered && (!drain || (transport->GetQueueCount() == 0 && !transport->IsBlockRunning()))) break;
        if (Clock::now() >= limit) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Any unsuccessful end clears the send queue and both wait flags.
    if (timedOut || requestFailed_ || linkTimedOut_) {
        // Nothing of this request stays queued for a later one.
        transport->ClearSendQueue();
        replyWait_ = 0;
        fileWait_ = 0;
    }
    // The checks run in order. A wait that ran out comes first, then a link time-out without a
    // marked failure, then the stored failure, which is copied under failureLock_ before it is
    // chained.
    if (timedOut) {
        SetError(kverr::kWaitRanOut, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (linkTimedOut_ && !requestFailed_) {
        SetError(kverr::kTimeout, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    if (requestFailed_) {
        ErrorInfo failure;
        {
            std::lock_guard<std::mutex> guard(failureLock_);
            failure = failure_;
        }
        ChainError(failure, kKVXPMPTDIUnit, __LINE__);
        return 0;
    }
    return 1;
}
