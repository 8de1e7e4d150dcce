/*
 * Moves energy between the buffers of electric block entities and the grid, and runs what makes or
 * spends it. Update sets what a generator produces or takes what a furnace uses from its buffer;
 * ElectricUpdate then settles the buffer against the flows through the entity's ports. Those flows
 * are read here and not set: when one no longer fits, the step asks the grid for a rebuild. A
 * storage entity has both ports on one buffer. Changes to the buffer level or to burning and
 * smelting mark the entity unsaved.
 */
#include "blockentities/electricentities.h"

#include <algorithm>
#include <cmath>

#include "items/itemregistry.h"
#include "utils/kvlog.h"

namespace BlockNS {

namespace {

// Keeps a level within 0 and the capacity, a negative capacity counting as 0: with a capacity of
// 100, 120 becomes 100 and -5 becomes 0.
double ClampBuffer(double value, int32_t capacity)
{
    const double top = std::max(0, capacity);
    if (!(value > 0.0)) return 0.0; // NaN too
    return std::min(value, top);
}

// One unloaded partner is enough; an empty list gives false.
bool AnyUnloaded(const std::vector<GridPos>& partners, ElectricGrid& grid)
{
    for (const GridPos& p : partners)
        if (!grid.IsUnitLoaded(p.x, p.y)) return true;
    return false;
}

int32_t FuelValueOf(const SPIE& slot) { return ElectricFuelValue(SPIE::ItemId(slot)); }

// The last item empties the slot instead of leaving a stack with a count of zero.
void TakeOneFuel(SPIE& slot)
{
    if (SPIE::Count(slot) <= 1) SPIE::Clear(slot);
    else SPIE::DecrCount(slot, 1);
    slot.changed = true;
}

// An unknown item gives 0, which makes the furnace refuse it as a product; a known one holds at
// least 1.
int32_t ItemStackMax(int32_t id)
{
    if (!g_itemRegistry || id < 1 || id > g_itemRegistry->ItemCount()) return 0;
    return std::max(1, static_cast<int32_t>(g_itemRegistry->Row(id).max));
}

} // namespace

// Ids run from 1 to ItemCount inclusive. Anything else gives 0, which the generator treats as no
// fuel.
int32_t ElectricFuelValue(int32_t id)
{
    if (!g_itemRegistry || id < 1 || id > g_itemRegistry->ItemCount()) return 0;
    return g_itemRegistry->Row(id).euFuelTotal;
}

// ---- the two steps ----------------------------------------------------------------------------

void PublisherStep(PublisherPort& p, StorageValue& b, ElectricGrid& grid, int x, int y)
{
    const double before = p.currentOutputVoltageAbility;
    b.electricStorage += p.generateVoltage;
    // The buffer may stand above its capacity until the end of the step, so output is taken before
    // any surplus is lost: at 95 of 100, with 10 generated and 8 drawn, 97 remain, where clamping
    // first would leave 92.
    p.currentOutputVoltageAbility = std::min(b.electricStorage, static_cast<double>(p.outputVoltage));
    // A port that could give nothing was no source at the last rebuild: once it can, its network
    // is rebuilt, or a generator started after its placement would never feed anything.
    const bool becameSource = !(before > 0.0) && p.currentOutputVoltageAbility > 0.0;
    if (p.currentOutputVoltage > p.currentOutputVoltageAbility || becameSource || AnyUnloaded(p.subscribers, grid)) {
        // Dropping the partners first also keeps an unloaded one from forcing a rebuild again on
        // the next pass, unless it is listed anew.
        p.subscribers.clear();
        grid.Rebuild(x, y);
    }
    // The flow is read after the rebuild, so a change made there already counts in this pass.
    b.electricStorage = ClampBuffer(b.electricStorage - p.currentOutputVoltage, b.maxElectricStorage);
}

void SubscriberStep(SubscriberPort& s, StorageValue& b, ElectricGrid& grid, int x, int y)
{
    const double needBefore = s.currentNeedVoltage;
    b.electricStorage -= s.useVoltage;
    // The need is what the buffer can still take, at most the input voltage. With a capacity of
    // 100 and an input of 32, a level of 80 needs 20 and a level of 50 needs 32; a full buffer
    // needs only its use. The subtraction is done in 64 bits so that it cannot overflow.
    if (b.electricStorage == static_cast<double>(b.maxElectricStorage))
        s.currentNeedVoltage = s.useVoltage;
    else if (b.electricStorage > static_cast<double>(static_cast<int64_t>(b.maxElectricStorage) - s.inputVoltage))
        s.currentNeedVoltage = b.maxElectricStorage - b.electricStorage;
    else
        s.currentNeedVoltage = s.inputVoltage;
    // A need that grew past what the port is given (a full buffer that is being spent again) is
    // asked of the network once; a need that stays unmet does not ask again every pass.
    const bool needGrew = s.currentNeedVoltage > needBefore && s.currentNeedVoltage > s.currentInputVoltage;
    if (s.currentInputVoltage > s.currentNeedVoltage || needGrew || AnyUnloaded(s.publishers, grid)) {
        s.publishers.clear();
        grid.Rebuild(x, y);
    }
    // Clamped only after the input is added, so that input pays for the use: a level of 3, a use
    // of 5 and an input of 4 leave 2, where clamping in between would give 4.
    b.electricStorage = ClampBuffer(b.electricStorage + s.currentInputVoltage, b.maxElectricStorage);
}

// ---- generators -------------------------------------------------------------------------------

ElectricGeneratorEntity::ElectricGeneratorEntity(int32_t k) : SlotEntity(k)
{
    updating = true;
    alwaysTicked = true;
}

// The input voltage is ignored, as a generator only publishes. A level above a lowered capacity is
// cut at the next electric step.
void ElectricGeneratorEntity::SetElectricValues(int32_t, int32_t outputVoltage, int32_t capacity)
{
    publisher.outputVoltage = outputVoltage;
    storage.maxElectricStorage = capacity;
    MarkChanged();
}

void ElectricGeneratorEntity::ElectricUpdate(ElectricGrid& grid, int x, int y)
{
    const double before = storage.electricStorage;
    PublisherStep(publisher, storage, grid, x, y);
    if (storage.electricStorage != before) unsaved = true;
}

void ElectricGeneratorEntity::Reset()
{
    EmptySlots();
    remainingBurn = 0.0;
    lastFuelValue = 0;
}

void ThermalGeneratorEntity::Update()
{
    // Cleared on each pass, so a generator out of fuel adds nothing to its buffer.
    publisher.generateVoltage = 0.0;
    // Refuels as soon as less than a full pass of burn is left, and adds to the rest instead of
    // replacing it, so no burn is wasted. At most one item is taken per pass.
    if (remainingBurn < BURN_PER_PASS) {
        const int32_t fuel = FuelValueOf(slots[FUEL]);
        if (fuel > 0) {
            remainingBurn += fuel;
            lastFuelValue = fuel;
            TakeOneFuel(slots[FUEL]);
            MarkChanged();
        }
    }
    if (remainingBurn > 0.0) {
        // The last pass of a burn yields just what is left, which keeps remainingBurn from going
        // below zero.
        publisher.generateVoltage = std::min(remainingBurn, BURN_PER_PASS);
        remainingBurn -= publisher.generateVoltage;
        // The burn left is saved state: a save after it burned (with its buffer full, nothing else
        // changes) must write it, or the world comes back with fuel it had used.
        unsaved = true;
    } else {
        remainingBurn = 0.0;
        lastFuelValue = 0;
    }
}

// Taking the fuel out ends the burn and forfeits what was left of it. New fuel is lit here only
// when nothing burns, so changing the stack during a burn costs no extra item.
void ThermalGeneratorEntity::OnContentsChanged()
{
    unsaved = true;
    if (slots[FUEL].IsEmpty()) {
        remainingBurn = 0.0;
        lastFuelValue = 0;
        return;
    }
    if (remainingBurn != 0.0) return;
    const int32_t fuel = FuelValueOf(slots[FUEL]);
    if (fuel < 1) return;
    remainingBurn = fuel;
    lastFuelValue = fuel;
    // Stands until the next Update works the value out afresh.
    publisher.generateVoltage = publisher.outputVoltage;
    TakeOneFuel(slots[FUEL]);
}

// ---- appliances -------------------------------------------------------------------------------

ElectricApplianceEntity::ElectricApplianceEntity(int32_t k) : SlotEntity(k)
{
    updating = true;
    alwaysTicked = true;
}

void ElectricApplianceEntity::SetElectricValues(int32_t voltage, int32_t, int32_t capacity)
{
    subscriber.inputVoltage = voltage;
    storage.maxElectricStorage = capacity;
    MarkChanged();
}

void ElectricApplianceEntity::ElectricUpdate(ElectricGrid& grid, int x, int y)
{
    const double before = storage.electricStorage;
    SubscriberStep(subscriber, storage, grid, x, y);
    if (storage.electricStorage != before) unsaved = true;
}

void ElectricApplianceEntity::Reset()
{
    EmptySlots();
    progress = 0.0;
}

void ElectricFurnaceEntity::OnContentsChanged()
{
    // A new stack starts over.
    progress = 0.0;
    unsaved = true;
}

// Smelts the whole stack at once, in the one slot that holds both input and product. If the full
// result would not fit a single stack, nothing is smelted and progress is lost: 40 items giving 2
// each make 80, too many for a stack limit of 64.
void ElectricFurnaceEntity::Update()
{
    SPIE& slot = slots[OWN];
    SmeltRecipe r;
    const int32_t count = SPIE::Count(slot);
    const bool found = m_recipes && count > 0 && m_recipes->FindSmelt(slot, r) && r.inputCount == 1 && r.outputId > 0 &&
                       r.outputCount > 0;
    const int64_t made = found ? static_cast<int64_t>(count) * r.outputCount : 0;
    if (!found || made > ItemStackMax(r.outputId)) {
        progress = 0.0;
        return;
    }
    const double need = SMELT_ENERGY * count;
    // Bounded by the buffer, by the input voltage (at least 1, so a furnace without a rating still
    // works) and by the energy still missing, so that progress does not overshoot.
    const double spend = std::min({storage.electricStorage, static_cast<double>(std::max(1, subscriber.inputVoltage)),
                                   need - progress});
    if (spend > 0.0) {
        storage.electricStorage -= spend;
        progress += spend;
        unsaved = true;
    }
    if (progress >= need) {
        // The input must be cleared before the product takes its slot. The cast cannot truncate,
        // since made was checked against a 32-bit stack limit.
        SPIE::Clear(slot);
        SPIE::Create(slot, r.outputId, static_cast<int32_t>(made));
        slot.changed = true;
        progress = 0.0;
    }
}

// ---- storage ----------------------------------------------------------------------------------

ElectricStorageEntity::ElectricStorageEntity() : SlotEntity(KIND_ELECTRIC_STORAGE) { updating = true; }

void ElectricStorageEntity::SetElectricValues(int32_t voltage, int32_t outputVoltage, int32_t capacity)
{
    subscriber.inputVoltage = voltage;
    publisher.outputVoltage = outputVoltage;
    storage.maxElectricStorage = capacity;
    MarkChanged();
}

void ElectricStorageEntity::Reset()
{
    EmptySlots();
    outputDirection = 1;
}

void ElectricStorageEntity::ElectricUpdate(ElectricGrid& grid, int x, int y)
{
    const double before = storage.electricStorage;
    // Input comes before output, so energy received in this pass can be passed on in the same
    // pass.
    SubscriberStep(subscriber, storage, grid, x, y);
    PublisherStep(publisher, storage, grid, x, y);
    // A changed level is worth a save.
    if (storage.electricStorage != before) unsaved = true;
}

// Picks the animation: 0 for empty, 1 to 4 for the started quarters while energy flows, 5 to 8 for
// the same quarters at rest. A content of 30 in 100 gives 1.2, rounded up to 2, so 2 when active
// and 6 when not.
int32_t StorageLevelIndex(double content, int32_t capacity, bool active)
{
    if (capacity <= 0 || !(content > 0.0)) return 0;
    const double level = std::ceil(content / capacity * 4.0);
    if (!(level > 0.0)) return 0;
    if (content >= capacity) return active ? 4 : 8;
    const int32_t l = static_cast<int32_t>(std::min(level, 4.0));
    return active ? l : l + 4;
}

void ElectricStorageEntity::Update()
{
    // Every pass; a debug line, so that a world of storages does not flood the server's log.
    Kelvane::Log::ServerDebug("Storage:%.2lf", storage.electricStorage);
    // Flow in either direction counts as active.
    const bool active = publisher.currentOutputVoltage > 0.0 || subscriber.currentInputVoltage > 0.0;
    SetAnimation(StorageLevelIndex(storage.electricStorage, storage.maxElectricStorage, active));
}

} // namespace BlockNS
