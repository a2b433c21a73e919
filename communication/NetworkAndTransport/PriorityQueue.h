// The send queue of a link: a doubly linked list of built messages, ordered
// by priority (larger first); equal priorities keep their order of arrival.
// Not locked: the transport layer guards it with its send-queue mutex.
#pragma once

#include <cstdint>

struct SendNode {
    SendNode* next = nullptr;
    SendNode* previous = nullptr;
    int32_t priority = 0;   // larger is sent first
    int32_t needsAck = 0;   // stays at the head until acknowledged or given up
    int32_t sendCount = 0;  // sends made so far
    uint8_t* bytes = nullptr;  // owned
    uint16_t length = 0;
    uint32_t id = 0;

    SendNode() = default;
    ~SendNode();
    SendNode(const SendNode&) = delete;
    SendNode& operator=(const SendNode&) = delete;
};

class PriorityQueue {
public:
    static constexpr int kInserted = 0;
    static constexpr int kNoNode = 2;
    static constexpr int kFull = 14;

    explicit PriorityQueue(int32_t capacity);
    ~PriorityQueue();  // FreeNodes
    PriorityQueue(const PriorityQueue&) = delete;
    PriorityQueue& operator=(const PriorityQueue&) = delete;

    // 0 after linking the node (the queue owns it from then on) before the
    // first node of lower priority, or at the tail; 2 for no node, 14 when
    // the queue is full (the node stays the caller's).
    int Insert(SendNode* node);
    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    SendNode* GetHead() const { return head_; }
    SendNode* GetTail() const { return tail_; }
    SendNode* GetAt(int32_t position) const;
    // Unlink and hand back the node (the caller frees it), or NULL.
    SendNode* RemoveAt(int32_t position);
    SendNode* RemoveById(uint32_t id);
    // Frees every node; 1.
    int Clear();
    void FreeNodes();

private:
    void Unlink(SendNode* node);

    int32_t count_ = 0;
    int32_t capacity_ = 0;
    SendNode* head_ = nullptr;
    SendNode* tail_ = nullptr;
};
