// Eating the held item (server-bound 26), on the server.
#include <cstdlib>

#include "buffs/buffregistry.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "effects/soundsender.h"
#include "items/inventory.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playerserver.h"

namespace PlayerNS {

namespace {

// The same cells 0 to 9 as Inventories::HOT_BAR_SLOTS.
constexpr int32_t EATING_HOT_BAR_SLOTS = 10;

} // namespace

// Returns true only when one item was taken from the cell. All checks come before the first
// change, so a refusal leaves the player's stats, buffs and cooldown alone.
bool PlayerServer::ConsumeHeldItem(Entity& player, int32_t slot)
{
    // There is no cell to send back here, so this is a plain false rather than refuse().
    if (slot < 0 || slot >= EATING_HOT_BAR_SLOTS) return false;
    Slot* cell = player.backpackInventory->FindSlot(slot);
    if (cell == nullptr) return false;
    // A refusal sends the cell back as it is, so a client's guess is undone.
    const auto refuse = [cell] {
        cell->SetReplaced(true);
        return false;
    };
    if (slot != player.heldSlot || player.dying || player.eatColdTime > 0 || !player.CanEatHeldItem(slot)) return refuse();
    // CanEatHeldItem is false for an empty cell, which is why the stack is used without a null
    // test.
    const ItemStack* stack = cell->GetStackRaw();
    const Item& item = stack->GetItem();
    const bool milk = g_wellKnownItems.bucketMilk > 0 && item.id == g_wellKnownItems.bucketMilk;
    player.eatColdTime = EAT_COOLDOWN_TICKS;
    const double cx = player.x + player.width / 2, cy = player.y + player.height / 2;
    if (item.addHealth < 0) {
        BaseAttack hurt;
        // Negative health becomes positive damage: -5 strikes with 5. INT32_MIN has no positive
        // counterpart in 32 bits, so it is replaced by INT32_MAX.
        hurt.attack = item.addHealth == INT32_MIN ? INT32_MAX : -item.addHealth;
        StrikePlayer(*this, DamageSource{REASON_BUFF, {}, 0}, player, hurt, 0, true, 0.0);
    } else if (item.addHealth > 0) {
        HealWithTip(player, item.addHealth, true);
    }
    if (item.addMagic != 0) AddMagicWithTip(player, item.addMagic == INT32_MIN ? INT32_MAX : std::abs(item.addMagic), true);
    if (item.addMaxMagic > 0) player.AddMaxMagic(item.addMaxMagic);
    for (const BuffNS::Entity& b : item.buffs) player.buffs.AddBuff(true, b.id, b.time, false);
    // A player at full hunger can still eat for the item's other effects, but isn't fed.
    if (item.food > 0 && player.hunger < 100 && item.foodSaturation >= 0) player.AddFood(item.food, item.foodSaturation);
    // Comes after the item's own buffs were added, so milk clears those as well.
    if (milk) {
        player.RemoveAllBuffExceptHealthCold();
        if (m_effects) m_effects->Add(EffectEventKind::BUFFS_CLEARED, player.width, player.height, 0.0, 0.0, 0, 0, cx, cy);
    }
    const int32_t leftBehind = item.eatReturnID;
    const int32_t soundGroup = item.useSoundGroupID, sound = item.useSoundID;
    // The item record outlives the stack; the stack may go here.
    cell->DecrStackSize(1);
    cell->SetReplaced(true);
    // Given after the eaten item is gone, so a cell emptied by the last one is already free.
    if (leftBehind > 0) AddBackpack(player, leftBehind, 1);
    // A sound group takes precedence; the single sound plays only without one.
    if (soundGroup > 0) PlaySoundGroupAt(soundGroup, cx, cy, m_sounds);
    else if (sound > 0) ::PlaySoundAt(m_sounds, cx, cy, sound, false);
    return true;
}

} // namespace PlayerNS
