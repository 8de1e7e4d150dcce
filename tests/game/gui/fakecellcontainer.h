/*
 * Keeps slot tables, open flags and a cursor stack in public maps, which a test fills directly or
 * through AddUI and the GUI reads back through the const queries. Each mutating interface call
 * except ShowLookupItem first appends its arguments to a log, then applies its effect if it has
 * one, so a test can check both the request and the resulting stacks. Clicks and splits index the
 * tables unchecked, so the slots must exist before either arrives.
 */
#pragma once
// A small item-UI container for the GUI tests: slots per gui id in plain tables, the cursor stack,
// and every operation the cells asked for, recorded. Picks, swaps, halves and splits change the
// tables the way the real container does, so a drag can be followed to its end.
#include <map>
#include <string>
#include <vector>

#include "gui/cellcontainer.h"

class FakeCellContainer : public CellContainer {
public:
    struct Click {
        int32_t guiId, slot, type, flags;
        bool operator==(const Click& o) const
        {
            return guiId == o.guiId && slot == o.slot && type == o.type && flags == o.flags;
        }
    };
    struct Split {
        int32_t guiId;
        SplitList list;
        int32_t total;
    };

    bool IsOpen(int32_t guiId) const override { return open.count(guiId) && open.at(guiId); }
    SlotItemView SlotItem(int32_t guiId, int32_t slot) const override
    {
        // find() leaves an unknown gui id without a table; such an id, like a slot out of range,
        // reads as an empty view.
        const auto ui = slots.find(guiId);
        if (ui == slots.end() || slot < 0 || static_cast<size_t>(slot) >= ui->second.size()) return SlotItemView();
        return ui->second[static_cast<size_t>(slot)];
    }
    SlotItemView HeldItem() const override { return held; }
    int32_t MaxStackSize(int32_t itemId) const override { return maxStack.count(itemId) ? maxStack.at(itemId) : 64; }
    bool OnSlotClick(int32_t guiId, int32_t slot, int32_t type, int32_t flags) override
    {
        clicks.push_back({guiId, slot, type, flags});
        SlotItemView& s = slots[guiId][static_cast<size_t>(slot)];
        switch (type) {
        case PICK:
            // The cursor's old stack is overwritten, so PICK expects an empty cursor.
            held = s;
            s = SlotItemView();
            return true;
        case SWAP: std::swap(held, s); return true;
        case PICK_HALF: {
            // The odd item goes to the cursor: of 5, 3 are held and 2 stay; a single item leaves
            // the slot empty.
            const int32_t n = (s.count + 1) / 2;
            held = s;
            held.count = n;
            s.count -= n;
            if (s.count == 0) s = SlotItemView();
            return true;
        }
        default: return true;
        }
    }
    bool OnSlotSplit(int32_t guiId, const SplitList& list, int32_t total) override
    {
        splits.push_back({guiId, list, total});
        // A refused split is still logged, but no slot changes.
        if (held.Empty() || held.count < total) return false;
        for (const auto& e : list) {
            SlotItemView& s = slots[guiId][static_cast<size_t>(e.first)];
            if (s.Empty()) {
                s = held;
                s.count = e.second;
            } else {
                // Neither the item id nor the stack limit is compared here; the caller picks
                // fitting slots.
                s.count += e.second;
            }
        }
        // The total is taken as given, not summed from the list: 10 held with three entries of 3
        // and total 9 leaves 1.
        held.count -= total;
        if (held.count == 0) held = SlotItemView();
        return true;
    }
    void OpenUI(int32_t guiId) override
    {
        opened.push_back(guiId);
        open[guiId] = true;
    }
    void CloseUI(int32_t guiId) override
    {
        closed.push_back(guiId);
        // A permanent UI stays open, though its close request is logged.
        if (!permanent.count(guiId)) open[guiId] = false;
    }
    int32_t UIValue(int32_t guiId, int32_t index) const override
    {
        const auto v = values.find({guiId, index});
        return v == values.end() ? 0 : v->second;
    }
    // Reuses Click: a lands in slot, b in type, and flags is 0.
    void SendUIAction(int32_t guiId, int32_t a, int32_t b) override { actions.push_back({guiId, a, b, 0}); }
    // The recipe lookup's slots live in gui 13's table.
    void ShowLookupItem(int32_t slot, int32_t itemId, int32_t count) override
    {
        std::vector<SlotItemView>& lookup = slots[13];
        // Growing first keeps slots up to 99 writable even without AddUI.
        if (lookup.size() < 100) lookup.resize(100);
        if (slot >= 0 && slot < 100) lookup[static_cast<size_t>(slot)] = itemId > 0 ? Stack(itemId, count) : SlotItemView();
    }

    // A UI of n empty slots, open.
    void AddUI(int32_t guiId, size_t n, bool isPermanent = false)
    {
        slots[guiId].assign(n, SlotItemView());
        open[guiId] = true;
        if (isPermanent) permanent[guiId] = true;
    }
    static SlotItemView Stack(int32_t id, int32_t count) { return SlotItemView{id, count, false, 0.0, nullptr}; }

    std::map<int32_t, std::vector<SlotItemView>> slots;
    std::map<int32_t, bool> open, permanent;
    std::map<int32_t, int32_t> maxStack;
    std::map<std::pair<int32_t, int32_t>, int32_t> values;
    SlotItemView held;
    std::vector<Click> clicks;
    std::vector<Split> splits;
    std::vector<Click> actions;
    std::vector<int32_t> opened, closed;
};
