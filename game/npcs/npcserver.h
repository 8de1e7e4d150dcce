#pragma once
// NpcNS::NpcServer: the server's NPC manager. Each tick Prepare revives the saved NPCs whose area
// is active again, runs the pre-update and one natural-spawning step for one session; the AI calls
// SideUpdate, SaySound and Kill; weapons, scripts and liquids hit NPCs through Strike. The
// integrated server links it to its drops, sounds and effects (ServerOutlet), the scripts' death
// and contact hooks (ServerHooks), its players and its sessions (SpawnSession).
//
// Persistence: every saved NPC lives in exactly one place at every save -- a live NPC or a waiting
// record in the chunk under its centre while that chunk is loaded, or, when no loaded chunk lies
// under it, in the world's list of orphan records (OrphanRecords) that each save writes with its
// chunks. A save is one unit (chunks and files together), so after a kill at any moment each saved
// NPC returns exactly once. Main thread only, server side.
#include <cstdint>
#include <functional>
#include <vector>

#include "items/item.h"
#include "npcs/npcmanager.h"
#include "npcs/npctype.h"
#include "worldgen/biomes.h"

namespace PlayerNS {
class Entity;
class PlayerServer;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS
class BlockDataTable;
class ItemRegistry;
class LiquidRegistry;

namespace NpcNS {

// Where what the NPC code makes goes: the drop server, the sound sender, the effect broadcaster.
class ServerOutlet {
public:
    virtual ~ServerOutlet() = default;
    virtual void CreateDrop(int32_t itemId, int32_t count, double x, double y, double speedX, double speedY) = 0;
    virtual void PlaySound(int32_t soundId, double x, double y, bool onScreenOnly) = 0;
    virtual void Effect(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, double x, double y) = 0;
    // An experience (or mana) orb of amount centred on (x, y) with the speed.
    virtual void CreateOrb(bool isMana, int32_t amount, double x, double y, double speedX, double speedY)
    {
        (void)isMana, (void)amount, (void)x, (void)y, (void)speedX, (void)speedY;
    }
    // The floating number of a hit's damage at (x, y).
    virtual void DamageTip(int32_t damage, bool critical, double x, double y)
    {
        (void)damage, (void)critical, (void)x, (void)y;
    }
};

// The script hooks and built-in routines that death and contact run; the script host and the
// built-in behaviours implement them. Each does nothing by default.
class ServerHooks {
public:
    virtual ~ServerHooks() = default;
    // The type's built-in death routine ("pOnKilled").
    virtual void RunDeathRoutine(NpcRoutine, Entity&) {}
    virtual void RunOnKilled(Entity&, bool /*quiet*/) {}
    virtual void RunOnLoot(Entity&, bool /*quiet*/) {}
    // The killing player's "OnKillNpc" hooks.
    virtual void RunKillNpcHooks(PlayerNS::Entity&, Entity&) {}
    // A player touched by a hostile NPC: its "OnHit" and "OnHitByNpc" hooks.
    virtual void RunOnHitByNpc(PlayerNS::Entity&, Entity&) {}
    // The item of the player's hot-bar slot used on the NPC (milk, stew, wool; kind 2, 3, 4).
    // True when it did something. The server has checked the slot, the reach and the NPC.
    virtual bool InteractWithNpc(PlayerNS::Entity&, int32_t /*slot*/, Entity&, int32_t /*kind*/) { return false; }
};

// One session as natural spawning sees it, in the session collection's order.
struct SpawnSession {
    // In game, no teleport waiting, its player live and not dying.
    bool ready = false;
    double playerSpeedX = 0.0;
    // The client view (units) and the inset kept clear of spawns.
    int32_t vx = 0, vy = 0, vw = 0, vh = 0;
    int32_t inset = 0;
    int32_t biomeId = 0;
};

// What natural spawning reads of the world; every pointer may be null (nothing spawns then).
struct SpawnWorld {
    WorldNS::ChunkManager* chunks = nullptr;
    WorldNS::WorldMap* map = nullptr;
    const BlockDataTable* blocks = nullptr;
    const BiomeNS::Registry* biomes = nullptr;
    // The items drops are checked against (null: the loaded game's).
    const ItemRegistry* items = nullptr;
    // The liquids (null: the loaded game's).
    const LiquidRegistry* liquids = nullptr;
    // The liquids "water" and "lava" (0: none).
    int32_t water = 0, lava = 0;
    std::function<bool()> night;
    std::function<void(std::vector<SpawnSession>&)> sessions;
};

// The source of a strike.
enum StrikeSource : int32_t { SOURCE_NONE = 0, SOURCE_PLAYER = 1, SOURCE_NPC = 2 };

class NpcServer : public Npc {
public:
    // Looting above this counts as this: scripts pass any number, and counts grow with it.
    static constexpr int32_t MAX_LOOTING = 10;
    // The ticks of "struck" after a hit with immunity, and the hurt sound's pause.
    static constexpr int32_t HURT_SOUND_TICKS = 24;
    // The spawner's attempts and picks per attempt.
    static constexpr int SPAWN_ATTEMPTS = 16;
    static constexpr int SPAWN_PICKS = 256;
    // The most experience orbs one death releases: past it the rest goes into the last orb (an
    // "exps" of 2^31 would otherwise make some 65,000 orbs).
    static constexpr int32_t MAX_DEATH_ORBS = 64;
    // Reach of a player's item use on an NPC: pixels from the player's centre to the NPC's box.
    static constexpr double USE_REACH = 96.0;

