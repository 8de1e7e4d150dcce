#pragma once
// TrackedBlockList: the server's watch over blocks that fall ("gravity" in their block data, sand
// and gravel). A unit enters when such a block is placed or loses its support; every fourth world
// tick one slice of the list is re-checked: a block over an empty unit drops one unit, one resting
// on another gravity block slides down-left or down-right into an empty unit, and one found at rest
// three times is released after its neighbours were looked at again.
//
// A tracked unit carries frontTag 1, so it is never listed twice; gravity blocks use their tag for
// nothing else. The tag is bookkeeping of the running server only: the chunk files write every
// gravity block with tag 0, so a block that was still falling when its chunk was saved is never
// stuck with a tag that keeps it from being added again after a reload.
//
// Both lists are fixed arrays made with the list: tracking allocates nothing per tick. Server
// thread only.
#include <cstdint>
#include <memory>

namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS
namespace BlockNS {
class ActionServer;
}

struct TrackedBlockEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t reserved = 0;
    // 0 when added, +1 for every check that found the block at rest, STATE_GONE when it moved away
    // or no longer falls, STATE_UNLOADED when its chunk went.
    int32_t state = 0;
};
static_assert(sizeof(TrackedBlockEntry) == 16, "a tracked entry is 16 bytes");

class TrackedBlockList {
public:
    static constexpr int32_t ACTIVE_CAPACITY = 5000;
    static constexpr int32_t PENDING_CAPACITY = 10000;
    // One slot of each list stays unused.
    static constexpr int32_t ACTIVE_LIMIT = ACTIVE_CAPACITY - 1;
    static constexpr int32_t PENDING_LIMIT = PENDING_CAPACITY - 1;
    static constexpr int32_t SLICE_COUNT = 10;
    // Passes run on world ticks that are a multiple of this.
    static constexpr int32_t TICK_PERIOD = 4;
    static constexpr int32_t STATE_GONE = 9;
    static constexpr int32_t STATE_UNLOADED = 99;
    // An entry found at rest more often than this is settled at the end of the cycle.
    static constexpr int32_t REST_CHECKS = 2;

    // actions may be null (no support checks after a block left, as in tests of the list alone)
    // and set later, once the block actions exist.
    TrackedBlockList(WorldNS::WorldMap& map, WorldNS::ChunkManager& chunks, BlockNS::ActionServer* actions = nullptr);
    ~TrackedBlockList();
    TrackedBlockList(const TrackedBlockList&) = delete;
    TrackedBlockList& operator=(const TrackedBlockList&) = delete;

    void SetActions(BlockNS::ActionServer* actions) { m_actions = actions; }

    // Starts watching the unit when its chunk and the one above are loaded, it holds a gravity
    // block that is not tracked yet and no "LOG" block stands on it. Into the active list while it
    // has room, else into the pending list, else dropped (the tag stays 0).
    void Add(int x, int y);
    // Called every world tick: one pass on ticks that are a multiple of TICK_PERIOD, then the
    // tick counter advances.
    void Update();

    int32_t ActiveCount() const { return m_activeCount; }
    int32_t PendingCount() const { return m_pendingCount; }
    const TrackedBlockEntry& Active(int32_t k) const { return m_active[k]; }
    int32_t SliceIndex() const { return m_sliceIndex; }
    int32_t SliceCount() const { return m_sliceCount; }
    int32_t TickCount() const { return m_tickCount; }

private:
    // Written whole when appended, so the list's storage is left unwritten until then.
    struct PendingPos {
        int32_t x;
        int32_t y;
    };

    // The unit holds a front that is no furniture sub-unit and whose block falls.
    bool Falls(int x, int y);
    bool HasFront(int x, int y);
    void Check(TrackedBlockEntry& e);
    // Moves the block at (x, y) with its liquid to (tx, ty) and tracks it there.
    void MoveTo(TrackedBlockEntry& e, int tx, int ty);
    void Settle(int32_t k);
    void RemoveAt(int32_t k);
    void SetTag(int x, int y, uint32_t tag);
    // Clears the tag when the unit still holds a gravity block.
    void Release(int x, int y);
    void Pass();

    WorldNS::WorldMap& m_map;
    WorldNS::ChunkManager& m_chunks;
    BlockNS::ActionServer* m_actions;
    std::unique_ptr<PendingPos[]> m_pending;
    std::unique_ptr<TrackedBlockEntry[]> m_active;
    int32_t m_pendingCount = 0;
    int32_t m_activeCount = 0;
    int32_t m_sliceCount = SLICE_COUNT;
    int32_t m_sliceIndex = 0;
    int32_t m_tickCount = 0;
};
