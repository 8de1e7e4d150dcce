#pragma once
// LiquidSimulator: the server's cellular liquid simulation. Units whose liquid may move are listed
// in a fixed active list; every tick one tenth of it is stepped: a stepped unit flows down, spreads
// sideways to level with its neighbours, reacts with a different liquid next to it (water and lava
// make "obsidian"), breaks furniture the liquid destroys, and wakes its neighbours through a
// pending list worked off at the end of the same tick. Every change is marked in the chunks'
// change lists so the sessions see it (a liquid amount as a liquid change, a liquid kind as a unit
// change).
//
// ScanChunk settles a whole chunk at once: the fallback when the active list overflows (every
// chunk holding a listed unit is settled and the lists start afresh).
//
// Block actions wake units through TriggerLiquid after a front changed; so does the scripts'
// MapUtils.TriggerLiquid. Both lists are fixed arrays made with the simulator: a tick allocates
// nothing. Server thread only; the random draws come from the game's global generator.
#include <cstdint>
#include <memory>

#include "world/unit.h"

class BlockDataTable;
namespace WorldNS {
class Chunk;
class ChunkManager;
class WorldMap;
} // namespace WorldNS
namespace BlockNS {
class ActionServer;
}

class LiquidSimulator {
public:
    static constexpr int32_t ACTIVE_CAPACITY = 2000;
    static constexpr int32_t PENDING_CAPACITY = 40000;
    // One slot of each list stays unused.
    static constexpr int32_t ACTIVE_LIMIT = ACTIVE_CAPACITY - 1;
    static constexpr int32_t PENDING_LIMIT = PENDING_CAPACITY - 1;
    static constexpr int32_t SLICE_COUNT = 10;
    static constexpr int32_t FULL = WorldNS::MAX_LIQUID_AMOUNT;

    struct ActiveEntry {
        int32_t x = 0;
        int32_t y = 0;
        // Steps until the unit acts again (it acts every delay + 1 steps).
        int32_t timer = 0;
        // Actions in a row that changed nothing.
        int32_t stable = 0;
        // The entry may leave the list at the next sweep.
        uint8_t done = 0;
    };

    // actions may be null (no furniture broken, no neighbours told, as in tests of the simulator
    // alone) and set later, once the block actions exist.
    LiquidSimulator(WorldNS::WorldMap& map, WorldNS::ChunkManager& chunks, BlockNS::ActionServer* actions = nullptr);
    ~LiquidSimulator();
    LiquidSimulator(const LiquidSimulator&) = delete;
    LiquidSimulator& operator=(const LiquidSimulator&) = delete;

    void SetActions(BlockNS::ActionServer* actions) { m_actions = actions; }

    // One simulation tick (once per server tick).
    void Update();
    // Wakes the unit: an empty liquid record is cleared at once, a live liquid not yet listed is
    // listed. Units of unloaded chunks are ignored. When the list is full, the chunks of the listed
    // units (and of this one) are settled with ScanChunk and the lists start empty.
    void TriggerLiquid(int x, int y);
    // Empties both lists; the cells' queued marks stay as they are.
    void Reset();

    // Settles every liquid of the chunk in one sweep, in chunk-local coordinates (liquid never
    // leaves the chunk); marks every liquid unit changed and clears every queued mark. Uses no
    // state of a simulator: blocks says which fronts are solid.
    static void ScanChunk(WorldNS::Chunk& chunk, const BlockDataTable& blocks);
    // The same sweep without passing over the rows at rest: what ScanChunk must equal, cell for
    // cell and draw for draw (its tests compare the two).
    static void ScanChunkEveryRow(WorldNS::Chunk& chunk, const BlockDataTable& blocks);
    // The sweep's water-lava test of chunk-local units 1 and 2: when their ids are water and lava,
    // unit 1 loses its liquid and, when it holds no front, becomes "obsidian" (marked changed).
    static bool ChunkContact(WorldNS::Chunk& chunk, int x1, int y1, int x2, int y2);

    int32_t ActiveCount() const { return m_activeCount; }
    int32_t PendingCount() const { return m_pendingCount; }
    const ActiveEntry& Active(int32_t k) const { return m_active[k]; }
    int32_t SliceIndex() const { return m_sliceIndex; }

private:
    static bool HasLiveLiquid(const WorldNS::Unit& cell) { return cell.HasLiquid() && cell.RawLiquidAmount() != 0; }
    void StepUnit(ActiveEntry& e);
    bool FlowDown(ActiveEntry& e, int x, int y);
    void Spread(int x, int y);
    void React(int x, int y);
    void ReactPair(int x1, int y1, int x2, int y2);
    void ClearLiquid(int x, int y, WorldNS::Unit& cell);
    void Queue(int x, int y)
    {
        if (m_pendingCount < PENDING_LIMIT) m_pending[m_pendingCount++] = QueuedPos{x, y};
    }
    void RemoveAt(int32_t k);
    // The overflow's fallback for the unit (x, y) that did not fit.
    void SettleListedChunks(int x, int y);
    // A front of solid collision; a unit without a front (most liquid units) answers at once.
    bool Solid(const WorldNS::Unit& cell) const { return cell.HasFront() && SolidFront(cell); }
    bool SolidFront(const WorldNS::Unit& cell) const;

    WorldNS::WorldMap& m_map;
    WorldNS::ChunkManager& m_chunks;
    BlockNS::ActionServer* m_actions;
    std::unique_ptr<ActiveEntry[]> m_active;
    // Written whole when appended, so the storage is left unwritten until then.
    struct QueuedPos {
        int32_t x;
        int32_t y;
    };
    std::unique_ptr<QueuedPos[]> m_pending;
    int32_t m_activeCount = 0;
    int32_t m_pendingCount = 0;
    int32_t m_sliceCount = SLICE_COUNT;
    int32_t m_sliceIndex = 0;
};
