/*
 * Keeps a linked list for each key inside one node array, and a binary max-heap of the keys whose
 * lists are not empty. Nodes 0 to KEY_COUNT - 1 are fixed list heads that carry no position, so a
 * list is empty when its tail is its own head. Push appends at the tail, PopTop takes the heap's
 * root and returns its nodes to a free list that TakeNode draws on first.
 */
#include "render/lightbucketqueue.h"

#include <stdexcept>

LightBucketQueue::LightBucketQueue() : m_nodes(20000), m_heap(100), m_tail(KEY_COUNT)
{
    for (int32_t k = 0; k < KEY_COUNT; ++k) m_tail[k] = k;
}

int32_t LightBucketQueue::TakeNode()
{
    if (m_freeHead >= 0) {
        const int32_t node = m_freeHead;
        m_freeHead = m_nodes[node].next;
        return node;
    }
    const int32_t node = m_nextFresh++;
    // Links are indices, not pointers, so they survive this reallocation.
    if (static_cast<size_t>(node) >= m_nodes.size()) m_nodes.resize(m_nodes.size() + 8000);
    return node;
}

void LightBucketQueue::Push(int32_t key, BytePosition position)
{
    if (key < 0 || key >= KEY_COUNT) throw std::out_of_range("LightBucketQueue key out of range");
    // A key enters the heap only when its bucket stops being empty, so it is there at most once.
    if (m_tail[key] == key) {
        if (static_cast<size_t>(m_heapCount) + 1 >= m_heap.size()) m_heap.resize(m_heap.size() + 100);
        int32_t at = ++m_heapCount;
        // Sift up; an equal parent stops it.
        while (at > 1 && m_heap[at / 2].key < key) {
            m_heap[at] = m_heap[at / 2];
            at /= 2;
        }
        m_heap[at] = {key, key};
    }
    const int32_t node = TakeNode();
    m_nodes[node].position = position;
    m_nodes[node].next = -1;
    m_nodes[m_tail[key]].next = node;
    m_tail[key] = node;
}

int32_t LightBucketQueue::PopTop(std::vector<BytePosition>& out)
{
    out.clear();
    if (m_heapCount == 0) return -1;
    const int32_t bucket = m_heap[1].bucket;
    const HeapEntry last = m_heap[m_heapCount--];
    if (m_heapCount > 0) {
        int32_t at = 1;
        for (;;) {
            int32_t child = at * 2;
            if (child > m_heapCount) break;
            if (child + 1 <= m_heapCount && m_heap[child + 1].key > m_heap[child].key) ++child;
            if (last.key >= m_heap[child].key) break;
            m_heap[at] = m_heap[child];
            at = child;
        }
        m_heap[at] = last;
    }
    // Unlink the bucket in push order; its nodes go back to the free list.
    int32_t node = m_nodes[bucket].next;
    while (node >= 0) {
        out.push_back(m_nodes[node].position);
        const int32_t next = m_nodes[node].next;
        m_nodes[node].next = m_freeHead;
        m_freeHead = node;
        node = next;
    }
    // Resetting head and tail lets the next Push of this key enter the heap again.
    m_nodes[bucket].next = -1;
    m_tail[bucket] = bucket;
    return bucket;
}

void LightBucketQueue::Clear()
{
    std::vector<BytePosition> drop;
    while (!Empty()) PopTop(drop);
}
