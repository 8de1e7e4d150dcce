/*
 * Reads item definitions from a mod's data files and object folder into rows indexed by item id,
 * with the groups, tool grades and ore dictionary lists that go with them. Register must run
 * before Initialize for a mod: it hands out ids and sizes the tables, so that definitions can
 * refer to one another by name. Initialize then sends each definition through ReadItem, which
 * reads lists by hand and single keys through a shared rule table, then checks and derives values.
 * ReadGroups merges the root groups last.
 */
#include "items/itemregistry.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "blocks/blockdatatable.h"
#include "blocks/blockfiles.h"
#include "blocks/jsonreaders.h"
#include "blocks/wellknownblocks.h"
#include "core/kvscriptnotify.h"
#include "items/item.h"
#include "content/textureloadcontext.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;

// Set by the constructor and reset by the destructor, so users must be ready for null outside that
// time.
ItemRegistry* g_itemRegistry = nullptr;

namespace {

constexpr int ITEM_CONTAINER = 12;
// Upper bound for a stack size after MaxStackOf; two full stacks add up to 2000000, far inside 32
// bits.
constexpr int32_t MAX_DEFINED_STACK = 1000000;

// Makes a mod the current g_loadingMod for a block and puts the former value back at its end, also
// when an exception leaves the block, so scopes can be nested.
struct LoadingModScope {
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

using KeyRule = std::function<void(ItemTypeData&, const Json&)>;
using KeyRules = std::unordered_map<std::string, KeyRule>;

// Adds one rule per key for fields of a single type. The lambda copies the member pointer and the
// reader, as the list passed in is gone once the call returns. A key that already has a rule keeps
// it, because emplace does not replace.
template <class T>
void AddAll(KeyRules& rules, std::initializer_list<std::pair<const char*, T ItemTypeData::*>> members,
            void (*read)(T&, const Json&))
{
    for (const auto& m : members) {
        T ItemTypeData::*member = m.second;
        rules.emplace(m.first, [member, read](ItemTypeData& row, const Json& v) { read(row.*member, v); });
    }
}

// ItemRegistry::ReadItemKey: every key of an item definition with its reading rule.
const KeyRules& ItemKeyRules()
{
    // Built on the first call and shared after that. The rules capture no row and no mod, so one
    // table serves all items.
    static const KeyRules rules = [] {
        KeyRules k;
        using R = ItemTypeData;
        AddAll<int32_t>(k,
                        {{"shootTimes", &R::shootTimes}, {"max", &R::max}, {"handX", &R::handX}, {"handY", &R::handY},
                         {"fireX", &R::fireX}, {"fireY", &R::fireY}, {"entityOffsetX", &R::entityOffsetX},
                         {"entityOffsetY", &R::entityOffsetY}, {"entityWidth", &R::entityWidth},
                         {"entityHeight", &R::entityHeight}, {"ammoLevel", &R::ammoLevel}, {"special", &R::special},
                         {"usePosture", &R::usePosture}, {"wireId", &R::wireId}, {"durable", &R::durable},
                         {"fuelTime", &R::fuelTime}, {"euFuelTotal", &R::euFuelTotal}, {"damage", &R::damage},
                         {"coldTime", &R::coldTime}, {"defense", &R::defense}, {"knockBack", &R::knockBack},
                         {"crit", &R::crit}, {"food", &R::food}, {"foodSaturation", &R::foodSaturation},
                         {"addHealth", &R::addHealth}, {"addMagic", &R::addMagic}, {"addMaxMagic", &R::addMaxMagic},
                         {"consumeMana", &R::consumeMana}},
                        [](int32_t& out, const Json& v) { ReadJsonInt(out, v); });
        AddAll<double>(k, {{"speed", &R::speed}, {"deviation", &R::deviation}, {"noConsumeChance", &R::noConsumeChance}},
                       [](double& out, const Json& v) { ReadJsonDouble(out, v); });
        AddAll<float>(k, {{"efficiency", &R::efficiency}}, [](float& out, const Json& v) { ReadJsonFloat(out, v); });
        AddAll<bool>(k,
                     {{"enabled", &R::enabled}, {"showHair", &R::showHair}, {"eatable", &R::eatable},
                      {"twoHands", &R::twoHands}, {"backForce", &R::backForce}, {"hasMod", &R::hasMod},
                      {"isModCovering", &R::isModCovering}, {"isNoBreaking", &R::isNoBreaking},
                      {"isNoLoss", &R::isNoLoss}, {"isArmor", &R::isArmor}, {"isHandLight", &R::isHandLight},
                      {"antiLava", &R::antiLava}, {"isSeed", &R::isSeed}, {"dropable", &R::dropable},
                      {"attachThrowable", &R::attachThrowable}, {"shootable", &R::shootable},
                      {"canThrow", &R::canThrow}, {"watchMouse", &R::watchMouse}, {"noEnchanted", &R::noEnchanted},
                      {"onTest", &R::onTest}},
                     [](bool& out, const Json& v) { ReadJsonBool(out, v); });
        AddAll<uint32_t>(k,
                         {{"iconColor", &R::iconColor}, {"iconColor2", &R::iconColor2}, {"iconColor3", &R::iconColor3},
                          {"iconColor4", &R::iconColor4}, {"iconColor5", &R::iconColor5}, {"iconColor6", &R::iconColor6},
                          {"modColor", &R::modColor}},
                         ReadJsonColor);
        struct NameKey {
            const char* key;
            int32_t R::*member;
            int kind;
        };
        const NameKey names[] = {
            {"group", &R::group, ModKind::ITEM_GROUP},
            {"subGroup", &R::subGroup, ModKind::ITEM_SUB_GROUP},
            {"shootProjectileId", &R::shootProjectileId, ModKind::PROJECTILE},
            {"useSound", &R::useSound, ModKind::SOUND},
            {"useSoundGroup", &R::useSoundGroup, ModKind::SOUND_GROUP},
            {"blockId", &R::blockId, ModKind::BLOCK},
            {"liquidId", &R::liquidId, ModKind::LIQUID},
            {"ai", &R::ai, ModKind::ITEM_AI},
            {"ammo", &R::ammo, ModKind::AMMO},
            {"projectileId", &R::projectileId, ModKind::PROJECTILE},
        };
        // The member pointer and kind are copied out of the entry because the names array lives
        // only while the table is built, whereas the rules stay.
        for (const NameKey& n : names) {
            int32_t R::*member = n.member;
            const int kind = n.kind;
            k.emplace(n.key, [member, kind](ItemTypeData& row, const Json& v) {
                // Names are resolved in the root registry of their kind, so whatever an item
                // refers to must be registered by the time its definition is read.
                ReadIdFromJson(row.*member, v, kind, RootRegistry(kind), IdReadMode::KEEP_NON_STRING);
            });
        }
        k.emplace("type", [](ItemTypeData& row, const Json& v) { row.type = ReadJsonEnum(EnumNames::ItemType, v); });
        k.emplace("holdType", [](ItemTypeData& row, const Json& v) { row.holdType = ReadJsonEnum(EnumNames::HoldType, v); });
        k.emplace("iconTextureData",
                  [](ItemTypeData& row, const Json& v) { ContentFiles::LoadTexture(row.iconTexture, v.ToIString(), 2); });
        k.emplace("textureData",
                  [](ItemTypeData& row, const Json& v) { ContentFiles::LoadTexture(row.texture, v.ToIString(), 2); });
        k.emplace("fuelReturnId", [](ItemTypeData& row, const Json& v) {
            ReadItemIdFromJson(row.fuelReturnId, v, IdReadMode::KEEP_NON_STRING);
        });
        k.emplace("eatReturnId", [](ItemTypeData& row, const Json& v) {
            ReadItemIdFromJson(row.eatReturnId, v, IdReadMode::KEEP_NON_STRING);
        });
        return k;
    }();
    return rules;
}

// For six types the size is fixed and the definition's "max" is dropped: a block with max 99 still
// gets 640, and a tool with 16 gets 1. Other types keep their own number, which ReadItem checks
// afterwards.
int32_t MaxStackOf(int32_t type, int32_t defined)
{
    switch (type) {
    case BLOCKS:
    case MATERIALS: return 640;
    case TOOLS:
    case CHESTS: return 1;
    case WIRES:
    case PROJECTILES: return 1000;
    default: return defined;
    }
}

// Registers each string element of the array in the registry.
void RegisterStrings(const Json& list, NameIdMapper& registry)
{
    for (const Json& name : list.Elements()) registry.Register(name.ToString());
}

} // namespace

// An unknown grade gives 0, the same answer as a grade defined with priority 0.
int32_t ToolGradeTable::Find(const std::string& name) const
{
    auto it = m_map.find(name);
    return it == m_map.end() ? 0 : it->second;
}

ItemRegistry::ItemRegistry()
{
    // Creates the placeholder entries before the global pointer shows this registry to other code.
    Clear();
    g_itemRegistry = this;
}

ItemRegistry::~ItemRegistry()
{
    if (g_itemRegistry == this) g_itemRegistry = nullptr;
    // The stored ids refer to registered items, so they are dropped together with the registry.
    ClearWellKnownItemNames();
}

// Tables indexed by id keep one entry at 0, so that id 1 is index 1. Dropping items destroys the
// Item records that nothing else shares, so pointers got from the registry must not be used
// afterwards.
void ItemRegistry::Clear()
{
    toolGrades.Clear();
    oreDictionaryItems.assign(1, Kelvane::ArrayList<int>());
    rootGroups.clear();
    groupItems.assign(1, ItemGroupItems());
    rows.assign(1, ItemTypeData());
    items.clear();
}

// Reads the enabled flags, so it belongs after the items of all mods have been initialised. It
// appends without clearing the group first, so call it once per load.
void ItemRegistry::ListEveryItemInGroupZero()
{
    ItemGroupItems& group = groupItems.at(0);
    group.allItemIds.reserve(group.allItemIds.size() + static_cast<size_t>(ItemCount()));
    for (int id = 1; id <= ItemCount(); ++id) {
        group.allItemIds.push_back(id);
        if (rows[static_cast<size_t>(id)].enabled) group.enabledItemIds.Add(id);
    }
}

const ItemTypeData& ItemRegistry::Row(int id) const
{
    // Refuses 0 as well, although rows has a placeholder there.
    if (id < 1 || id > ItemCount()) throw std::out_of_range("invalid vector<T> subscript");
    return rows[static_cast<size_t>(id)];
}

// ---- register phase ---------------------------------------------------------------------------

void ItemRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::ITEM];
    registry.Register(name);
    // Base items complete under their bare name and items of other mods under prefix plus name, so
    // equal names stay apart when the prefixes differ.
    CompletionTrie(TrieKind::ITEMS).Insert(mod.isBase ? name : registry.Prefix() + name);
    // One row more than there are names, as ids start at 1: three names give rows 0 to 3. Growing
    // may move the rows, so a reference to one must not be held across this call.
    rows.resize(static_cast<size_t>(RootRegistry(ModKind::ITEM).Count()) + 1);
}

