/*
 * Turns the liquid definitions of mods into a table of records indexed by liquid id, in two
 * passes. Register gives the names their ids and grows the table; Initialize looks each name up
 * again and fills its record, so a mod's names must be registered before its records are read.
 * Both passes take the data file before the object folder. The constructor publishes the instance
 * through a global pointer, which the destructor withdraws along with the bound water and lava
 * ids.
 */
#include "world/liquidregistry.h"

#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "blocks/jsonreaders.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/oldidtable.h"
#include "content/textureloadcontext.h"
#include "utils/kvjson.h"

using Kelvane::Json;

LiquidRegistry* g_liquidRegistry = nullptr;
WellKnownLiquidIds g_wellKnownLiquids;

namespace {

constexpr const char* LIQUIDS_FILE = "data\\liquids.json";
// The mod's container of the "liquids" object folder.
constexpr int LIQUID_CONTAINER = 10;

// g_loadingMod names the mod whose names resolve first while its liquids are read.
struct LoadingModScope {
    // The earlier pointer is put back rather than null, so scopes can nest, and an exception
    // thrown while reading restores it too.
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// A buff named by an old numeric id (through the old-id table) or by its name.
int32_t ReadBuffId(const Json& value)
{
    if (value.IsNumber()) return g_oldIdTable.Convert(OldIdTable::BUFFS, value.ToInt());
    int32_t id = 0;
    ReadIdFromJson(id, value, ModKind::BUFF, RootRegistry(ModKind::BUFF), IdReadMode::REQUIRED);
    return id;
}

int32_t ReadTime(const Json& value)
{
    // Stricter than the plain fields of a record: a time that is not a number is an error, not a
    // value left at its default.
    if (!value.IsNumber()) ThrowCannotReadJson(value);
    return value.ToInt();
}

} // namespace

// A key that no branch matches is ignored, so a data object may carry members that are not read
// here.
void LiquidData::ReadKey(const std::string& key, const Json& value)
{
    if (key == "textureData" || key == "borderTextureData") {
        const Kelvane::IString name(value.IsString() ? value.ToString() : std::string());
        ContentFiles::LoadTexture(key == "textureData" ? textureData : borderTextureData, name,
                                  LiquidRegistry::TEXTURE_SCALE);
    } else if (key == "color") {
        ReadJsonColor(color, value);
    } else if (key == "paticularColor") {
        ReadJsonColor(paticularColor, value);
    } else if (key == "offsetSpeedX") {
        ReadJsonDouble(offsetSpeedX, value);
    } else if (key == "offsetSpeedY") {
        ReadJsonDouble(offsetSpeedY, value);
    } else if (key == "stickyRate") {
        ReadJsonDouble(stickyRate, value);
    } else if (key == "texWidth") {
        ReadJsonInt(texWidth, value);
    } else if (key == "texHeight") {
        ReadJsonInt(texHeight, value);
    } else if (key == "delay") {
        ReadJsonInt(delay, value);
    } else if (key == "damage") {
        ReadJsonInt(damage, value);
    } else if (key == "lightColor") {
        ReadJsonBytes4(lightColor, value);
    } else if (key == "isLighting") {
        ReadJsonBool(isLighting, value);
    }
}

// The table starts with one default record at index 0, which gives Get something to return for ids
// it does not know.
LiquidRegistry::LiquidRegistry() : m_liquids(1) { g_liquidRegistry = this; }

LiquidRegistry::~LiquidRegistry()
{
    // A registry created later has taken the pointer over, and destroying the older one must not
    // clear it.
    if (g_liquidRegistry == this) g_liquidRegistry = nullptr;
    ClearWellKnownLiquidNames();
}

LiquidData& LiquidRegistry::At(int id)
{
    // Id 0 passes this check, so a caller writing through the result could alter the default
    // record that Get hands out for unknown ids.
    if (id < 0 || static_cast<size_t>(id) >= m_liquids.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_liquids[static_cast<size_t>(id)];
}

// At least one record remains, whatever the count. Growing can move the records, so a reference
// from At or Get must not be kept across a registration.
void LiquidRegistry::Resize(size_t count) { m_liquids.resize(count < 1 ? 1 : count); }

void LiquidRegistry::RegisterName(Mod& mod, const std::string& name)
{
    // The limit is on the root's count, so all mods share it. With 126 names registered one more
    // fits and takes the table to 128 records, ids 0 to 127; with 127 the call throws.
    NameIdMapper& registry = mod.registries[ModKind::LIQUID];
    // Checked before the name gets an id: a cell could not hold a higher one.
    if (registry.Root().Count() >= MAX_LIQUID_ID)
        throw std::runtime_error(Kelvane::IString("Cannot register the liquid \"%s\": a world cell holds liquid ids "
                                                  "up to %d, and that many are registered.",
                                                  name.c_str(), MAX_LIQUID_ID)
                                     .Str());
    registry.Register(name);
    CompletionTrie(TrieKind::LIQUIDS).Insert(mod.isBase ? name : registry.Prefix() + name);
    // One more than the count because record 0 stands for no liquid: three names need four
    // records.
    Resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void LiquidRegistry::Register(Mod& mod)
{
    const TopoData& container = mod.contents[LIQUID_CONTAINER];
    int done = 0;
    try {
        const Json file = ReadModDataFileStrict(mod, LIQUIDS_FILE);
        const int total = (file.IsArray() ? file.Size() : -1) + static_cast<int>(container.ordered.size());
        for (const Json& element : file.Elements()) {
            // The member names of an array element are the liquid names. An element may register
            // several, yet progress counts it once.
            for (const Json::Member& member : element.Members()) RegisterName(mod, member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(LIQUIDS_FILE, "Register", e);
    }
    // done now holds the number of file elements, so progress carries on from there: 2 elements
    // and 3 folder objects give a total of 5, and the loop reports 3, 4 and 5.
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        try {
            RegisterName(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
}

void LiquidRegistry::Initialize(Mod& mod)
{
    LoadingModScope loading(mod);
    int done = 0;
    // The file's errors read "Register Error" in this phase too.
    ContentFiles::ReadDataFile(mod, LIQUIDS_FILE, "Register", done,
                               static_cast<int>(mod.contents[LIQUID_CONTAINER].ordered.size()),
                               [&](const std::string& name, const Json& data) { InitializeLiquid(mod, name, data); });
    ContentFiles::ReadFolder(mod, mod.contents[LIQUID_CONTAINER], "Initialize", done,
                             [&](const std::string& name, const Json& data) { InitializeLiquid(mod, name, data); });
}

void LiquidRegistry::InitializeLiquid(Mod& mod, const std::string& name, const Json& data)
{
    // The reference stays valid because nothing below resizes the table. If a name is defined
    // twice, both objects fill the same record: plain fields take the later value, while the two
    // buff lists grow.
    LiquidData& liquid = At(mod.registries[ModKind::LIQUID].GetID(name));
    for (const Json::Member& member : data.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        if (key == "buffs") {
            for (const Json& entry : value.Elements()) {
                const int32_t id = ReadBuffId(entry.Get("id"));
                const int32_t time = ReadTime(entry.Get("time"));
                // An entry needs both values positive; id 5 with time 0 is dropped without an
                // error.
                if (id > 0 && time > 0) liquid.buffs.push_back(LiquidBuff{id, time});
            }
        } else if (key == "noBuffs") {
            for (const Json& entry : value.Elements()) liquid.noBuffs.push_back(ReadBuffId(entry));
        } else {
            liquid.ReadKey(key, value);
        }
    }
}

// Must run after the names are registered, since a missing one throws. Water is bound before lava
// is looked up, so a failure on lava leaves water set.
void WellKnownLiquidNames()
{
    const NameIdMapper& root = RootRegistry(ModKind::LIQUID);
    g_wellKnownLiquids.water = root.GetID("water");
    g_wellKnownLiquids.lava = root.GetID("lava");
}

void ClearWellKnownLiquidNames() { g_wellKnownLiquids = WellKnownLiquidIds(); }

void ReadLiquidIdFromJson(int32_t& out, const Json& value, IdReadMode mode)
{
    ReadIdFromJson(out, value, ModKind::LIQUID, RootRegistry(ModKind::LIQUID), mode);
}

void LiquidRegistry::SetRecord(int id, const LiquidData& data)
{
    // Id 0 is refused to keep the default record unchanged.
    if (id < 1 || id > MAX_LIQUID_ID) throw std::out_of_range("invalid vector<T> subscript");
    // Setting id 5 in a table of one record grows it to six; ids 1 to 4 get default records and
    // Count() becomes 5.
    if (static_cast<size_t>(id) >= m_liquids.size()) Resize(static_cast<size_t>(id) + 1);
    m_liquids[static_cast<size_t>(id)] = data;
}
