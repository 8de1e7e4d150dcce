// An NPC's death (its drops, loot, hooks, effects and sound) and the waiting records of saved NPCs:
// retiring, the orphan list that each save writes, and chunks dropped unchanged.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "buffs/buffregistry.h"
#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/effectevent.h"
#include "items/itemregistry.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"
#include "npcs/npcscripthost.h"
#include "npcs/npcserver.h"
#include "utils/kvlog.h"

namespace NpcNS {

namespace {

// Scales a draw by 65536, so a draw of 32768 gives 0.5.
double Fraction() { return GameRandomDraw() / 65536.0; }

// The item's stack size and whether it is a tool; (0, false) for an id no item has.
void ItemFacts(const ItemRegistry* items, int32_t id, int32_t& maxStack, bool& isTool)
{
    // Set before any exit, so a null registry, an id out of range or a lookup that throws still
    // leaves defined values.
    maxStack = 0;
    isTool = false;
    if (items == nullptr || id < 1 || id > items->ItemCount()) return;
    try {
        const Item* item = items->GetItemByID(id);
        maxStack = item->maxStackSize;
        isTool = item->isTool;
    } catch (const std::exception&) {
    }
}

// Takes the chunk under the middle of the box along one axis. The floor matters left of zero: a
// centre just below 0 belongs to chunk -1, where a plain cast would give 0.
int ChunkUnder(double pos, int32_t size) { return static_cast<int>(std::floor((pos + size / 2.0) / Npc::CHUNK_PIXELS)); }

} // namespace

// Runs the hooks first, then the drops, orbs and effects, and removes the NPC last because every
// step before that still reads it.
void NpcServer::Kill(Entity& npc, double knockBack, double angle, int looting, bool quiet)
{
    // Once per death: a second call (the AI after a killing strike) finds it removed already.
    if (GetByEntityID(npc.entityID) != &npc) return;
    const NpcTypeRecord& t = Registry().Type(npc.id);
    const NpcAIRecord& ai = Registry().AIOf(t);
    looting = ClampLooting(looting);
    // Without knock-back, or with an angle that is not finite, the effects get the direction (0,
    // 0).
    const bool directed = knockBack != 0.0 && std::isfinite(angle);
    const double c = directed ? std::cos(angle) : 0.0, s = directed ? std::sin(angle) : 0.0;
    const double cx = npc.x + npc.width / 2, cy = npc.y + npc.height / 2;
    // The hooks come before noLooting, the buffs and the tag are read, so what a hook changes
    // there counts for this very death.
    if (m_hooks != nullptr) {
        if (ai.onKilled != NpcRoutine::NONE) m_hooks->RunDeathRoutine(ai.onKilled, npc);
        m_hooks->RunOnKilled(npc, quiet);
    }
    if (t.gore > 0 && m_outlet != nullptr) m_outlet->Effect(EffectEventKind::PIECES, 0, 0, c, s, t.gore, cx, cy);
    if (!npc.noLooting) {
        // A burning NPC drops its cooked lists: a sheep only when it has one (its wool would burn
        // away otherwise), any other type also when they are empty.
        const bool sheep = g_npcs.sheep != 0 && npc.id == g_npcs.sheep;
        const bool burning = g_buffs.fire > 0 && npc.buffs.HasBuff(g_buffs.fire) && !npc.isAntiLava;
        const bool cooked = burning && (!sheep || !t.burnDrops.empty());
        DropItems(npc, cooked ? t.burnDrops : t.drops, looting, sheep);
        if (!sheep) {
            // Loots follow the burning state itself, not the cooked choice above. A sheep gets
            // neither loots nor the loot hook, but still leaves orbs and perhaps a mana piece.
            DropLoots(npc, burning ? t.burnLoots : t.loots, looting);
            if (m_hooks != nullptr) m_hooks->RunOnLoot(npc, quiet);
        }
        DropOrbs(npc);
        // The draw has to come out 0, so a higher magicRate makes the piece rarer, and a rate of 0
        // or less rules it out.
        if (t.magicRate > 0 && NextRandom(t.magicRate) == 0 && g_wellKnownItems.manaPiece > 0 && m_outlet != nullptr) {
            const double u2 = Fraction(), u1 = Fraction();
            m_outlet->CreateDrop(g_wellKnownItems.manaPiece, 1, cx, cy, 6 * u2 - 3, u1 - 4);
        }
        if (t.particleColor != 0 && m_outlet != nullptr)
            m_outlet->Effect(EffectEventKind::NPC_DEATH, npc.width, npc.height, c, s, static_cast<int32_t>(t.particleColor), cx, cy);
    }
    if (t.deathSound > 0 && m_outlet != nullptr) m_outlet->PlaySound(t.deathSound, cx, cy, false);
    Remove(npc);
}

void NpcServer::DropItems(Entity& npc, const std::vector<NpcDrop>& list, int looting, bool sheep)
{
    const ItemRegistry* items = m_world.items ? m_world.items : g_itemRegistry;
    const double cx = npc.x + npc.width / 2, cy = npc.y + npc.height / 2;
    for (size_t i = 0; i < list.size(); ++i) {
        int32_t item = list[i].item;
        // Only the first entry of a sheep's list becomes wool. The mask strips the sheared bit, so
        // tag 0x13 gives colour 3; if the lookup throws, the item named in the list stays.
        if (sheep && i == 0) {
            try {
                item = GetWoolItemID(npc.tag & 15);
            } catch (const std::exception&) {
            }
        }
        int32_t n = list[i].min;
        // Both ends are included: min 1 and max 3 add a draw below 3, giving 1 to 3. A max not
        // above min gives min without a draw.
        if (list[i].max > list[i].min) n += NextRandom(list[i].max - list[i].min + 1);
        int32_t maxStack = 0;
        bool isTool = false;
        ItemFacts(items, item, maxStack, isTool);
        // Looting multiplies every drop here, tools too, but never past the item's stack.
        const int32_t count = LootedCount(n, looting, maxStack, false);
        if (count <= 0) continue;
        // Drawn even without an outlet, so the generator advances alike either way. Two fractions
        // of 0.5 give the speed (0, -3.5).
        const double u2 = Fraction(), u1 = Fraction();
        if (m_outlet != nullptr) m_outlet->CreateDrop(item, count, cx, cy, 6 * u2 - 3, u1 - 4);
    }
}

void NpcServer::DropLoots(Entity& npc, const std::vector<NpcLoot>& list, int looting)
{
    const ItemRegistry* items = m_world.items ? m_world.items : g_itemRegistry;
    const double cx = npc.x + npc.width / 2, cy = npc.y + npc.height / 2;
    for (const NpcLoot& loot : list) {
        // Written as a negated comparison so that a NaN possibility is skipped too.
        if (loot.item <= 0 || loot.counts.empty() || !(loot.possibility > 0.0)) continue;
        if (!(Fraction() < loot.possibility)) continue;
        int64_t count = loot.counts[0];
        if (loot.counts.size() >= 2 && loot.counts[1] > loot.counts[0]) {
            // The upper count is exclusive, unlike in DropItems: counts 2 and 5 give a span of 3
            // and so 2 to 4. A single count is used as it is.
            const int64_t span = static_cast<int64_t>(loot.counts[1]) - loot.counts[0];
            count += GameRandomDraw() % static_cast<uint64_t>(span);
        }
        int32_t maxStack = 0;
        bool isTool = false;
        ItemFacts(items, loot.item, maxStack, isTool);
        // The count is capped before it is narrowed to 32 bits. Here LootedCount is told whether
        // the item is a tool, while DropItems passes false.
        const int32_t n = LootedCount(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), looting, maxStack, isTool);
        if (n <= 0) continue;
        const double u2 = Fraction(), u1 = Fraction();
        if (m_outlet != nullptr) m_outlet->CreateDrop(loot.item, n, cx, cy, 6 * u2 - 3, u1 - 4);
    }
}

