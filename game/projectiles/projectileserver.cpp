/*
 * Carries the server's projectiles through one tick: despawn and speed rules, the move, the hits
 * on NPCs and players, and the final removal. UpdateEntity prepares each entity, HitPass then
 * walks the sub-steps of the move and hands candidates from the chunk grids to HitNpc or
 * HitPlayer, and RunKillPass removes what was marked along the way. STATE_KILLED is a request that
 * a later step completes, while CONTROL_INACTIVE says it has been completed, so the hit handlers
 * turn away an entity with either. Hooks and strikes can remove a target in the middle of a hit,
 * which is why targets travel as index plus unique id and are resolved again after such calls.
 */
#include "projectiles/projectileserver.h"

#include <algorithm>
#include <cmath>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "effects/effectbroadcaster.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "npcs/npcserver.h"
#include "players/playerserver.h"
#include "projectiles/projectileregistry.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace ProjectileNS {

bool CapSpeed(double& speedX, double& speedY, double limit)
{
    // Tested before the length, because a NaN length would compare as not longer than the limit,
    // and an infinite one would give scale 0 and then infinity times 0, which is NaN.
    if (!std::isfinite(speedX) || !std::isfinite(speedY)) return false;
    const double length = std::hypot(speedX, speedY);
    if (length > limit) {
        // With limit 256 and speed (300, 400) the length is 500, the scale 0.512 and the result
        // (153.6, 204.8), so the direction is kept.
        const double scale = limit / length;
        speedX *= scale;
        speedY *= scale;
    }
    return true;
}

// ---- the AI --------------------------------------------------------------------------------

AIServer::AIServer(ProjectileServer& server) : AIManager(server, true, true), m_server(server) {}

void AIServer::UpdateEntity(Entity& entity)
{
    EntityNS::EntityCollider* collider = m_server.Links().collider;
    const ProjectileTypeData& type = m_server.TypeOf(entity);
    // Without a collider the world counts as loaded at the top ticket (tests, tools).
    const bool loaded = collider == nullptr || collider->IsAreaLoaded(entity);
    entity.SetControl(EntityNS::CONTROL_OUT_OF_LOADED, !loaded);
    // Types with noRemove stay in the table outside the loaded area and carry only the control
    // flag set above.
    if (!type.noRemove && !loaded) {
        m_server.Remove(entity);
        return;
    }
    if (type.noRemove) {
        entity.lowTicketTicks = 0;
    } else {
        // Without a collider the ticket is one above LOWEST_TICKET, so neither despawn rule below
        // applies.
        const int ticket = collider ? collider->GetCenterTicket(entity) : ProjectileServer::LOWEST_TICKET + 1;
        if (ticket < ProjectileServer::LOWEST_TICKET) {
            m_server.Remove(entity);
            return;
        }
        if (ticket == ProjectileServer::LOWEST_TICKET) {
            // The count rises before the comparison: updates 1 to 320 in a row at the lowest
            // ticket pass, and the 321st removes the projectile. One update at a higher ticket
            // starts the count again.
            if (++entity.lowTicketTicks > ProjectileServer::LOW_TICKET_LIMIT) {
                m_server.Remove(entity);
                return;
            }
        } else {
            entity.lowTicketTicks = 0;
        }
    }
    // Gravity is added before the built-in function and the speed cap, so both work on the speed
    // that includes it.
    if (entity.gravity != 0.0) entity.spy += entity.gravity;
    // Copied before the built-in function and the hooks run, so that they can compare modData with
    // its values from the start of this update.
    entity.prevModData.CopyFrom(entity.modData);
    entity.UpdateHots(type);
    const ProjectileAIData& ai = m_server.AIOf(entity);
    if (ai.pServerAI) {
        ai.pServerAI(*this, entity.entityID);
        // The built-in function may have removed it.
        if (m_server.At(entity.entityID) != &entity || m_server.Table().EntryAt(entity.entityID - 1).state ==
                                                           EntityNS::ENTRY_REMOVED)
            return;
    }
    // Whatever set the speed, the move stays within MAX_SPEED; a speed without a value kills.
    if (!CapSpeed(entity.spx, entity.spy, ProjectileServer::MAX_SPEED)) {
        // Zero replaces the unusable speed so that the angle computed in RunHooks is a real
        // number. The killed state set here is completed by that same call.
        entity.spx = entity.spy = 0.0;
        entity.SetState(EntityNS::STATE_KILLED, true);
    }
    RunHooks(entity, false);
    // A hit sets the count to 16 after this pass, so the sixteenth later update clears lastHit and
    // the same target can be hit again in that tick's hit passes.
    if (entity.hitCooldown > 0 && --entity.hitCooldown == 0) entity.lastHit = EntityRef();
    entity.hitNpcThisTick = entity.hitPlayerThisTick = false;
}