// Takes only the names of the items and leaves their definitions for Initialize, so an item may
// refer to another that comes later in the data file or in the folder.
void ItemRegistry::Register(Mod& mod)
{
    const TopoData& folder = mod.contents[ITEM_CONTAINER];
    int done = 0;
    try {
        const Json file = ReadModDataFileStrict(mod, "data\\items.json");
        const int total = file.Size() + static_cast<int>(folder.ordered.size());
        // Counts both sources before the first name goes in, so the registry can make room once.
        mod.registries[ModKind::ITEM].Reserve(static_cast<size_t>(ContentFiles::CountDefinitions(file)) +
                                             folder.ordered.size());
        for (const Json& element : file.Elements()) {
            for (const Json::Member& member : element.Members()) RegisterName(mod, member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError("data\\items.json", "Register", e);
    }
    // At this point done equals the data file's element count, so the total matches the one used
    // above.
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            RegisterName(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }

    try {
        RegisterStrings(ReadModDataFileStrict(mod, "data\\ammos.json"), mod.registries[ModKind::AMMO]);
    } catch (const std::exception& e) {
        ThrowReaderError("ammos.json", "Register", e);
    }

    try {
        const Json config = ReadModDataFileStrict(mod, "data\\item_config.json");
        // A mod without a configuration object is finished here; the group and ore tables keep the
        // size that earlier mods gave them.
        if (!config.IsObject()) return;
        RegisterStrings(config.Get("ammos"), mod.registries[ModKind::AMMO]);
        // Each entry is a pair of name and priority, such as ["a", 3]. The grades must be in the
        // table before Initialize, as ReadItem turns grade names into these numbers.
        for (const Json& pair : config.Get("toolGrade").Elements()) {
            int32_t priority = 0;
            ReadJsonInt(priority, pair[1]);
            toolGrades.Insert(pair[0].ToString(), priority);
        }
        RegisterStrings(config.Get("sub_groups"), mod.registries[ModKind::ITEM_SUB_GROUP]);
        for (const Json& group : config.Get("groups").Elements())
            RegisterStrings(group.Get("list"), mod.registries[ModKind::ITEM_GROUP]);
        // Sized once the names are in, so that ReadItem can index by group id. Resizing keeps the
        // lists filled by earlier mods.
        groupItems.resize(static_cast<size_t>(RootRegistry(ModKind::ITEM_GROUP).Count()) + 1);
        RegisterStrings(config.Get("oreDictionary"), mod.registries[ModKind::ORE_DICTIONARY]);
        // Follows the same sizing rule as the groups; ReadItem would throw on an ore id past the
        // end.
        oreDictionaryItems.resize(static_cast<size_t>(RootRegistry(ModKind::ORE_DICTIONARY).Count()) + 1);
    } catch (const std::exception& e) {
        ThrowReaderError("item_configs.json", "Register", e);
    }
}

// ---- initialize phase -------------------------------------------------------------------------

void ItemRegistry::Initialize(Mod& mod)
{
    LoadingModScope loading(mod);
    const TopoData& folder = mod.contents[ITEM_CONTAINER];
    int done = 0;
    auto read = [&](const std::string& name, const Json& definition) { ReadItem(mod, name, definition); };
    ContentFiles::ReadDataFile(mod, "data\\items.json", "Register", done, static_cast<int>(folder.ordered.size()), read);
    ContentFiles::ReadFolder(mod, folder, "Initialize", done, read);
    try {
        const Json config = ReadModDataFileStrict(mod, "data\\item_config.json");
        if (config.IsObject()) {
            g_textureLoadContext.Set(mod.modPath, "textures/");
            ReadGroups(config);
        }
        // Reset here and in the handler, so that no later load works with this mod's texture
        // folder, whether ReadGroups succeeds or throws.
        g_textureLoadContext.Set("", "");
    } catch (const std::exception& e) {
        g_textureLoadContext.Set("", "");
        ThrowReaderError("item_config.json", "Initialize", e);
    }
}

// Fills the row in stages: defaults and lists, then simple keys by rule, then checks and values
// that depend on several keys. The row is changed in place, so an exception leaves it partly
// filled. Register must have made the row beforehand.
void ItemRegistry::ReadItem(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::ITEM].GetID(name);
    ItemTypeData& row = rows.at(static_cast<size_t>(id));
    // The row borrows the mod, and Build passes the pointer on to the Item.
    row.mod = &mod;
    // Set before the key rules run, so "enabled": false in the definition still wins.
    row.enabled = true;
    // All bits set is opaque white in any channel order; colour keys in the definition replace it
    // below.
    row.iconColor = row.iconColor2 = row.iconColor3 = row.iconColor4 = row.iconColor5 = row.iconColor6 = 0xFFFFFFFFu;
    row.modColor = 0xFFFFFFFFu;

    for (const Json& entry : definition.Get("buffs").Elements()) {
        ItemBuff buff;
        buff.id = mod.registries[ModKind::BUFF].GetID(entry.Get("id").ToString());
        ReadJsonInt(buff.time, entry.Get("time"));
        // A buff without a positive time is dropped, but its name has been looked up already, so
        // an unregistered name still fails.
        if (buff.time > 0) row.buffs.push_back(buff);
    }
    for (const Json& entry : definition.Get("enchantments").Elements()) {
        ItemEnchantment enchantment;
        enchantment.id = mod.registries[ModKind::ENCHANTMENT].GetID(entry.Get("id").ToString());
        int32_t level = 0;
        ReadJsonInt(level, entry.Get("level"));
        // A stack holds a level in 8 bits: a higher one would wrap to another level.
        if (level < 0 || level > 255)
            throw std::runtime_error("\"enchantments\" of \"" + name + "\": level " + std::to_string(level) +
                                     " is outside 0..255.\n");
        enchantment.level = static_cast<uint8_t>(level);
        // Level 0 passes the range check and is then left out: 0 stores nothing, 1 to 255 are
        // stored, and 256 throws.
        if (level > 0) row.enchantments.push_back(enchantment);
    }
    for (const Json& entry : definition.Get("oreDictionary").Elements()) {
        const int oreId = mod.registries[ModKind::ORE_DICTIONARY].GetID(entry.ToString());
        // A repeated name would list the item twice under one ore entry, so it is skipped before
        // either list is touched.
        if (std::find(row.oreDictionaryIds.begin(), row.oreDictionaryIds.end(), oreId) != row.oreDictionaryIds.end())
            continue;
        row.oreDictionaryIds.Add(oreId);
        // Reverse index from ore entry to items, kept in step with the row's own list.
        oreDictionaryItems.at(static_cast<size_t>(oreId)).Add(id);
    }
    if (const Json* tool = definition.TryGetMember("toolType")) {
        row.toolTypeName = tool->ToString();
        // An unknown tool type keeps its text but leaves the number as it was.
        if (const int32_t* value = EnumNames::ToolType.Find(row.toolTypeName)) row.toolType = *value;
    }
    if (const Json* grade = definition.TryGetMember("toolGrade")) {
        row.toolGradeName = grade->ToString();
        // A grade missing from the table gives 0 without an error; the text is kept for the Item.
        row.toolGrade = toolGrades.Find(row.toolGradeName);
    }
    for (const Json& point : definition.Get("firePoints").Elements()) {
        int32_t x = 0, y = 0;
        ReadJsonInt(x, point[0]);
        ReadJsonInt(y, point[1]);
        row.firePoints.Add(Kelvane::Vector2T<double>(x, y));
    }

    const KeyRules& rules = ItemKeyRules();
    // Keys without a rule are passed over silently, among them the lists read above. Each rule
    // writes its own field, so the order of the keys does not matter.
    for (const Json::Member& member : definition.Members()) {
        auto rule = rules.find(member.first);
        if (rule != rules.end()) rule->second(row, member.second);
    }

    // Waits for the rules, which fill fireX and fireY. The single point goes to the front: fireX
    // 1, fireY 2 and firePoints [[5, 6]] give (1, 2), (5, 6). The key fireY alone adds no point.
    if (definition.HasKey("fireX")) row.firePoints.Vector().insert(row.firePoints.begin(), Kelvane::Vector2T<double>(row.fireX, row.fireY));
    // Needs both the type and the defined maximum, so it has to wait until all keys have been
    // read.
    row.max = MaxStackOf(row.type, row.max);
    // Counts and ids the rest of the game uses as they are: a stack size that is negative or
    // could overflow a sum, or a wire colour that does not exist, is refused here.
    if (row.max < 0 || row.max > MAX_DEFINED_STACK)
        throw std::runtime_error(IString("The item \"%s\" has the stack size %d; it must lie in 0..%d.\n", name.c_str(),
                                         row.max, MAX_DEFINED_STACK)
                                     .Str());
    // Checked for items of any type, although Build passes the wire id on for wires alone.
    if (row.wireId < 0 || row.wireId > MAX_WIRE_ID)
        throw std::runtime_error(
            IString("The item \"%s\" has the wire id %d; wires are 1 to %d (0 none).\n", name.c_str(), row.wireId, MAX_WIRE_ID)
                .Str());

    // Links the block back to its item. An item without a block has nothing to link, and the step
    // is skipped while no block table exists.
    if ((row.type == BLOCKS || row.type == CHESTS) && row.blockId != 0 && g_blockDataTable) {
        BlockData& block = g_blockDataTable->At(row.blockId);
        block.itemId = id;
        // A closed door shares its item with the block it transforms into: if block 7 has
        // transformId 8, both get this id. The test against 0 keeps blocks without a sub group
        // from matching while the well-known value is still 0.
        if (block.subGroup != 0 && block.subGroup == g_wellKnownBlocks.subGroupClosedDoor && block.transformId > 0)
            g_blockDataTable->At(block.transformId).itemId = id;
    }

    // The rules have read the group id by now; one outside the table throws here.
    ItemGroupItems& group = groupItems.at(static_cast<size_t>(row.group));
    group.allItemIds.push_back(id);
    if (row.enabled) group.enabledItemIds.Add(id);

    // Multiplies in 64 bits and clamps, as the product may not fit into 32: fuelTime 200 gives
    // 2400, while 200000000 would give 2400000000 and becomes 2147483647. The result replaces any
    // euFuelTotal read from the definition.
    row.euFuelTotal = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(row.fuelTime) * 12)));
}

