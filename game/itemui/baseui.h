#pragma once
// BaseUI: one item UI of a player's container (the hot bar, the backpack, a furnace, a mod's
// window...). A UI maps its slot numbers onto real cells -- the player's inventories, a block
// entity's legacy slots or its own slots -- through GetSlot, decides what quick-moved stacks it
// takes, computes the small values its window shows and reacts to slot changes and actions.
//
// Slot numbers are checked by the container before GetSlot is asked: a UI only ever sees
// 0 .. SlotCount()-1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/cellref.h"
#include "items/legacyslot.h"

class BuiContainer;
namespace PlayerNS {
class Entity;
}

class BaseUI {
public:
    struct Value {
        int32_t value = 0;
        int32_t lastSent = 0;
    };

    // slotCount own legacy slots (many UIs map their numbers elsewhere and leave them unused) and
    // valueCount values.
    BaseUI(BuiContainer* owner, int32_t slotCount, int32_t valueCount);
    virtual ~BaseUI();
    BaseUI(const BaseUI&) = delete;
    BaseUI& operator=(const BaseUI&) = delete;

    int32_t SlotCount() const { return static_cast<int32_t>(m_slots.size()); }
    int32_t ValueCount() const { return static_cast<int32_t>(values.size()); }
    // The cell of a slot number, an invalid reference outside 0 .. SlotCount()-1.
    CellRef Cell(int32_t index);
    // The UI's own legacy slot (index checked by the caller).
    SPIE& OwnSlot(int32_t index) { return m_slots[static_cast<size_t>(index)]; }

    // ---- the UI's behaviour --------------------------------------------------------------------
    // The cell behind a slot number; by default the UI's own slot.
    virtual CellRef GetSlot(int32_t index);
    // A stack quick-moved here from another UI; true when the UI took (some of) it.
    virtual bool QuickInsert(CellRef stack);
    virtual void OnSlotPut(int32_t slot, int32_t flags);
    virtual void OnSlotPick(int32_t slot, int32_t flags);
    // A UI-specific button or action.
    virtual void OnAction(int32_t a, int32_t b);
    virtual bool IsStillValid();
    // Recomputes the values.
    virtual void UpdateValues();
    // False refuses the opening.
    virtual bool OnOpen();
    virtual void OnClose();
    // Whether the stack may be put into the slot (result and output cells take nothing, the
    // equipment cells only their armour). Both sides apply it, so a client cannot put what its
    // window would not.
    virtual bool CanPut(int32_t slot, const CellRef& stack);
    // A result cell: a click on it is a take the UI handles whole (TakeResult) instead of a move.
    virtual bool IsResultSlot(int32_t slot) const;
    // A click of the type and flags on a result cell, the held stack given; false refuses it with
    // nothing changed.
    virtual bool TakeResult(int32_t slot, int32_t type, int32_t flags, CellRef held);

    // The player whose UI this is (null while the container has none).
    PlayerNS::Entity* Player() const;
    BuiContainer* Owner() const { return m_owner; }

    // ---- the synchronisation's record of what the client was last sent of each slot -------------
    // Whether the slot's item form (the mirror's layout, ItemUICells::WriteCell) differs from what
    // the client was last sent; the record takes the new form. force: always true. Each viewer
    // keeps its own record, so a chest two players watch reaches both.
    bool TakeSlotChange(int32_t index, const uint8_t* form, unsigned size, bool force);
    // Forgets what was sent (the window closed: the next opening sends everything).
    void ForgetSent();

    std::vector<Value> values;
    // The unit of the block the UI was opened for (0, 0 otherwise).
    int32_t x = 0;
    int32_t y = 0;
    // UIResult of the last slot operation.
    int32_t result = 0;
    // While open and not permanent, the held stack stays on the cursor when another UI closes.
    bool keepsCursor = false;
    // Always open: closing does not clear the open flag.
    bool permanent = false;
    bool open = false;
    // Client: slot operations are also sent to the server.
    bool remote = true;
    // Server: the slots are mirrored to the client every tick.
    bool syncSlots = true;
    // Opened for a block: closes when the player walks away.
    bool distanceBound = false;

protected:
    // Empties every own slot and makes count of them (the client's item browser, which shows
    // one slot per item id of the loaded items).
    void ResetOwnSlots(int32_t count);
    // Adds empty own slots up to count, keeping what the slots hold (a mod window's cells). The
    // slots may move: references into them are to be read again.
    void GrowOwnSlots(int32_t count);

private:
    BuiContainer* m_owner;
    std::vector<SPIE> m_slots;
    std::vector<std::string> m_lastSent;
    std::vector<uint8_t> m_sentOnce;
};
