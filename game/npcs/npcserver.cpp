/*
 * Runs the server's own steps of the NPC manager. Prepare brings saved records back to life once
 * their section is active, then does the shared preparation and the spawning. SideUpdate works out
 * one NPC's attack and defence afresh from its type, lets the touched liquid and the buffs change
 * them, and clamps the result at the end. The free functions work out loot counts.
 */
#include "npcs/npcserver.h"

#include <algorithm>
#include <cmath>

#include "buffs/buffregistry.h"
#include "content/gamedebug.h"
#include "content/gamerandom.h"
#include "npcs/npchotpath.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

namespace NpcNS {

namespace {

// The ticket of a section whose entities run.
constexpr int ACTIVE_TICKET = 4;

// The tile of the box's centre along one axis, at 16 pixels a tile. Floor matters left of or above
// zero: position -30 with size 8 gives -26 / 16 = -1.625 and so tile -2, where a plain cast would
// give -1.
int CentreUnit(double pos, int32_t size) { return static_cast<int>(std::floor((pos + size / 2) / 16.0)); }

// A negative argument means "not given" and asks the debug flag; 0 forces off and a positive
// number forces on.
bool FlagOf(int given, const char* key) { return given < 0 ? GameDebug::GetFlag(key) : given != 0; }

} // namespace

int32_t ClampLooting(int64_t looting)
{
    if (looting < 0) return 0;
    return looting > NpcServer::MAX_LOOTING ? NpcServer::MAX_LOOTING : static_cast<int32_t>(looting);
}

int32_t LootedCount(int32_t count, int32_t looting, int32_t maxStack, bool isTool)
{
    if (count <= 0) return 0;
    double n = count;
    // Each looting level adds a quarter, rounded down: 3 items at looting 2 give 3 * 1.5 = 4.5, so
    // 4. Tools get no bonus but still obey the cap, which is at least 1. Capping while still in
    // double keeps the cast within int32.
    if (!isTool) n = std::floor(n * (1.0 + 0.25 * ClampLooting(looting)));
    const double cap = maxStack > 1 ? maxStack : 1;
    return static_cast<int32_t>(std::min(n, cap));
}

NpcServer::NpcServer(EntityNS::Collider* collider, const NpcRegistry* registry, ScriptHost* host, int spawnQuick,
                     int stopSpawn)
    : Npc(true, collider, registry, host),
      m_spawnQuick(FlagOf(spawnQuick, "isSpawnNpcQuick")),
      m_stopSpawn(FlagOf(stopSpawn, GameDebug::STOP_NPC_SPAWN))
{
}

bool NpcServer::ChunkLoaded(int cx, int cy) const
{
    return m_world.chunks != nullptr && m_world.chunks->GetChunk(cx, cy) != nullptr;
}

NPC_HOT_PATH void NpcServer::Prepare()
{
    Restore();
    Npc::Prepare();
    SpawnStep();
}

void NpcServer::Restore()
{
    if (m_world.chunks == nullptr) return;
    // The index advances only past records that stay; erasing one moves the next record into the
    // same place.
    for (size_t i = 0; i < savers.size();) {
        const SaverEntity& record = savers[i];
        const int ux = CentreUnit(record.x, record.width), uy = CentreUnit(record.y, record.height);
        if (!ChunkLoaded(WorldNS::ChunkOf(ux), WorldNS::ChunkOf(uy)) || m_world.chunks->GetTicket(ux, uy) != ACTIVE_TICKET) {
            ++i;
            continue;
        }
        // This must be a copy, since record refers into savers and the erase would leave it
        // dangling. Erasing before restoring also means that a record that throws is not tried
        // again on every tick.
        const SaverEntity taken = record;
        savers.erase(savers.begin() + static_cast<std::ptrdiff_t>(i));
        try {
            NpcNS::Restore(taken, *this);
        } catch (const std::exception& e) {
            // A type gone since the record was made: it cannot come back, and is said so.
            Kelvane::Log::Warn("A saved NPC at (%.0f, %.0f) is not restored: %s", taken.x, taken.y, e.what());
        }
    }
}

NPC_HOT_PATH void NpcServer::SideUpdate(Entity& npc)
{
    const NpcTypeRecord& t = Registry().Type(npc.id);
    // Both values start from the type again on each call; otherwise the strength buff's +10 would
    // pile up tick after tick.
    npc.baseAttack = BaseAttack{t.attack, t.knockBack, 0};
    npc.defense = EntityNS::BaseDefense();
    npc.defense.defense = t.defense;
    const LiquidRegistry* liquids = m_world.liquids ? m_world.liquids : g_liquidRegistry;
    if (npc.touchLiquidID > 0 && liquids != nullptr) {
        const LiquidData& liquid = liquids->Get(npc.touchLiquidID);
        const bool lava = npc.touchLiquidID == m_world.lava;
        if (liquid.damage > 0 && !npc.struck && npc.time % 16 == 0 && !(npc.isAntiLava && lava))
            Strike(SOURCE_NONE, 0, 0, npc, BaseAttack{liquid.damage, 0, 0}, false, 0.0, false, 0, false, false);
        // The buffs are handled on every call, not just on the damage ticks, and isAntiLava does
        // not hold them back.
        for (const LiquidBuff& b : liquid.buffs) npc.buffs.AddBuff(true, b.id, b.time, false);
        for (const int32_t id : liquid.noBuffs) npc.buffs.RemoveBuff(true, id);
    }
    if (npc.buffs.HasAnyBuff()) ApplyBuffRules(npc);
    // Clamped only after all the rules have run: defence 1 with sadness falls to -1 and ends as 0.
    npc.defense.defense = std::max(0, npc.defense.defense);
    npc.baseAttack.attack = std::max(0, npc.baseAttack.attack);
    npc.baseAttack.crit = std::clamp(npc.baseAttack.crit, 0, 100);
}

void NpcServer::ApplyBuffRules(Entity& npc)
{
    npc.buffs.Update(true);
    const WellKnownBuffs& b = g_buffs;
    const BuffList& list = npc.buffs;
    const int32_t t = npc.time;
    auto heal = [&npc] { npc.health = std::min(npc.health + 1, npc.maxHealth); };
    auto strikeForOne = [&](bool silent) {
        Strike(SOURCE_NONE, 0, 0, npc, BaseAttack{1, 0, 0}, false, 0.0, false, 0, silent, true);
    };
    if (list.HasBuff(b.happiness) && t % 64 == 0) heal();
    if (list.HasBuff(b.healthBoost) && t % 4 == 0) heal();
    if (list.HasBuff(b.hurt) && t % 16 == 0) strikeForOne(false);
    if (list.HasBuff(b.poison) && t % 16 == 0) strikeForOne(false);
    if (list.HasBuff(b.regeneration) && t % 8 == 0) heal();
    // Upward is negative. A falling speed of 0.5 goes to -0.3125, then -1.125, and is then held at
    // -1.0; a standing NPC gets -1.0 at once.
    if (list.HasBuff(b.levitation))
        npc.spy = npc.HasState(EntityNS::STATE_STAND) || npc.spy <= -1.0 ? -1.0 : npc.spy - 0.8125;
    if (list.HasBuff(b.resistance)) npc.defense.defense += 4;
    if (list.HasBuff(b.sadness)) npc.defense.defense -= 2;
    if (list.HasBuff(b.strength)) npc.baseAttack.attack += 10;
    if (list.HasBuff(b.weak)) npc.baseAttack.attack -= 8;
    if (list.HasBuff(b.wither) && t % 16 == 0) strikeForOne(false);
    if (list.HasBuff(b.fire) && !npc.isAntiLava && !list.HasBuff(b.fireDefense)) {
        // A negative flame defence would make the period zero or negative.
        const int64_t period = (static_cast<int64_t>(std::max(0, npc.defense.flameDefense)) + 2) * 16;
        // Flame defence stretches the time between burns: 0 gives (0 + 2) * 16 = 32 ticks, 3 gives
        // 80. The 64-bit period keeps a huge defence from overflowing.
        if (t % period == 0) strikeForOne(npc.noBurnSound != 0);
    }
}

void NpcServer::SaySound(Entity& npc)
{
    const NpcTypeRecord& t = Registry().Type(npc.id);
    if (t.saySounds.empty() || m_outlet == nullptr) return;
    const int32_t sound = t.saySounds[NextRandom(static_cast<int32_t>(t.saySounds.size()))];
    // An entry of 0 or less can be drawn like the others but plays nothing.
    if (sound > 0) m_outlet->PlaySound(sound, npc.x + npc.width / 2, npc.y + npc.height / 2, true);
}

} // namespace NpcNS
