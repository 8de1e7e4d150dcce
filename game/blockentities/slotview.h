#pragma once
// What a block window sees of a block entity; the world's block entities implement it, so the
// windows bind them without reaching into the world.
#include <cstdint>

#include "items/legacyslot.h"

// A block entity as a block UI sees it: its legacy slots, its change marks and the counters the
// machine windows show.
class BuiBlockEntity {
public:
    virtual ~BuiBlockEntity() = default;
    virtual int32_t Kind() const = 0;
    virtual SPIE* Slots() = 0;
    virtual int32_t SlotCount() const = 0;
    // The entity still stands in the world.
    virtual bool IsAlive() const = 0;
    // Its contents changed (a machine looks at its inputs again).
    virtual void OnContentsChanged() = 0;
    // It is to be saved and mirrored.
    virtual void MarkChanged() = 0;

    // Furnace: the cook counter, the current recipe (index, 0 none) and its cooking time, the
    // burn time left and the full burn time of the fuel.
    virtual int32_t CookCounter() const { return 0; }
    virtual int32_t RecipeIndex() const { return 0; }
    virtual int32_t CookingTime() const { return 0; }
    virtual int32_t BurnRemaining() const { return 0; }
    virtual int32_t BurnFull() const { return 0; }
    // Brewing stand: the fuel counter.
    virtual int32_t FuelCounter() const { return 0; }
};
