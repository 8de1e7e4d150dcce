#pragma once
// BlockAnimationList: the block animations the server starts in a tick (a door swinging, a chest
// opening), sent at the tick's end as client-bound 58 to every in-game session whose view holds
// the unit, then forgotten. One per server world, main thread only.
#include <cstdint>
#include <vector>

#include "blocks/blockanimation.h"

namespace WorldNS {
class ChunkLoaderHost;
}

class BlockAnimationList {
public:
    // A tick queues at most this many; later ones are dropped (a script cannot grow it unbounded).
    static constexpr size_t MAX_PER_TICK = 4096;
    // Storage above this many records is released after a send.
    static constexpr size_t KEEP_CAPACITY = 8;

    // Appends one record: the counter starts at 0 (forward) or at frameCount x frameTicks.
    // False for a record that cannot be played (see BlockNS::Animation::Span) or a full list.
    bool PlayAnimation(int32_t x, int32_t y, int32_t firstFrame, int32_t frameCount, int32_t frameTicks, bool forward,
                       int32_t extra);
    // Client-bound 58 for every record to every in-game session whose view holds its unit;
    // then the list is emptied.
    void SendAnimations(WorldNS::ChunkLoaderHost& host);
    const std::vector<BlockNS::Animation>& Records() const { return m_records; }
    void Clear();

private:
    std::vector<BlockNS::Animation> m_records;
};
