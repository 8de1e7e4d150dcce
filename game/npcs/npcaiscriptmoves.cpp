// The movement routines a script runs on its NPC (NpcNS.Entity's Walk, RandomWalk, Swim, Fly and
// RandomTeleport), through the same host over the side's world as the built-in routines.
#include "entities/entitycollider.h"
#include "npcs/npcai.h"
#include "npcs/npcaibuiltinhost.h"
#include "npcs/npchotpath.h"
#include "npcs/npcmovement.h"
#include "world/worldmap.h"

namespace NpcNS {

namespace {

// Runs f(host) over the side's world; false when the AI reaches no world (no collider or blocks).
template <class F>
bool WithMoveHost(AI& ai, F&& f)
{
    EntityNS::EntityCollider* collider = ai.Collider();
    if (collider == nullptr || collider->Blocks() == nullptr) return false;
    WorldNS::WorldMap map(collider->World(), *collider->Blocks());
    AIBuiltinHost host(ai, map);
    return f(host);
}

} // namespace

NPC_HOT_PATH void AI::Walk(Entity& npc, bool faceTarget)
{
    WithMoveHost(*this, [&](MoveHost& host) {
        NpcNS::Walk(host, npc, faceTarget);
        return true;
    });
}

NPC_HOT_PATH void AI::RandomWalk(Entity& npc, int32_t idleTime, int32_t idleRange, int32_t walkTime, int32_t walkRange)
{
    WithMoveHost(*this, [&](MoveHost& host) {
        NpcNS::RandomWalk(host, npc, idleTime, idleRange, walkTime, walkRange);
        return true;
    });
}

NPC_HOT_PATH void AI::Swim(Entity& npc, bool toTarget)
{
    WithMoveHost(*this, [&](MoveHost& host) {
        NpcNS::Swim(host, npc, toTarget);
        return true;
    });
}

NPC_HOT_PATH void AI::Fly(Entity& npc, bool toTarget, bool limitOnly, double acceleration)
{
    WithMoveHost(*this, [&](MoveHost& host) {
        NpcNS::Fly(host, npc, toTarget, limitOnly, acceleration);
        return true;
    });
}

bool AI::RandomTeleport(Entity& npc, int32_t range, bool needGround, bool avoidLiquid)
{
    return WithMoveHost(*this, [&](MoveHost& host) { return NpcNS::RandomTeleport(host, npc, range, needGround, avoidLiquid); });
}

} // namespace NpcNS
