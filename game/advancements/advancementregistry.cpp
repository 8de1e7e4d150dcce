#include "advancements/advancementregistry.h"

#include <cmath>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/builtinnames.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/topodata.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::Json;

AdvancementRegistry* g_advancementRegistry = nullptr;

namespace {

constexpr const char* ADVANCEMENTS_FILE = "data\\advancements.json";
// The mod's container of the "advancements" object folder.
constexpr int ADVANCEMENT_CONTAINER = 27;

struct AdvancementLoadingScope {
    Mod* saved;
    explicit AdvancementLoadingScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~AdvancementLoadingScope() { g_loadingMod = saved; }
};

// A cell coordinate: an integer or a truncated real on the grid; other values leave it.
void ReadCell(int32_t& out, const Json& value, const char* key)
{
    if (!value.IsNumber()) return;
    const double d = std::trunc(value.ToDouble());
    if (!(d >= 0 && d < AdvanceNS::Data::GRID_SIZE))
        throw std::runtime_error(
            Kelvane::IString("\"%s\" is %.0f, outside the grid's 0..%d.\n", key, d, AdvanceNS::Data::GRID_SIZE - 1).Str());
    out = static_cast<int32_t>(d);
}

// One key of an advancement object other than "trigger"; the first matching rule applies.
void ReadRecord(AdvanceNS::Data& record, const std::string& key, const Json& value)
{
    if (key == "cellX") {
        ReadCell(record.cellX, value, "cellX");
    } else if (key == "cellY") {
        ReadCell(record.cellY, value, "cellY");
    } else if (key == "itemId") {
        ReadItemIdFromJson(record.itemId, value, IdReadMode::KEEP_NON_STRING);
    } else if (key == "parentId") {
        // Other mods' parents carry their prefix: the root knows them only so.
        if (!value.IsString()) ThrowCannotReadJson(value);
        record.parentId = RootRegistry(ModKind::ADVANCEMENT).GetID(value.ToString());
    } else if (key == "parentSide") {
        if (value.IsString()) record.parentSide = EnumNames::ParentSide.Get(value.ToString());
    } else if (key == "showTip") {
        if (value.IsBoolean()) record.showTip = value.ToBool();
    } else if (key == "broadcase") {
        if (value.IsBoolean()) record.broadcase = value.ToBool();
    } else if (key == "triggerId") {
        if (value.IsString()) record.triggerId = AdvancementTriggerRoot().GetID(value.ToString());
    }
}

} // namespace

namespace AdvanceNS {

const char* ConditionKey(int32_t trigger)
{
    switch (trigger) {
    case GET_ITEM_GROUP:
    case GET_CRAFTING_ITEM_GROUP: return "group";
    case GET_ITEM:
    case GET_CRAFTING_ITEM: return "itemId";
    case KILL_TARGET_NPC: return "npcId";
    case GET_ITEM_SUB_GROUP:
    case FULL_WEAR_SUB_GROUP: return "subGroup";
    default: return "";
    }
}

int ConditionKind(int32_t trigger)
{
    switch (trigger) {
    case GET_ITEM_GROUP:
    case GET_CRAFTING_ITEM_GROUP: return ModKind::ITEM_GROUP;
    case GET_ITEM:
    case GET_CRAFTING_ITEM: return ModKind::ITEM;
    case KILL_TARGET_NPC: return ModKind::NPC;
    case GET_ITEM_SUB_GROUP:
    case FULL_WEAR_SUB_GROUP: return ModKind::ITEM_SUB_GROUP;
    default: return -1;
    }
}

} // namespace AdvanceNS

AdvancementRegistry::AdvancementRegistry() : m_records(1) { g_advancementRegistry = this; }

AdvancementRegistry::~AdvancementRegistry()
{
    if (g_advancementRegistry == this) g_advancementRegistry = nullptr;
    g_inventoryAdvancementId = 0;
}

const AdvanceNS::Data* AdvancementRegistry::Find(int32_t id) const
{
    return id >= 0 && static_cast<size_t>(id) < m_records.size() ? &m_records[static_cast<size_t>(id)] : nullptr;
}

AdvanceNS::Data& AdvancementRegistry::At(int32_t id)
{
    if (id < 1 || static_cast<size_t>(id) >= m_records.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_records[static_cast<size_t>(id)];
}

void AdvancementRegistry::Resize(int32_t count) { m_records.resize(static_cast<size_t>(count < 0 ? 0 : count) + 1); }

void AdvancementRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::ADVANCEMENT];
    registry.Register(name);
    CompletionTrie(TrieKind::ADVANCEMENTS).Insert(mod.isBase ? name : registry.Prefix() + name);
    Resize(registry.Root().Count());
}

void AdvancementRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, ADVANCEMENTS_FILE, mod.contents[ADVANCEMENT_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
}

void AdvancementRegistry::Initialize(Mod& mod)
{
    AdvancementLoadingScope loading(mod);
    int done = 0;
    const auto read = [&](const std::string& name, const Json& object) { ReadTrigger(mod, name, object); };
    ContentFiles::ReadDataFile(mod, ADVANCEMENTS_FILE, "Register", done,
                               static_cast<int>(mod.contents[ADVANCEMENT_CONTAINER].ordered.size()), read);
    ContentFiles::ReadFolder(mod, mod.contents[ADVANCEMENT_CONTAINER], "Initialize", done, read);
}

void AdvancementRegistry::ReadTrigger(Mod& mod, const std::string& name, const Json& object)
{
    const int32_t id = mod.registries[ModKind::ADVANCEMENT].GetID(name);
    AdvanceNS::Data& record = At(id);
    // Read aside, so that a failing object leaves the record as it was.
    AdvanceNS::Data read = record;
    for (const Json::Member& member : object.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        if (key != "trigger") {
            ReadRecord(read, key, value);
            continue;
        }
        const Json* triggerName = value.TryGetMember("name");
        if (triggerName && triggerName->IsString()) read.triggerId = AdvancementTriggerRoot().GetID(triggerName->ToString());
        const int kind = AdvanceNS::ConditionKind(read.triggerId);
        const Json* conditions = value.TryGetMember("conditions");
        if (kind < 0 || !conditions) continue;
        const Json* condition = conditions->TryGetMember(AdvanceNS::ConditionKey(read.triggerId));
        if (!condition) continue;
        if (kind == ModKind::ITEM) ReadItemIdFromJson(read.conditionId, *condition, IdReadMode::KEEP_NON_STRING);
        else ReadIdFromJson(read.conditionId, *condition, kind, RootRegistry(kind), IdReadMode::KEEP_NON_STRING);
    }
    // A parent that is the advancement itself could never be reached, and its link would have
    // nowhere to go.
    if (read.parentId == id)
        throw std::runtime_error(Kelvane::IString("\"parentId\" of \"%s\" names the advancement itself.\n", name.c_str()).Str());
    record = read;
}

void WellKnownAdvancementTriggers()
{
    const NameIdMapper& triggers = AdvancementTriggerRoot();
    static const char* const names[] = {
        "open_advance_ui",         "get_item_group",    "get_item",          "get_crafting_item",
        "get_crafting_item_group", "kill_enemy",        "open_portal",       "magic_limit_up",
        "go_nether_biome",         "kill_target_npc",   "snow_queen_wake",   "snow_queen_killed",
        "nether_destroyer_wake",   "nether_destroyer_killed", "get_item_sub_group", "full_wear_sub_group"};
    for (const char* trigger : names) triggers.GetID(trigger);
    g_inventoryAdvancementId = RootRegistry(ModKind::ADVANCEMENT).GetID("inventory");
}
