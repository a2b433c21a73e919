/*
 * Keeps a link's send queue as a doubly linked list sorted by descending priority, holding at most
 * the capacity given at construction. Insert links a node after all its equals. RemoveAt and
 * RemoveById share Unlink, which repairs head_, tail_ and count_ and hands the detached node to
 * the caller. FreeNodes deletes every linked node, and each node frees its own bytes.
 */
#include "communication/NetworkAndTransport/PriorityQueue.h"

SendNode::~SendNode() { delete[] bytes; }

PriorityQueue::PriorityQueue(int32_t capacity) : capacity_(capacity) {}

PriorityQueue::~PriorityQueue() { FreeNodes(); }

int PriorityQueue::Insert(SendNode* node) {
    if (!node) return kNoNode;
    if (count_ >= capacity_) return kFull;
    SendNode* before = head_;
    while (before && before->priority >= node->priority) before = before->next;
    node->next = before;
    if (before) {
        node->previous = before->previous;
        before->previous = node;
    } else {
        node->previous = tail_;
        tail_ = node;
    }
    if (node->previous) node->previous->next = node;
    else head_ = node;
    ++count_;
    return kInserted;
}

SendNode* PriorityQueue::GetAt(int32_t position) const {
    if (position < 0) return nullptr;
    SendNode* node = head_;
    for (int32_t i = 0; node && i < position; ++i) node = node->next;
    return node;
}

void PriorityQueue::Unlink(SendNode* node) {
    if (node->previous) node->previous->next = node->next;
    else head_ = node->next;
    if (node->next) node->next->previous = node->previous;
    else tail_ = node->previous;
    // Detached links keep a handed-back node from reaching into the list.
    node->next = node->previous = nullptr;
    --count_;
}

SendNode* PriorityQueue::RemoveAt(int32_t position) {
    SendNode* node = GetAt(position);
    if (node) Unlink(node);
    return node;
}

SendNode* PriorityQueue::RemoveById(uint32_t id) {
    SendNode* node = head_;
    while (node && node->id != id) node = node->next;
    if (node) Unlink(node);
    return node;
}

int PriorityQueue::Clear() {
    FreeNodes();
    return 1;
}

void PriorityQueue::FreeNodes() {
    SendNode* node = head_;
    while (node) {
        SendNode* next = node->next;
        delete node;
        node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}
