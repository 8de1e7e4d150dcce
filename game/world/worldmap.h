#pragma once
// WorldMap: the block layer over one side's chunk manager. It knows what blocks are (their
// records in the block registry), so it places and removes fronts and walls with their multi-unit
// forms, decides whether a block may stand at a unit, resolves a furniture unit to its origin and
// marks the units whose look a change affects. One per side, used by that side's thread only.
//
// Furniture: a block of type FURNITURE placed at (x, y) covers the columns x - w / 2 .. x - w / 2 +
// w - 1 and the rows y - h + 1 .. y; (x, y) is its origin, every other unit a sub-unit whose tag
// links to the origin. Links come from saved and received cells, so every walk along them is
// bounded: a chain longer than a furniture can make, or a cycle, counts as no front.
#include <cstdint>
#include <memory>

#include "world/chunkmanager.h"
#include "world/unit.h"

class BlockDataTable;
namespace BlockNS {
struct BlockData;
class Entity;
class EntityFactory;
}

namespace WorldNS {

class WorldMap {
public:
    // Result codes of the editing and reading operations.
    enum Result : int { OK = 0, NOT_LOADED = 3, NOT_PLACEABLE = 4 };
    // Links followed at most from a unit to the origin of its furniture (a sound sub-unit needs one).
    static constexpr int MAX_LINK_HOPS = 2;

    struct Area {
        int left = 0;
        int top = 0;
        int width = 1;
        int height = 1;
        int Right() const { return left + width - 1; }
        int Bottom() const { return top + height - 1; }
    };

    WorldMap(ChunkManager& chunks, const BlockDataTable& blocks) : m_chunks(chunks), m_blocks(blocks) {}

    ChunkManager& Chunks() { return m_chunks; }
    const BlockDataTable& Blocks() const { return m_blocks; }
    const BlockNS::BlockData& Block(int id) const;
    // The units block `id` covers when placed at (x, y).
    Area FurnitureArea(int x, int y, int id) const;

    // ---- reads (no change marks) -----------------------------------------------------------
    bool IsUnitLoaded(int x, int y) { return m_chunks.IsUnitLoaded(x, y); }
    int GetFrontID(int x, int y, int& id);
    int GetWallID(int x, int y, int& id);
    // The front id and tag of the unit, a sub-unit's those of its origin.
    int GetFrontIDTag(int x, int y, int& id, uint32_t& tag);
    // The unit has a front whose block keeps no block entity in its tag.
    bool CanSetFrontTag(int x, int y);
    // The front at the unit offers support on the side (1 top, 2 bottom, 4 left, 8 right).
    bool CanAttachTo(int x, int y, int side);
    // Moves (x, y) to the origin of the front covering it; false (x, y unchanged) when no whole
    // front covers it.
    bool ResolveFrontOrigin(int& x, int& y);
    // The front belongs to the block sub-group "WOOD".
    bool IsFrontOfSubGroup(int x, int y);

    // ---- edits ------------------------------------------------------------------------------
    // Writes a front with its tag; replace removes the fronts the block's area overlaps first.
    int SetFront(int x, int y, int id, uint32_t tag, bool replace);
    // Clears room for the block (units in unloaded chunks passed over) and writes it with tag 0.
    void PlaceFront(int x, int y, int id);
    // Removes the front covering the unit, all of a furniture. Entities, liquids, walls and wires stay.
    void RemoveFront(int x, int y);
    void SetWall(int x, int y, int id);
    void RemoveWall(int x, int y);
    // A front of the "WOOD" sub-group becomes its block's transform target; true when done.
    bool TransformFront(int x, int y);
    // The block's area at (x, y) widened by one unit, and every furniture met in it, marked changed.
    void MarkFrontAreaChanged(int x, int y, int id);
    void MarkNeighboursChanged(int x, int y);