// Root groups are matched by name, also with those of mods read earlier. A later group with a
// known name adds its group ids, while the icon of the first one stays.
void ItemRegistry::ReadGroups(const Json& config)
{
    for (const Json& element : config.Get("groups").Elements()) {
        ItemRootGroup group;
        group.name = element.Get("name").ToString();
        if (const Json* icon = element.TryGetMember("itemIconId")) {
            // An integral value goes through the item id reader, whereas anything else is resolved
            // as a name in the root registry.
            if (icon->IsIntegral()) ReadItemIdFromJson(group.iconItemId, *icon, IdReadMode::REQUIRED);
            else ReadIdFromJson(group.iconItemId, *icon, ModKind::ITEM, RootRegistry(ModKind::ITEM), IdReadMode::REQUIRED);
        }
        for (const Json& name : element.Get("list").Elements()) {
            int id = 0;
            // The name is wrapped in a Json value so that the common id reader can take it;
            // Register has already given these names their ids.
            ReadIdFromJson(id, Json(name.ToString()), ModKind::ITEM_GROUP, RootRegistry(ModKind::ITEM_GROUP),
                           IdReadMode::REQUIRED);
            group.groupIds.Add(id);
        }
        auto existing = std::find_if(rootGroups.begin(), rootGroups.end(),
                                     [&](const ItemRootGroup& g) { return g.name == group.name; });
        if (existing == rootGroups.end()) {
            rootGroups.push_back(std::move(group));
        } else {
            // Ids are appended in order: a first list of 1, 2 and a later one of 3 give 1, 2, 3.
            for (int id : group.groupIds) existing->groupIds.Add(id);
        }
    }
}
