// The shooting use of a held weapon: ammunition, mana, the solid gate, the consumption roll, the
// server's shot and what it spends.
#include <algorithm>
#include <cmath>

#include "blockactions/toolcheck.h"
#include "content/gamerandom.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcentity.h"
#include "players/player.h"

namespace ToolNS {

namespace {

// One draw of the game's generator as a fraction of 1.
double ShotDraw() { return GameRandomDraw() / 65536.0; }

// Whether an item is ammunition of a weapon's kind at the level asked (any level when anyLevel).
bool AmmunitionOf(const Item& candidate, const Item& weapon, bool anyLevel, int32_t level)
{
    if (candidate.type != ITEM_TYPE_AMMUNITION || candidate.ammoID != weapon.ammoID) return false;
    return anyLevel || candidate.ammoLevel == level;
}

// The server shoots natively only for an AI whose server script leaves shooting to it.
bool ShootsNatively(const Item& weapon)
{
    ItemScriptHost* host = g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr;
    return host && host->HasScript(weapon) && !host->DefinesHook(weapon, "CheckShoot") &&
           !host->DefinesHook(weapon, "OnShootFromPlayer");
}

} // namespace

// Returns a backpack cell number, or -1 when nothing fits. A weapon with a level takes its exact
// level first, then level 0: at level 3, with levels 0, 2 and 3 in cells 4, 5 and 6, it picks cell
// 6, and without that one cell 4.
int32_t Check::FindAmmunition(const PlayerNS::Entity& player, const Item& weapon)
{
    const int32_t cells = PlayerNS::Inventories::BACKPACK_SLOTS;
    auto search = [&](bool anyLevel, int32_t level) -> int32_t {
        for (int32_t i = 0; i < cells; ++i) {
            const ItemStack* stack = player.backpackInventory->GetSlot(i)->GetStackRaw();
            if (stack && AmmunitionOf(stack->GetItem(), weapon, anyLevel, level)) return i;
        }
        return -1;
    };
    if (weapon.ammoLevel <= 0) return search(true, 0);
    const int32_t exact = search(false, weapon.ammoLevel);
    return exact >= 0 ? exact : search(false, 0);
}

// Runs the gates first, then builds the attack, shoots, and spends ammunition, mana and durability
// last, so a use that stops early costs nothing. The slot must hold a stack on entry.
void Check::ShootWithUse(PlayerNS::Entity& player, UseContext& ctx, Slot& slot, const ItemAIData& ai)
{
    const Item& weapon = slot.GetStackRaw()->GetItem();
    // Creative mode waives the costs, but a weapon that consumes items still needs ammunition in
    // the backpack.
    const bool creative = player.gameMode == GAME_MODE_CREATIVE;
    // A sword shoots only toward the side it faces.
    if (g_itemRegistry && g_itemRegistry->Row(weapon.id).toolType == TOOL_TYPE_SWORD &&
        (ctx.facingRight != 0) != (std::fabs(ctx.aimAngle) < 1.5707963267949))
        return;
    int32_t projectile = weapon.shootProjectileID;
    int32_t ammoCell = -1;
    const Item* ammo = nullptr;
    if (ai.consumeItems) {
        ammoCell = FindAmmunition(player, weapon);
        if (ammoCell < 0) return;
        // This points at the item in the backpack's stack, so it is read only before the shot; the
        // spending below goes back to the cell.
        ammo = &player.backpackInventory->GetSlot(ammoCell)->GetStackRaw()->GetItem();
        // Level 0 ammunition in a weapon with a level leaves the weapon's own projectile in place;
        // in the other pairings the ammunition's projectile replaces it.
        if (!(weapon.ammoLevel > 0 && ammo->ammoLevel == 0)) projectile = ammo->projectileID;
    }
    if (projectile < 1) return;
    if (ai.consumeMana && !creative && player.mana < weapon.consumeMana) return;
    if (ctx.touchesSolid && !ShootsThroughBlocks(projectile) && !ai.crossTiles) return;
    int32_t markedAmmo = 0;
    if (ammo) {
        // The chance that the ammunition is spent: a noConsumeChance of 0.25 gives 0.75, so a draw
        // of 0.5 marks it and one of 0.8 does not.
        const double keep = std::min(std::max(1.0 - weapon.noConsumeChance, 0.0), 1.0);
        if (keep > ShotDraw()) markedAmmo = ammo->id;
    }
    // A copy, so the ammunition's bonuses count for this shot and do not build up on the player.
    BaseAttack attack = player.baseAttack;
    double speed = weapon.speed;
    if (ammo) {
        attack.attack += ammo->damage;
        attack.knockBack += ammo->knockBack;
        attack.crit += ammo->crit;
        speed += ammo->speed;
    }
    ObbDouble box;
    box.centreX = ctx.centreX - ctx.boxWidth / 2;
    box.centreY = ctx.centreY - ctx.boxHeight / 2;
    // A negative size becomes 0 first, as the unsigned cast would turn -1 into 4294967295.
    box.width = static_cast<uint32_t>(std::max(ctx.boxWidth, 0));
    box.height = static_cast<uint32_t>(std::max(ctx.boxHeight, 0));
    box.angle = static_cast<float>(ctx.boxAngle);
    if (!m_isServer || !ShootsNatively(weapon)) return;
    if (!ShootFromPlayer(player, slot, box, markedAmmo, projectile, ctx.fireX, ctx.fireY, speed, ctx.aimAngle, attack))
        return;
    // weapon refers into this slot's stack, so nothing below may read it once the shot has emptied
    // the slot.
    if (slot.IsEmpty()) return;
    if (markedAmmo != 0 && !creative) {
        Slot& ammoSlot = *player.backpackInventory->GetSlot(ammoCell);
        if (!ammoSlot.IsEmpty()) ammoSlot.DecrStackSize(1);
    }
    if (weapon.useSoundGroupID > 0) PlaySound(weapon.useSoundGroupID, ctx.centreX, ctx.centreY, true);
    else if (weapon.useSoundID > 0) PlaySound(weapon.useSoundID, ctx.centreX, ctx.centreY, false);
    // Checked again after the shot so that the subtraction cannot take mana below 0.
    if (ai.consumeMana && weapon.consumeMana > 0 && player.mana >= weapon.consumeMana && !creative)
        player.mana -= weapon.consumeMana;
    if (ai.shootDecreaseDurable > 0 && !slot.IsEmpty() && weapon.type == TOOLS && !creative)
        WearSlot(player, slot, ai.shootDecreaseDurable);
}

// Returns true when at least one projectile was made, which is what lets ShootWithUse spend
// anything. The box and the marked ammunition are not used here.
bool CheckServer::ShootFromPlayer(PlayerNS::Entity& player, Slot& slot, const ObbDouble&, int32_t, int32_t projectileId,
                                  double fireX, double fireY, double speed, double aimAngle, const BaseAttack& attack)
{
    if (slot.IsEmpty() || m_services.projectiles == nullptr) return false;
    const Item& weapon = slot.GetStackRaw()->GetItem();
    // No shot spends nothing: a weapon that shoots no projectile is no shot.
    if (weapon.shootTimes < 1) return false;
    if (!std::isfinite(speed) || !std::isfinite(aimAngle) || !std::isfinite(weapon.deviation)) return false;
    bool made = false;
    // Data may ask for any count; one use never makes more than MAX_SHOT_PROJECTILES.
    const int32_t times = std::min(weapon.shootTimes, MAX_SHOT_PROJECTILES);
    for (int32_t i = 0; i < times; ++i) {
        // Each projectile draws its own angle, spread evenly around the aim: with a deviation of
        // 0.1, a draw of 0 gives aim - 0.1, 0.25 gives aim - 0.05 and 0.5 the aim itself.
        const double angle = ShotDraw() * (2 * weapon.deviation) - weapon.deviation + aimAngle;
        // The call stands left of || so it runs for each projectile; with made first, the first
        // success would skip the rest.
        made = m_services.projectiles->MakePlayerShot(projectileId, attack, player.entityID, player.uniqueID, fireX,
                                                      fireY, std::cos(angle) * speed, std::sin(angle) * speed) ||
               made;
    }
    return made;
}

// Applies the same checks, count limit and spread as ShootFromPlayer, with the NPC as the shooter.
bool CheckServer::ShootFromNpc(NpcNS::Entity& npc, Slot& slot, const ObbDouble&, int32_t, int32_t projectileId,
                               double fireX, double fireY, double speed, double aimAngle, const BaseAttack& attack)
{
    if (slot.IsEmpty() || m_services.projectiles == nullptr) return false;
    const Item& weapon = slot.GetStackRaw()->GetItem();
    if (weapon.shootTimes < 1) return false;
    if (!std::isfinite(speed) || !std::isfinite(aimAngle) || !std::isfinite(weapon.deviation)) return false;
    bool made = false;
    const int32_t times = std::min(weapon.shootTimes, MAX_SHOT_PROJECTILES);
    for (int32_t i = 0; i < times; ++i) {
        const double angle = ShotDraw() * (2 * weapon.deviation) - weapon.deviation + aimAngle;
        made = m_services.projectiles->MakeNpcShot(projectileId, attack, npc.entityID, npc.uniqueID, fireX, fireY,
                                                   std::cos(angle) * speed, std::sin(angle) * speed) ||
               made;
    }
    return made;
}

// Without a projectile service the answer is false, so a use that touches a solid then needs
// crossTiles to shoot.
bool CheckServer::ShootsThroughBlocks(int32_t typeId) const
{
    return m_services.projectiles && m_services.projectiles->ShootsThroughBlocks(typeId);
}

} // namespace ToolNS
