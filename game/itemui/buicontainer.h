#pragma once
// BuiContainer: the table of one player's item UIs -- the fixed ones every player has (ids 1-14)
// and the mod UIs opened while the game runs (15 and up) -- and the slot interactions that move
// items between a UI's cells and the stack the player carries on the cursor (the held stack).
// The server has one per session (BuiContainerServer), the client one for the local player
// (BuiContainerClient).
//
// The held stack is the player's cursor cell (its one-slot mouse inventory), so what the cursor
// carries is saved with the player; while the container has no player it is a slot of its own.
//
// Nothing a client sends can make or destroy items here: slot numbers are range-checked, the
// counts of a split cannot wrap, exceed the held stack or a cell's room, result and output cells
// take nothing, and a refused operation changes nothing.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "itemui/baseui.h"
#include "itemui/buipackets.h"
#include "itemui/guiids.h"

class BuiContainer {
public:
    explicit BuiContainer(bool isServer);
    virtual ~BuiContainer();
    BuiContainer(const BuiContainer&) = delete;
    BuiContainer& operator=(const BuiContainer&) = delete;

    bool IsServer() const { return m_isServer; }

    // ---- the player ---------------------------------------------------------------------------
    // How the container finds its player (looked up on every use, so a freed player is never
    // reached); null answers: no player.
    void SetPlayerSource(std::function<PlayerNS::Entity*()> source) { m_playerSource = std::move(source); }
    PlayerNS::Entity* Player() const { return m_playerSource ? m_playerSource() : nullptr; }
    // The held stack: the player's cursor cell, or the container's own slot without a player.
    CellRef HeldStack() const;

    // ---- the UI table ----------------------------------------------------------------------------
    // The entry index of an id, 0 when the id is not mapped.
    int32_t FindUIIndex(GuiId id) const;
    // The entry index of an id; an unmapped id throws std::runtime_error "Cannot open gui \"%d\"".
    int32_t GetUIIndex(GuiId id) const;
    // The UI of an id, null when there is none.
    BaseUI* FindUI(GuiId id) const;
    // Stores the UI of a fixed id, releasing the one there before.
    void AddUI(GuiId id, std::shared_ptr<BaseUI> ui);
    // A mod UI: a new entry (reusing a freed index), its id chosen (the entry index on the server,
    // the record's id given by the server on the client), open and distance bound, x and y from
    // the record, OnOpen run. 0 when OnOpen refused (the UI is closed again) or the id is taken.
    GuiId AddModUI(const ModUIRecord& record, std::shared_ptr<BaseUI> ui, GuiId clientId = 0);
    // Clears open (unless permanent) and distance bound, runs OnClose; a mod UI's entry is freed.
    void CloseUI(GuiId id);
    // False when the held stack is empty or an open, not permanent UI keeps the cursor.
    bool CanReleaseHeldStack() const;
    // The held stack goes back into the player's hot bar and backpack; what does not fit stays on
    // the cursor (the cursor cell is saved with the player, so nothing is lost).
    void ReleaseHeldStack();
    // The ids with a UI, in increasing order.
    std::vector<GuiId> UIIds() const;
    // f(id, ui) for every UI in entry order.
    void ForEachUIInEntryOrder(const std::function<void(GuiId, BaseUI&)>& f) const;
    int32_t LiveCount() const { return m_liveCount; }

    // ---- slot interactions -----------------------------------------------------------------------
    // Click types 0-5 on a slot of a UI (ClickType); flags are SlotFlags. False when refused (the
    // reason stays in the UI's result).
    virtual bool OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags);
    // Puts the held stack into slots: each entry names a distinct slot and a count of 1 or more
    // that fits under the cell's maximum; the counts add up to total, at most the held count.
    virtual bool OnSlotSplit(GuiId id, const SplitList& list, int32_t total);
    // Routes a quick-moved stack (kind 1 from the hot bar, 2 from the backpack, 3 from elsewhere)
    // to the first open block UI that takes it, else the equipment, else the other half of the
    // player's cells.
    virtual void QuickMoveStack(int32_t kind, CellRef stack);

protected:
    struct Entry {
        std::shared_ptr<BaseUI> ui;
        int32_t previous = -1;
        int32_t next = -1;
        bool alive = false;
    };
    // The UI of an id for a slot operation, null (result untouched) when there is none.
    BaseUI* OperationUI(GuiId id) const;
    // Links a new entry at the tail, reusing a freed index; returns its index.
    int32_t NewEntry();
    void FreeEntry(int32_t index);

    std::vector<Entry> m_entries;
    int32_t m_head = -1;
    int32_t m_tail = -1;
    int32_t m_freeHead = -1;
    int32_t m_liveCount = 0;
    std::map<GuiId, int32_t> m_ids;

private:
    bool ClickOn(BaseUI& ui, int32_t slot, int32_t type, int32_t flags);
    bool SplitOn(BaseUI& ui, const SplitList& list, int32_t total);

    bool m_isServer;
    std::function<PlayerNS::Entity*()> m_playerSource;
    std::shared_ptr<Slot> m_ownHeld;
};