    // ---- spatial queries (no change marks) ----------------------------------------------------
    // The unit's front is a block of solid collision; false when its chunk is not loaded.
    bool IsSolid(int x, int y);
    // The same, for callers that know the chunk to be loaded (still false when it is not).
    bool IsSolidFast(int x, int y)
    {
        const Unit* u = m_chunks.PeekUnit(x, y);
        return u && IsSolidFront(*u);
    }
    bool IsSolidFront(const Unit& cell) const;
    // The cell holds, as a front that is not a sub-unit, a block with the "gravity" flag.
    bool HasSupportCheckFlag(const Unit& cell) const;
    // A body may stand in every unit of x .. x + w - 1 by y .. y + h - 1: no front, or a furniture
    // without solid collision, or a front of neither type. Units of unloaded chunks count as free.
    bool IsAreaPassable(int x, int y, int w, int h);
    // Ground under a body: a solid unit, or a platform tile, or the top row of a platform furniture.
    bool IsSolidOrPlatformTop(int x, int y);
    // The first ground at y .. y + n - 1 under x: 0 with groundY and notFound false, or notFound
    // true and groundY = y; NOT_LOADED when that column is not loaded.
    int FindGroundBelow(int x, int y, int n, bool& notFound, int& groundY);
    // Moves a 2 x 4-unit body box at (x, y) up out of blocks or down onto ground, at most 1024
    // steps, each while the chunks under a 2 x 5 area are loaded; x never changes.
    void AdjustSpawnPosition(int& x, int& y);
    // No unit of x .. x + w - 1 by y .. y + h - 1 holds liquid (unloaded units count as dry).
    bool IsAreaDry(int x, int y, int w, int h);
    // A 2 x 4-unit body box at (x, y) is loaded, free, dry and stands on a row it cannot fall
    // through.
    bool IsDrySpawnPosition(int x, int y);
    // The spawn of a body from the unit (x, y): AdjustSpawnPosition's fall when it ends dry, else
    // the nearest column within DRY_SPAWN_COLUMNS whose fall from y does; with none, the box of
    // the first fall raised out of the liquid as far as free units allow.
    static constexpr int DRY_SPAWN_COLUMNS = 256;
    void FindDrySpawnPosition(int& x, int& y);
    // The pixel centre of the front at the unit: a furniture origin's whole area, else the unit's.
    void GetFrontCenterXY(int x, int y, double& px, double& py);

    // ---- placement checks -------------------------------------------------------------------
    bool CanPlaceFront(int x, int y, int id, bool exclusive, bool ignoreSupport);
    bool CanSetWall(int x, int y, int id, bool needNeighbour);

    // The world generator's removal on a bare chunk's cells (chunk-local, no marks): the front at
    // (lx, ly), a whole furniture from any of its units. A furniture reaching outside the chunk is
    // left alone.
    static void ClearFrontInUnits(Unit* cells, int lx, int ly, const BlockDataTable& blocks);

    // ---- block entities -----------------------------------------------------------------------
    // With a factory (the server's), every front placed of a block that has an entity gets a new
    // one at its origin, and every front removed takes its entity with it. Without one (the
    // client's mirror), fronts carry none.
    void SetBlockEntityFactory(const BlockNS::EntityFactory* factory) { m_entityFactory = factory; }
    const BlockNS::EntityFactory* BlockEntityFactory() const { return m_entityFactory; }
    // The live entity of the front covering the unit (a sub-unit resolved to its origin), or null.
    BlockNS::Entity* GetBlockEntity(int x, int y);
    std::shared_ptr<BlockNS::Entity> GetSharedBlockEntity(int x, int y);

private:
    // The new entity of block id at origin (x, y); a block without one, or a map without a
    // factory, gets none.
    void AttachEntity(int x, int y, int id);
    void DetachEntity(int x, int y);
    bool AreaLoaded(const Area& a) { return m_chunks.IsAreaLoaded(a.left, a.top, a.width - 1, a.height - 1); }
    // Follows sub-unit links from (x, y) to a unit that is no sub-unit; false when a chunk on the
    // way is not loaded, a unit on the way has no front, or the chain is longer than MAX_LINK_HOPS.
    bool FollowLinks(int& x, int& y);
    void ClearArea(const Area& a);

    ChunkManager& m_chunks;
    const BlockDataTable& m_blocks;
    const BlockNS::EntityFactory* m_entityFactory = nullptr;
};

} // namespace WorldNS