    // spawnQuick, stopSpawn: the debug switches "isSpawnNpcQuick" and "stopNpcSpawn" (-1: read
    // from the game's debug flags).
    NpcServer(EntityNS::Collider* collider, const NpcRegistry* registry = nullptr, ScriptHost* host = nullptr,
              int spawnQuick = -1, int stopSpawn = -1);

    void SetOutlet(ServerOutlet* outlet) { m_outlet = outlet; }
    void SetHooks(ServerHooks* hooks) { m_hooks = hooks; }
    void SetPlayers(PlayerNS::PlayerServer* players) { m_players = players; }
    void SetSpawnWorld(SpawnWorld world) { m_world = std::move(world); }
    ServerHooks* Hooks() const { return m_hooks; }

    // Restore, pre-update, spawning step.
    void Prepare() override;
    void SideUpdate(Entity& npc) override;
    void SaySound(Entity& npc) override;
    void Kill(Entity& npc, double knockBack, double angle, int looting, bool quiet) override;

    // A hit; false when nothing happened (struck, no hurt, ModifyHit refused, a client manager).
    bool Strike(int32_t sourceKind, int32_t sourceId, uint32_t sourceUniqueId, Entity& npc, BaseAttack attack,
                bool knockBackEnabled, double angle, bool startImmunity, int32_t lootingLevel, bool silent,
                bool noKnockBack);

    // A script's Strike, StrikeFromPlayer or StrikeFromNpc: a knockback-allowed hit from the
    // source, silent unless playSound.
    void ScriptStrike(Entity& npc, const Npc::StrikeSource& source, const BaseAttack& attack, double angle,
                      bool invulnerable, int32_t looting, bool playSound) override;

    // ---- spawning (npcspawning.cpp) ----
    void SpawnStep();
    // Up to 16 attempts to place the type near the session's view; the NPC made, or null.
    Entity* NpcSpawner(const SpawnSession& session, int32_t typeId);
    int32_t SpawnIndex() const { return m_spawnIndex; }
    bool SpawnStopped() const { return m_stopSpawn; }
    bool SpawnQuick() const { return m_spawnQuick; }

    // ---- players (npcstrike.cpp) ----
    // Every live player not dying nor invincible touching a hostile NPC takes its contact hit.
    void ContactPlayers();
    // Server-bound 24: the player's hot-bar slot used on the NPC. Refused (false, logged) for a
    // slot outside 0-9, an NPC that is not live, one out of reach; else the interaction.
    bool UseItemOnNpc(PlayerNS::Entity& player, int32_t slot, int32_t npcEntityID, int32_t kind);

    // ---- persistence (npcdeath.cpp) ----
    // The AI's despawn of an NPC whose area is no longer active: a "save" NPC becomes a waiting
    // record; the NPC is removed.
    void Retire(Entity& npc);
    // Whether chunk (cx, cy) is loaded (false without a world).
    bool ChunkLoaded(int cx, int cy) const;
    // The records of saved NPCs that no loaded chunk holds: waiting records and live "save" NPCs
    // whose centre lies over no loaded chunk, and kept records of unloaded chunks. Written with
    // every save; nothing leaves the manager.
    std::vector<Kelvane::Json> OrphanRecords();
    // The orphan list as a save wrote it, back into the waiting records (at the world's start).
    int AdoptOrphanRecords(const std::vector<Kelvane::Json>& records);
    // A chunk left without being saved (its file holds it as it is): its saved NPCs and records go.
    void DropChunk(int cx, int cy);

private:
    void Restore();
    // The buffs' count-down (recorded for the sync) and what each does to the NPC this tick.
    void ApplyBuffRules(Entity& npc);
    void DropItems(Entity& npc, const std::vector<NpcDrop>& list, int looting, bool sheep);
    void DropLoots(Entity& npc, const std::vector<NpcLoot>& list, int looting);
    // The experience orbs of a death (values 3, 4, 5, ... split off, the rest in the last) and,
    // for an NPC that is an enemy, one mana orb.
    void DropOrbs(Entity& npc);
    void SpawnFromList(const SpawnSession& session, const std::vector<BiomeNS::NpcSpawn>& list, int32_t speed,
                       double sum, int32_t cap, int sessions);
    const BiomeNS::SpawnInfo* ChooseSet(const SpawnSession& session);

    ServerOutlet* m_outlet = nullptr;
    ServerHooks* m_hooks = nullptr;
    PlayerNS::PlayerServer* m_players = nullptr;
    SpawnWorld m_world;
    int32_t m_spawnIndex = 0;
    bool m_spawnQuick = false;
    bool m_stopSpawn = false;
    std::vector<SpawnSession> m_sessions;
    // The candidate list of a spawn draw, reused.
    std::vector<BiomeNS::NpcSpawn> m_candidates;
};

// The looting a script's number stands for: 0 to MAX_LOOTING.
int32_t ClampLooting(int64_t looting);
// The count of a drop with looting, at most the item's stack size (at least 1 for a stack of 0).
int32_t LootedCount(int32_t count, int32_t looting, int32_t maxStack, bool isTool);

} // namespace NpcNS
