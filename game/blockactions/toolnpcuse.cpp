// An NPC's use of the item in one of its tool slots: the same swing and shot as a player's, with
// the NPC's own box and aim, no ammunition and no mana, and the server's shots owned by the NPC.
#include <algorithm>
#include <cmath>
#include <vector>

#include "blockactions/toolcheck.h"
#include "content/gamerandom.h"
#include "entities/locatormanager.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcentity.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "world/rays.h"

namespace ToolNS {

namespace {

ItemScriptHost* NpcUseScriptHost() { return g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr; }

// The server shoots an NPC's item natively only for an AI whose server script leaves shooting to
// it.
bool NpcShootsNatively(const Item& item)
{
    ItemScriptHost* host = NpcUseScriptHost();
    return host && host->HasScript(item) && !host->DefinesHook(item, "CheckShoot") &&
           !host->DefinesHook(item, "OnShootFromNpc");
}

// ... and strikes natively unless the script takes hits over.
bool NpcStrikesNatively(const Item& item)
{
    ItemScriptHost* host = NpcUseScriptHost();
    return host && host->HasScript(item) && !host->DefinesHook(item, "CheckHitPlayer");
}

Slot* ChosenToolSlot(const NpcNS::Entity& npc)
{
    if (!npc.hasItemSlots || npc.selectedTool < 0 || npc.selectedTool >= npc.toolSlotCount ||
        static_cast<size_t>(npc.selectedTool) >= npc.toolSlots.size())
        return nullptr;
    return npc.toolSlots[static_cast<size_t>(npc.selectedTool)].get();
}

} // namespace

ObbDouble Check::NpcUseBox(const NpcNS::Entity& npc, const Item& item)
{
    return UseBoxAlong(npc.x + npc.width / 2, npc.y + npc.height / 2, npc.watchAngle, item);
}

bool Check::MakeNpcUseContext(const NpcNS::Entity& npc, UseContext& ctx) const
{
    Slot* slot = ChosenToolSlot(npc);
    if (!slot || slot->IsEmpty()) return false;
    const ItemStack& stack = *slot->GetStackRaw();
    if (!ItemAIOf(stack.ItemId())) return false;
    FillUseFromBox(NpcUseBox(npc, stack.GetItem()), npc.selectedTool, npc.HasState(EntityNS::STATE_DIR), stack, ctx);
    // Every NPC use is a shooting use.
    ctx.useState = 1;
    ctx.userKind = USER_NPC;
    ctx.userIndex = npc.entityID;
    ctx.userGeneration = static_cast<int32_t>(npc.uniqueID);
    ctx.isPlayerUse = 0;
    ctx.allowPlayerHits = 1;
    return true;
}

void Check::UseNpcItem(NpcNS::Entity& npc)
{
    UseContext ctx;
    if (!MakeNpcUseContext(npc, ctx)) return;
    // Held by shared pointer: a strike may run scripts that change the NPC's slots.
    const std::shared_ptr<Slot> held = npc.toolSlots[static_cast<size_t>(npc.selectedTool)];
    Slot& slot = *held;
    const ItemAIData& ai = *ItemAIOf(slot.GetStackRaw()->ItemId());
    CollideUseBoxWithMap(ctx, ai.destroyFragileBlocks);
    // The swing's hits on players; a weapon inside a solid block hits nothing.
    if (m_world.players && ai.directHitPlayer && !(ctx.touchesSolid && !ai.crossTiles)) {
        const Item& item = slot.GetStackRaw()->GetItem();
        const int32_t itemId = slot.GetStackRaw()->ItemId();
        const double direction = ctx.facingRight ? 0.0 : PI;
        ObbDouble box;
        box.centreX = ctx.centreX;
        box.centreY = ctx.centreY;
        box.width = static_cast<uint32_t>(ctx.boxWidth);
        box.height = static_cast<uint32_t>(ctx.boxHeight);
        box.angle = static_cast<float>(ctx.boxAngle);
        if (m_isServer && NpcStrikesNatively(item)) {
            // A copy: a strike may run scripts that search again.
            const std::vector<WorldNS::LocatorHandle> found = SearchPlayers(box);
            for (WorldNS::LocatorHandle key : found) {
                PlayerNS::Entity* target = m_world.players->Resolve(EntityNS::EntityOfLocatorHandle(key));
                if (!target || target->dying || target->isSpawning) continue;
                HitPlayerFromNpc(ctx, *target, direction, npc.baseAttack, itemId);
                // An NPC wears its weapon with every hit, as a player out of creative mode does.
                if (ai.hitDecreaseDurable > 0 && !slot.IsEmpty()) WearNpcSlot(npc, slot, ai.hitDecreaseDurable);
                if (slot.IsEmpty()) break;
            }
        }
    }
    if (slot.IsEmpty() || ctx.useState != 1) return;
    const Item& weapon = slot.GetStackRaw()->GetItem();
    const ItemTypeData& row = g_itemRegistry->Row(weapon.id);
    // A sword shoots only toward the side it faces.
    if (row.toolType == TOOL_TYPE_SWORD && (ctx.facingRight != 0) != (std::fabs(ctx.aimAngle) < 1.5707963267949))
        return;
    const int32_t projectile = weapon.shootProjectileID;
    if (projectile < 1) return;
    if (ctx.touchesSolid && !ShootsThroughBlocks(projectile) && !ai.crossTiles) return;
    ObbDouble box;
    box.centreX = ctx.centreX - ctx.boxWidth / 2;
    box.centreY = ctx.centreY - ctx.boxHeight / 2;
    box.width = static_cast<uint32_t>(std::max(ctx.boxWidth, 0));
    box.height = static_cast<uint32_t>(std::max(ctx.boxHeight, 0));
    box.angle = static_cast<float>(ctx.boxAngle);
    if (!m_isServer || !NpcShootsNatively(weapon)) return;
    if (!ShootFromNpc(npc, slot, box, 0, projectile, ctx.fireX, ctx.fireY, weapon.speed, ctx.aimAngle, npc.baseAttack))
        return;
    if (slot.IsEmpty()) return;
    if (weapon.useSoundGroupID > 0) PlaySound(weapon.useSoundGroupID, ctx.centreX, ctx.centreY, true);
    else if (weapon.useSoundID > 0) PlaySound(weapon.useSoundID, ctx.centreX, ctx.centreY, false);
}

} // namespace ToolNS