// The update hooks run first, so the angle follows the speed they leave behind. A kill requested
// by the built-in function, a hook or the argument is then completed at once, without waiting for
// RunKillPass.
void AIServer::RunHooks(Entity& entity, bool kill)
{
    ScriptHost* scripts = m_server.ScriptsOf(entity);
    if (scripts) scripts->RunUpdateHooks(entity);
    // The angle is in radians: speed (0, 5) gives half of pi, and speed (0, 0) gives 0.
    entity.angle = std::atan2(entity.spy, entity.spx);
    if (kill) entity.SetState(EntityNS::STATE_KILLED, true);
    if (entity.HasState(EntityNS::STATE_KILLED)) {
        // The request is turned into the inactive flag before the script hook runs, so a hit
        // handler reached from that hook returns early.
        entity.SetControl(EntityNS::CONTROL_INACTIVE, true);
        entity.SetState(EntityNS::STATE_KILLED, false);
        if (scripts) scripts->RunOnKilled(entity);
        m_server.Remove(entity);
    }
}

// Strikes one NPC in a fixed order: exclusions, Modify hook, strike, built-in touch function,
// OnHit hook, then the cool-down. The projectile must not be removed or replaced before the last
// line, since p is used throughout.
void AIServer::HitNpc(int32_t projectileIndex, bool subStepMode, int32_t npcIndex, uint32_t npcUniqueID)
{
    Entity* p = m_server.At(projectileIndex);
    NpcNS::NpcServer* npcs = m_server.Links().npcs;
    if (p == nullptr || npcs == nullptr) return;
    if (p->HasState(EntityNS::STATE_KILLED) || p->HasControl(EntityNS::CONTROL_INACTIVE)) return;
    // A projectile with sub-steps was already tested along its path, whose last step is the final
    // position, so the final pass leaves it out.
    if (!subStepMode && p->subSteps != 0) return;
    // Neither the owner nor the target remembered from the latest hit is struck. The unique id
    // keeps a newcomer that reuses an index from being mistaken for either.
    if (p->owner.Is(REF_NPC, npcIndex, npcUniqueID) || p->lastHit.Is(REF_NPC, npcIndex, npcUniqueID)) return;
    if (p->hitNpcThisTick || !p->toNpc) return;
    NpcNS::Entity* npc = npcs->Resolve(UNIQUE_ENTITY{npcIndex, npcUniqueID});
    if (npc == nullptr || npc->noCollisionByWeapon) return;
    const ProjectileTypeData& type = m_server.TypeOf(*p);
    // An NPC already marked struck is passed over, except by types with keepStrick, which also
    // hand the opposite flag to Strike below.
    if (!type.keepStrick && npc->struck) return;
    BaseAttack attack = p->baseAttack;
    // Set before any hook or strike, so a nested call for the same projectile stops at the test
    // above, and one projectile hits at most one NPC between two updates.
    p->hitNpcThisTick = true;
    ScriptHost* scripts = m_server.ScriptsOf(*p);
    // The Modify hook changes this hit's copy only.
    if (scripts) scripts->RunHitNpc(*p, Hook::ModifyHitNpc, *npc, attack);
    // A hook may have struck or removed the NPC: strike it only while it is still there.
    if (npcs->Resolve(UNIQUE_ENTITY{npcIndex, npcUniqueID}) == npc)
        npcs->Strike(p->owner.kind, p->owner.entityID, p->owner.uniqueID, *npc, attack, true, p->angle,
                     !type.keepStrick, 0, false, false);
    const ProjectileAIData& ai = m_server.AIOf(*p);
    // The touch function receives indices only and runs even if the strike removed the NPC. The
    // OnHit hook takes the object itself and so needs another resolve.
    if (ai.pTouchNpc) ai.pTouchNpc(*this, projectileIndex, npcIndex);
    if (scripts && npcs->Resolve(UNIQUE_ENTITY{npcIndex, npcUniqueID}) == npc)
        scripts->RunHitNpc(*p, Hook::OnHitNpc, *npc, attack);
    // Only the latest target is remembered: a hit on a second target within the cool-down makes
    // the first one hittable again.
    p->lastHit = EntityRef{REF_NPC, npcIndex, npcUniqueID};
    p->hitCooldown = ProjectileServer::HIT_COOLDOWN;
}

