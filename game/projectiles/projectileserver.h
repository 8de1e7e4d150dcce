#pragma once
// ProjectileNS::ProjectileServer: the server's projectiles. Shots, blocks, the weather and scripts
// make them (Create, CreateWithSource); the integrated server runs Tick once per tick:
//   Prepare -> the AI pass (despawn rules, gravity, hot points, the AI's built-in function, the
//   hit cool-down; the sub-step count; the free move) -> grid 2 rebuilt -> the sweep through the
//   block collider (weapon-breakable blocks break) -> four hit passes (NPCs and players along
//   the sub-steps, then at the final position) -> the kill pass.
//
// A projectile never moves faster than MAX_SPEED pixels a tick: whatever sets a longer speed (an
// AI, a script, a shot) has it shortened in its direction at the end of the update, so a move
// costs at most MAX_SPEED / min(width, 16) sub-steps; a speed that is not finite kills it.
//
// Main thread only, inside the server tick.
#include <cstdint>
#include <vector>

#include "blockactions/toolcheck.h"
#include "entities/aimanager.h"
#include "players/playerserver.h"
#include "projectiles/projectile.h"
#include "projectiles/projectilesync.h"
#include "world/locator.h"

class BlockDataTable;
class EffectBroadcaster;
namespace BlockNS {
class ActionServer;
}
namespace EntityNS {
class EntityCollider;
}
namespace NpcNS {
class NpcServer;
struct Entity;
} // namespace NpcNS
namespace PlayerNS {
class PlayerServer;
class Entity;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS

namespace ProjectileNS {

class ProjectileServer;

// Buffs given by the built-in touch functions; the buff lists implement it. Null: none given.
class BuffGiver {
public:
    virtual ~BuffGiver() = default;
    // The buff of that name on a target (kind 1 player, 2 NPC, by handle index) for ticks,
    // without adding to time it already has.
    virtual void AddBuff(int32_t targetKind, int32_t targetIndex, const char* buffName, int32_t ticks) = 0;
};

// What the server's projectiles reach. Every pointer may be null: the step that needs it is then
// skipped (no block breaks, no NPC or player is hit, no effect is sent).
struct ServerLinks {
    WorldNS::ChunkManager* chunks = nullptr;
    EntityNS::EntityCollider* collider = nullptr;
    const BlockDataTable* blocks = nullptr;
    WorldNS::WorldMap* map = nullptr;
    BlockNS::ActionServer* actions = nullptr;
    NpcNS::NpcServer* npcs = nullptr;
    PlayerNS::PlayerServer* players = nullptr;
    EffectBroadcaster* effects = nullptr;
    BuffGiver* buffs = nullptr;
    // The world's "no player versus player" rule (null: off).
    const bool* noPvp = nullptr;
    // The projectile scripts (null: none run).
    ScriptHost* scripts = nullptr;
};

// The server AI: the per-entity update, the hooks and kill step, and the hit handlers.
class AIServer : public EntityNS::AIManager<Entity> {
public:
    explicit AIServer(ProjectileServer& server);

    void UpdateEntity(Entity& entity) override;
    // The hook sequence and the kill step (kill true: the projectile is killed here).
    void RunHooks(Entity& entity, bool kill);
    // A hit candidate: nothing when one of the exclusion rules holds, else the strike.
    void HitNpc(int32_t projectileIndex, bool subStepMode, int32_t npcIndex, uint32_t npcUniqueID);
    void HitPlayer(int32_t projectileIndex, bool subStepMode, int32_t playerIndex, uint32_t playerUniqueID);

    ProjectileServer& Server() const { return m_server; }

private:
    ProjectileServer& m_server;
};

class ProjectileServer : public Projectile, public ToolNS::ProjectileMaker, public PlayerNS::ThrowMaker {
public:
    // The longest speed a projectile keeps (pixels a tick).
    static constexpr double MAX_SPEED = 256.0;
    // The ticket below which a projectile goes at once, and the updates it may spend at it.
    static constexpr int32_t LOWEST_TICKET = 3;
    static constexpr int32_t LOW_TICKET_LIMIT = 320;
    static constexpr int32_t HIT_COOLDOWN = 16;

