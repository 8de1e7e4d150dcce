/*
 * Turns game events into finished advancements for one player. The item, craft and kill entry
 * points translate an event into trigger and condition pairs, Fire matches each pair against the
 * player's pending lists, and Finish records a match before telling the session, the chat and the
 * scripts. CheckHeldItems finds its events by looking through the inventories. The player's
 * advancement record is the shared state: its pending lists decide what can fire, and its answer
 * to Finish or Clear decides whether anyone is told.
 */
#include "players/playeradvancements.h"

#include <vector>

#include "advancements/advancementregistry.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "players/playersessionlinks.h"

namespace PlayerNS {
namespace Advancements {

namespace {

// The item triggers' pending lists are looked at before any item is.
bool ItemsWait(const AdvanceNS::AdvancementProgress& progress)
{
    return !progress.Pending(AdvanceNS::GET_ITEM).empty() || !progress.Pending(AdvanceNS::GET_ITEM_GROUP).empty() ||
           !progress.Pending(AdvanceNS::GET_ITEM_SUB_GROUP).empty();
}

// Item ids run from 1 to ItemCount inclusive. Anything outside that, or a registry not yet set,
// gives null, which callers treat as an item that meets no condition.
const ItemTypeData* RowOf(int32_t itemId)
{
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return nullptr;
    return &g_itemRegistry->Row(itemId);
}

} // namespace

bool Finish(Entity& player, int32_t id, SessionLinks* links)
{
    // The record's answer gates everything below, so a repeated call sends no packet, announces
    // nothing and runs no hook. The record changes first, so the hook at the end already sees the
    // advancement as finished.
    if (!player.advancements.Finish(id)) return false;
    if (links) links->SendAdvancement(player, id, true);
    const AdvanceNS::Data* data = g_advancementRegistry ? g_advancementRegistry->Find(id) : nullptr;
    if (links && data && data->broadcase) {
        const std::string line = AnnouncementLine(player, id);
        if (!line.empty()) links->BroadcastChat(line);
    }
    RunHook(player, Hook::OnAdvancementMade, id, 0);
    return true;
}

bool Clear(Entity& player, int32_t id, SessionLinks* links)
{
    if (!player.advancements.Clear(id)) return false;
    if (links) links->SendAdvancement(player, id, false);
    RunHook(player, Hook::OnAdvancementRemoved, id, 0);
    return true;
}

void ClearAll(Entity& player, SessionLinks* links)
{
    const int32_t size = g_advancementRegistry ? g_advancementRegistry->Size() : 0;
    // Going through Clear lets the session and the scripts hear of each advancement that was
    // really cleared. Without a registry the size is 0, so the record is emptied with no packets
    // or hooks.
    for (int32_t id = 0; id < size; ++id) Clear(player, id, links);
    player.advancements.ClearAll();
}

std::string AnnouncementLine(const Entity& player, int32_t id)
{
    const LanguageStore& texts = LanguageStore::GetInstance();
    return FillInText(texts.Text(LANG_CHAT_GET_ADVANCE).Str(),
                      {player.account.name.Str(), texts.Get(LangTable::ADVANCEMENT_NAME, id).Str()});
}

int Fire(Entity& player, int32_t trigger, int32_t condition, SessionLinks* links)
{
    const std::vector<int32_t>& pending = player.advancements.Pending(trigger);
    if (pending.empty() || !g_advancementRegistry) return 0;
    const std::vector<int32_t>& conditions = player.advancements.PendingConditions(trigger);
    // A negative kind means the trigger takes no condition, and then every pending id is met
    // whatever value was passed.
    const bool conditioned = AdvanceNS::ConditionKind(trigger) >= 0;
    // Finishing takes ids off the list: the ones to finish are gathered first. A parent still open
    // holds nothing back: what a player does counts from the first tick, before the root (opening
    // the advancement screen) or any other parent is reached.
    std::vector<int32_t> met;
    // The two lists run in parallel, so one index names an id and its condition. With pending {4,
    // 9, 12}, conditions {7, 3, 7} and condition 7, met becomes {4, 12}.
    for (size_t i = 0; i < pending.size(); ++i) {
        if (conditioned && conditions[i] != condition) continue;
        met.push_back(pending[i]);
    }
    int finished = 0;
    // Finish runs scripts, which may already have finished a later id of this list; it then
    // returns false and that id is not counted here.
    for (const int32_t id : met)
        if (Finish(player, id, links)) ++finished;
    return finished;
}

int FireItem(Entity& player, int32_t itemId, SessionLinks* links)
{
    const ItemTypeData* row = RowOf(itemId);
    if (!row) return 0;
    int finished = Fire(player, AdvanceNS::GET_ITEM, itemId, links);
    finished += Fire(player, AdvanceNS::GET_ITEM_GROUP, row->group, links);
    finished += Fire(player, AdvanceNS::GET_ITEM_SUB_GROUP, row->subGroup, links);
    return finished;
}

int FireCrafted(Entity& player, int32_t itemId, SessionLinks* links)
{
    const ItemTypeData* row = RowOf(itemId);
    if (!row) return 0;
    return Fire(player, AdvanceNS::GET_CRAFTING_ITEM, itemId, links) +
           Fire(player, AdvanceNS::GET_CRAFTING_ITEM_GROUP, row->group, links);
}

int FireKill(Entity& player, int32_t npcTypeId, bool enemy, SessionLinks* links)
{
    // A kill of an enemy can count twice, once as an enemy and once for its type; other NPCs count
    // for their type only.
    int finished = enemy ? Fire(player, AdvanceNS::KILL_ENEMY, 0, links) : 0;
    return finished + Fire(player, AdvanceNS::KILL_TARGET_NPC, npcTypeId, links);
}

int CheckHeldItems(Entity& player, SessionLinks* links)
{
    int finished = 0;
    if (ItemsWait(player.advancements)) {
        for (const Inventory* inventory : {player.backpackInventory.get(), player.equipmentInventory.get(),
                                           player.mouseInventory.get(), player.trashInventory.get()}) {
            // The pending lists are asked again before each slot, because an earlier item may have
            // finished the last waiting advancement and the rest of the scan would be wasted.
            for (int i = 0; i < inventory->GetSlotCount() && ItemsWait(player.advancements); ++i)
                if (const ItemStack* s = inventory->GetSlotRaw(i)->GetStackRaw()) finished += FireItem(player, s->ItemId(), links);
        }
    }
    if (!player.advancements.Pending(AdvanceNS::FULL_WEAR_SUB_GROUP).empty()) {
        // Helmet, chestplate and leggings: the equipment's first three cells, all of one sub-group.
        int32_t subGroup = -1;
        for (int cell = 0; cell < 3; ++cell) {
            const ItemStack* s = player.equipmentInventory->GetSlotRaw(cell)->GetStackRaw();
            const ItemTypeData* row = s ? RowOf(s->ItemId()) : nullptr;
            // An empty cell, an unknown item and an item without a sub-group all count as 0, which
            // never makes a set.
            const int32_t worn = row && row->subGroup > 0 ? row->subGroup : 0;
            // The first cell sets the sub-group and each later one must match it. Once it falls to
            // 0 it stays 0: cells 5, 5, 5 give 5, while 5, 3, 3 give 5, then 0, then 0.
            subGroup = cell == 0 || worn == subGroup ? worn : 0;
        }
        if (subGroup > 0) finished += Fire(player, AdvanceNS::FULL_WEAR_SUB_GROUP, subGroup, links);
    }
    return finished;
}

} // namespace Advancements
} // namespace PlayerNS
