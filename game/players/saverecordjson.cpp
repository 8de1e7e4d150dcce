// The player save record's JSON forms: the current one (written and read) and the older text
// form (read only).
#include <cmath>
#include <iterator>
#include <exception>
#include <vector>

#include "items/inventory.h"
#include "items/legacyslot.h"
#include "players/saverecord.h"
#include "utils/kvflatjson.h"
#include "utils/kvlog.h"

using Kelvane::Json;

namespace PlayerNS {

namespace {

struct IntKey {
    const char* key;
    SaveField<int32_t> SaveRecord::*field;
};

// The integer keys, in the order the file writes them.
const IntKey INT_KEYS[] = {
    {"spawnXi", &SaveRecord::spawnXi},
    {"spawnYi", &SaveRecord::spawnYi},
    {"hp", &SaveRecord::health},
    {"maxHp", &SaveRecord::maxHealth},
    {"mana", &SaveRecord::mana},
    {"maxMana", &SaveRecord::maxMana},
    {"foodSaturation", &SaveRecord::foodSaturation},
    {"hunger", &SaveRecord::hunger},
    {"expLevel", &SaveRecord::expLevel},
    {"remainExp", &SaveRecord::remainExp},
    {"gameMode", &SaveRecord::gameMode},
    {"commandGameMode", &SaveRecord::commandGameMode},
    {"op", &SaveRecord::op},
};

struct FlatKey {
    const char* key;
    InventoryForm SaveRecord::*field;
};

// The inventories, as the file names them.
const FlatKey INVENTORY_KEYS[] = {
    {"backpack", &SaveRecord::backpack}, {"equipment", &SaveRecord::equipment}, {"ender", &SaveRecord::ender},
    {"trash", &SaveRecord::trash},       {"mouse", &SaveRecord::mouse},
};

// A position: a number, else 0; a value that is not finite (which only a flat payload can carry)
// is 0 too, so no player is ever placed nowhere.
double PositionOf(const Json& v)
{
    const double d = v.IsNumber() ? v.ToDouble() : 0.0;
    return std::isfinite(d) ? d : 0.0;
}

// An integer, or a real truncated toward zero (saturated at the int range, NaN 0); else 0.
int32_t IntOf(const Json& v) { return v.IsNumber() ? v.ToInt() : 0; }

bool BoolOf(const Json& v) { return v.IsBoolean() && v.ToBool(); }

// Maximum health and mana are at least 100 (a present key only is applied).
void RaiseMaxima(SaveRecord& r)
{
    if (r.maxHealth.value <= 100) r.maxHealth.value = 100;
    if (r.maxMana.value <= 100) r.maxMana.value = 100;
}

// Reads the keys the two forms share, as the member (name, value) comes.
bool ReadSharedMember(SaveRecord& r, const std::string& key, const Json& v)
{
    if (key == "x") {
        r.x.Set(PositionOf(v));
    } else if (key == "y") {
        r.y.Set(PositionOf(v));
    } else if (key == "isSpawning") {
        r.isSpawning.Set(BoolOf(v));
    } else if (key == "hasSpawn") {
        r.hasSpawn.Set(BoolOf(v));
    } else if (key == "buffs") {
        r.buffs.Set(v);
    } else {
        for (const IntKey& k : INT_KEYS)
            if (key == k.key) {
                (r.*k.field).Set(IntOf(v));
                return true;
            }
        return false;
    }
    return true;
}

// A member of the current form other than an inventory. A repeated member counts as its last
// value, whichever reader meets them both.
void ReadRecordMember(SaveRecord& r, const std::string& key, Json&& v)
{
    if (ReadSharedMember(r, key, v)) return;
    if (key == "advancements") {
        r.advancements.Set(std::move(v));
    } else if (key == "tagData") {
        // Null script data run no "Load" hook: it is no data.
        r.scriptData = SaveField<Json>();
        if (!v.IsNull()) r.scriptData.Set(std::move(v));
    }
}

// A legacy slot array ([[index, slot], ...]) of length slots as the inventory form. Entries that
// do not read are skipped and logged by the slot reader; the rest is kept.
Json LegacySlotsAsInventoryJson(const Json& slots, int length, const char* what)
{
    std::vector<SPIE> cells(static_cast<size_t>(length));
    try {
        SPIE::ReadSlotsFromJson(slots, cells.data(), length);
    } catch (const std::exception& e) {
        Kelvane::Log::Warn("The older player file's %s cannot be read whole: %s", what, e.what());
    }
    std::vector<Json> values(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        if (cells[i].IsEmpty()) continue;
        try {
            if (const std::shared_ptr<ItemStack> stack = LegacyToStack(cells[i])) values[i] = stack->ToJson();
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("The older player file's %s slot %d is skipped: %s", what, i, e.what());
        }
    }
    return Inventory::WriteJson(std::move(values));
}

} // namespace

void InventoryForm::Set(const Json& value)
{
    auto own = std::make_shared<Kelvane::FlatJson>(Kelvane::FlatJson::Of(value));
    start = 0;
    end = own->Structure().Count();
    document = std::move(own);
    whole = true;
    present = true;
}

Json InventoryForm::Value() const
{
    if (!present || !document) return Json();
    Kelvane::FlatJson reader;
    Read(reader);
    return reader.ReadValue(0);
}

void InventoryForm::Read(Kelvane::FlatJson& reader) const
{
    reader.Borrow(*document);
    reader.Structure().SetReadPosition(start);
}

Json SaveRecord::ToJson() const
{
    Json j = Json::MakeObject(26);
    j["x"] = x.value;
    j["y"] = y.value;
    // A player saved while dying comes back spawning.
    j["isSpawning"] = isSpawning.value || dying.value;
    j["hasSpawn"] = hasSpawn.value;
    for (const IntKey& k : INT_KEYS) j[k.key] = static_cast<int>((this->*k.field).value);
    j["buffs"] = buffs.present ? buffs.value : Json::MakeArray();
    j["advancements"] = advancements.present ? advancements.value : Json::MakeArray();
    for (const FlatKey& k : INVENTORY_KEYS) j[k.key] = (this->*k.field).Value();
    j["tagData"] = scriptData.present ? scriptData.value : Json();
    return j;
}

void SaveRecord::EncodeFlat(Kelvane::FlatJson& codec) const
{
    // Member for member what ToJson builds, without building it. When the inventories' forms are
    // a capture's (one document of nothing else), that document's data go first, whole, and the
    // forms' records are taken as they are; the record's other values follow. Otherwise each
    // form is appended with its offsets moved, or copied out of the file it was read from.
    const Kelvane::FlatJson* shared = nullptr;
    bool takeWhole = codec.Structure().Count() == 0 && codec.Data().Count() == 0;
    for (const FlatKey& k : INVENTORY_KEYS) {
        const InventoryForm& form = this->*k.field;
        if (!form.present) continue;
        if (shared == nullptr) shared = form.document.get();
        takeWhole = takeWhole && form.whole && form.document.get() == shared;
    }
    takeWhole = takeWhole && shared != nullptr;
    if (takeWhole) codec.Data().AddBatch(shared->Data().Data(), shared->Data().Count());

    const Json emptyList = Json::MakeArray();
    codec.EncodeObjectHead(static_cast<uint32_t>(4 + std::size(INT_KEYS) + 2 + std::size(INVENTORY_KEYS) + 1));
    codec.EncodeKey("x");
    codec.EncodeDouble(x.value);
    codec.EncodeKey("y");
    codec.EncodeDouble(y.value);
    codec.EncodeKey("isSpawning");
    codec.EncodeBool(isSpawning.value || dying.value);
    codec.EncodeKey("hasSpawn");
    codec.EncodeBool(hasSpawn.value);
    for (const IntKey& k : INT_KEYS) {
        codec.EncodeKey(k.key);
        codec.EncodeInt(static_cast<int>((this->*k.field).value));
    }
    codec.EncodeKey("buffs");
    codec.Encode(buffs.present ? buffs.value : emptyList);
    codec.EncodeKey("advancements");
    codec.Encode(advancements.present ? advancements.value : emptyList);
    for (const FlatKey& k : INVENTORY_KEYS) {
        codec.EncodeKey(k.key);
        const InventoryForm& form = this->*k.field;
        if (!form.present || !form.document) {
            codec.EncodeNull();
        } else if (takeWhole) {
            codec.Structure().AddBatch(form.document->Structure().Data() + form.start, form.end - form.start);
        } else if (form.whole && form.start == 0 && form.end == form.document->Structure().Count()) {
            codec.AppendDocument(*form.document, 1);
        } else {
            Kelvane::FlatJson reader;
            form.Read(reader);
            codec.CopyValue(reader, 1);
        }
    }
    codec.EncodeKey("tagData");
    if (scriptData.present) codec.Encode(scriptData.value);
    else codec.EncodeNull();
}

void SaveRecord::FromJson(const Json& json)
{
    Json copy = json;
    FromJson(std::move(copy));
}

void SaveRecord::FromJson(Json&& json)
{
    for (auto& member : json.Members()) {
        const std::string key = member.first.str();
        bool inventory = false;
        for (const FlatKey& k : INVENTORY_KEYS)
            if (key == k.key) {
                (this->*k.field).Set(member.second);
                inventory = true;
            }
        if (!inventory) ReadRecordMember(*this, key, std::move(member.second));
    }
    RaiseMaxima(*this);
}

bool SaveRecord::DecodeFlat(const std::shared_ptr<const Kelvane::FlatJson>& document)
{
    Kelvane::FlatJson codec;
    codec.Borrow(*document);
    if (codec.PeekType() != Kelvane::JsonType::Object) return false;
    const uint32_t count = codec.ReadObjectHead(0);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key(codec.ReadKey());
        bool inventory = false;
        for (const FlatKey& k : INVENTORY_KEYS)
            if (key == k.key) {
                // Left where it is, checked as decoding checks it.
                InventoryForm& form = this->*k.field;
                form.start = codec.Structure().GetReadPosition();
                codec.SkipValue(1);
                form.end = codec.Structure().GetReadPosition();
                form.document = document;
                form.whole = false;
                form.present = true;
                inventory = true;
                break;
            }
        if (!inventory) ReadRecordMember(*this, key, codec.ReadValue(1));
    }
    RaiseMaxima(*this);
    return true;
}

bool SaveRecord::FromLegacyText(const std::string& text)
{
    std::vector<std::string> diagnostics;
    const Json json = Json::Load(text, &diagnostics);
    if (!json.IsObject()) return false;
    for (const auto& member : json.Members()) {
        const std::string key = member.first.str();
        const Json& v = member.second;
        if (ReadSharedMember(*this, key, v)) continue;
        if (key == "advances") {
            advancements.Set(v);
        } else if (key == "backpack") {
            backpack.Set(LegacySlotsAsInventoryJson(v, 50, "backpack"));
        } else if (key == "equipment") {
            equipment.Set(LegacySlotsAsInventoryJson(v, 24, "equipment"));
        } else if (key == "ender") {
            ender.Set(LegacySlotsAsInventoryJson(v, 30, "ender"));
        }
        // "trash", "tagData" and any other key are not part of this form.
    }
    RaiseMaxima(*this);
    return true;
}

} // namespace PlayerNS