    // The grids of the per-chunk locators the hit passes read, and the projectiles' own.
    static constexpr int NPC_GRID = 0;
    static constexpr int PROJECTILE_GRID = 2;
    static constexpr int PLAYER_GRID = 3;

    ProjectileServer(const ServerLinks& links, const ProjectileRegistry* registry = nullptr);

    // The whole projectile part of a server tick, in order; with a host, the synchronisation
    // after the flush and the kill packets at the end.
    void Tick(SyncHost* host = nullptr);

    // ---- synchronisation (projectilesync.cpp) ----------------------------------------------------
    // Every in-game session hears of the projectiles in its view: creations (22 + 74), motion
    // (23, once an interval, none for what its client simulates or predicts or what rests on the
    // ground), the spare float (45), property changes (25) and removals of what it no longer sees
    // (24). Then every projectile's sent state is refreshed.
    void SyncToSessions(SyncHost& host);
    // Every session that saw a projectile removed or dead in this tick hears 72 and then 24.
    void SendKills(SyncHost& host);
    // The steps of Tick, for callers that interleave other kinds.
    void RunAIPass() { m_ai.UpdateAll(); }
    void RebuildLocator();
    void RunHitPasses();
    void RunKillPass();

    // One hit pass: NPCs (grid 0) or players (grid 3), along the sub-steps or at the final box.
    void HitPass(int grid, bool subStepMode);
    // A hit candidate found by a pass: grid 0 to HitNpc, grid 3 to HitPlayer, others ignored.
    void OnHitCandidate(int32_t projectileIndex, int32_t candidateIndex, uint32_t candidateUniqueID, int grid,
                        bool subStepMode);

    // Destroys the front covering the unit with the weapon's parameters.
    void DestroyBlock(int32_t x, int32_t y) override;
    // The common response, then the OnTileCollide hooks on a contact.
    void OnCollide(Entity& entity) override;

    AIServer& AI() { return m_ai; }
    const ServerLinks& Links() const { return m_links; }
    ServerLinks& Links() { return m_links; }

    // ---- ToolNS::ProjectileMaker: the players' and NPCs' shots --------------------------------------------
    bool MakePlayerShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID, double x,
                        double y, double speedX, double speedY) override;
    bool MakeNpcShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID, double x,
                     double y, double speedX, double speedY) override;
    bool MakeLoose(int32_t typeId, const BaseAttack& attack, int32_t lifetime, double x, double y, double speedX,
                   double speedY) override;
    bool ShootsThroughBlocks(int32_t typeId) const override;
    int32_t LargerSide(int32_t typeId) const override;
    // ---- PlayerNS::ThrowMaker: thrown items ------------------------------------------------------
    bool MakeThrow(int32_t typeId, const BaseAttack& attack, const PlayerNS::Entity& thrower, int32_t targetTime,
                   double centreX, double centreY, double speedX, double speedY) override;

    // The projectile of a handle, when it still resolves.
    Entity* ResolveProjectile(const UNIQUE_ENTITY& handle) const { return Resolve(handle); }

protected:
    void DestroyTouchedBlocks(Entity& entity) override;

private:
    void SearchGrid(int grid, const Entity& entity);
    void SendOne(Entity& p, SyncHost& host, const SyncSession& session);
    void SendProperties(Entity& p, SyncHost& host, const SyncSession& session);

    ServerLinks m_links;
    AIServer m_ai;
    std::vector<WorldNS::LocatorHandle> m_candidates;
    std::vector<WorldNS::LocatorHandle> m_found;
    std::vector<SyncSession> m_sessions;
    std::vector<Entity*> m_newOnes;
    std::vector<std::pair<int32_t, Entity*>> m_gone;
};

// Shortens a speed longer than limit to limit in its direction; false when a component is not
// finite (the speed is left as it was then).
bool CapSpeed(double& speedX, double& speedY, double limit);

} // namespace ProjectileNS
