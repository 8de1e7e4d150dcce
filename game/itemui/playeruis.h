#pragma once
// The item UIs over the player's own cells, the same on both sides (each side runs the same
// moves, so the client's windows show at once what the server will hold):
//   1 hot bar: backpack cells 0-9
//   2 backpack and trash: backpack cells 10-49 (window slot i is cell 10 + i), the trash at 40
//   3 equipment: equipment cells 0-7; slots 0/3 take helmets, 1/4 chestplates, 2/5 leggings only
//   4, 5 crafting grids: grid slots 0-8 are equipment cells 8-16 (kept with the player and saved,
//     so the grid never loses what it holds), slot 9 the result, which takes nothing
//   9 enchanting table: slots 0-1 are equipment cells 17-18 (kept and saved likewise)
// Quick moves (slot flag 1) and the trash (flag 4) act in the pick handlers, as the click's flags
// ask.
#include "itemui/baseui.h"
#include "itemui/guiids.h"

class ShortcutBUI : public BaseUI {
public:
    explicit ShortcutBUI(BuiContainer* owner);
    CellRef GetSlot(int32_t index) override;
    bool QuickInsert(CellRef stack) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
};

class InventoryBUI : public BaseUI {
public:
    static constexpr int32_t TRASH_SLOT = 40;
    explicit InventoryBUI(BuiContainer* owner);
    CellRef GetSlot(int32_t index) override;
    bool QuickInsert(CellRef stack) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
};

class StatsBUI : public BaseUI {
public:
    explicit StatsBUI(BuiContainer* owner);
    CellRef GetSlot(int32_t index) override;
    bool QuickInsert(CellRef stack) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool CanPut(int32_t slot, const CellRef& stack) override;
    // The equipment slot an item's tool type belongs to (0 helmet, 1 chestplate, 2 leggings), -1
    // for any other item.
    static int32_t ArmourSlot(int32_t itemId);
};

// The crafting grids. Slot 9 shows what the grid makes: the highest "Craft3x" recipe the grid's
// items match (shaped recipes anywhere in the grid, order-free ones in any slots), refreshed
// whenever a grid slot changes through the window, when it opens and before every take. Both
// sides run the same rule, so the client shows at once what the server will hand over.
// A take (any click on slot 9) is checked against the grid as it is at that moment:
//   - it hands over the whole result or refuses: onto an empty cursor, or onto a cursor holding
//     the same item with room for all of it; halves, swaps and the trash are refused;
//   - it uses each grid slot's share of the recipe: the recipe's counts mapped back through the
//     grid's alignment and, for order-free recipes, the slots holding each ingredient;
//   - with the quick-move flag it repeats, straight into the player's 50 cells, while the same
//     recipe still matches and the cells have room for a whole result.
class CraftBUI : public BaseUI {
public:
    static constexpr int32_t RESULT_SLOT = 9;
    // A quick take repeats at most this often (each one uses at least one item anyway).
    static constexpr int32_t MAX_REPEATS = 10000;
    CraftBUI(BuiContainer* owner, GuiId id);
    CellRef GetSlot(int32_t index) override;
    bool CanPut(int32_t slot, const CellRef& stack) override;
    bool OnOpen() override;
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool IsResultSlot(int32_t slot) const override { return slot == RESULT_SLOT; }
    bool TakeResult(int32_t slot, int32_t type, int32_t flags, CellRef held) override;
    // Every grid cell that holds items moves into the player's 50 cells; what does not fit stays
    // in the grid (which is saved with the player). The result is emptied.
    void OnClose() override;
    // Searches the grid and shows the match in slot 9; the recipe id (0 for none).
    int32_t Refresh();

private:
    // Uses the grid's share of the recipe found last; false (nothing changed) when the grid no
    // longer holds it.
    bool UseInputs(int32_t recipe);
    int32_t m_recipe = 0;
};

class EnchantBUI : public BaseUI {
public:
    explicit EnchantBUI(BuiContainer* owner);
    CellRef GetSlot(int32_t index) override;
    bool QuickInsert(CellRef stack) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    // Both slots move into the player's 50 cells; what does not fit stays (saved with the player).
    void OnClose() override;
};

// The server's enchanting table: the power of the books around the table, three offered levels for a
// single book in slot 0, each with the enchantment it gives, and, for a chosen offer, the book
// turned into an enchanted book carrying that enchantment.
class EnchantBUIServer : public EnchantBUI {
public:
    explicit EnchantBUIServer(BuiContainer* owner) : EnchantBUI(owner) {}
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    void OnAction(int32_t a, int32_t b) override;
    bool IsStillValid() override { return true; }
    void Recompute();
    int32_t Power() const { return m_power; }
    int32_t Level(int32_t k) const { return m_levels[k]; }
    // The enchantment offer k puts on the book.
    EnchantmentNS::Entity Pick(int32_t k) const { return m_picks[k]; }

private:
    int32_t m_power = 0;
    int32_t m_levels[3] = {0, 0, 0};
    EnchantmentNS::Entity m_picks[3] = {};
};

// The two sides' classes.
class ShortcutBUIServer : public ShortcutBUI {
    using ShortcutBUI::ShortcutBUI;
};
class ShortcutBUIClient : public ShortcutBUI {
    using ShortcutBUI::ShortcutBUI;
};
class InventoryBUIServer : public InventoryBUI {
    using InventoryBUI::InventoryBUI;
};
class InventoryBUIClient : public InventoryBUI {
    using InventoryBUI::InventoryBUI;
};
class StatsBUIServer : public StatsBUI {
    using StatsBUI::StatsBUI;
};
class StatsBUIClient : public StatsBUI {
    using StatsBUI::StatsBUI;
};
class CraftBUIServer : public CraftBUI {
    using CraftBUI::CraftBUI;
};
class CraftBUIClient : public CraftBUI {
    using CraftBUI::CraftBUI;
};
class EnchantBUIClient : public EnchantBUI {
    using EnchantBUI::EnchantBUI;
};
