#pragma once
// The electric block entities: generators (kinds 8-12), appliances (13-18) and the electric
// storage (19). Each keeps a buffer and one or two ports; on every pass it moves power between
// its buffer and its ports and asks the network (ElectricGrid) to rebuild when what the network
// promised no longer holds. The network fills in what each port gives or takes and its partners.
//
// Slots (all of them drop when the block breaks, all travel in the chunk record):
//   generators: 0 "charged", 1 fuel (only the thermal generator burns it)
//   appliances: 0 "charge", 1 the machine's own slot
//   storage:    0 "charged", 1 "charge"
// The "charged" and "charge" slots hold an item and nothing more: no item carries a charge.
//
// What the kinds do beyond their ports:
//   thermal generator: burns items with an "euFuelTotal", at most 10 a pass;
//   geo, solar, water and wind generators: make their output voltage on every pass, steadily;
//   electric furnace: turns the stack in its slot into its smelting output (one recipe input
//     each, the whole stack at once once it fits one output stack), spending SMELT_ENERGY a
//     item from its buffer, at most its input voltage a pass;
//   macerator, extractor, compressor, metal former, recycler: hold their item and fill their
//     buffer; the game has no recipes for them, so they make nothing.
//
// Json forms: ToJson/FromJson are the kinds' public forms (G, A, S, nested under "base" for the
// thermal generator and the electric furnace). The chunk record adds an "own" member with what no
// form holds: the fuel slot, remaining burn and last fuel value of generators, the own slot and
// work progress of appliances.
#include <cstdint>
#include <vector>

#include "blockentities/electricgrid.h"
#include "blockentities/machinerecipes.h"
#include "blockentities/machines.h"

namespace BlockNS {

// A source side.
struct PublisherPort {
    int32_t outputVoltage = 0;
    double generateVoltage = 0.0;
    double currentOutputVoltageAbility = 0.0;
    double currentOutputVoltage = 0.0;
    std::vector<GridPos> subscribers;
};

// A sink side.
struct SubscriberPort {
    int32_t inputVoltage = 0;
    double useVoltage = 0.0;
    double currentNeedVoltage = 0.0;
    double currentInputVoltage = 0.0;
    std::vector<GridPos> publishers;
};

struct StorageValue {
    double electricStorage = 0.0;
    int32_t maxElectricStorage = 0;
};

// Partner lists read from a form keep at most this many positions.
constexpr size_t MAX_ELECTRIC_PARTNERS = 4096;

// The two electric steps at the entity's unit (x, y) on its buffer.
void PublisherStep(PublisherPort& port, StorageValue& buffer, ElectricGrid& grid, int x, int y);
void SubscriberStep(SubscriberPort& port, StorageValue& buffer, ElectricGrid& grid, int x, int y);

// The "euFuelTotal" of an item id, 0 for none or an unknown id.
int32_t ElectricFuelValue(int32_t itemId);

inline bool IsGeneratorKind(int32_t kind) { return kind >= 8 && kind <= 12; }
inline bool IsApplianceKind(int32_t kind) { return kind >= 13 && kind <= 18; }
inline bool IsElectricKind(int32_t kind) { return kind >= 8 && kind <= 19; }

class ElectricGeneratorEntity : public SlotEntity<2> {
public:
    enum Slot : int { CHARGED = 0, FUEL = 1 };
    void ElectricUpdate(ElectricGrid& grid, int x, int y) override;
    PublisherPort* Publisher() override { return &publisher; }
    void SetElectricValues(int32_t voltage, int32_t outputVoltage, int32_t capacity) override;
    void Reset() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;
    Kelvane::Json RecordJson() const override;
    void ReadRecordJson(const Kelvane::Json& json) override;

    PublisherPort publisher;
    StorageValue storage;
    double remainingBurn = 0.0;
    int32_t lastFuelValue = 0;

protected:
    explicit ElectricGeneratorEntity(int32_t kind);
    ElectricGeneratorEntity(const ElectricGeneratorEntity&) = default;
};

class ThermalGeneratorEntity : public ElectricGeneratorEntity {
public:
    static constexpr double BURN_PER_PASS = 10.0;
    ThermalGeneratorEntity() : ElectricGeneratorEntity(8) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ThermalGeneratorEntity>(*this); }
    void Update() override;
    void OnContentsChanged() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;
};

