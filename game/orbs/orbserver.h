#pragma once
// ExperienceNS::ExperienceServer: the server's orbs. NPC deaths make them (CreateServerOrb); the
// integrated server ticks the manager in this order:
//   Prepare -> UpdateAI (expiry, removal of collected orbs, the loaded check, target search, pull
//   and fall; then the move pass that puts each orb at its next position) -> RebuildLocator (grid
//   4) -> Update (the sweep through the block collider) -> ... -> SyncToSessions.
// The player server takes the orbs a player touches through CollectTouching.
//
// An orb is given once: the first player to touch it marks it collected, and a collected orb is
// never given again, whoever else touches it in the same tick.
//
// Chunk records: SaveChunkOrbs turns the orbs of a chunk into their saved records (and removes
// them when the chunk unloads); RestoreChunkOrbs brings a loaded chunk's records back. Records
// whose numbers are not finite or beyond what an orb holds are refused and logged.
#include <cstdint>
#include <vector>

#include "orbs/orb.h"
#include "orbs/orbsynchost.h"
#include "utils/kvjson.h"
#include "world/locator.h"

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

namespace ExperienceNS {

// What a player took from one orb.
struct Taken {
    bool isMana = false;
    int32_t amount = 0;
    // The orb's centre.
    double x = 0.0, y = 0.0;
};

class ExperienceServer : public Experience {
public:
    // The square searched for a player to pull toward (pixels a side, centred on the orb), and
    // how often (ticks) the search runs.
    static constexpr int32_t TARGET_SEARCH = 128;
    static constexpr int32_t SEARCH_PERIOD = 8;
    // The most orb records one chunk keeps in its file and brings back; past it records are
    // neither written nor read (logged).
    static constexpr size_t MAX_CHUNK_RECORDS = 16384;

    // chunks: the server's loaded chunks (locator grids 3 and 4). collider: the server's entity
    // collider. players: the server's players. Everything must outlive the manager.
    ExperienceServer(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::Player& players);
    ~ExperienceServer() override;

    // An orb of amount at the centre (x, y), live from the next flush. Nothing (null) for an
    // amount below 1 or a position that is not finite; a speed that is not finite becomes 0.
    Entity* CreateServerOrb(bool isMana, double speedX, double speedY, int32_t amount, double x, double y);

    // ---- the tick ---------------------------------------------------------------------------
    // Every step of the server tick up to the sweep, in order.
    void Tick();
    void UpdateAI();
    // Grid 4 rebuilt from every live orb that is not inactive.
    void RebuildLocator();
    // Creations, states and removals to every in-game session (client-bound 26, 79, 28).
    void SyncToSessions(SyncHost& host);

    // ---- collection ---------------------------------------------------------------------------
    // Every orb not yet collected whose box touches the player's box (grid 4) is marked collected
    // and appended to out. Nothing for a dying player. Returns the orbs taken.
    int32_t CollectTouching(PlayerNS::Entity& player, std::vector<Taken>& out);

    // ---- chunk records -------------------------------------------------------------------------
    // The saved records of every orb in use whose centre lies in chunk (cx, cy), appended to out
    // (at most MAX_CHUNK_RECORDS); with removing, those orbs leave the world.
    void SaveChunkOrbs(int32_t cx, int32_t cy, bool removing, std::vector<Kelvane::Json>& out);
    // Each record becomes a live orb; refused records are skipped and logged. Returns the orbs
    // made.
    int32_t RestoreChunkOrbs(int32_t cx, int32_t cy, const std::vector<Kelvane::Json>& records);

private:
    template <class F>
    void ForEachInUse(F&& f);
    void UpdateOrb(Entity& orb);
    void FindTarget(Entity& orb);
    PlayerNS::Entity* ResolvePlayer(const UNIQUE_ENTITY& handle) const;

    WorldNS::ChunkManager& m_chunks;
    EntityNS::EntityCollider& m_entityCollider;
    PlayerNS::Player& m_players;
    std::vector<WorldNS::LocatorHandle> m_results;
    std::vector<SyncSession> m_sessions;
};

} // namespace ExperienceNS
