#pragma once
// NpcNS::AI: drives every NPC of one side once per tick (UpdateAll of EntityNS::AIManager). The
// server's AI (npcaiserver.h) despawns, counts the strike timers, runs the manager's side step,
// the type's built-in routine and then UpdateNpc; the client's (npcaiclient.h) plays back what the
// server sent and runs UpdateNpc for NPCs whose area is there. UpdateNpc holds the rules every NPC
// follows, in this order: liquids, sunlight, targeting, the sync snapshot, the script hooks
// (Init, OnHit, OnTileCollide, CanUpdate -> PreUpdate, Update, PostUpdate, the sprite frame,
// CanDraw -> OnDraw), death, and for NPCs the side simulates itself gravity and the counters.
//
// Scripts may set any number on an NPC. Before the step and after the hooks and routines the
// NPC's motion values are made sane (SanitiseMotion): a value that is not finite or beyond what
// any world holds never reaches the collider, the sync or an int cast.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "entities/aimanager.h"
#include "entities/uniqueentity.h"
#include "npcs/npcmanager.h"
#include "npcs/npcroutines.h"

class EffectBroadcaster;
class LiquidRegistry;
class SoundSender;
namespace EntityNS {
class EntityCollider;
}
namespace PlayerNS {
class Locator;
class Player;
} // namespace PlayerNS

namespace NpcNS {

class ScriptHost;

// What the AI asks of the NPC sync's per-NPC snapshot. Without one no NPC has a snapshot.
class SnapshotSeam {
public:
    virtual ~SnapshotSeam() = default;
    virtual bool HasSnapshot(const Entity& npc) const = 0;
    // resyncRequest cleared, the snapshot refreshed from the NPC, its last movement mode noted.
    virtual void Refresh(Entity& npc) = 0;
    // The snapshot's state or animation differs from the NPC's.
    virtual bool StateOrAnimationChanged(const Entity& npc) const = 0;
    virtual bool AnimationChanged(const Entity& npc) const = 0;
    // resyncRequest set and the periodic timer restarted.
    virtual void RequestResync(Entity& npc) = 0;
    // animationResetRequest cleared.
    virtual void ClearAnimationReset(Entity& npc) = 0;
};

// The side's services the AI reaches. Any may be null: what needs it does nothing.
struct AIServices {
    PlayerNS::Player* players = nullptr;
    PlayerNS::Locator* playerLocator = nullptr;
    EffectBroadcaster* effects = nullptr;
    SoundSender* sounds = nullptr;
    // Null: the loaded liquids (g_liquidRegistry).
    const LiquidRegistry* liquids = nullptr;
    // The world clock says day; the rain's strength (0 none).
    std::function<bool()> isDay;
    std::function<double()> rain;
    // The built-in routines' side effects: a front broken with its drops (server) and one flame
    // particle (client). Null: nothing happens.
    std::function<void(int32_t tileX, int32_t tileY)> breakFrontWithDrops;
    std::function<void(double x, double y, double speedX, double speedY, float scale)> spawnFlame;
};

class AI : public EntityNS::AIManager<Entity>, public ScriptMoves {
public:
    // Target search rectangles (pixels) when checkTargetDistance is 0, seeing through tiles or not.
    static constexpr int SEARCH_WIDE_W = 4296, SEARCH_WIDE_H = 2360;
    static constexpr int SEARCH_NARROW_W = 2148, SEARCH_NARROW_H = 1180;
    // A target farther than this from the NPC's centre is dropped.
    static constexpr double TARGET_KEEP = 8592.0;
    // Ticks between target searches and between sunlight burns.
    static constexpr int SEARCH_PERIOD = 64;
    static constexpr int BURN_PERIOD = 128;
    static constexpr int32_t BURN_TICKS = 150;
    // Sunlight burns only above this depth (pixels) and under rain no harder than this.
    static constexpr double SUN_DEPTH = 6656.0;
    static constexpr double SUN_RAIN = 0.4;
    // The sane bounds of script-set values: positions (pixels) and speeds (pixels per tick).
    static constexpr double MAX_POSITION = 1.0e9;
    static constexpr double MAX_SPEED = 1024.0;

