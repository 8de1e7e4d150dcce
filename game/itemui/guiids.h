#pragma once
// The ids of a player's item UIs. Ids 1-14 are fixed and the same on both sides; ids 15 and up
// name the mod UIs opened while the game runs. The tables give each fixed UI its slot and value
// counts.
#include <cstdint>

using GuiId = int32_t;

namespace GuiIds {
enum : GuiId {
    SHORTCUT = 1,    // the hot bar
    INVENTORY = 2,   // the backpack and the trash
    STATS = 3,       // the equipment
    CRAFT = 4,       // the player's own crafting grid
    CRAFT_TABLE = 5, // the crafting table
    SMELT = 6,       // the furnace
    BREW = 7,        // the brewing stand
    REPAIR = 8,      // the anvil
    ENCHANT = 9,     // the enchanting table
    STORAGE = 10,    // a chest, or the personal storage of an ender chest
    SHOOTER = 11,
    SEARCH = 12,      // client only
    SEARCH_INFO = 13, // client only
    PORTAL = 14,
    FIRST_MOD = 15,
    FIXED_COUNT = 14,
};
}

// Whether the id names one of the fixed UIs.
inline bool IsFixedGuiId(GuiId id) { return id >= 1 && id <= GuiIds::FIXED_COUNT; }

// Slot and value counts of the fixed UIs (index by id; index 0 unused).
constexpr int32_t FIXED_UI_SLOTS[GuiIds::FIXED_COUNT + 1] = {0, 10, 41, 8, 10, 10, 4, 4, 3, 2, 30, 9, 100, 100, 0};
constexpr int32_t FIXED_UI_VALUES[GuiIds::FIXED_COUNT + 1] = {0, 0, 0, 0, 0, 0, 2, 2, 1, 9, 0, 0, 0, 0, 0};

// The enchanting table's values for offer k (0-2): LEVEL + k its level in experience levels
// (negated while the player cannot pay it, 0 without an offer), ENCHANTMENT + k the enchantment
// it gives and ENCHANTMENT_LEVEL + k that enchantment's level, so that the window can name it.
namespace EnchantValues {
enum : int32_t { LEVEL = 0, ENCHANTMENT = 3, ENCHANTMENT_LEVEL = 6, OFFERS = 3 };
}

// Slot flags that come with a click: quick-move the picked stack elsewhere, or to the trash.
namespace SlotFlags {
enum : int32_t { QUICK_MOVE = 1, TRASH = 4 };
}

// Click types of BuiContainer::OnSlotClick.
namespace ClickType {
enum : int32_t { PICK_ALL = 0, SWAP = 1, COLLECT = 2, PICK_HALF = 3, NOTIFY_QUICK = 4, NOTIFY_OTHER = 5, LAST = 5 };
}

// The outcome of a UI's last slot operation.
namespace UIResult {
enum : int32_t { ACCEPTED = 0, REFUSED = 1, NOT_OPEN = 2, NOT_VALID = 3 };
}
