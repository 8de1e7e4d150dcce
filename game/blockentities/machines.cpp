/*
 * Keeps the contents of the storage, shooter, furnace, tower and brewing stand, converts them to
 * and from their saved forms, and advances smelting and brewing by one step per update. Both
 * machines take the same path: Update finds the recipe from the slots, tests the output with
 * OutputFits, takes fuel when none is left, counts progress, and at the end takes the inputs and
 * calls AddOutput. The recipe fields are derived from the slots, so OnContentsChanged and FromJson
 * look them up again. The helpers at the top carry the shared rules for stack limits, missing
 * members and emptied slots.
 */
#include "blockentities/machines.h"

#include <algorithm>
#include <optional>

#include "items/item.h"
#include "items/itemregistry.h"

namespace BlockNS {

namespace {

const ItemTypeData* ItemRow(int32_t id)
{
    // Item ids start at 1 and ItemCount itself is still valid. Empty slots (id 0) and a registry
    // that is not there yet both give null, which callers take as an item without data.
    if (!g_itemRegistry || id < 1 || id > g_itemRegistry->ItemCount()) return nullptr;
    return &g_itemRegistry->Row(id);
}

int32_t RowStackMax(int32_t id)
{
    const ItemTypeData* row = ItemRow(id);
    // 0 is kept for an unknown item; a known one stacks to at least 1 even if its row says less,
    // so OutputFits can tell the two apart.
    return row ? std::max(1, static_cast<int32_t>(row->max)) : 0;
}

Kelvane::Json SlotForm(const SPIE& slot) { return SPIE::ToJson(slot); }

// An item member: read when present; absent leaves the slot as it is.
void ReadItem(const Kelvane::Json& form, const char* name, SPIE& slot)
{
    const Kelvane::JsonObject* o = form.TryGetObject();
    const Kelvane::Json* v = o ? o->Find(std::string(name)) : nullptr;
    if (!v) return;
    try {
        SPIE::FromJson(*v, slot);
    } catch (const std::exception&) {
        // A damaged item leaves its slot as the item reader left it.
    }
    // Also marked when the read threw, since the slot may have been altered before that.
    slot.changed = true;
}

void ReadInt(const Kelvane::Json& form, const char* name, int32_t& field)
{
    const Kelvane::JsonObject* o = form.TryGetObject();
    if (const Kelvane::Json* v = o ? o->Find(std::string(name)) : nullptr) field = v->ToInt();
}

void WriteItem(Kelvane::Json& out, const char* name, const SPIE& slot)
{
    // An empty slot gets no member at all. ReadItem leaves a slot alone when its member is
    // missing, so reading a form into an entity that already holds items does not empty those
    // slots.
    if (!slot.IsEmpty()) out[name] = SlotForm(slot);
}

// Takes n from the slot (n at most its count).
void TakeFrom(SPIE& slot, int32_t n)
{
    // Taking the last item clears the slot, so no stack with a count of 0 stays behind: 3 less 1
    // leaves 2, 1 less 1 clears.
    if (SPIE::Count(slot) <= n) SPIE::Clear(slot);
    else SPIE::DecrCount(slot, n);
}

} // namespace

bool OutputFits(const SPIE& slot, int32_t id, int32_t count)
{
    if (id < 1 || count < 1) return false;
    const int32_t max = RowStackMax(id);
    if (max == 0) return false;
    if (slot.IsEmpty()) return count <= max;
    // The same id is not enough: an item of a kind other than material never takes more onto its
    // stack.
    if (slot.item->id != id || slot.item->kind != ItemNS::KIND_MATERIAL) return false;
    // Added in 64 bits so that a huge count cannot wrap and seem to fit. With a limit of 64, 62
    // and 2 fit, 62 and 3 do not.
    return static_cast<int64_t>(slot.item->count) + count <= max;
}

void AddOutput(SPIE& slot, int32_t id, int32_t count)
{
    // No limit is tested here, and a slot that is not empty is taken to hold the same id already;
    // OutputFits has to have said so for these same arguments.
    if (slot.IsEmpty()) SPIE::Create(slot, id, count);
    else SPIE::SetCount(slot, slot.item->count + count);
}

// ---- storage --------------------------------------------------------------------------------------

Kelvane::Json StorageEntity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject(2);
    out["base"] = Entity::ToJson();
    out["eItems"] = SPIE::WriteSlotsToJson(slots.data(), SLOT_COUNT);
    return out;
}