void NpcServer::DropOrbs(Entity& npc)
{
    // A side below 1 counts as 1, since the modulo below cannot divide by 0.
    const uint32_t w = npc.width > 0 ? static_cast<uint32_t>(npc.width) : 1u;
    const uint32_t h = npc.height > 0 ? static_cast<uint32_t>(npc.height) : 1u;
    // Each orb at a random point of the box, then its speed.
    const auto place = [&](bool isMana, int32_t amount, bool last) {
        const double x = npc.x + GameRandomDraw() % w, y = npc.y + GameRandomDraw() % h;
        const double u1 = Fraction(), u2 = Fraction();
        const double speedX = last ? 4 * u1 - 2 : 6 * u1 - 3, speedY = last ? u2 - 3 : u2 - 4;
        if (m_outlet != nullptr) m_outlet->CreateOrb(isMana, amount, x, y, speedX, speedY);
    };
    // Varies the experience by one either way: exps 5 gives 4 to 6, and exps 0 can still give 1.
    int64_t rest = static_cast<int64_t>(npc.exps) - 1 + GameRandomDraw() % 3;
    int32_t next = 3;
    // Orbs grow by one each time and the remainder forms the last. A rest of 13 gives 3, 4 and 5,
    // then stops because 1 is not above 6, and the last orb holds 1. The count starts at 1 to keep
    // a place for that last orb, which takes all that is left when the limit is reached, so no
    // experience is lost.
    for (int32_t made = 1; made < MAX_DEATH_ORBS && rest > next; ++made) {
        place(false, next, false);
        rest -= next;
        ++next;
    }
    if (rest > 0) place(false, static_cast<int32_t>(std::min<int64_t>(rest, INT32_MAX)), true);
    if (npc.IsEnemy()) {
        // One orb carries all the mana: exps 4 gives 20 + 4 plus 0 to 5, so 24 to 29.
        const int64_t mana = static_cast<int64_t>(npc.exps) * 5 + 4 + GameRandomDraw() % 6;
        if (mana > 0) place(true, static_cast<int32_t>(std::min<int64_t>(mana, INT32_MAX)), true);
    }
}

