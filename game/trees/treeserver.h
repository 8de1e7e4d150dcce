#pragma once
// TreeNS::TreeServer: the server's falling tree segments. Felled trunks hand their segments here
// (BlockNS::TreeFeller); every tick each one turns about its cut until its box meets a solid block,
// then gives its drops (wood, saplings, fruit), a puff of smoke (effect 26) and a "wood" sound and
// goes. The segments are entities of their own kind: each has a slot index and a version, which the
// visibility sync tells the sessions.
//
// Main thread only, inside the server tick.
#include <cstdint>
#include <functional>
#include <vector>

#include "blockactions/treefeller.h"
#include "trees/treesegment.h"

class BlockDataTable;
class TreeRegistry;
class EffectBroadcaster;
class SoundSender;
namespace WorldNS {
class ChunkManager;
}
namespace BlockNS {
class ActionServer;
}

namespace TreeNS {

class TreeServer : public BlockNS::TreeFeller {
public:
    // The most segments falling at once; more are not made (the trunk still goes).
    static constexpr size_t MAX_SEGMENTS = 4096;
    // A segment that has not landed after this many steps lands where it is.
    static constexpr int32_t MAX_FALL_TICKS = 1200;

    struct Links {
        WorldNS::ChunkManager* chunks = nullptr; // required
        const BlockDataTable* blocks = nullptr;  // required
        const TreeRegistry* trees = nullptr;     // null: segments carry no drops
        BlockNS::ActionServer* actions = nullptr; // drops; null: none
        EffectBroadcaster* effects = nullptr;
        SoundSender* sounds = nullptr;
        // The segment's random value from its unit (the game's noise); null: |Get2D| of the
        // process's noise.
        std::function<double(int32_t unitX, int32_t unitY)> hash;
    };
    explicit TreeServer(const Links& links);

    void CreateSegment(int32_t blockId, int32_t unitX, int32_t unitY, uint32_t tag, bool facing, int32_t distance,
                       bool pinned, int32_t pixelX, int32_t pixelY) override;
    // One step of every segment.
    void Tick();

    // Slots of the handle table; a slot is live while Live(i).
    size_t SlotCount() const { return m_slots.size(); }
    bool Live(size_t slot) const { return slot < m_slots.size() && m_live[slot]; }
    const Segment& At(size_t slot) const { return m_slots[slot]; }
    size_t LiveCount() const { return m_liveCount; }
    // Segments refused for want of room since the start.
    uint64_t Refused() const { return m_refused; }

private:
    bool Hits(const Segment& s) const;
    bool AreaLoaded(const Segment& s) const;
    void Land(Segment& s);
    void Remove(size_t slot);

    Links m_links;
    std::vector<Segment> m_slots;
    std::vector<uint8_t> m_live;
    std::vector<int32_t> m_versions;
    std::vector<size_t> m_free;
    size_t m_liveCount = 0;
    uint64_t m_refused = 0;
};

} // namespace TreeNS
