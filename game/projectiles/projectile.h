#pragma once
// ProjectileNS: projectiles in flight. A projectile is an entity of a projectile type
// (projectileregistry.h) moved by the server (ProjectileServer, projectileserver.h) and mirrored,
// predicted or simulated by every client that sees it (ProjectileClient, projectileclient.h).
//
// This file holds the entity record and the manager both sides share: creation from a type, the
// pooled objects, and the response to blocks. Positions are world pixels (the box's top-left
// corner, 16 a unit), speeds pixels per tick, angles radians, times ticks. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "items/userdata.h"
#include "entities/active.h"
#include "entities/manager.h"
#include "items/item.h"
#include "projectiles/projectilescripthost.h"
#include "projectiles/projectiletype.h"

class ProjectileRegistry;

namespace ProjectileNS {

// An entity an entity points at: kind 1 a player, 2 an NPC, 0 none.
enum RefKind : int32_t { REF_NONE = 0, REF_PLAYER = 1, REF_NPC = 2 };
struct EntityRef {
    int32_t kind = REF_NONE;
    int32_t entityID = 0;
    uint32_t uniqueID = 0;

    bool Is(int32_t k, int32_t id, uint32_t unique) const { return kind == k && entityID == id && uniqueID == unique; }
};

struct Entity : EntityNS::Active {
    int32_t id = 0;   // projectile type id
    int32_t aiId = 0; // the type's AI id
    double maxSpeed = 0.0;
    // The type's hot points in world pixels, turned with the sprite (UpdateHots).
    std::array<HotPoint, 4> hots{};
    // atan2(speedY, speedX) after each AI update: the knock-back direction of hits.
    double angle = 0.0;
    float spareFloat = 0.0f;
    int32_t spareInt = 0;
    BaseAttack baseAttack;
    int32_t targetTime = 0;
    int32_t special = 0;
    int32_t state = 0, stateTimer = 0;
    // Consecutive server updates spent in a section of ticket 3.
    int32_t lowTicketTicks = 0;
    EntityRef target, owner, lastHit;
    // Updates until lastHit is forgotten.
    int32_t hitCooldown = 0;
    bool toNpc = false, toPlayer = false;
    bool hitTile = false;
    bool hitNpcThisTick = false, hitPlayerThisTick = false;
    // Client only: a predicting client stopped it at a tile; not drawn.
    bool hidden = false;
    // The values last sent in property packets (stand, direction, state, stateTimer, spareInt,
    // targetTime), refreshed after each synchronisation pass.
    struct SentState {
        bool stand = false, direction = false;
        int32_t state = 0, stateTimer = 0, spareInt = 0, targetTime = 0;
    } sentState;
    // The hook that is running or that killed the projectile (0 none), the random states at its
    // start and at the start of OnKilled, and the arguments of hooks 8 and 9: what a client needs
    // to replay a kill.
    int32_t killHook = 0;
    int32_t killHookSeed = 0, killedSeed = 0;
    std::vector<uint8_t> eventArgs;
    // The mod data of the AI's type, and its copy from the start of the server update.
    UserData modData, prevModData;
    // The script host's state (its instances); null for a projectile without scripts.
    std::shared_ptr<ScriptState> scripts;

    // Recomputes hots from the type's hot points and the rotation about the box centre.
    void UpdateHots(const ProjectileTypeData& type);
    // The box centre (integer halves of the size).
    double CentreX() const { return x + width / 2; }
    double CentreY() const { return y + height / 2; }
};

// Adds speed in the direction angle (radians) to (vx, vy), then holds each component within the
// cap's component along the new direction, so the velocity keeps its direction and its length
// stays at most maxSpeed (for a maxSpeed of 0 or more). The caller passes finite numbers.
void AddVelocityCapped(double& vx, double& vy, double speed, double angle, double maxSpeed);

// The manager of one side's projectiles.
class Projectile : public EntityNS::Manager<Entity> {
public:
    // The acceleration of a falling type, added to speedY each update.
    static constexpr double GRAVITY = 0.1;
    // A fixByBlocks projectile touching a wall continues with this times its resolved speedX.
    static constexpr double WALL_BOUNCE = -0.5;

    // registry: the types (null: g_projectileRegistry at each call).
    Projectile(bool isServer, EntityNS::Collider* collider, const ProjectileRegistry* registry = nullptr)
        : Manager(isServer, collider), m_registry(registry)
    {
    }
    // Every projectile still held is forgotten by the scripts before it goes.
    ~Projectile() override;

    // The scripts' host (null: projectiles fly without scripts). Set before the first Create.
    void SetScriptHost(ScriptHost* host) { m_scripts = host; }
    ScriptHost* GetScriptHost() const { return m_scripts; }
    // The host when the projectile carries scripts of this side, else null.
    ScriptHost* ScriptsOf(const Entity& entity) const
    {
        return m_scripts && entity.scripts && m_scripts->HasScripts(entity) ? m_scripts : nullptr;
    }

    // A projectile of the type with its centre at (centreX, centreY): live (walks see it at
    // once) or added (from the next flush). Null, with nothing made, for a type id the registry
    // does not hold or a position or speed that is not finite.
    Entity* Create(bool live, int32_t typeId, const BaseAttack& attack, bool toPlayer, bool toNpc, int32_t targetTime,
                   double centreX, double centreY, double speedX, double speedY);
    // A player's shot: added, toNpc set, owned by the player {1, entityID, uniqueID}.
    Entity* CreateWithSource(int32_t typeId, const BaseAttack& attack, bool toPlayer, int32_t targetTime,
                             int32_t ownerEntityID, uint32_t ownerUniqueID, double centreX, double centreY,
                             double speedX, double speedY);
    // Fills a fresh entity from the type (which must be registered).
    void InitEntity(bool isServer, Entity& entity, const ProjectileTypeData& type, int32_t typeId,
                    const BaseAttack& attack, bool toPlayer, bool toNpc, int32_t targetTime, double centreX,
                    double centreY, double speedX, double speedY) const;

    // Projectiles in use (added or live).
    int32_t ProjectileCount() const { return m_table.LiveCount(); }
    // The handle index's entity when its entry is in use, else null.
    Entity* At(int32_t index) const { return GetByEntityID(index); }

    // The common response to blocks (weapon-breakable blocks, hitTile, fixByBlocks).
    void OnCollide(Entity& entity) override;
    // Destroys the front at a unit by a weapon; only the server's manager does anything.
    virtual void DestroyBlock(int32_t, int32_t) {}

    const ProjectileRegistry& Registry() const;
    // The registry, or null when none is loaded.
    const ProjectileRegistry* FindRegistry() const;
    // The type row of an entity (the entity's id was checked at creation).
    const ProjectileTypeData& TypeOf(const Entity& entity) const;
    const ProjectileAIData& AIOf(const Entity& entity) const;

protected:
    // The scripts forget the projectile before its record goes back to the pool.
    void ReleaseEntity(Entity* object) override;
    // The units the last sweep touched (the collider's contact lists); the server's manager
    // reads them to break weapon-breakable blocks.
    virtual void DestroyTouchedBlocks(Entity&) {}

private:
    const ProjectileRegistry* m_registry;
    ScriptHost* m_scripts = nullptr;
};

} // namespace ProjectileNS