    // Installs itself as the manager's script movement routines (until it goes).
    AI(Npc& manager, EntityNS::EntityCollider* collider, bool isServer, bool moveEntities);
    ~AI() override;
    AI(const AI&) = delete;
    AI& operator=(const AI&) = delete;

    Npc& Manager() const { return m_npcs; }
    EntityNS::EntityCollider* Collider() const { return m_collider; }
    // The side's collider (and the world it reads) changed: the manager sweeps through it too.
    void SetCollider(EntityNS::EntityCollider* collider);
    AIServices& Services() { return m_services; }
    void SetSnapshots(SnapshotSeam* snapshots) { m_snapshots = snapshots; }
    SnapshotSeam* Snapshots() const { return m_snapshots; }

    // The rules every NPC follows, both sides (see the top of this file).
    void UpdateNpc(Entity& npc);

    // touchLiquidID: the first liquid, column by column, that the box overlaps strictly below its
    // surface (0 none); the previous id kept. Then OnLiquidChange.
    void CheckLiquid(Entity& npc, bool withSound);
    // gravity, maxSpeed, jumpForce and maxFallSpeed from their defaults, slowed inside a liquid.
    void ApplyLiquid(Entity& npc);
    void CheckSunBurn(Entity& npc);
    virtual void ApplySunBurn(Entity&) {}
    virtual void OnLiquidChange(Entity&, bool /*withSound*/) {}
    // The nearest player as target (server, every SEARCH_PERIOD ticks), then ValidateTarget.
    void SearchTarget(Entity& npc, bool visionCrossesTiles);
    void ValidateTarget(Entity& npc);
    void UpdateWatchAngle(Entity& npc);
    virtual void RefreshWatchAngle(Entity&) {}

    // The target's box when the handle resolves to a living player.
    bool ResolveTarget(const Entity& npc, double& x, double& y, int32_t& width, int32_t& height) const;

    // The liquid's factor on speeds inside it: its "stickyRate"; one that is no sane factor counts
    // as 1 (no slowing).
    double LiquidFactor(int32_t liquidId) const;

    // Makes the NPC's motion values sane (see the top of this file). Returns whether anything was
    // changed.
    static bool SanitiseMotion(Entity& npc);

    // Runs a built-in routine of this side with the side's services (the manager's death routine,
    // "pOnKilled", comes through here). False when it ran nothing: a routine without a function
    // on the side, or no collider or blocks to reach the world through.
    bool RunRoutine(NpcRoutine routine, Entity& npc);

    // ---- ScriptMoves (npcaiscriptmoves.cpp): the routines over the side's world; without a
    // collider and its blocks they do nothing ----
    void Walk(Entity& npc, bool faceTarget) override;
    void RandomWalk(Entity& npc, int32_t idleTime, int32_t idleRange, int32_t walkTime, int32_t walkRange) override;
    void Swim(Entity& npc, bool toTarget) override;
    void Fly(Entity& npc, bool toTarget, bool limitOnly, double acceleration) override;
    bool RandomTeleport(Entity& npc, int32_t range, bool needGround, bool avoidLiquid) override;

    // The players the built-in death routines searched (the boss kills' reward list).
    std::vector<UNIQUE_ENTITY>& PlayerQuery() { return m_playerQuery; }
    // Any accepted player in the w x h rectangle centred on the point.
    bool AnyPlayerAround(double centreX, double centreY, int w, int h);

protected:
    // The type's built-in routine of this side (the server's "pAIServer", the client's
    // "pAIClient").
    void RunBuiltin(Entity& npc);
    ScriptHost* Host() const { return m_npcs.GetScriptHost(); }
    const LiquidRegistry* Liquids() const;

    Npc& m_npcs;
    EntityNS::EntityCollider* m_collider;
    AIServices m_services;
    SnapshotSeam* m_snapshots = nullptr;
    std::vector<UNIQUE_ENTITY> m_playerQuery;

private:
    void RunHooks(Entity& npc, ScriptHost& host);
    void RunHookSequence(Entity& npc, ScriptHost& host);
    void Die(Entity& npc, ScriptHost* host);
    void SimulatedMotion(Entity& npc);
};

} // namespace NpcNS
