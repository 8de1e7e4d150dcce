#pragma once
// EntityNS::LocatorManager<T, N>: binds an entity kind to locator grid N of every chunk (NPCs 0,
// drops 1, projectiles 2, players 3, experience orbs 4, trees 5). Each tick the world's tick
// rebuilds the grid from the kind's live entities (RebuildLocator); queries collect the entities
// of a rectangle from the grids and pick the nearest. Accept is the kind's filter (every entity
// in the template).
//
// Main thread, with the side's chunk manager; the result list is the last query's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "entities/manager.h"
#include "entities/uniqueentity.h"
#include "world/chunkmanager.h"
#include "world/locator.h"
#include "world/rays.h"

namespace EntityNS {

// The eight bytes a locator grid keeps of a handle: entityID low, uniqueID high.
inline WorldNS::LocatorHandle LocatorHandleOf(const UNIQUE_ENTITY& handle)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(handle.entityID)) | (static_cast<uint64_t>(handle.uniqueID) << 32);
}
inline UNIQUE_ENTITY EntityOfLocatorHandle(WorldNS::LocatorHandle key)
{
    UNIQUE_ENTITY handle;
    handle.entityID = static_cast<int32_t>(static_cast<uint32_t>(key & 0xFFFFFFFFu));
    handle.uniqueID = static_cast<uint32_t>(key >> 32);
    return handle;
}

// Grid n of every loaded chunk emptied, then every live entity of the manager that is not
// inactive inserted with its handle and box.
template <class T>
void RebuildLocator(WorldNS::ChunkManager& chunks, int n, Manager<T>& manager)
{
    chunks.ClearLocatorGrid(n);
    manager.ForEachLive([&](T& entity) {
        if (entity.HasControl(CONTROL_INACTIVE)) return;
        chunks.AddToLocator(n, LocatorHandleOf(UNIQUE_ENTITY{entity.entityID, entity.uniqueID}), entity.width,
                            entity.height, entity.x, entity.y);
    });
}

// RebuildLocator and the manager's MoveAll in one walk: each entity is listed where it stands
// before its move, then moved, while its record is in the cache. The grid ends as RebuildLocator
// leaves it (the collider reads no locator grid), and the moves are MoveAll's. The grid is carried
// from the last tick's walk (ChunkManager::BeginLocatorWalk): only entities that changed cells
// are relinked. For kinds whose manager keeps the MoveAll of the template.
template <class T>
void RebuildLocatorAndMove(WorldNS::ChunkManager& chunks, int n, Manager<T>& manager, bool passPlatforms)
{
    chunks.BeginLocatorWalk(n);
    manager.ForEachLive([&](T& entity) {
        if (!entity.HasControl(CONTROL_INACTIVE))
            chunks.PlaceInLocator(n, LocatorHandleOf(UNIQUE_ENTITY{entity.entityID, entity.uniqueID}), entity.width,
                                  entity.height, entity.x, entity.y);
        manager.MoveOne(entity, passPlatforms);
    });
    chunks.EndLocatorWalk(n);
}

template <class T, int N>
class LocatorManager {
public:
    static constexpr int GRID = N;

    // map: for the line-of-sight test of FindNearest (null: every line counts as blocked).
    LocatorManager(Manager<T>& manager, WorldNS::ChunkManager& chunks, WorldNS::WorldMap* map)
        : m_manager(manager), m_chunks(chunks), m_map(map)
    {
    }
    virtual ~LocatorManager() = default;
    LocatorManager(const LocatorManager&) = delete;
    LocatorManager& operator=(const LocatorManager&) = delete;

    // Whether a query that filters may return the entity.
    virtual bool Accept(T&) { return true; }

    void Rebuild() { RebuildLocator(m_chunks, N, m_manager); }
    // The entities of the kind whose boxes overlap the rectangle, kept as the last result.
    const std::vector<WorldNS::LocatorHandle>& Search(int w, int h, double x, double y)
    {
        m_chunks.SearchByRect(N, m_results, w, h, x, y);
        return m_results;
    }
    const std::vector<WorldNS::LocatorHandle>& Results() const { return m_results; }

    // Among the last result, in its order: the entity that still resolves whose box centre (with
    // integer halves of its size) is strictly nearest to (x, y), starting from 10,000,000 pixels;
    // with useAccept only those Accept admits, without skipSightTest only those the point sees.
    // {0, 0} when none qualifies.
    UNIQUE_ENTITY FindNearest(bool skipSightTest, bool useAccept, double x, double y)
    {
        UNIQUE_ENTITY best;
        double bestDistance = 10000000.0;
        for (WorldNS::LocatorHandle key : m_results) {
            const UNIQUE_ENTITY handle = EntityOfLocatorHandle(key);
            T* entity = m_manager.Resolve(handle);
            if (entity == nullptr) continue;
            const double cx = entity->x + entity->width / 2;
            const double cy = entity->y + entity->height / 2;
            const double distance = std::hypot(cx - x, cy - y);
            if (!(distance < bestDistance)) continue;
            if (useAccept && !Accept(*entity)) continue;
            if (!skipSightTest && (m_map == nullptr || WorldNS::IsLineOfSightBlocked(x, y, cx, cy, *m_map))) continue;
            best = handle;
            bestDistance = distance;
        }
        return best;
    }

    Manager<T>& GetManager() const { return m_manager; }

private:
    Manager<T>& m_manager;
    WorldNS::ChunkManager& m_chunks;
    WorldNS::WorldMap* m_map;
    std::vector<WorldNS::LocatorHandle> m_results;
};

} // namespace EntityNS
