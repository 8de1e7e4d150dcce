#pragma once
// DropNS::DropServer: the server's drops. Anything that makes a drop (broken blocks, a full
// backpack, scripts) calls CreateDrop; the integrated server ticks the manager in this order:
//   Prepare -> UpdateAI (age, despawn, target search, pull, gravity, liquids, lava; then the move
//   pass that puts each drop at its next position) -> RebuildLocator (grid 1) -> Update (the
//   sweep through the block collider) -> MergeNearby -> ... other kinds ... -> SyncToSessions.
// The player server picks drops up through PickUpTouchingDrops.
//
// A drop taken, merged away, burnt or despawned no longer resolves from the moment it goes, even
// though its entry and grid record wait for the next flush: it is never taken twice.
//
// Chunk records: SaveChunkDrops turns the drops of a chunk into their saved records (and removes
// them when the chunk unloads); RestoreChunkDrops brings a loaded chunk's records back.
#include <cstdint>
#include <memory>
#include <vector>

#include "drops/drop.h"
#include "drops/dropsynchost.h"
#include "entities/locatormanager.h"
#include "utils/kvjson.h"
#include "world/locator.h"

class ItemStack;
namespace PlayerNS {
class Player;
class Entity;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
}
namespace EntityNS {
class EntityCollider;
}

namespace DropNS {

// What the server's drop side reports outward: the sounds and effect events of pick-ups and
// burning. Each hook may be empty (nothing is sent then).
struct ServerEvents {
    virtual ~ServerEvents() = default;
    // The well-known sound "pop" at a point (pixels).
    virtual void PlayPop(double x, double y) = 0;
    // Effect event 25 of a burning drop at its centre with its size, and the sound "lavapop" at
    // the unit of its centre.
    virtual void Burn(double centreX, double centreY, int32_t width, int32_t height) = 0;
    // The pick-up's floating tip: count items of the item taken, at (x, y).
    virtual void ItemTip(int32_t itemId, int32_t count, double x, double y)
    {
        (void)itemId, (void)count, (void)x, (void)y;
    }
};

class DropServer : public Drop {
public:
    // Search rectangle of the target search (pixels a side) and the largest pull distance.
    static constexpr int32_t TARGET_SEARCH = 128;
    static constexpr double TARGET_RANGE = 256.0;
    // A pulled drop passes through blocks once its centre is this close to the player's.
    static constexpr double PASS_THROUGH = 48.0;
    // The most drop records one chunk keeps in its file and brings back (merging keeps real
    // counts far below); past it records are neither written nor read (logged).
    static constexpr size_t MAX_CHUNK_RECORDS = 16384;

    // chunks: the server's loaded chunks (locator grids 1 and 3, liquids). collider: the server's
    // entity collider. players: the server's players. Everything must outlive the manager.
    DropServer(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::Player& players);
    ~DropServer() override;

    // Where sounds and effects go (not owned; null: none).
    void SetEvents(ServerEvents* events) { m_events = events; }

    // ---- making drops -----------------------------------------------------------------------
    // A drop of count items of the item of that id at the centre (x, y), live from the next flush.
    // Nothing (null) when the id names no item or count is 0 or less; the count is capped at the
    // item's maximum stack size.
    Entity* CreateDrop(int32_t itemId, int32_t count, int32_t pickupDelay, double x, double y, double speedX,
                       double speedY);
    // The same with a ready stack, which the drop then owns. Nothing for a null or empty stack.
    Entity* CreateDrop(const std::shared_ptr<ItemStack>& stack, int32_t pickupDelay, double x, double y,
                       double speedX, double speedY);

    // ---- the tick ---------------------------------------------------------------------------
    // Every step of the server tick up to MergeNearby, in order.
    void Tick();
    // The AI pass: per drop age and despawn, the loaded check, the step; then the move pass.
    void UpdateAI();
    // Grid 1 rebuilt from every live drop that is not inactive.
    void RebuildLocator();
    void MergeNearby();
    // Creations, states and removals to every in-game session (client-bound 29, 80, 31).
    void SyncToSessions(SyncHost& host);

    // ---- pick-up ------------------------------------------------------------------------------
    // Offers the drop to the player's backpack; returns how many items were taken. Nothing for a
    // drop that no longer resolves, with a pick-up delay, or a player who is dying or has no
    // room. Whatever is not taken stays in the drop (a creative player's remainder goes with it).
    int32_t PickUp(Entity& drop, PlayerNS::Entity& player);
    // Every drop whose box touches the living player's box, offered in the order grid 1 finds
    // them; returns the items taken.
    int32_t PickUpTouchingDrops(PlayerNS::Entity& player);

    // ---- chunk records -------------------------------------------------------------------------
    // The saved records of every live drop whose centre lies in chunk (cx, cy), appended to out
    // (at most MAX_CHUNK_RECORDS); with removing, those drops leave the world.
    void SaveChunkDrops(int32_t cx, int32_t cy, bool removing, std::vector<Kelvane::Json>& out);
    // Each record becomes a live drop; records that do not make a drop (no stack, an unknown
    // item, a centre outside the chunk or not finite) are skipped and logged. Returns the drops
    // made.
    int32_t RestoreChunkDrops(int32_t cx, int32_t cy, const std::vector<Kelvane::Json>& records);

    WorldNS::ChunkManager& Chunks() const { return m_chunks; }
    PlayerNS::Player& Players() const { return m_players; }

private:
    // f(Entity&) for every drop in use, added or live, in table order.
    template <class F>
    void ForEachInUse(F&& f);
    void UpdateDrop(Entity& drop);
    void Step(Entity& drop);
    void FindTarget(Entity& drop);
    void Burn(Entity& drop);
    PlayerNS::Entity* ResolvePlayer(const UNIQUE_ENTITY& handle) const;

    WorldNS::ChunkManager& m_chunks;
    EntityNS::EntityCollider& m_entityCollider;
    PlayerNS::Player& m_players;
    ServerEvents* m_events = nullptr;
    std::vector<WorldNS::LocatorHandle> m_results;
    std::vector<SyncSession> m_sessions;
};

} // namespace DropNS
