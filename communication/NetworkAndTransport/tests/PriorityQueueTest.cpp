/*
 * Tests the send queue's ordering and bookkeeping. Heap-allocated nodes with a priority and an id
 * are inserted and read back by following next links from the head and previous links from the
 * tail. Higher priorities must sit nearer the head, and equal priorities keep their insertion
 * order. The queue refuses a null node and any insert past its capacity, and removal by position
 * or id hands the node back to the test.
 */
#include "communication/NetworkAndTransport/PriorityQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Once inserted, the node is the queue's; the test deletes it only after it is refused or removed.
SendNode* Node(int32_t priority, uint32_t id) {
    auto* n = new SendNode;
    n->priority = priority;
    n->id = id;
    return n;
}

// Walks the next links head to tail, so any misplaced node shows up as a vector mismatch.
std::vector<uint32_t> Ids(const PriorityQueue& q) {
    std::vector<uint32_t> ids;
    for (SendNode* n = q.GetHead(); n; n = n->next) ids.push_back(n->id);
    return ids;
}

}  // namespace

TEST(PriorityQueue, HigherPriorityGoesFirstAndEqualPrioritiesKeepTheirOrder) {
    struct Case {
        std::vector<int32_t> priorities;  // inserted in this order, ids 0, 1, ...
        std::vector<uint32_t> order;      // ids from head to tail
    };
    // For {2, 0, 1, 2, 0}, id 3 (priority 2) follows id 0, then comes id 2 (priority 1), then the
    // priority-0 ids 1 and 4 in arrival order.
    const Case cases[] = {
        {{1, 2, 1}, {1, 0, 2}},
        {{0, 0, 0}, {0, 1, 2}},
        {{0, 1, 2}, {2, 1, 0}},
        {{2, 0, 1, 2, 0}, {0, 3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        PriorityQueue q(16);
        for (size_t i = 0; i < c.priorities.size(); ++i)
            ASSERT_EQ(q.Insert(Node(c.priorities[i], static_cast<uint32_t>(i))), PriorityQueue::kInserted);
        EXPECT_EQ(Ids(q), c.order);
        EXPECT_EQ(q.GetCount(), static_cast<int32_t>(c.order.size()));
        EXPECT_EQ(q.GetTail()->id, c.order.back());
        // The back links mirror the forward ones.
        std::vector<uint32_t> back;
        for (SendNode* n = q.GetTail(); n; n = n->previous) back.insert(back.begin(), n->id);
        EXPECT_EQ(back, c.order);
    }
}

TEST(PriorityQueue, RefusesNoNodeAndAFullQueue) {
    PriorityQueue q(2);
    EXPECT_EQ(q.Insert(nullptr), PriorityQueue::kNoNode);
    ASSERT_EQ(q.Insert(Node(0, 1)), PriorityQueue::kInserted);
    ASSERT_EQ(q.Insert(Node(0, 2)), PriorityQueue::kInserted);
    SendNode* third = Node(5, 3);
    EXPECT_EQ(q.Insert(third), PriorityQueue::kFull);
    EXPECT_EQ(q.GetCount(), 2);
    delete third;  // still the caller's
}

TEST(PriorityQueue, RemovesByPositionAndById) {
    PriorityQueue q(16);
    for (uint32_t id = 0; id < 4; ++id) q.Insert(Node(0, id));
    EXPECT_EQ(q.GetAt(2)->id, 2u);
    // Positions run from 0 to count minus 1, so with four nodes both 4 and -1 are out of range.
    EXPECT_EQ(q.GetAt(4), nullptr);
    EXPECT_EQ(q.GetAt(-1), nullptr);

    SendNode* n = q.RemoveById(2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->next, nullptr);
    delete n;
    EXPECT_EQ(q.RemoveById(2), nullptr);
    // With id 2 gone the queue is 0, 1, 3; after id 0 leaves, position 1 is id 3.
    n = q.RemoveAt(0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->id, 0u);
    delete n;
    n = q.RemoveAt(1);  // the tail
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->id, 3u);
    delete n;
    EXPECT_EQ(Ids(q), std::vector<uint32_t>{1});
    EXPECT_EQ(q.GetHead(), q.GetTail());

    q.Insert(Node(1, 7));
    EXPECT_EQ(q.Clear(), 1);
    EXPECT_EQ(q.GetCount(), 0);
    EXPECT_EQ(q.GetHead(), nullptr);
    EXPECT_EQ(q.GetTail(), nullptr);
}