// Follows the order of HitNpc, with the no-PvP rule added and a damage cause built for the strike.
void AIServer::HitPlayer(int32_t projectileIndex, bool subStepMode, int32_t playerIndex, uint32_t playerUniqueID)
{
    Entity* p = m_server.At(projectileIndex);
    PlayerNS::PlayerServer* players = m_server.Links().players;
    if (p == nullptr || players == nullptr) return;
    if (p->HasState(EntityNS::STATE_KILLED) || p->HasControl(EntityNS::CONTROL_INACTIVE)) return;
    if (!subStepMode && p->subSteps != 0) return;
    if (p->owner.Is(REF_PLAYER, playerIndex, playerUniqueID) || p->lastHit.Is(REF_PLAYER, playerIndex, playerUniqueID))
        return;
    // The rule is read through its pointer at each hit, so a change in the world's setting applies
    // from the next hit on.
    const bool noPvp = m_server.Links().noPvp && *m_server.Links().noPvp;
    // The no-PvP rule stops only shots owned by a player; those of NPCs and those without an owner
    // still hit.
    if ((p->owner.kind == REF_PLAYER && noPvp) || !p->toPlayer) return;
    PlayerNS::Entity* player = players->Resolve(UNIQUE_ENTITY{playerIndex, playerUniqueID});
    if (player == nullptr) return;
    PlayerNS::DamageSource cause;
    cause.reason = PlayerNS::REASON_PROJECTILE;
    cause.extra = p->id;
    // A shot without a player or NPC owner keeps the general reason and an empty source. In each
    // case extra carries the projectile's type id.
    if (p->owner.kind == REF_PLAYER || p->owner.kind == REF_NPC) {
        cause.reason = p->owner.kind == REF_PLAYER ? PlayerNS::REASON_PLAYER_PROJECTILE : PlayerNS::REASON_NPC_PROJECTILE;
        cause.source = UNIQUE_ENTITY{p->owner.entityID, p->owner.uniqueID};
    }
    p->hitPlayerThisTick = true;
    BaseAttack attack = p->baseAttack;
    const ProjectileTypeData& type = m_server.TypeOf(*p);
    ScriptHost* scripts = m_server.ScriptsOf(*p);
    const UNIQUE_ENTITY key{playerIndex, playerUniqueID};
    if (scripts) scripts->RunHitPlayer(*p, Hook::ModifyHitPlayer, *player, attack);
    // The key is resolved again before each use of the player below, because the hook or the
    // strike may have removed them.
    if (players->Resolve(key) == player)
        PlayerNS::StrikePlayer(*players, cause, *player, attack, PlayerNS::HIT_SOUND_DEFAULT, !type.keepStrick,
                               p->angle);
    const ProjectileAIData& ai = m_server.AIOf(*p);
    if (ai.pTouchPlayer) ai.pTouchPlayer(*this, projectileIndex, playerIndex);
    if (scripts && players->Resolve(key) == player) scripts->RunHitPlayer(*p, Hook::OnHitPlayer, *player, attack);
    p->lastHit = EntityRef{REF_PLAYER, playerIndex, playerUniqueID};
    p->hitCooldown = ProjectileServer::HIT_COOLDOWN;
    // The players' own scripts hear of the hit last.
    if (players->Resolve(key) == player) players->RunOnHitByProjectile(*player, p);
}

// ---- the manager -----------------------------------------------------------------------------

ProjectileServer::ProjectileServer(const ServerLinks& links, const ProjectileRegistry* registry)
    : Projectile(true, links.collider, registry), m_links(links), m_ai(*this)
{
    SetScriptHost(links.scripts);
}

void ProjectileServer::Tick(SyncHost* host)
{
    Prepare();
    // Sessions are told before the AI pass changes anything, so they receive the state the
    // previous tick ended with.
    if (host) SyncToSessions(*host);
    RunAIPass();
    RebuildLocator();
    MoveAll(true);
    RunHitPasses();
    RunKillPass();
    // Runs after both kill steps and within the same tick, because it finds the removed
    // projectiles by their entries still in the table.
    if (host) SendKills(*host);
}

