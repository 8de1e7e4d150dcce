#pragma once
// The machine block entities: chest storage (30 slots), shooter (9 slots, a direction), furnace,
// tower, brewing stand and the modder block. Each writes and reads its own Json form; the furnace
// and the brewing stand also work their recipes on every update.
//
// Smelting: a furnace burns a fuel item (its "fuelTime" in pass ticks) only while its input
// matches a recipe whose output fits; a fuel with a "fuelReturnItemID" burns only when that item
// fits the fuel-return slot, where it goes. An item is done after the recipe's cooking time;
// input leaves and output arrives in the same step, never one without the other.
// Brewing: a fuel item gives "fuelTime" brews; a brew takes the recipe's process time, then one
// source and one potion become the output, again only when the output fits. A fuel's return item
// takes the emptied fuel slot; when the slot would not empty, that fuel waits.
#include <array>
#include <cstdint>
#include <memory>

#include "blockentities/entity.h"
#include "blockentities/machinerecipes.h"

namespace BlockNS {

// Slots of its own, all marked changed at construction.
template <int N>
class SlotEntity : public Entity {
public:
    static constexpr int SLOT_COUNT = N;
    SPIE* Slots() override { return slots.data(); }
    int32_t SlotCount() const override { return N; }
    void ClearChanged() override
    {
        for (SPIE& s : slots) s.changed = false;
    }
    std::array<SPIE, N> slots;

    // Scripts were handed the slots themselves (GetSlot): their references go with them.
    ~SlotEntity() override
    {
        static const char* const kTypes[] = {"SPIE"};
        for (const SPIE& s : slots) ForgetReferences(&s, kTypes, 1);
    }

protected:
    explicit SlotEntity(int32_t k) : Entity(k)
    {
        for (SPIE& s : slots) s.changed = true;
    }
    SlotEntity(const SlotEntity&) = default;
    void EmptySlots()
    {
        for (SPIE& s : slots) SPIE::Clear(s);
    }
};

class StorageEntity : public SlotEntity<30> {
public:
    StorageEntity() : SlotEntity(KIND_STORAGE) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<StorageEntity>(*this); }
    void Reset() override { EmptySlots(); }
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

protected:
    void WriteForm(Kelvane::FlatJson& out) const override;
    void ReadForm(Kelvane::FlatJson& in) override;
};

class ShooterEntity : public SlotEntity<9> {
public:
    ShooterEntity();
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ShooterEntity>(*this); }
    void OnFirstUpdate() override { SetAnimation(direction); }
    void Reset() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

    uint8_t direction = 0;
    bool active = false;
};

class SmeltEntity : public SlotEntity<4> {
public:
    enum Slot : int { INPUT = 0, FUEL = 1, OUTPUT = 2, FUEL_RETURN = 3 };
    explicit SmeltEntity(const MachineRecipes* recipes = nullptr);
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<SmeltEntity>(*this); }
    void Update() override;
    void Reset() override;
    void OnContentsChanged() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

    int32_t CookCounter() const override { return cookTime; }
    int32_t RecipeIndex() const override { return recipe; }
    int32_t CookingTime() const override { return recipeCookTime; }
    int32_t BurnRemaining() const override { return burnTime; }
    int32_t BurnFull() const override { return burnTotalTime; }

    int32_t burnTime = 0;
    int32_t burnTotalTime = 0;
    int32_t cookTime = 0;
    int32_t recipe = 0;
    // The current recipe's cooking time (not saved: found again with the recipe).
    int32_t recipeCookTime = 0;

private:
    bool FindRecipe(SmeltRecipe& r);
    const MachineRecipes* m_recipes;
};

class TowerEntity : public Entity {
public:
    TowerEntity() : Entity(KIND_TOWER) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<TowerEntity>(*this); }
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

    double angle = 0.0;
    int32_t remainTimes = 0;
};

class BrewEntity : public SlotEntity<4> {
public:
    enum Slot : int { SOURCE = 0, POTION = 1, OUTPUT = 2, FUEL = 3 };
    // The stand burns blaze powder, and one powder lasts this many brews (its window shows the
    // counter against it). A furnace's fuel time counts ticks, not brews, so no other fuel serves.
    static constexpr int32_t BREWS_PER_FUEL = 20;
    explicit BrewEntity(const MachineRecipes* recipes = nullptr);
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<BrewEntity>(*this); }
    void Update() override;
    void Reset() override;
    void OnContentsChanged() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

    int32_t FuelCounter() const override { return remainTimes; }
    // The brew under way, as its window shows it: the ticks it has taken and the recipe's.
    int32_t CookCounter() const override { return processTime; }
    int32_t RecipeIndex() const override { return recipe; }
    int32_t CookingTime() const override { return recipeProcessTime; }

    int32_t processTime = 0;
    int32_t remainTimes = 0;
    int32_t recipe = 0;
    // The current recipe's process time (not saved: found again with the recipe).
    int32_t recipeProcessTime = 0;

private:
    bool FindRecipe(BrewRecipe& r);
    const MachineRecipes* m_recipes;
};

class ModderEntity : public Entity {
public:
    ModderEntity() : Entity(KIND_MODDER) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ModderEntity>(*this); }
    Kelvane::Json ToJson() const override { return Kelvane::Json::MakeObject(); }
    void FromJson(const Kelvane::Json&) override {}
};

// Whether count items of id go onto the slot (an empty slot, or one holding a stackable item of
// that id with room).
bool OutputFits(const SPIE& slot, int32_t id, int32_t count);
// Puts them there; call only when OutputFits.
void AddOutput(SPIE& slot, int32_t id, int32_t count);

} // namespace BlockNS