void StorageEntity::FromJson(const Kelvane::Json& json)
{
    ReadBase(json);
    const Kelvane::JsonObject* o = json.TryGetObject();
    if (const Kelvane::Json* items = o ? o->Find(std::string("eItems")) : nullptr) {
        SPIE::ReadSlotsFromJson(*items, slots.data(), SLOT_COUNT);
        for (SPIE& s : slots) s.changed = true;
    }
}

void StorageEntity::WriteForm(Kelvane::FlatJson& out) const
{
    // ToJson()'s members in its order.
    out.EncodeObjectHead(2);
    // The head announced two members, so exactly two keys, each followed by its value, must be
    // written.
    out.EncodeKey("base");
    WriteBaseForm(out);
    out.EncodeKey("eItems");
    SPIE::WriteSlotsToFlat(out, slots.data(), SLOT_COUNT);
}

void StorageEntity::ReadForm(Kelvane::FlatJson& in)
{
    // FromJson's reading: the base only moves the place, which the record reader puts back, so
    // it is checked and passed; of repeated "eItems" the last counts, as in a decoded object.
    if (in.PeekType() != Kelvane::JsonType::Object) {
        // The value is still passed over, so that the reader stands behind it for whatever comes
        // next.
        in.SkipValue(0);
        return;
    }
    std::optional<Kelvane::FlatJson::Mark> items;
    // Notes where the wanted member's value begins and where the whole object ends, so the slots
    // can be read out of turn.
    const Kelvane::FlatJson::Mark end = in.FindMembers(0, {"eItems"}, &items);
    if (items) {
        in.Rewind(*items);
        SPIE::ReadSlotsFromFlat(in, 1, slots.data(), SLOT_COUNT);
        for (SPIE& s : slots) s.changed = true;
    }
    // Goes to the end of the object however far the slots' reading got, or if there was no
    // "eItems".
    in.Rewind(end);
}

// ---- shooter --------------------------------------------------------------------------------------

ShooterEntity::ShooterEntity() : SlotEntity(KIND_SHOOTER) { updating = true; }

void ShooterEntity::Reset()
{
    EmptySlots();
    direction = 0;
    active = false;
}

Kelvane::Json ShooterEntity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject();
    out["base"] = Entity::ToJson();
    out["direction"] = static_cast<int>(direction);
    out["active"] = active;
    out["eItems"] = SPIE::WriteSlotsToJson(slots.data(), SLOT_COUNT);
    return out;
}

void ShooterEntity::FromJson(const Kelvane::Json& json)
{
    ReadBase(json);
    const Kelvane::JsonObject* o = json.TryGetObject();
    if (!o) return;
    if (const Kelvane::Json* v = o->Find(std::string("direction"))) direction = static_cast<uint8_t>(v->ToInt());
    if (const Kelvane::Json* v = o->Find(std::string("active"))) active = v->ToBool();
    if (const Kelvane::Json* items = o->Find(std::string("eItems"))) {
        SPIE::ReadSlotsFromJson(*items, slots.data(), SLOT_COUNT);
        for (SPIE& s : slots) s.changed = true;
    }
}

// ---- furnace --------------------------------------------------------------------------------------

SmeltEntity::SmeltEntity(const MachineRecipes* recipes) : SlotEntity(KIND_SMELT), m_recipes(recipes) { updating = true; }

void SmeltEntity::Reset()
{
    EmptySlots();
    burnTime = burnTotalTime = cookTime = recipe = recipeCookTime = 0;
}

bool SmeltEntity::FindRecipe(SmeltRecipe& r)
{
    // Refreshes the recipe fields the window reads as well as filling r. When nothing is found r
    // keeps its old contents, so it may be used only after a true answer.
    const bool found = m_recipes && m_recipes->FindSmelt(slots[INPUT], r);
    recipe = found ? r.id : 0;
    recipeCookTime = found ? std::max(1, r.cookTime) : 0;
    return found;
}

