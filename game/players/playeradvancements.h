#pragma once
// The server's advancement rules for one player: finishing and clearing (the bit, client-bound 66
// to the player's session, the chat line of an announced one, the players' script hooks), and the
// triggers. A trigger's event finishes every advancement waiting on it (perTrigger) whose
// condition the event meets and whose parent is finished (or that has none).
//
// Events the game has fire here: items held (get_item, get_item_group, get_item_sub_group, checked
// while such advancements wait, so every way an item arrives counts), items crafted, a full set of
// armour worn, kills, the advancement screen opened, the mana limit raised, a portal opened and a
// nether biome entered. The bosses' wakes and deaths have no events in this game.
//
// The session side is reached through SessionLinks (null: the bit and the hooks only, as for a
// player without a session). Main thread only, inside the server tick.
#include <cstdint>
#include <string>

namespace PlayerNS {

class Entity;
class SessionLinks;

namespace Advancements {

// Finishes the advancement: nothing when it is finished already or the id lies outside the set.
// Otherwise the bit, client-bound 66 {id, 1}, the announcement of a "broadcase" one, and the
// "OnAdvancementMade" hooks. True when it was finished now.
bool Finish(Entity& player, int32_t id, SessionLinks* links);
// Clears it: 66 {id, 0} and the "OnAdvancementRemoved" hooks; never announced.
bool Clear(Entity& player, int32_t id, SessionLinks* links);
// Clear of every id of the table in increasing order, then every word zeroed.
void ClearAll(Entity& player, SessionLinks* links);
// The announcement's line (LANG_CHAT_GET_ADVANCE with the player's and the advancement's names).
std::string AnnouncementLine(const Entity& player, int32_t id);

// Fires a trigger with a condition value (ignored by triggers without one): returns how many
// advancements it finished.
int Fire(Entity& player, int32_t trigger, int32_t condition, SessionLinks* links);
// An item in the player's hands: get_item (its id), get_item_group, get_item_sub_group.
int FireItem(Entity& player, int32_t itemId, SessionLinks* links);
// An item crafted: get_crafting_item (its id), get_crafting_item_group.
int FireCrafted(Entity& player, int32_t itemId, SessionLinks* links);
// An NPC killed: kill_enemy for an enemy, kill_target_npc for its type.
int FireKill(Entity& player, int32_t npcTypeId, bool enemy, SessionLinks* links);
// The per-tick check of what the player holds: while item or armour advancements wait, each item
// of its backpack, equipment, cursor and trash fires FireItem, and helmet, chestplate and
// leggings of one sub-group fire full_wear_sub_group.
int CheckHeldItems(Entity& player, SessionLinks* links);

} // namespace Advancements
} // namespace PlayerNS
