#pragma once
// What the server's block UIs need of the world: the block entities whose slots they show, the
// blocks around them, and the answers of systems that stand beside the UIs (block behaviours that
// name a block's UI, the recipe search, sounds and block animations). The server implements it
// over its world (MapBuiWorld); the base class answers as a world of nothing (no units, no
// entities, nothing matches), the stand-in of tests that need only some of it.
#include <cstdint>
#include <memory>
#include <string>

#include "blockentities/slotview.h"
#include "items/legacyslot.h"

namespace PlayerNS {
class Entity;
}
namespace WorldNS {
class WorldMap;
}
namespace BlockNS {
class ActionServer;
}

// Block-entity kinds the block UIs bind to.
namespace BlockEntityKind {
enum : int32_t { CHEST = 1, SHOOTER = 2, FURNACE = 3, BREWING_STAND = 5 };
}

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

    // ---- systems beside the UIs ------------------------------------------------------------------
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
    // One named sound at the unit (the anvil's "anvil_use").
    virtual void PlaySound(const std::string& name, int32_t x, int32_t y);
};

// Over the server's world map (units, names and groups of blocks, and the block entities standing
// in them), the loaded recipes and enchantments, and its block actions (the clicked block's entity
// and native behaviour, block animations, sounds). Without block actions a click opens nothing and
// animations and sounds are left out.
class MapBuiWorld : public BuiWorld {
public:
    explicit MapBuiWorld(WorldNS::WorldMap& map, BlockNS::ActionServer* actions = nullptr)
        : m_map(map), m_actions(actions)
    {
    }

    // The live entity of the kind at the front's origin; null when its chunk is unloaded, the
    // block is gone or its entity is of another kind.
    std::shared_ptr<BuiBlockEntity> FindBlockEntity(int32_t x, int32_t y, int32_t kind) override;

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
    // The block's entity click, then its native click behaviour (the block at its origin).
    int32_t ClickBlock(int32_t x, int32_t y, PlayerNS::Entity& player) override;
    // A chest's lid closing: four frames of four ticks, backward.
    void PlayBlockAnimation(int32_t x, int32_t y) override;
    // A random member of the named sound group; an unknown name plays nothing.
    void PlaySoundGroup(const std::string& group, int32_t x, int32_t y) override;
    // The registered sound of the name; an unknown name plays nothing.
    void PlaySound(const std::string& name, int32_t x, int32_t y) override;
    EnchantmentNS::Entity PickEnchantment(int32_t level, uint32_t draw) override;

private:
    WorldNS::WorldMap& m_map;
    BlockNS::ActionServer* m_actions;
};
