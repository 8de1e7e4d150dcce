/*
 * Gives enchantment names their ids, reads their definitions into a table of records and answers
 * queries on it. Register makes a row for each name; Initialize then fills the rows through
 * ReadEnchantmentData, which needs both the row and the names it refers to. The few ids that
 * native code uses are bound separately into g_wellKnownEnchantments, once the names are
 * registered. Row 0 is unused, so an id is its own index.
 */
#include "enchantments/enchantmentregistry.h"

#include <cmath>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/builtinnames.h"
#include "content/topodata.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::Json;

EnchantmentRegistry* g_enchantmentRegistry = nullptr;
WellKnownEnchantmentIds g_wellKnownEnchantments;

namespace {

constexpr const char* ENCHANTMENTS_FILE = "data\\enchantments.json";
// The mod's container of the "enchantments" object folder.
constexpr int ENCHANTMENT_CONTAINER = 14;

// Points g_loadingMod at a mod for the length of a scope. The destructor puts the former value
// back even when a reader throws.
struct LoadingModScope {
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// A level key: an integer or a truncated real within 0..255 (what a stack holds), anything else 0.
int32_t ReadLevel(const Json& value, const char* key)
{
    if (!value.IsNumber()) return 0;
    // Truncated before the range test, so 3.9 reads as 3, 255.9 as 255 and -0.5 as 0, while 256
    // and -1 throw.
    const double d = value.IsIntegral() ? value.ToInt() : std::trunc(value.ToDouble());
    // The negated form makes NaN throw as well, since it fails both comparisons.
    if (!(d >= 0 && d <= EnchantmentData::MAX_LEVEL))
        throw std::runtime_error(Kelvane::IString("\"%s\" is %.0f, outside 0..%d.\n", key, d, EnchantmentData::MAX_LEVEL).Str());
    return static_cast<int32_t>(d);
}

} // namespace

EnchantmentRegistry::EnchantmentRegistry() : m_records(1) { g_enchantmentRegistry = this; }

EnchantmentRegistry::~EnchantmentRegistry()
{
    if (g_enchantmentRegistry == this) g_enchantmentRegistry = nullptr;
    // The bound ids refer to this table's rows, so they are forgotten along with it.
    ClearWellKnownEnchantmentNames();
}

const EnchantmentData* EnchantmentRegistry::Find(int32_t id) const
{
    return id > 0 && static_cast<size_t>(id) < m_records.size() ? &m_records[static_cast<size_t>(id)] : nullptr;
}

// For callers that need the row to exist: throws where Find gives null.
EnchantmentData& EnchantmentRegistry::At(int32_t id)
{
    if (id < 1 || static_cast<size_t>(id) >= m_records.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_records[static_cast<size_t>(id)];
}

// A negative count is taken as 0, which leaves row 0 alone. Growing may move the rows, so a
// pointer from Find or a reference from At must not be kept across a registration.
void EnchantmentRegistry::Resize(int32_t count) { m_records.resize(static_cast<size_t>(count < 0 ? 0 : count) + 1); }

// A conflict declared on one side is enough: if 2 lists 5 and 5 lists nothing, both (2, 5) and (5,
// 2) conflict. An id without a record conflicts with nothing.
bool EnchantmentRegistry::IsConflict(int32_t a, int32_t b) const
{
    const EnchantmentData* ra = Find(a);
    const EnchantmentData* rb = Find(b);
    if (!ra || !rb) return false;
    for (int32_t id : ra->conflicts)
        if (id == b) return true;
    for (int32_t id : rb->conflicts)
        if (id == a) return true;
    return false;
}

// The ids come out in ascending order. Only the minimum is compared: a record with
// minCreatingLevel 10 is a candidate at 10 and above, and allowMaxLevel plays no part here.
std::vector<int32_t> EnchantmentRegistry::Candidates(int32_t level) const
{
    std::vector<int32_t> out;
    for (size_t id = 1; id < m_records.size(); ++id)
        if (!m_records[id].noCreating && m_records[id].minCreatingLevel <= level) out.push_back(static_cast<int32_t>(id));
    return out;
}

void EnchantmentRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::ENCHANTMENT];
    registry.Register(name);
    CompletionTrie(TrieKind::ENCHANTMENTS).Insert(mod.isBase ? name : registry.Prefix() + name);
    // The root's count is used because the table is shared by the mods. Resizing after each name
    // means that a registered id has its row at once.
    Resize(registry.Root().Count());
}

void EnchantmentRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, ENCHANTMENTS_FILE, mod.contents[ENCHANTMENT_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
}

void EnchantmentRegistry::Initialize(Mod& mod)
{
    LoadingModScope loading(mod);
    int done = 0;
    // One reader and one counter serve both the data file and the object folder, so a definition
    // means the same in either place.
    const auto read = [&](const std::string& name, const Json& data) { ReadEnchantmentData(mod, name, data); };
    ContentFiles::ReadDataFile(mod, ENCHANTMENTS_FILE, "Register", done,
                               static_cast<int>(mod.contents[ENCHANTMENT_CONTAINER].ordered.size()), read);
    ContentFiles::ReadFolder(mod, mod.contents[ENCHANTMENT_CONTAINER], "Initialize", done, read);
}

// Starts from a copy of the present record, so a key that the definition lacks keeps its value.
// Reading a second definition for the same name replaces the flag and the levels it gives, but
// adds to the tools and conflicts already there.
void EnchantmentRegistry::ReadEnchantmentData(Mod& mod, const std::string& name, const Json& data)
{
    const NameIdMapper& registry = mod.registries[ModKind::ENCHANTMENT];
    EnchantmentData& record = At(registry.GetID(name));
    // Read aside, so that a failing object leaves the record as it was.
    EnchantmentData read = record;
    for (const Json::Member& member : data.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        if (key == "noCreating") {
            // A value that is not a boolean clears the flag; the number 1 does not count as true.
            read.noCreating = value.IsBoolean() && value.ToBool();
        } else if (key == "minCreatingLevel") {
            read.minCreatingLevel = ReadLevel(value, "minCreatingLevel");
        } else if (key == "allowMaxLevel") {
            read.allowMaxLevel = ReadLevel(value, "allowMaxLevel");
        } else if (key == "tool") {
            for (const Json& tool : value.Elements())
                if (tool.IsString()) read.toolTypes.insert(tool.ToString());
        } else if (key == "conflict") {
            for (const Json& other : value.Elements()) {
                if (!other.IsString()) continue;
                // Looked up through the mod's own registry, so the other enchantment must be
                // registered by now. As Register has entered the mod's names before definitions
                // are read, two enchantments may name each other whichever comes first.
                const int id = registry.GetID(other.ToString());
                if (id >= 1) read.conflicts.push_back(id);
            }
        }
    }
    record = std::move(read);
}

const std::vector<std::string>& WellKnownEnchantmentNameList()
{
    // Built on the first call and kept, so the returned reference stays valid. The binding goes by
    // name, so the order carries no meaning.
    static const std::vector<std::string> names = {
        "silk_touch", "fortune", "phyton", "unbreaking", "efficiency", "aqua_affinity", "bane_of_arthropods",
        "blast_protection", "curse_of_binding", "curse_of_vanishing", "depth_strider", "feather_falling",
        "fire_aspect", "fire_protection", "flame", "frost_walker", "infinity", "knockback", "looting",
        "luck_of_the_sea", "lure", "multishot", "piercing", "power", "projectile_protection", "protection",
        "punch", "quick_charge", "respiration", "sharpness", "smite", "thorns"};
    return names;
}

// Looks up the whole list though only five ids are kept; for the other names the lookup just
// demands that they are registered. The ids are gathered aside and assigned last, so a failing
// lookup leaves the global as it was. A new field in WellKnownEnchantmentIds needs its name in the
// list and a branch here.
void WellKnownEnchantmentNames()
{
    const NameIdMapper& root = RootRegistry(ModKind::ENCHANTMENT);
    WellKnownEnchantmentIds ids;
    for (const std::string& name : WellKnownEnchantmentNameList()) {
        const int id = root.GetID(name);
        if (name == "silk_touch") ids.silkTouch = id;
        else if (name == "fortune") ids.fortune = id;
        else if (name == "unbreaking") ids.unbreaking = id;
        else if (name == "efficiency") ids.efficiency = id;
        else if (name == "looting") ids.looting = id;
    }
    g_wellKnownEnchantments = ids;
}

void ClearWellKnownEnchantmentNames() { g_wellKnownEnchantments = WellKnownEnchantmentIds(); }
