#pragma once
// What the server's block UIs need of the world: the block entities whose slots they show, the
// blocks around them, and the answers of systems that stand beside the UIs (block behaviours that
// name a block's UI, the recipe search, sounds and block animations). The server implements it
// over its world (MapBuiWorld); a system not built yet answers as if nothing matched.
#include <cstdint>
#include <memory>
#include <string>

#include "items/legacyslot.h"

namespace PlayerNS {
class Entity;
}
namespace WorldNS {
class WorldMap;
}

// Block-entity kinds the block UIs bind to.
namespace BlockEntityKind {
enum : int32_t { CHEST = 1, SHOOTER = 2, FURNACE = 3, BREWING_STAND = 5 };
}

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

class BuiWorld {
public:
    virtual ~BuiWorld() = default;

    // The live block entity of the kind at the unit, or null.
    virtual std::shared_ptr<BuiBlockEntity> FindBlockEntity(int32_t x, int32_t y, int32_t kind);

    // ---- the units ------------------------------------------------------------------------------
    virtual bool IsLoaded(int32_t x, int32_t y);
    // Moves a sub-unit of a larger block to the block's origin; false when the unit's chunk is not
    // loaded or it has no front.
    virtual bool ResolveFront(int32_t& x, int32_t& y);
    // The front block's id (0 for none or an unloaded unit) and its sub-group (the well-known
    // block ids name "book", "ender_chest" and the "BOOKCASE" sub-group).
    virtual int32_t FrontId(int32_t x, int32_t y);
    virtual int32_t FrontSubGroup(int32_t x, int32_t y);
    virtual bool IsSubUnit(int32_t x, int32_t y);
    // The unit's animation index; setting it marks the unit changed. -1 when not loaded.
    virtual int32_t AnimationIndex(int32_t x, int32_t y);
    virtual void SetAnimationIndex(int32_t x, int32_t y, int32_t index);

    // ---- systems beside the UIs (answers of "nothing" until they exist) -------------------------
    // The gui id a click on the block at its origin opens (block scripts, scripted block
    // entities and block behaviours); 0 or less: none.
    virtual int32_t ClickBlock(int32_t x, int32_t y, PlayerNS::Entity& player);
    // Some recipe of kind "Smelt" takes the item.
    virtual bool IsSmeltable(int32_t itemId);
    // Some recipe of kind "Brew" takes the item in input slot 0 or 1.
    virtual bool IsBrewInput(int32_t itemId, int32_t inputSlot);
    // The enchantments an offer of the level could draw from (registered, not "noCreating",
    // "minCreatingLevel" at most the level).
    virtual int32_t EnchantCandidates(int32_t level);
    // The enchantment an offer of the level puts on the book, chosen among the candidates by the
    // draw, with a level that grows with the offer's up to the enchantment's "allowMaxLevel";
    // id 0 when none may be chosen.
    virtual EnchantmentNS::Entity PickEnchantment(int32_t level, uint32_t draw);
    virtual void PlayBlockAnimation(int32_t x, int32_t y);
    virtual void PlaySoundGroup(const std::string& group, int32_t x, int32_t y);
};

// Over the server's world map (units, names and groups of blocks), the loaded recipes and
// enchantments. Block entities and block behaviours are not there yet: their answers stay
// "nothing".
class MapBuiWorld : public BuiWorld {
public:
    explicit MapBuiWorld(WorldNS::WorldMap& map) : m_map(map) {}

    bool IsLoaded(int32_t x, int32_t y) override;
    bool ResolveFront(int32_t& x, int32_t& y) override;
    int32_t FrontId(int32_t x, int32_t y) override;
    int32_t FrontSubGroup(int32_t x, int32_t y) override;
    bool IsSubUnit(int32_t x, int32_t y) override;
    int32_t AnimationIndex(int32_t x, int32_t y) override;
    void SetAnimationIndex(int32_t x, int32_t y, int32_t index) override;
    // From the loaded recipes and enchantments (nothing matches while they are not loaded).
    bool IsSmeltable(int32_t itemId) override;
    bool IsBrewInput(int32_t itemId, int32_t inputSlot) override;
    int32_t EnchantCandidates(int32_t level) override;
    EnchantmentNS::Entity PickEnchantment(int32_t level, uint32_t draw) override;

private:
    WorldNS::WorldMap& m_map;
};