// Geo, solar, water and wind generators: their output voltage on every pass.
template <int32_t KIND>
class SteadyGeneratorEntity : public ElectricGeneratorEntity {
public:
    SteadyGeneratorEntity() : ElectricGeneratorEntity(KIND) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<SteadyGeneratorEntity>(*this); }
    void Update() override
    {
        if (publisher.generateVoltage == publisher.outputVoltage) return;
        publisher.generateVoltage = publisher.outputVoltage;
        unsaved = true;
    }
};
using GeoGeneratorEntity = SteadyGeneratorEntity<9>;
using SolarGeneratorEntity = SteadyGeneratorEntity<10>;
using WaterGeneratorEntity = SteadyGeneratorEntity<11>;
using WindGeneratorEntity = SteadyGeneratorEntity<12>;

class ElectricApplianceEntity : public SlotEntity<2> {
public:
    enum Slot : int { CHARGE = 0, OWN = 1 };
    void ElectricUpdate(ElectricGrid& grid, int x, int y) override;
    SubscriberPort* Subscriber() override { return &subscriber; }
    void SetElectricValues(int32_t voltage, int32_t outputVoltage, int32_t capacity) override;
    void Reset() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;
    Kelvane::Json RecordJson() const override;
    void ReadRecordJson(const Kelvane::Json& json) override;

    SubscriberPort subscriber;
    StorageValue storage;
    // Energy spent on the item in the own slot so far.
    double progress = 0.0;

protected:
    explicit ElectricApplianceEntity(int32_t kind);
    ElectricApplianceEntity(const ElectricApplianceEntity&) = default;
};

class ElectricFurnaceEntity : public ElectricApplianceEntity {
public:
    // Energy a smelted item costs.
    static constexpr double SMELT_ENERGY = 40.0;
    explicit ElectricFurnaceEntity(const MachineRecipes* recipes = nullptr)
        : ElectricApplianceEntity(13), m_recipes(recipes)
    {
    }
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ElectricFurnaceEntity>(*this); }
    void Update() override;
    void OnContentsChanged() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

private:
    const MachineRecipes* m_recipes;
};

// Macerator, extractor, compressor, metal former and recycler: no recipes, no work.
template <int32_t KIND>
class IdleApplianceEntity : public ElectricApplianceEntity {
public:
    IdleApplianceEntity() : ElectricApplianceEntity(KIND) {}
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<IdleApplianceEntity>(*this); }
};
using ElectricMaceratorEntity = IdleApplianceEntity<14>;
using ElectricExtractorEntity = IdleApplianceEntity<15>;
using ElectricCompressorEntity = IdleApplianceEntity<16>;
using ElectricMetalFormerEntity = IdleApplianceEntity<17>;
using ElectricRecyclerEntity = IdleApplianceEntity<18>;

class ElectricStorageEntity : public SlotEntity<2> {
public:
    enum Slot : int { CHARGED = 0, CHARGE = 1 };
    ElectricStorageEntity();
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ElectricStorageEntity>(*this); }
    // The level display: the animation index from the fill and whether power moves.
    void Update() override;
    void ElectricUpdate(ElectricGrid& grid, int x, int y) override;
    PublisherPort* Publisher() override { return &publisher; }
    SubscriberPort* Subscriber() override { return &subscriber; }
    int32_t OutputDirection() const override { return outputDirection; }
    void SetElectricValues(int32_t voltage, int32_t outputVoltage, int32_t capacity) override;
    void Reset() override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json) override;

    PublisherPort publisher;
    SubscriberPort subscriber;
    StorageValue storage;
    int32_t outputDirection = 1;
};

// The animation index the storage shows for its fill and activity (0 empty, 1-4 filling and
// active, 5-8 idle, 4 full and active, 8 full and idle).
int32_t StorageLevelIndex(double content, int32_t capacity, bool active);

} // namespace BlockNS
