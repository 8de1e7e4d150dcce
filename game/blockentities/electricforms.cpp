// The Json forms of the electric block entities (electricentities.h): G for generators, A for
// appliances, S for the storage, and the chunk record's "own" additions.
#include <cmath>
#include <exception>
#include <limits>

#include "blockentities/electricentities.h"

namespace BlockNS {

namespace {

using Kelvane::Json;

// Null stands both for a missing key and for a form that is not an object, so a reader may be
// handed a null Json and still run through all its fields, each getting its default.
const Json* FormMember(const Json& form, const char* name)
{
    const Kelvane::JsonObject* o = form.TryGetObject();
    return o ? o->Find(std::string(name)) : nullptr;
}

// Any number, integral or floating; 0 for other types and for values that are not finite.
double FormReal(const Json& form, const char* name)
{
    const Json* v = FormMember(form, name);
    if (!v || !v->IsNumber()) return 0.0;
    const double d = v->IsIntegral() ? static_cast<double>(v->ToInt()) : v->ToDouble();
    return std::isfinite(d) ? d : 0.0;
}

// The limits are tested before the cast because casting a double outside the int32_t range is
// undefined. A floating 3.0e9 gives 2147483647, and 2.9 loses its fraction and gives 2. A missing
// or non-finite value is already 0 from FormReal.
int32_t FormInt(const Json& form, const char* name)
{
    const double d = FormReal(form, name);
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

Json PositionsForm(const std::vector<GridPos>& list)
{
    Json out = Json::MakeArray(list.size());
    for (const GridPos& p : list) {
        Json pair = Json::MakeArray(2);
        pair.Append(Json(static_cast<int>(p.x)));
        pair.Append(Json(static_cast<int>(p.y)));
        out.Append(std::move(pair));
    }
    return out;
}

// [x, y] pairs; anything else in the list is passed over, and the list keeps a bounded length.
void ReadPositions(const Json& form, const char* name, std::vector<GridPos>& list)
{
    // Cleared before the lookup, so a form without the list leaves no partners from the entity's
    // earlier state.
    list.clear();
    const Json* v = FormMember(form, name);
    const Kelvane::JsonArray* a = v ? v->TryGetArray() : nullptr;
    if (!a) return;
    for (const Json& e : *a) {
        // The bound counts positions kept, not elements seen: malformed entries that are passed
        // over do not use it up.
        if (list.size() >= MAX_ELECTRIC_PARTNERS) break;
        const Kelvane::JsonArray* pair = e.TryGetArray();
        // A list of three numbers is dropped whole, not cut down to its first two.
        if (!pair || pair->Size() != 2) continue;
        const Json& jx = (*pair)[0];
        const Json& jy = (*pair)[1];
        if (!jx.IsNumber() || !jy.IsNumber()) continue;
        list.push_back(GridPos{jx.ToInt(), jy.ToInt()});
    }
}

void WriteSlotMember(Json& out, const char* name, const SPIE& slot)
{
    if (!slot.IsEmpty()) out[name] = SPIE::ToJson(slot);
}

// An absent member is an empty slot: the form writes only slots that hold an item.
void ReadSlotMember(const Json& form, const char* name, SPIE& slot)
{
    const Json* v = FormMember(form, name);
    if (!v || v->IsNull()) {
        if (!slot.IsEmpty()) SPIE::Clear(slot);
    } else {
        try {
            SPIE::FromJson(*v, slot);
        } catch (const std::exception&) {
            // The read may have failed with the slot partly filled. Emptying it keeps a half-read
            // item out, and catching here lets the rest of the entity still load.
            SPIE::Clear(slot);
        }
    }
    // Raised on every path, even when the slot was empty before and after, so a freshly read slot
    // counts as changed.
    slot.changed = true;
}

// ReadPublisher looks up these same keys. A key renamed on one side alone raises no error: the
// field just reads back as 0, or the list as empty.
Json PublisherForm(const PublisherPort& p)
{
    Json out = Json::MakeObject(5);
    out["outputVoltage"] = Json(static_cast<int>(p.outputVoltage));
    out["generateVoltage"] = Json(p.generateVoltage);
    out["currentOutputVoltageAbility"] = Json(p.currentOutputVoltageAbility);
    out["currentOutputVoltage"] = Json(p.currentOutputVoltage);
    out["subscribers"] = PositionsForm(p.subscribers);
    return out;
}

void ReadPublisher(const Json& form, PublisherPort& p)
{
    const Json* v = FormMember(form, "publisher");
    // The conditional yields a value, which the reference keeps alive until the function ends.
    // Without a "publisher" member f is null, so the numbers become 0 and the list empties;
    // nothing of the old port survives.
    const Json& f = v ? *v : Json();
    p.outputVoltage = FormInt(f, "outputVoltage");
    p.generateVoltage = FormReal(f, "generateVoltage");
    p.currentOutputVoltageAbility = FormReal(f, "currentOutputVoltageAbility");
    p.currentOutputVoltage = FormReal(f, "currentOutputVoltage");
    ReadPositions(f, "subscribers", p.subscribers);
}

Json SubscriberForm(const SubscriberPort& s)
{
    Json out = Json::MakeObject(5);
    out["inputVoltage"] = Json(static_cast<int>(s.inputVoltage));
    out["useVoltage"] = Json(s.useVoltage);
    out["currentNeedVoltage"] = Json(s.currentNeedVoltage);
    out["currentInputVoltage"] = Json(s.currentInputVoltage);
    out["publishers"] = PositionsForm(s.publishers);
    return out;
}

// Missing members are treated as in ReadPublisher: a form without "subscriber" zeroes the whole
// port instead of leaving it alone.
void ReadSubscriber(const Json& form, SubscriberPort& s)
{
    const Json* v = FormMember(form, "subscriber");
    const Json& f = v ? *v : Json();
    s.inputVoltage = FormInt(f, "inputVoltage");
    s.useVoltage = FormReal(f, "useVoltage");
    s.currentNeedVoltage = FormReal(f, "currentNeedVoltage");
    s.currentInputVoltage = FormReal(f, "currentInputVoltage");
    ReadPositions(f, "publishers", s.publishers);
}

Json StorageValueForm(const StorageValue& b)
{
    Json out = Json::MakeObject(2);
    out["electricStorage"] = Json(b.electricStorage);
    out["maxElectricStorage"] = Json(static_cast<int>(b.maxElectricStorage));
    return out;
}

// The content is kept within [0, capacity], as after every step.
void ReadStorageValue(const Json& form, StorageValue& b)
{
    const Json* v = FormMember(form, "storageValue");
    const Json& f = v ? *v : Json();
    // The capacity has to be read first, since the content is cut to it: 500 stored with a
    // capacity of 300 becomes 300. A negative capacity counts as 0 for the cut, which leaves the
    // buffer empty.
    b.maxElectricStorage = FormInt(f, "maxElectricStorage");
    const double content = FormReal(f, "electricStorage");
    b.electricStorage = content > 0.0 ? std::min(content, static_cast<double>(std::max(0, b.maxElectricStorage))) : 0.0;
}

// The inner form of a nested one ({"base": form}); null Json when absent.
const Json& InnerForm(const Json& json)
{
    // Static because the function returns a reference; a local null would be gone by the time the
    // caller read it.
    static const Json kNull;
    const Json* v = FormMember(json, "base");
    return v ? *v : kNull;
}

} // namespace

// ---- G ----------------------------------------------------------------------------------------

Json ElectricGeneratorEntity::ToJson() const
{
    Json out = Json::MakeObject(4);
    // The class name is needed: a plain ToJson() is a virtual call and would come back to this
    // form, or a subclass's, without end.
    out["base"] = Entity::ToJson();
    out["publisher"] = PublisherForm(publisher);
    out["storageValue"] = StorageValueForm(storage);
    WriteSlotMember(out, "charged", slots[CHARGED]);
    return out;
}

// The fuel slot, remaining burn and last fuel value are left as they are, since the public form
// has no place for them. ReadRecordJson sets them afterwards.
void ElectricGeneratorEntity::FromJson(const Json& json)
{
    if (!json.IsObject()) return;
    ReadBase(json);
    ReadPublisher(json, publisher);
    ReadStorageValue(json, storage);
    ReadSlotMember(json, "charged", slots[CHARGED]);
}

Json ElectricGeneratorEntity::RecordJson() const
{
    // A virtual call, so each kind contributes its own form. For the thermal generator the record
    // is {"base": {...}, "own": {...}}, with "own" beside the outer "base" and not inside it.
    Json out = ToJson();
    Json own = Json::MakeObject(3);
    WriteSlotMember(own, "fuel", slots[FUEL]);
    own["remainingBurn"] = Json(remainingBurn);
    own["lastFuelValue"] = Json(static_cast<int>(lastFuelValue));
    out["own"] = std::move(own);
    return out;
}

void ElectricGeneratorEntity::ReadRecordJson(const Json& json)
{
    FromJson(json);
    // Looked up in the outer record, where RecordJson put it, and not in the nested form. Without
    // it the fuel slot is emptied and both numbers become 0.
    const Json* v = FormMember(json, "own");
    const Json& own = v ? *v : Json();
    ReadSlotMember(own, "fuel", slots[FUEL]);
    // A negative burn in the record is raised to 0.
    remainingBurn = std::max(0.0, FormReal(own, "remainingBurn"));
    lastFuelValue = FormInt(own, "lastFuelValue");
}

// The place ends up two levels down, as the "base" inside this "base", because the generator's
// form already nests the entity's own.
Json ThermalGeneratorEntity::ToJson() const
{
    Json out = Json::MakeObject(1);
    out["base"] = ElectricGeneratorEntity::ToJson();
    return out;
}

void ThermalGeneratorEntity::FromJson(const Json& json)
{
    if (!json.IsObject()) return;
    // Without a "base" member the inner form is null and the generator's FromJson returns at once,
    // so ports, buffer and slot keep their values. A "base" that lacks "publisher" zeroes that
    // port instead.
    ElectricGeneratorEntity::FromJson(InnerForm(json));
}

// ---- A ----------------------------------------------------------------------------------------

Json ElectricApplianceEntity::ToJson() const
{
    Json out = Json::MakeObject(4);
    out["base"] = Entity::ToJson();
    out["subscriber"] = SubscriberForm(subscriber);
    out["storageValue"] = StorageValueForm(storage);
    WriteSlotMember(out, "charge", slots[CHARGE]);
    return out;
}

// Leaves the own slot and progress untouched; they come only with the chunk record.
void ElectricApplianceEntity::FromJson(const Json& json)
{
    if (!json.IsObject()) return;
    ReadBase(json);
    ReadSubscriber(json, subscriber);
    ReadStorageValue(json, storage);
    ReadSlotMember(json, "charge", slots[CHARGE]);
}

Json ElectricApplianceEntity::RecordJson() const
{
    // As with the generators, this is the kind's own form: the electric furnace gets "own" next to
    // its outer "base", and the idle appliances get it next to "subscriber".
    Json out = ToJson();
    Json own = Json::MakeObject(2);
    WriteSlotMember(own, "slot", slots[OWN]);
    own["progress"] = Json(progress);
    out["own"] = std::move(own);
    return out;
}

void ElectricApplianceEntity::ReadRecordJson(const Json& json)
{
    FromJson(json);
    const Json* v = FormMember(json, "own");
    const Json& own = v ? *v : Json();
    ReadSlotMember(own, "slot", slots[OWN]);
    // Bounded below only: progress is energy already spent, so it cannot start under 0.
    progress = std::max(0.0, FormReal(own, "progress"));
}

Json ElectricFurnaceEntity::ToJson() const
{
    Json out = Json::MakeObject(1);
    out["base"] = ElectricApplianceEntity::ToJson();
    return out;
}

void ElectricFurnaceEntity::FromJson(const Json& json)
{
    if (!json.IsObject()) return;
    // The qualified call matters: an unqualified FromJson would dispatch back here and look for
    // another "base" inside the inner form.
    ElectricApplianceEntity::FromJson(InnerForm(json));
}

// ---- S ----------------------------------------------------------------------------------------

Json ElectricStorageEntity::ToJson() const
{
    // Both slots are part of the public form, so the storage needs no "own" member and keeps
    // Entity's RecordJson, which returns exactly this.
    Json out = Json::MakeObject(7);
    out["base"] = Entity::ToJson();
    out["publisher"] = PublisherForm(publisher);
    out["subscriber"] = SubscriberForm(subscriber);
    out["storageValue"] = StorageValueForm(storage);
    out["outputDirection"] = Json(static_cast<int>(outputDirection));
    WriteSlotMember(out, "charged", slots[CHARGED]);
    WriteSlotMember(out, "charge", slots[CHARGE]);
    return out;
}

// A missing port or buffer is zeroed and a missing slot emptied, but a missing "base" leaves the
// place as it was.
void ElectricStorageEntity::FromJson(const Json& json)
{
    if (!json.IsObject()) return;
    ReadBase(json);
    ReadPublisher(json, publisher);
    ReadSubscriber(json, subscriber);
    ReadStorageValue(json, storage);
    // A side number; anything else keeps the default.
    const int32_t direction = FormInt(json, "outputDirection");
    outputDirection = direction >= 0 && direction <= 3 ? direction : 1;
    ReadSlotMember(json, "charged", slots[CHARGED]);
    ReadSlotMember(json, "charge", slots[CHARGE]);
}

} // namespace BlockNS
