/*
 * Moves NPCs between three forms: the live Entity, the SaverEntity record and the JSON element of
 * a chunk. Capture and WriteSaverJson lead outward, ReadSaverJson and Restore lead back in, and
 * AdoptChunkNpcs runs the inward path over a whole chunk. The has flags of a record carry which
 * keys were present, so that Restore leaves the values set up by Create wherever a key was absent.
 * An element of an unknown type travels as raw JSON in the record's kept member and never becomes
 * an Entity here.
 */
#include "npcs/npcsaver.h"

#include <cmath>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcentity.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "utils/kvlog.h"

using Kelvane::Json;

namespace NpcNS {

namespace {

// A number of the element: an integer converted, any other type 0.
double RealOf(const Json& value) { return value.IsNumber() ? value.ToDouble() : 0.0; }

// Reals truncated toward zero and held within int32.
int32_t IntOf(const Json& value)
{
    if (value.IsIntegral()) return value.ToInt();
    if (!value.IsNumber()) return 0;
    const double d = std::trunc(value.ToDouble());
    // The comparison is negated so that NaN, which fails every comparison, also ends here and
    // gives INT32_MIN. Both bounds must be tested before the cast, since converting a double
    // outside int32 is undefined. 3.9 gives 3, -3.9 gives -3 and 1.0e12 gives INT32_MAX.
    if (!(d >= -2147483648.0)) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

bool SanePosition(double v) { return std::isfinite(v) && std::fabs(v) <= MAX_SAVED_POSITION; }
bool SaneSpeed(double v) { return std::isfinite(v) && std::fabs(v) <= 1.0e6; }

// The item slots in slot order: each stack's JSON, null for an empty slot.
Json ItemSlotsJson(const Entity& npc)
{
    Json list = Json::MakeArray();
    for (const std::shared_ptr<Slot>& slot : npc.toolSlots) {
        const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
        // An empty slot must still add its null, because RestoreItemSlots matches elements to
        // slots by position alone; leaving it out would shift the later stacks down by one.
        list.Append(stack ? stack->ToJson() : Json());
    }
    return list;
}

// The saved stacks back into the slots the set-up made. A slot the record does not name keeps the
// type's item; one whose element does not read (an item no loaded mod defines, a broken value)
// keeps it too, with a warning. Elements past the NPC's slots (its type lost some) are left.
void RestoreItemSlots(Entity& npc, const Json& items)
{
    if (!items.IsArray()) {
        Kelvane::Log::Warn("A saved NPC's item slots are no list; it keeps its type's items.");
        return;
    }
    size_t i = 0;
    for (const Json& element : items.Elements()) {
        if (i >= npc.toolSlots.size()) break;
        // The index moves on before any of the skips below, so a missing slot or a null element
        // still uses up its place. This is why the warning further down prints i - 1.
        Slot* slot = npc.toolSlots[i++].get();
        if (slot == nullptr) continue;
        if (element.IsNull()) {
            // Null means the slot was empty when saved, so the item that the set-up put there is
            // taken out again. An NPC that had lost its item does not get a new one by being
            // reloaded.
            slot->SetStackDirect(nullptr);
            continue;
        }
        std::shared_ptr<ItemStack> stack;
        try {
            stack = ItemStack::CreateFromSavedJson(element);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("A saved NPC's item slot %d does not read: %s", static_cast<int>(i - 1), e.what());
            continue;
        }
        if (stack) slot->SetStackDirect(std::move(stack));
    }
}

} // namespace

ReadResult ReadSaverJson(const Json& json, const NameIdMapper& names, SaverEntity& out, std::string& why)
{
    // Clears whatever an earlier read left in out; a stale has flag would make Restore apply a
    // value this element never had.
    out = SaverEntity();
    if (!json.IsObject()) {
        why = "the element is no object";
        return ReadResult::REFUSED;
    }
    struct Real {
        const char* key;
        double SaverEntity::*value;
        bool SaverEntity::*flag;
    };
    static const Real reals[] = {
        {"x", &SaverEntity::x, &SaverEntity::hasX},
        {"y", &SaverEntity::y, &SaverEntity::hasY},
        {"speedX", &SaverEntity::speedX, &SaverEntity::hasSpeedX},
        {"speedY", &SaverEntity::speedY, &SaverEntity::hasSpeedY},
    };
    for (const Real& r : reals) {
        if (const Json* v = json.TryGetMember(r.key)) {
            // The flag records that the key is present, not that its value is good: "x": "abc"
            // gives hasX true with x 0.0, while a missing "x" leaves hasX false, also with 0.0.
            // Both pass the position check below.
            out.*r.flag = true;
            out.*r.value = RealOf(*v);
        }
    }
    if (!SanePosition(out.x) || !SanePosition(out.y)) {
        why = "its position is out of every world";
        return ReadResult::REFUSED;
    }
    if (!SaneSpeed(out.speedX) || !SaneSpeed(out.speedY)) {
        why = "its speed is out of range";
        return ReadResult::REFUSED;
    }
    struct Int {
        const char* key;
        int32_t SaverEntity::*value;
        bool SaverEntity::*flag;
    };
    static const Int ints[] = {
        {"health", &SaverEntity::health, &SaverEntity::hasHealth},
        {"maxHealth", &SaverEntity::maxHealth, &SaverEntity::hasMaxHealth},
        {"tag", &SaverEntity::tag, &SaverEntity::hasTag},
        {"saveXi", &SaverEntity::saveXi, &SaverEntity::hasSaveXi},
        {"saveYi", &SaverEntity::saveYi, &SaverEntity::hasSaveYi},
    };
    for (const Int& i : ints) {
        if (const Json* v = json.TryGetMember(i.key)) {
            out.*i.flag = true;
            out.*i.value = IntOf(*v);
        }
    }
    if (const Json* buffs = json.TryGetMember("buffs")) {
        out.hasBuffs = true;
        out.buffs = *buffs;
    }
    if (const Json* items = json.TryGetMember("items")) {
        out.hasItems = true;
        out.items = *items;
    }
    if (const Json* tagData = json.TryGetMember("tagData")) {
        out.hasTagData = true;
        out.tagData = *tagData;
    }
    if (const Json* id = json.TryGetMember("id")) {
        // An "id" that is not a string is treated like a missing one and refused below. The lookup
        // comes after the position and speed checks, so an element of an unknown type is kept only
        // if it has passed those.
        if (id->IsString()) {
            out.typeId = names.FindID(id->StringView());
            out.hasTypeId = true;
            if (out.typeId == 0) {
                // A type of a mod that is not loaded now: kept for when it is again.
                out.kept = json;
                why = "no loaded mod defines the NPC \"" + id->ToString() + "\"";
                return ReadResult::KEPT;
            }
        }
    }
    if (!out.hasTypeId) {
        why = "it names no NPC type";
        return ReadResult::REFUSED;
    }
    return ReadResult::OK;
}

Json WriteSaverJson(const SaverEntity& record, const NameIdMapper& names)
{
    // A kept record goes out exactly as it came in; its other fields, even if changed since, are
    // ignored.
    if (record.IsKept()) return record.kept;
    Json out = Json::MakeObject();
    // Ids start at 1 and run up to Count() inclusive. Any other id is written as null, which
    // ReadSaverJson later refuses as naming no type.
    if (record.typeId >= 1 && record.typeId <= names.Count()) out["id"] = Json(names.GetName(record.typeId));
    else out["id"] = Json();
    // The speeds are not among the keys written, so an NPC read back from this JSON starts with
    // speed 0, while a record that stays in memory keeps its speeds.
    out["x"] = Json(record.x);
    out["y"] = Json(record.y);
    out["health"] = Json(record.health);
    out["maxHealth"] = Json(record.maxHealth);
    out["tag"] = Json(record.tag);
    out["saveXi"] = Json(record.saveXi);
    out["saveYi"] = Json(record.saveYi);
    out["buffs"] = record.buffs.IsArray() ? record.buffs : Json::MakeArray();
    // The key is left out when there are no slots to record. That differs from a list of nulls:
    // without the key Restore keeps the type's items, with nulls it empties the slots.
    if (record.hasItems && record.items.IsArray()) out["items"] = record.items;
    out["tagData"] = record.tagData;
    return out;
}

SaverEntity Capture(Entity& npc, ScriptHost* host)
{
    SaverEntity r;
    r.typeId = npc.id;
    r.x = npc.x;
    r.y = npc.y;
    r.speedX = npc.spx;
    r.speedY = npc.spy;
    r.health = npc.health;
    r.maxHealth = npc.maxHealth;
    r.tag = npc.tag;
    r.saveXi = npc.saveXi;
    r.saveYi = npc.saveYi;
    r.buffs = npc.buffs.ToJson();
    if (!npc.toolSlots.empty()) {
        r.items = ItemSlotsJson(npc);
        r.hasItems = true;
    }
    r.hasTypeId = r.hasX = r.hasY = r.hasSpeedX = r.hasSpeedY = true;
    r.hasHealth = r.hasMaxHealth = r.hasTag = r.hasSaveXi = r.hasSaveYi = r.hasBuffs = true;
    // NpcServer::Restore needs the box to find the tile at the record's centre. It is not part of
    // the JSON, so a record read from a chunk has a box of 0 by 0.
    r.width = npc.width;
    r.height = npc.height;
    if (host != nullptr) r.tagData = host->RunSave(npc);
    // Stays false without a host or when no script saved anything, so that Restore does not run
    // the Load hooks for this record.
    r.hasTagData = !r.tagData.IsNull();
    return r;
}

Entity& Restore(const SaverEntity& record, Npc& manager)
{
    Entity& npc = manager.Create(record.typeId, record.x, record.y, record.speedX, record.speedY);
    // The set-up gave the type's values; the saved ones that make this NPC go back over them.
    if (record.hasHealth) npc.health = record.health;
    if (record.hasMaxHealth) npc.maxHealth = record.maxHealth;
    if (record.hasTag) {
        npc.tag = record.tag;
        npc.tagRestored = 1;
    }
    if (record.hasSaveXi) npc.saveXi = record.saveXi;
    if (record.hasSaveYi) npc.saveYi = record.saveYi;
    if (record.hasBuffs) {
        // A broken entry keeps the NPC and the buffs read before it.
        try {
            npc.buffs.FromJson(record.buffs);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("A saved NPC's buffs are read only in part: %s", e.what());
        }
    }
    if (record.hasItems) RestoreItemSlots(npc, record.items);
    // The Load hooks come last so that the scripts see the NPC with its saved health, tag, buffs
    // and items already in place.
    if (record.hasTagData && manager.GetScriptHost() != nullptr) manager.GetScriptHost()->RunLoad(npc, record.tagData);
    return npc;
}

int AdoptChunkNpcs(Npc& manager, const std::vector<Json>& elements, int cx, int cy)
{
    std::vector<Json>& keep = manager.KeptOf(cx, cy);
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    int made = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        SaverEntity record;
        std::string why;
        switch (ReadSaverJson(elements[i], names, record, why)) {
        case ReadResult::OK:
            // A record that fails to restore is logged and not counted, and the loop goes on to
            // the chunk's other NPCs.
            try {
                Restore(record, manager);
                ++made;
            } catch (const std::exception& e) {
                Kelvane::Log::Warn("Chunk(%d,%d): saved NPC %zu is not restored: %s", cx, cy, i, e.what());
            }
            break;
        case ReadResult::KEPT:
            Kelvane::Log::Warn("Chunk(%d,%d): saved NPC %zu is kept unloaded: %s.", cx, cy, i, why.c_str());
            keep.push_back(record.kept);
            break;
        case ReadResult::REFUSED:
            Kelvane::Log::Warn("Chunk(%d,%d): saved NPC %zu is skipped: %s.", cx, cy, i, why.c_str());
            break;
        }
    }
    // Kept and refused elements are not counted: of five elements with three restored, one kept
    // and one refused, the result is 3.
    return made;
}

} // namespace NpcNS