void SmeltEntity::OnContentsChanged()
{
    SmeltRecipe r;
    // Called for the refreshed fields alone; r is dropped.
    FindRecipe(r);
    unsaved = true;
}

void SmeltEntity::Update()
{
    SmeltRecipe r;
    // The lookup matches by item only, so the count is tested here. From here on, fits means that
    // r is valid, the input suffices and the output has room.
    const bool has = FindRecipe(r) && SPIE::Count(slots[INPUT]) >= std::max(1, r.inputCount);
    const bool fits = has && OutputFits(slots[OUTPUT], r.outputId, r.outputCount);
    bool changed = false;
    if (burnTime <= 0 && fits) {
        const int32_t fuelId = SPIE::ItemId(slots[FUEL]);
        const ItemTypeData* row = ItemRow(fuelId);
        const int32_t time = row ? row->fuelTime : 0;
        const int32_t back = row ? row->fuelReturnId : 0;
        // The room for the returned item is tested before the fuel is taken, so a full return slot
        // delays lighting and loses nothing.
        if (time > 0 && (back <= 0 || OutputFits(slots[FUEL_RETURN], back, 1))) {
            burnTime = burnTotalTime = time;
            TakeFrom(slots[FUEL], 1);
            if (back > 0) AddOutput(slots[FUEL_RETURN], back, 1);
            changed = true;
        }
    }
    if (burnTime > 0 && fits) {
        // With a cooking time of 3 the counter goes 1, 2, then reaches 3 and falls back to 0 as
        // the item is finished in that third update.
        if (++cookTime >= recipeCookTime) {
            cookTime = 0;
            TakeFrom(slots[INPUT], std::max(1, r.inputCount));
            AddOutput(slots[OUTPUT], r.outputId, r.outputCount);
            // The input may have just run out, so the recipe shown is looked up again.
            FindRecipe(r);
        }
        changed = true;
    } else if (cookTime != 0) {
        // Progress is not kept once the fire is out or the output no longer fits; the item starts
        // over.
        cookTime = 0;
        changed = true;
    }
    // The fire burns down even when nothing can be smelted. The update that lights a fuel counts
    // as well: a fuel time of 3 gives cooking steps with 3, 2 and 1 left, and the fourth update
    // needs new fuel.
    if (burnTime > 0) {
        --burnTime;
        changed = true;
    }
    SetAnimation(burnTime > 0 ? 1 : 0);
    if (changed) unsaved = true;
}

Kelvane::Json SmeltEntity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject();
    out["base"] = Entity::ToJson();
    out["cookTime"] = cookTime;
    out["burnTime"] = burnTime;
    out["burnTotalTime"] = burnTotalTime;
    WriteItem(out, "input", slots[INPUT]);
    WriteItem(out, "fuel", slots[FUEL]);
    WriteItem(out, "output", slots[OUTPUT]);
    WriteItem(out, "fuelReturn", slots[FUEL_RETURN]);
    return out;
}

void SmeltEntity::FromJson(const Kelvane::Json& json)
{
    ReadBase(json);
    ReadInt(json, "cookTime", cookTime);
    ReadInt(json, "burnTime", burnTime);
    ReadInt(json, "burnTotalTime", burnTotalTime);
    ReadItem(json, "input", slots[INPUT]);
    ReadItem(json, "fuel", slots[FUEL]);
    ReadItem(json, "output", slots[OUTPUT]);
    ReadItem(json, "fuelReturn", slots[FUEL_RETURN]);
    // Counters from a damaged or hostile record stay within what a fuel gives.
    burnTime = std::max(0, burnTime);
    // The full time never lies below the remaining time: saved values of 50 remaining and 20 full
    // become 50 and 50.
    burnTotalTime = std::max(burnTime, burnTotalTime);
    cookTime = std::max(0, cookTime);
    SmeltRecipe r;
    // Has to follow the reading of the slots, as the recipe is found from the input.
    FindRecipe(r);
}

// ---- tower ----------------------------------------------------------------------------------------

