#pragma once
// NpcNS::Npc: the manager of one side's NPCs. It makes NPCs from their type records, gives them
// their script state through the script host, applies the collision response, and keeps the
// saver list of NPCs that left the loaded world with their state (npcsaver.h). The server's and
// the client's managers derive from it and give the side's step, voice and death.
//
// Type ids come from data, scripts and packets: Create refuses an id the registry does not hold
// instead of reading past its table. Main thread only.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "entities/manager.h"
#include "npcs/npcentity.h"
#include "npcs/npcsaver.h"

class NpcRegistry;

namespace NpcNS {

class ScriptHost;

// The side's movement routines as scripts run them on an NPC (npcmovement.h); the side's AI
// installs itself in its manager.
class ScriptMoves {
public:
    virtual ~ScriptMoves() = default;
    virtual void Walk(Entity& npc, bool faceTarget) = 0;
    virtual void RandomWalk(Entity& npc, int32_t idleTime, int32_t idleRange, int32_t walkTime, int32_t walkRange) = 0;
    virtual void Swim(Entity& npc, bool toTarget) = 0;
    virtual void Fly(Entity& npc, bool toTarget, bool limitOnly, double acceleration) = 0;
    virtual bool RandomTeleport(Entity& npc, int32_t range, bool needGround, bool avoidLiquid) = 0;
};

// Thrown by Create for a type id the registry does not hold.
class UnknownNpcType : public std::out_of_range {
public:
    explicit UnknownNpcType(int32_t typeId);
    int32_t typeId;
};

class Npc : public EntityNS::Manager<Entity> {
public:
    // Pixels per tick squared for types with "gravity", and the fall speed limit.
    static constexpr double GRAVITY = 0.40625;
    static constexpr double MAX_FALL_SPEED = 6.0;

    // registry: the NPC types (null: g_npcRegistry at each call). host: the scripts, or null.
    Npc(bool isServer, EntityNS::Collider* collider, const NpcRegistry* registry = nullptr, ScriptHost* host = nullptr);
    ~Npc() override;

    // A new live NPC of the type at (x, y) with the speed: seen by the current walk at once.
    // Throws UnknownNpcType for an id the registry does not hold (nothing is made then).
    Entity& Create(int32_t typeId, double x, double y, double speedX, double speedY);
    // The same, seen by walks only after the next flush (NPCs made while the manager is walked).
    Entity& CreateDeferred(int32_t typeId, double x, double y, double speedX, double speedY);
    // Frees the NPC at once (the client's removal packet); false when the id names none.
    bool RemoveNow(int32_t entityID) { return DestroyNow(entityID); }

    // The values of the type into a fresh NPC (which Init has reset). The type must be one the
    // registry holds (Create checks it).
    void SetupFromType(Entity& npc, bool side, int32_t typeId, double x, double y, double speedX, double speedY);

    // The collision response: see the source for the flying NPCs' bounce.
    void OnCollide(Entity& npc) override;

    // The side's per-NPC step, voice and death; nothing here.
    virtual void SideUpdate(Entity&) {}
    virtual void SaySound(Entity&) {}
    virtual void Kill(Entity&, double /*knockBack*/, double /*angle*/, int /*looting*/, bool /*quiet*/) {}

    const NpcRegistry& Registry() const;
    ScriptHost* GetScriptHost() const { return m_host; }
    void SetScriptHost(ScriptHost* host) { m_host = host; }

    // A chunk's square, pixels a side.
    static constexpr double CHUNK_PIXELS = 16384.0;

    // The saved NPCs of a chunk being saved, as its "npcs" elements: the waiting records and the
    // live NPCs with "save" whose centre lies in the chunk's square, and the records of unknown
    // types read with the chunk. Each NPC belongs to exactly one chunk, the one under its centre,
    // so that no two chunk files hold it. While the chunk stays loaded everything stays as it
    // was (a later save writes it all again); when it is unloaded the waiting and kept records
    // leave the manager and the live NPCs are removed.
    std::vector<Kelvane::Json> CollectForChunk(int cx, int cy, bool unloading);
    // The records of unknown types read with a chunk, kept to be written back with it.
    std::vector<Kelvane::Json>& KeptOf(int cx, int cy) { return m_kept[{cx, cy}]; }
    // f(cx, cy, records) for every chunk with kept records.
    template <class F>
    void ForEachKept(F&& f) const
    {
        for (const auto& kept : m_kept)
            if (!kept.second.empty()) f(kept.first.first, kept.first.second, kept.second);
    }

    // NPCs removed from the world with their state kept (server).
    std::vector<SaverEntity> savers;

    // ---- what scripts ask of NPCs (the Lua bindings call these) ----
    // Where an attack comes from: kind 0 none, 1 a player, 2 an NPC, with its key.
    struct StrikeSource {
        int32_t kind = 0;
        UNIQUE_ENTITY key;
    };
    // A script's strike (server); the server's manager carries it out, nothing here.
    virtual void ScriptStrike(Entity&, const StrikeSource&, const BaseAttack&, double /*angle*/, bool /*invulnerable*/,
                              int32_t /*looting*/, bool /*playSound*/)
    {
    }
    // The movement routines a script runs on its NPC: the installed routines' (the side's AI);
    // without them nothing, false for the teleport.
    void SetScriptMoves(ScriptMoves* moves) { m_moves = moves; }
    ScriptMoves* GetScriptMoves() const { return m_moves; }
    virtual void ScriptWalk(Entity& npc, bool faceTarget)
    {
        if (m_moves) m_moves->Walk(npc, faceTarget);
    }
    virtual void ScriptRandomWalk(Entity& npc, int32_t idleTime, int32_t idleRange, int32_t walkTime, int32_t walkRange)
    {
        if (m_moves) m_moves->RandomWalk(npc, idleTime, idleRange, walkTime, walkRange);
    }
    virtual void ScriptSwim(Entity& npc, bool toTarget)
    {
        if (m_moves) m_moves->Swim(npc, toTarget);
    }
    virtual void ScriptFly(Entity& npc, bool toTarget, bool flag, double speed)
    {
        if (m_moves) m_moves->Fly(npc, toTarget, flag, speed);
    }
    virtual bool ScriptRandomTeleport(Entity& npc, int32_t range, bool toGround, bool wallCheck)
    {
        return m_moves != nullptr && m_moves->RandomTeleport(npc, range, toGround, wallCheck);
    }
    // Carries out a script's Kill or KillByStrike at the NPC's update: the request is cleared and
    // the NPC removed, by way of the side's Kill when it was struck. False when none was asked.
    bool ApplyKillRequest(Entity& npc);

protected:
    // Lets the scripts forget the NPC before the pool takes it back.
    void ReleaseEntity(Entity* object) override;

private:
    Entity& Make(int32_t state, int32_t typeId, double x, double y, double speedX, double speedY);

    const NpcRegistry* m_registry;
    ScriptHost* m_host;
    ScriptMoves* m_moves = nullptr;
    std::map<std::pair<int, int>, std::vector<Kelvane::Json>> m_kept;
};

} // namespace NpcNS