// The next tick's SyncToSessions searches this grid. A projectile made after the rebuild may be
// missing from it, which is why that method collects the new ones separately.
void ProjectileServer::RebuildLocator()
{
    if (m_links.chunks) EntityNS::RebuildLocator(*m_links.chunks, PROJECTILE_GRID, *this);
}

// Each projectile is served by one pair only: the first handles those with sub-steps, the second
// those with none. Within a pair NPCs come before players.
void ProjectileServer::RunHitPasses()
{
    HitPass(NPC_GRID, true);
    HitPass(PLAYER_GRID, true);
    HitPass(NPC_GRID, false);
    HitPass(PLAYER_GRID, false);
}

// Completes the kills marked after the AI pass, by the sweep or by a hit; those marked during the
// update were already completed in RunHooks.
void ProjectileServer::RunKillPass()
{
    ForEachLive([this](Entity& entity) {
        if (!entity.HasState(EntityNS::STATE_KILLED)) return;
        entity.SetState(EntityNS::STATE_KILLED, false);
        entity.SetControl(EntityNS::CONTROL_INACTIVE, true);
        if (ScriptHost* scripts = ScriptsOf(entity)) scripts->RunOnKilled(entity);
        Remove(entity);
    });
}

void ProjectileServer::OnCollide(Entity& entity)
{
    Projectile::OnCollide(entity);
    if (!entity.HasState(EntityNS::STATE_COLLISIONS)) return;
    // The hook is given the speed stored in entity.previous, because the common response has
    // already run and may have changed the current one.
    if (ScriptHost* scripts = ScriptsOf(entity))
        scripts->RunOnTileCollide(entity, entity.previous.speedX, entity.previous.speedY);
}

// Fills m_found with the entities of one grid that the box meets. The caller must have checked
// that chunks is not null.
void ProjectileServer::SearchGrid(int grid, const Entity& entity)
{
    // The rotated search takes the centre and the plain one the top left corner: a box of 20 by 10
    // at (100, 50) is passed as (110, 55) or as (100, 50).
    if (entity.rotateAngle != 0.0)
        m_links.chunks->SearchByRotatedRect(grid, m_found, entity.width, entity.height, entity.x + entity.width / 2,
                                            entity.y + entity.height / 2, entity.rotateAngle);
    else
        m_links.chunks->SearchByRect(grid, m_found, entity.width, entity.height, entity.x, entity.y);
}

void ProjectileServer::HitPass(int grid, bool subStepMode)
{
    if (m_links.chunks == nullptr) return;
    ForEachLive([&](Entity& entity) {
        if (entity.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        const int32_t index = entity.entityID;
        auto query = [&]() {
            SearchGrid(grid, entity);
            // The handlers may run hooks that query again: work on a copy of the result.
            m_candidates = m_found;
            for (WorldNS::LocatorHandle key : m_candidates) {
                const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
                OnHitCandidate(index, handle.entityID, handle.uniqueID, grid, subStepMode);
            }
        };
        if (!subStepMode) {
            query();
            return;
        }
        const int32_t n = entity.subSteps;
        if (n < 1) return;
        const double endX = entity.x, endY = entity.y;
        // The sweep may already have killed the projectile on a block. The state is lifted for the
        // walk, since the handlers refuse a killed projectile and targets before the block would
        // be missed, and it is put back afterwards.
        const bool wasKilled = entity.HasState(EntityNS::STATE_KILLED);
        entity.SetState(EntityNS::STATE_KILLED, false);
        for (int32_t i = 1; i <= n && !entity.HasState(EntityNS::STATE_KILLED); ++i) {
            // From 0 to 96 with n = 3 the tested positions are 32, 64 and 96: the start is left
            // out and the last step is the end itself. The loop stops early once a hit kills the
            // projectile.
            entity.x = entity.previous.x + i * (endX - entity.previous.x) / n;
            entity.y = entity.previous.y + i * (endY - entity.previous.y) / n;
            query();
        }
        if (wasKilled) entity.SetState(EntityNS::STATE_KILLED, true);
        // The walk moved the entity itself, so the end position is restored even after an early
        // stop.
        entity.x = endX;
        entity.y = endY;
    });
}

void ProjectileServer::OnHitCandidate(int32_t projectileIndex, int32_t candidateIndex, uint32_t candidateUniqueID,
                                      int grid, bool subStepMode)
{
    if (grid == NPC_GRID) {
        m_ai.HitNpc(projectileIndex, subStepMode, candidateIndex, candidateUniqueID);
    } else if (grid == PLAYER_GRID) {
        m_ai.HitPlayer(projectileIndex, subStepMode, candidateIndex, candidateUniqueID);
    }
}

// Works on the contact lists the collider holds and not on the entity, so it must run before the
// collider sweeps anything else.
void ProjectileServer::DestroyTouchedBlocks(Entity&)
{
    if (m_links.collider == nullptr || m_links.chunks == nullptr || m_links.blocks == nullptr) return;
    const EntityNS::EntityCollider& c = *m_links.collider;
    const EntityNS::EntityCollider::List<EntityNS::EntityCollider::TilePos>* lists[] = {
        &c.TopContacts(), &c.RightContacts(), &c.LeftContacts(), &c.GroundContacts(), &c.StuckContacts()};
    // Copied first: destroying a block may sweep other entities through the same collider.
    std::vector<EntityNS::EntityCollider::TilePos> units;
    for (const auto* list : lists)
        for (const auto& unit : *list) units.push_back(unit);
    for (const auto& unit : units) {
        // Looked up afresh for each unit, because a unit can stand in several lists and an earlier
        // destruction may have cleared a front that covers several units.
        const WorldNS::Unit* cell = m_links.chunks->FindUnit(unit.tileX, unit.tileY);
        if (cell == nullptr || cell->FrontID() == 0) continue;
        if (!m_links.blocks->Get(static_cast<int>(cell->FrontID())).isDestroyByWeapon) continue;
        DestroyBlock(unit.tileX, unit.tileY);
    }
}

bool ProjectileServer::MakePlayerShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID,
                                      double x, double y, double speedX, double speedY)
{
    return CreateWithSource(typeId, attack, true, 0, ownerId, ownerUniqueID, x, y, speedX, speedY) != nullptr;
}

