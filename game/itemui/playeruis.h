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

class CraftBUI : public BaseUI {
public:
    static constexpr int32_t RESULT_SLOT = 9;
    CraftBUI(BuiContainer* owner, GuiId id);
    CellRef GetSlot(int32_t index) override;
    bool CanPut(int32_t slot, const CellRef& stack) override;
    // Every grid cell that holds items moves into the player's 50 cells; what does not fit stays
    // in the grid (which is saved with the player). The result is emptied.
    void OnClose() override;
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
// single book in slot 0 and, for a chosen offer, the book turned into an enchanted book.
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

private:
    int32_t m_power = 0;
    int32_t m_levels[3] = {0, 0, 0};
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