// Takes the NPC out without hooks, drops or sound. An auto-saved one is captured first, while its
// state is still there, and waits in savers; a second call finds it gone and adds no second
// record.
void NpcServer::Retire(Entity& npc)
{
    if (GetByEntityID(npc.entityID) != &npc) return;
    if (npc.isAutoSave) savers.push_back(Capture(npc, GetScriptHost()));
    Remove(npc);
}

// Gathers from three places: waiting records, live auto-saved NPCs and kept records. Only those
// over chunks that are not loaded are written, and the lists are copied from, not emptied.
std::vector<Kelvane::Json> NpcServer::OrphanRecords()
{
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    std::vector<Kelvane::Json> out;
    for (const SaverEntity& record : savers)
        if (!ChunkLoaded(ChunkUnder(record.x, record.width), ChunkUnder(record.y, record.height)))
            out.push_back(WriteSaverJson(record, names));
    ForEachLive([&](Entity& npc) {
        if (npc.isAutoSave && !ChunkLoaded(ChunkUnder(npc.x, npc.width), ChunkUnder(npc.y, npc.height)))
            out.push_back(WriteSaverJson(Capture(npc, GetScriptHost()), names));
    });
    ForEachKept([&](int cx, int cy, const std::vector<Kelvane::Json>& kept) {
        if (!ChunkLoaded(cx, cy)) out.insert(out.end(), kept.begin(), kept.end());
    });
    return out;
}

// Takes the records back into savers or the kept lists and returns how many were accepted. A
// record that is refused or whose type is not loaded is logged and skipped, without stopping the
// rest.
int NpcServer::AdoptOrphanRecords(const std::vector<Kelvane::Json>& records)
{
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    int adopted = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SaverEntity record;
        std::string why;
        switch (ReadSaverJson(records[i], names, record, why)) {
        case ReadResult::OK:
            if (!Registry().IsType(record.typeId)) {
                Kelvane::Log::Warn("Waiting NPC %zu is skipped: its type %d is not loaded.", i, record.typeId);
                break;
            }
            // The box decides which chunk takes the record: the type's size, as at capture.
            record.width = Registry().Type(record.typeId).width;
            record.height = Registry().Type(record.typeId).height;
            savers.push_back(record);
            ++adopted;
            break;
        case ReadResult::KEPT:
            // Kept with the chunk under it (the reader took its position), written back with it.
            KeptOf(ChunkUnder(record.x, 0), ChunkUnder(record.y, 0)).push_back(record.kept);
            ++adopted;
            break;
        case ReadResult::REFUSED:
            Kelvane::Log::Warn("Waiting NPC %zu is skipped: %s.", i, why.c_str());
            break;
        }
    }
    return adopted;
}

void NpcServer::DropChunk(int cx, int cy) { CollectForChunk(cx, cy, true); }

} // namespace NpcNS
