/*
 * Picks the NPC a weapon's box strikes and carries out the item uses NPCs have asked for. The hit
 * query takes candidates from the locators under the rotated box, then lets the weapon's item
 * script alter the attack or refuse the hit. The use pass works from request fields kept on each
 * NPC and hands the NPC to the checker.
 */
#include "blockactions/npcweaponcheck.h"

#include <algorithm>
#include <cmath>

#include "entities/locatormanager.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/itemregistry.h"
#include "world/chunkmanager.h"

namespace ToolNS {

bool WeaponCollideNpcs(WorldNS::ChunkManager& chunks, NpcNS::Npc& npcs, const std::shared_ptr<ItemStack>& stack,
                       const ObbDouble& box, const BaseAttack& attack, const UNIQUE_ENTITY& skip, BaseAttack& outAttack,
                       UNIQUE_ENTITY& hit, std::vector<WorldNS::LocatorHandle>& scratch)
{
    outAttack = attack;
    hit = UNIQUE_ENTITY{};
    scratch.clear();
    if (!std::isfinite(box.centreX) || !std::isfinite(box.centreY) || !std::isfinite(box.angle)) return false;
    // The same bound on the box as the players' query: the grid walk stays small.
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(box.width, 1u << 16));
    // Clamping while still unsigned keeps the cast in range: 4294967295 becomes 65536 rather than
    // -1.
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(box.height, 1u << 16));
    chunks.SearchByRotatedRect(WorldNS::LOCATOR_NPC, scratch, width, height, box.centreX, box.centreY, box.angle);
    for (WorldNS::LocatorHandle key : scratch) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        NpcNS::Entity* target = npcs.Resolve(handle);
        if (!target || target->noCollisionByWeapon || target->HasState(EntityNS::STATE_KILLED) || handle == skip) continue;
        bool counted = true;
        ItemScriptHost* host = g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr;
        if (stack && host && host->HasScript(stack->GetItem())) counted = host->ModifyHitNpc(*stack, *target, outAttack);
        hit = handle;
        // The search ends here even when the script refuses, so a false result can come with a
        // filled hit; later candidates are not tried.
        return counted;
    }
    return false;
}

void UpdateNpcUses(NpcNS::Npc& npcs, Check* check)
{
    npcs.ForEachLive([check](NpcNS::Entity& npc) {
        if (!npc.toolUseRequest) return;
        npc.toolUseRequest = 0;
        if (check) check->UseNpcItem(npc);
        // The slot and value are reset only after the use, since the checker is passed nothing but
        // the NPC.
        npc.selectedTool = 0;
        npc.toolUseValue = 0;
    });
}

} // namespace ToolNS
