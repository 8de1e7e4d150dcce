#pragma once
// A max-priority queue of window positions under integer keys 0..3999: every key has its own
// first-in first-out bucket, and PopTop hands out the whole bucket of the greatest key at once,
// in push order. The light flood expands level by level through it; the block, furniture and
// liquid passes visit cells grouped by draw level or liquid id.
#include <cstdint>
#include <vector>

// A position inside a 256 x 256 window.
struct BytePosition {
    uint8_t x = 0;
    uint8_t y = 0;
};

class LightBucketQueue {
public:
    static constexpr int32_t KEY_COUNT = 4000;

    LightBucketQueue();

    // A key outside 0..KEY_COUNT - 1 throws std::out_of_range.
    void Push(int32_t key, BytePosition position);
    // The greatest key's bucket into out (cleared first); returns that key, or -1 when empty.
    int32_t PopTop(std::vector<BytePosition>& out);
    bool Empty() const { return m_heapCount == 0; }
    // Empties every bucket.
    void Clear();

private:
    struct Node {
        BytePosition position;
        int32_t next = -1;
    };
    struct HeapEntry {
        int32_t bucket = 0;
        int32_t key = 0;
    };

    int32_t TakeNode();

    std::vector<Node> m_nodes;
    std::vector<HeapEntry> m_heap; // from index 1
    int32_t m_heapCount = 0;
    std::vector<int32_t> m_tail;
    int32_t m_freeHead = -1;
    int32_t m_nextFresh = KEY_COUNT;
};