Kelvane::Json TowerEntity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject();
    out["angle"] = angle;
    out["remainTimes"] = remainTimes;
    return out;
}

void TowerEntity::FromJson(const Kelvane::Json& json)
{
    ReadBase(json);
    const Kelvane::JsonObject* o = json.TryGetObject();
    if (!o) return;
    // Both members are optional; one that is missing keeps the field's present value.
    if (const Kelvane::Json* v = o->Find(std::string("angle"))) angle = v->ToDouble();
    ReadInt(json, "remainTimes", remainTimes);
}

// ---- brewing stand --------------------------------------------------------------------------------

BrewEntity::BrewEntity(const MachineRecipes* recipes) : SlotEntity(KIND_BREW), m_recipes(recipes) { updating = true; }

void BrewEntity::Reset()
{
    EmptySlots();
    processTime = remainTimes = recipe = 0;
}

bool BrewEntity::FindRecipe(BrewRecipe& r)
{
    // Needs both the source and the potion; as with the furnace, r is filled only on a true answer
    // and the time shown is at least 1.
    const bool found = m_recipes && m_recipes->FindBrew(slots[SOURCE], slots[POTION], r);
    recipe = found ? r.id : 0;
    recipeProcessTime = found ? std::max(1, r.processTime) : 0;
    return found;
}

void BrewEntity::OnContentsChanged()
{
    BrewRecipe r;
    FindRecipe(r);
    unsaved = true;
}

void BrewEntity::Update()
{
    BrewRecipe r;
    const bool fits = FindRecipe(r) && OutputFits(slots[OUTPUT], r.outputId, r.outputCount);
    bool changed = false;
    // A missing recipe or a blocked output throws away the progress but keeps the brews left in
    // remainTimes.
    if (!fits) {
        if (processTime != 0) {
            processTime = 0;
            changed = true;
        }
    } else {
        // Fuel is taken only when a brew can go ahead and the last one is used up, so an idle
        // stand does not eat powder.
        if (remainTimes <= 0) {
            const int32_t fuelId = SPIE::ItemId(slots[FUEL]);
            // The test for 0 keeps an empty slot from counting as fuel if the blaze powder id is
            // itself 0.
            if (fuelId != 0 && fuelId == g_wellKnownItems.blazePowder) {
                remainTimes = BREWS_PER_FUEL;
                TakeFrom(slots[FUEL], 1);
                changed = true;
            }
        }
        if (remainTimes > 0) {
            if (++processTime >= std::max(1, r.processTime)) {
                processTime = 0;
                // A brew is paid for when it finishes, so one broken off costs no fuel. A fresh
                // powder sets 20, the first finished brew leaves 19, and after the twentieth the
                // next powder is taken.
                --remainTimes;
                // A brew recipe has no input counts: one of each is used whatever the output count
                // is.
                TakeFrom(slots[SOURCE], 1);
                TakeFrom(slots[POTION], 1);
                AddOutput(slots[OUTPUT], r.outputId, r.outputCount);
                FindRecipe(r);
            }
            changed = true;
        }
    }
    if (changed) unsaved = true;
}

Kelvane::Json BrewEntity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject();
    out["base"] = Entity::ToJson();
    out["processTime"] = processTime;
    out["remainTimes"] = remainTimes;
    WriteItem(out, "source", slots[SOURCE]);
    WriteItem(out, "potion", slots[POTION]);
    WriteItem(out, "output", slots[OUTPUT]);
    WriteItem(out, "fuel", slots[FUEL]);
    return out;
}

void BrewEntity::FromJson(const Kelvane::Json& json)
{
    ReadBase(json);
    ReadInt(json, "processTime", processTime);
    ReadInt(json, "remainTimes", remainTimes);
    ReadItem(json, "source", slots[SOURCE]);
    ReadItem(json, "potion", slots[POTION]);
    ReadItem(json, "output", slots[OUTPUT]);
    ReadItem(json, "fuel", slots[FUEL]);
    // Negative counters become 0; there is no upper bound here.
    processTime = std::max(0, processTime);
    remainTimes = std::max(0, remainTimes);
    BrewRecipe r;
    FindRecipe(r);
}

} // namespace BlockNS