bool ProjectileServer::MakeNpcShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID,
                                   double x, double y, double speedX, double speedY)
{
    // An NPC's shot hits players and never NPCs.
    Entity* shot = Create(false, typeId, attack, true, false, 0, x, y, speedX, speedY);
    // Create takes no owner, so it is written afterwards. HitPlayer reads it to name the NPC as
    // the source of the damage.
    if (shot) shot->owner = EntityRef{REF_NPC, ownerId, ownerUniqueID};
    return shot != nullptr;
}

bool ProjectileServer::MakeLoose(int32_t typeId, const BaseAttack& attack, int32_t lifetime, double x, double y,
                                 double speedX, double speedY)
{
    // Both target flags are true, so it can hit players and NPCs, and no owner is set here.
    return Create(false, typeId, attack, true, true, lifetime, x, y, speedX, speedY) != nullptr;
}

bool ProjectileServer::MakeThrow(int32_t typeId, const BaseAttack& attack, const PlayerNS::Entity& thrower,
                                 int32_t targetTime, double centreX, double centreY, double speedX, double speedY)
{
    // Differs from MakePlayerShot only in passing a target time instead of 0 and in taking the ids
    // from the thrower.
    return CreateWithSource(typeId, attack, true, targetTime, thrower.entityID, thrower.uniqueID, centreX, centreY, speedX,
                            speedY) != nullptr;
}

bool ProjectileServer::ShootsThroughBlocks(int32_t typeId) const
{
    const ProjectileRegistry* registry = FindRegistry();
    const ProjectileTypeData* type = registry ? registry->FindType(typeId) : nullptr;
    return type && type->througthBlock;
}

int32_t ProjectileServer::LargerSide(int32_t typeId) const
{
    const ProjectileRegistry* registry = FindRegistry();
    const ProjectileTypeData* type = registry ? registry->FindType(typeId) : nullptr;
    // An unknown type or a missing registry gives 0; a type of 12 by 30 gives 30.
    return type ? std::max(type->width, type->height) : 0;
}

void ProjectileServer::DestroyBlock(int32_t x, int32_t y)
{
    if (m_links.map == nullptr || m_links.actions == nullptr) return;
    int ox = x, oy = y;
    // Any unit of a larger front is first turned into the front's origin, which DestroyFront is
    // given. Where no origin is found nothing happens.
    if (!m_links.map->ResolveFrontOrigin(ox, oy)) return;
    BlockNS::DestroyParameter p;
    p.boom = false;
    p.silkTouch = 0;
    p.fortune = 0;
    p.dropItem = true;
    p.showEffect = true;
    p.playSound = true;
    m_links.actions->DestroyFront(ox, oy, p);
}

} // namespace ProjectileNS
