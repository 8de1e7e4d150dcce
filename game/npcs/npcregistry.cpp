/*
 * Builds the two tables behind every NPC, AI records and type records, from each mod's JSON data
 * files and object folders. Both are vectors indexed by registry id, and row 0 is a default record
 * that stands for "none". Register must run first for a mod: it gives names their ids, grows the
 * tables to match and links AI user data types. Initialize then fills the rows, AIs before types,
 * because a type ends by copying flags from its AI. Scripts come from the script maker, which is
 * told whenever one is dropped. Errors are rethrown on the way up with the key, definition and
 * file added.
 */
#include "npcs/npcregistry.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "blocks/blockfiles.h"
#include "content/aiinheritance.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/textureloadcontext.h"
#include "content/topodata.h"
#include "content/userdata.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

// The constructor points this at the new registry, and the destructor clears it only while it
// still points there. FindNpcType is the reader that copes with null.
NpcRegistry* g_npcRegistry = nullptr;
// Ids looked up once by name in WellKnownNpcNames, so other code can compare a type id without a
// string search.
WellKnownNpcs g_npcs;

namespace {

const char* const kTypesFile = "data\\npcs.json";
const char* const kConfigFile = "data\\npc_config.json";
// The data file's scripts are read below this folder; an object folder's below its own.
const char* const kScriptFolder = "scripts/";
constexpr int TEXTURE_SCALE = 2;

// Makes a mod the current g_loadingMod and puts the earlier one back on exit, also when an
// exception leaves the block. Not copyable, since a copy would restore the pointer a second time.
struct LoadingModScope {
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
    LoadingModScope(const LoadingModScope&) = delete;
    LoadingModScope& operator=(const LoadingModScope&) = delete;
};

// Sets the folder and prefix of the global texture context for one block. The destructor resets
// both to empty rather than to their earlier values, so an inner scope would end the outer one's
// setting as well; keep these scopes one after another.
struct TextureScope {
    TextureScope(const IString& folder, const IString& prefix) { g_textureLoadContext.Set(folder, prefix); }
    ~TextureScope() { g_textureLoadContext.Set("", ""); }
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;
};

// A number toward zero, held within int32 (a real far out of range would not convert).
int32_t TruncatedInt(const Json& value)
{
    if (value.IsIntegral()) return value.ToInt();
    // Only reals get here: 3.9 gives 3, -3.9 gives -3 and 1e12 gives INT32_MAX. The next test is
    // written as a negation so that NaN, which fails every comparison, also ends there as
    // INT32_MIN instead of reaching the cast.
    const double d = std::trunc(value.ToDouble());
    if (!(d >= -2147483648.0)) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// An integer list element: integers, reals truncated, anything else 0.
int32_t ListInt(const Json& value) { return value.IsNumber() ? TruncatedInt(value) : 0; }

// Errors of one key name the key and the definition after the cause.
[[noreturn]] void ThrowKeyError(const std::string& name, const std::string& key, const std::exception& cause)
{
    // The cause's text comes first and the result is always a runtime_error, so the type of the
    // original exception is lost to callers.
    throw std::runtime_error(std::string(cause.what()) + "(key \"" + key + "\" of \"" + name + "\")\n");
}

// %g prints six significant digits, so large integers appear rounded in the message: 2147483647
// reads 2.14748e+09.
[[noreturn]] void ThrowOutOfBounds(double value, double low, double high)
{
    throw std::runtime_error(IString("The value %g is outside %g to %g.\n", value, low, high).Str());
}

// Both ends are allowed values. A row spanning INT32_MIN to INT32_MAX therefore lets every int32
// through.
void CheckInt(int32_t value, int32_t low, int32_t high)
{
    if (value < low || value > high) ThrowOutOfBounds(value, low, high);
}

// The range is symmetric, -bound to bound inclusive. The finite test is needed because NaN would
// pass both comparisons.
void CheckReal(double value, double bound)
{
    if (!std::isfinite(value) || value < -bound || value > bound) ThrowOutOfBounds(value, -bound, bound);
}

// "name" conversion: a JSON string becomes the id of that name in the mod's registry of the kind.
void ReadName(int32_t& out, Mod& mod, int kind, const Json& value)
{
    // Any other JSON kind leaves out untouched, so callers that start it at 0 get 0, while record
    // fields keep their earlier value.
    if (value.IsString()) out = mod.registries[kind].GetID(value.ToString());
}

// "enum" conversion.
void ReadEnum(int32_t& out, const EnumNameTable& table, const Json& value)
{
    // As with names, a value that is not a string keeps what the field already holds.
    if (value.IsString()) out = table.Get(value.ToString());
}

// An element that is not an object yields a default drop, which ReadDrops still appends, so it
// uses up one of the MAX_DROPS places.
NpcDrop ReadDrop(Mod& mod, const Json& element)
{
    NpcDrop drop;
    if (!element.IsObject()) return drop;
    if (const Json* item = element.TryGetMember("item")) {
        // Starts at 0 rather than at the default of drop.item: an "item" that is present but not a
        // string stores 0.
        int32_t id = 0;
        ReadName(id, mod, ModKind::ITEM, *item);
        drop.item = id;
    }
    // Counts are bytes: the low 8 bits of the number.
    if (const Json* min = element.TryGetMember("min"))
        if (min->IsNumber()) drop.min = static_cast<uint8_t>(static_cast<uint32_t>(TruncatedInt(*min)) & 0xFFu);
    // The mask wraps instead of clamping: 300 becomes 44 and -1 becomes 255. The two counts are
    // not compared with each other here.
    if (const Json* max = element.TryGetMember("max"))
        if (max->IsNumber()) drop.max = static_cast<uint8_t>(static_cast<uint32_t>(TruncatedInt(*max)) & 0xFFu);
    return drop;
}

// Appends to what the list already holds and silently ignores elements beyond MAX_DROPS.
void ReadDrops(std::vector<NpcDrop>& out, Mod& mod, const Json& value)
{
    for (const Json& element : value.Elements()) {
        if (out.size() >= NpcNS::MAX_DROPS) break;
        out.push_back(ReadDrop(mod, element));
    }
}

// Unlike drops, loots have no limit on their number, and an element without a usable item is
// skipped instead of being stored as a default.
void ReadLoots(std::vector<NpcLoot>& out, Mod& mod, const Json& value)
{
    if (!value.IsArray()) return;
    for (const Json& element : value.Elements()) {
        const Json* item = element.IsObject() ? element.TryGetMember("item") : nullptr;
        if (item == nullptr || !(item->IsString() || item->IsObject())) continue;
        NpcLoot loot;
        // A string is resolved to an item id now; an object is kept whole in itemJson and
        // loot.item stays at its default.
        if (item->IsString()) loot.item = mod.registries[ModKind::ITEM].GetID(item->ToString());
        else loot.itemJson = *item;
        if (const Json* counts = element.TryGetMember("count"))
            if (counts->IsArray())
                for (const Json& count : counts->Elements()) loot.counts.push_back(ListInt(count));
        // Guarantees at least one count: a missing, non-array or empty "count" gives the single
        // entry 1. Elements that are not numbers have already become 0 and do count as entries.
        if (loot.counts.empty()) loot.counts.push_back(1);
        if (const Json* possibility = element.TryGetMember("possibility"))
            loot.possibility = possibility->IsNumber() ? possibility->ToDouble() : 0.0;
        // Throwing here abandons the whole key, but loots of earlier elements have already been
        // added to out.
        if (!std::isfinite(loot.possibility)) throw std::runtime_error("A loot's \"possibility\" is not a finite number.\n");
        out.push_back(std::move(loot));
    }
}

// The keys of a type record read through the table.
struct IntKey {
    const char* key;
    // A pointer to member, so one loop in ReadTypeKey can store any of these fields through
    // record.*field.
    int32_t NpcTypeRecord::*field;
    // Inclusive limits, checked after the value has been truncated to int32.
    int32_t low, high;
};
// To read another plain integer key, add a row here. A number outside its row's limits is an error
// and is not clamped: a width of -1 throws, while -0.5 truncates to 0 and passes.
const IntKey kIntKeys[] = {
    {"width", &NpcTypeRecord::width, 0, NpcBounds::MAX_BOX},
    {"height", &NpcTypeRecord::height, 0, NpcBounds::MAX_BOX},
    {"disappearTime", &NpcTypeRecord::disappearTime, INT32_MIN, INT32_MAX},
    {"health", &NpcTypeRecord::health, INT32_MIN, INT32_MAX},
    {"defense", &NpcTypeRecord::defense, INT32_MIN, INT32_MAX},
    {"attack", &NpcTypeRecord::attack, INT32_MIN, INT32_MAX},
    {"crit", &NpcTypeRecord::crit, INT32_MIN, INT32_MAX},
    {"knockBack", &NpcTypeRecord::knockBack, INT32_MIN, INT32_MAX},
    {"movement", &NpcTypeRecord::movement, INT32_MIN, INT32_MAX},
    {"gfxOffsetX", &NpcTypeRecord::gfxOffsetX, -NpcBounds::MAX_GFX_OFFSET, NpcBounds::MAX_GFX_OFFSET},
    {"gfxOffsetY", &NpcTypeRecord::gfxOffsetY, -NpcBounds::MAX_GFX_OFFSET, NpcBounds::MAX_GFX_OFFSET},
    {"gfxWidth", &NpcTypeRecord::gfxWidth, 0, NpcBounds::MAX_GFX},
    {"gfxHeight", &NpcTypeRecord::gfxHeight, 0, NpcBounds::MAX_GFX},
    {"frameStyle", &NpcTypeRecord::frameStyle, 0, NpcBounds::MAX_FRAMES},
    {"frames", &NpcTypeRecord::frames, 0, NpcBounds::MAX_FRAMES},
    {"frameSpeed", &NpcTypeRecord::frameSpeed, 0, NpcBounds::MAX_FRAME_SPEED},
    {"exps", &NpcTypeRecord::exps, INT32_MIN, INT32_MAX},
    {"linkValue", &NpcTypeRecord::linkValue, INT32_MIN, INT32_MAX},
    {"linkCount", &NpcTypeRecord::linkCount, INT32_MIN, INT32_MAX},
    {"checkTargetDistance", &NpcTypeRecord::checkTargetDistance, INT32_MIN, INT32_MAX},
    {"handX", &NpcTypeRecord::handX, -NpcBounds::MAX_GFX_OFFSET, NpcBounds::MAX_GFX_OFFSET},
    {"handY", &NpcTypeRecord::handY, -NpcBounds::MAX_GFX_OFFSET, NpcBounds::MAX_GFX_OFFSET},
    {"special", &NpcTypeRecord::special, INT32_MIN, INT32_MAX},
    {"magicRate", &NpcTypeRecord::magicRate, INT32_MIN, INT32_MAX},
};
// One limit serves both signs, because CheckReal tests from -bound to bound.
struct RealKey {
    const char* key;
    double NpcTypeRecord::*field;
    double bound;
};
// Negative values are accepted down to minus the bound, for speeds and rates alike. Reals are
// stored without truncation.
const RealKey kRealKeys[] = {
    {"maxSpeed", &NpcTypeRecord::maxSpeed, NpcBounds::MAX_SPEED},
    {"spawnCount", &NpcTypeRecord::spawnCount, NpcBounds::MAX_REAL},
    {"knockBackDefense", &NpcTypeRecord::knockBackDefense, NpcBounds::MAX_REAL},
    {"jumpForce", &NpcTypeRecord::jumpForce, NpcBounds::MAX_SPEED},
    {"toolUseRate", &NpcTypeRecord::toolUseRate, NpcBounds::MAX_REAL},
};
struct FlagKey {
    const char* key;
    bool NpcTypeRecord::*field;
};
// What the usingBoneModule and netUpdate rows store does not last: ReadType finishes by
// overwriting both with the flags of the type's AI.
const FlagKey kFlagKeys[] = {
    {"friendly", &NpcTypeRecord::friendly},
    {"gravity", &NpcTypeRecord::gravity},
    {"climbWall", &NpcTypeRecord::climbWall},
    {"foreground", &NpcTypeRecord::foreground},
    {"antiLava", &NpcTypeRecord::antiLava},
    {"noFixByBlock", &NpcTypeRecord::noFixByBlock},
    {"sunBurning", &NpcTypeRecord::sunBurning},
    {"angry", &NpcTypeRecord::angry},
    {"isBoss", &NpcTypeRecord::isBoss},
    {"noShowHp", &NpcTypeRecord::noShowHp},
    {"noBurnSound", &NpcTypeRecord::noBurnSound},
    {"usingBoneModule", &NpcTypeRecord::usingBoneModule},
    {"checkPlayerTarget", &NpcTypeRecord::checkPlayerTarget},
    {"visionNoCrossTile", &NpcTypeRecord::visionNoCrossTile},
    {"save", &NpcTypeRecord::save},
    {"netUpdate", &NpcTypeRecord::netUpdate},
};
// The kind selects which of the mod's registries the string is looked up in, so the same name can
// give different ids under different keys.
struct NameKey {
    const char* key;
    int32_t NpcTypeRecord::*field;
    int kind;
};
const NameKey kNameKeys[] = {
    {"ai", &NpcTypeRecord::ai, ModKind::NPC_AI},
    {"deathSound", &NpcTypeRecord::deathSound, ModKind::SOUND},
    {"linkNpcId", &NpcTypeRecord::linkNpcId, ModKind::NPC},
    {"gore", &NpcTypeRecord::gore, ModKind::EFFECT},
    {"spawnWall", &NpcTypeRecord::spawnWall, ModKind::BLOCK},
};

// One key of a type definition (the lists and "data" are the caller's).
void ReadTypeKey(NpcTypeRecord& record, Mod& mod, const std::string& key, const Json& value)
{
    // The tables are searched in turn and the first match ends the call. A known key with a value
    // of the wrong JSON kind thus keeps the field's earlier value without an error, while a number
    // out of range throws.
    for (const IntKey& k : kIntKeys) {
        if (key != k.key) continue;
        if (!value.IsNumber()) return;
        const int32_t v = TruncatedInt(value);
        CheckInt(v, k.low, k.high);
        // Stored only after the check, so a rejected number leaves the field as it was.
        record.*k.field = v;
        return;
    }
    for (const RealKey& k : kRealKeys) {
        if (key != k.key) continue;
        if (!value.IsNumber()) return;
        const double v = value.ToDouble();
        CheckReal(v, k.bound);
        record.*k.field = v;
        return;
    }
    for (const FlagKey& k : kFlagKeys) {
        if (key != k.key) continue;
        if (value.IsBoolean()) record.*k.field = value.ToBool();
        return;
    }
    for (const NameKey& k : kNameKeys) {
        if (key != k.key) continue;
        ReadName(record.*k.field, mod, k.kind, value);
        return;
    }
    // Keys that need their own conversion. A key that matches nothing in this chain either is
    // ignored without an error.
    if (key == "shape") {
        ReadEnum(record.shape, EnumNames::CollisionShape, value);
    } else if (key == "type") {
        ReadEnum(record.type, EnumNames::NpcType, value);
    } else if (key == "spawn") {
        ReadEnum(record.spawn, EnumNames::SpawnPlace, value);
    } else if (key == "textureData") {
        if (value.IsString()) ContentFiles::LoadTexture(record.texture, value.ToIString(), TEXTURE_SCALE);
    } else if (key == "paticularColor") {
        // [alpha, red, green, blue] packed as 0xAABBGGRR; any other shape keeps the default.
        if (!value.IsArray() || value.Size() != 4) return;
        // The elements are gathered here first, so a non-number among them leaves particleColor
        // unchanged rather than half updated.
        uint32_t e[4] = {};
        int i = 0;
        for (const Json& v : value.Elements()) {
            if (!v.IsNumber()) return;
            e[i++] = static_cast<uint32_t>(TruncatedInt(v)) & 0xFFu;
        }
        // Red ends in the lowest byte. [255, 16, 32, 48] gives 255 << 24, 48 << 16, 32 << 8 and
        // 16, which together are 0xFF302010.
        record.particleColor = e[0] << 24 | e[3] << 16 | e[2] << 8 | e[1];
    } else if (key == "useItemId") {
        if (!value.IsIntegral() && !value.IsString()) return;
        int id = 0;
        ReadItemIdFromJson(id, value, IdReadMode::KEEP_NON_STRING);
        // 0 means no item, so zero and negative ids are all folded into it.
        record.useItemId = id < 1 ? 0 : id;
    }
}

// "skeletonParameters" and the like: integers, reals truncated, anything else 0.
void AppendInts(std::vector<int32_t>& out, const Json& value)
{
    // Appends and does not clear, so elements already in out stay in front. A value that is not an
    // array adds nothing.
    if (!value.IsArray()) return;
    for (const Json& element : value.Elements()) out.push_back(ListInt(element));
}

// One routine key of an AI definition, or false when the key is none.
bool ReadRoutineKey(NpcAIRecord& record, const std::string& key, const Json& value)
{
    // Each key carries the routine table its name is looked up in, since the routines of a client
    // AI, a server AI, drawing and bones are separate sets.
    struct RoutineKey {
        const char* key;
        NpcRoutine NpcAIRecord::*field;
        NpcRoutineTable table;
    };
    static const RoutineKey keys[] = {
        {"pAIClient", &NpcAIRecord::aiClient, NpcRoutineTable::CLIENT_AI},
        {"pAIServer", &NpcAIRecord::aiServer, NpcRoutineTable::SERVER_AI},
        {"pOnKilled", &NpcAIRecord::onKilled, NpcRoutineTable::SERVER_AI},
        {"pDraw", &NpcAIRecord::draw, NpcRoutineTable::DRAW},
        {"pDrop", &NpcAIRecord::drop, NpcRoutineTable::SERVER_AI},
        {"pCreateBone", &NpcAIRecord::createBone, NpcRoutineTable::BONE},
        {"pSolveBone", &NpcAIRecord::solveBone, NpcRoutineTable::BONE},
    };
    for (const RoutineKey& k : keys) {
        if (key != k.key) continue;
        // The key counts as handled even when its value is not a string; the field then keeps its
        // routine.
        if (value.IsString()) record.*k.field = NpcRoutineOf(k.table, value.ToString());
        return true;
    }
    return false;
}

} // namespace

// ---- registry ---------------------------------------------------------------------------------

NpcRegistry::NpcRegistry(NpcScriptMaker* maker) : m_maker(maker), m_types(1), m_ais(1) { g_npcRegistry = this; }

// Clear hands the scripts back through m_maker, so the script maker must outlive the registry. The
// comparison keeps a registry created later from being unhooked by the end of an older one.
NpcRegistry::~NpcRegistry()
{
    Clear();
    if (g_npcRegistry == this) g_npcRegistry = nullptr;
}

void NpcRegistry::Clear()
{
    // Scripts must be retired before the assignments below destroy the records that hold them.
    // Without a maker there is nobody to tell, and the records are just dropped.
    if (m_maker != nullptr) {
        for (NpcAIRecord& record : m_ais) {
            if (record.serverScript) m_maker->Retire(*record.serverScript);
            if (record.clientScript) m_maker->Retire(*record.clientScript);
        }
    }
    // Leaves one default row in each table, as after construction, so id 0 stays readable.
    m_types.assign(1, NpcTypeRecord());
    m_ais.assign(1, NpcAIRecord());
}

// Row 0 is a valid answer; negative ids and ids past the end throw. The reference points into the
// vector, so registering or adding a type, or Clear, can leave it dangling.
const NpcTypeRecord& NpcRegistry::Type(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_types.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_types[static_cast<size_t>(id)];
}

NpcTypeRecord& NpcRegistry::Type(int id)
{
    // Reuses the bounds check of the const overload. Casting const away is allowed because this
    // object is not const here.
    return const_cast<NpcTypeRecord&>(static_cast<const NpcRegistry&>(*this).Type(id));
}

// The same rules as Type: a bad id throws, and a reference must not be kept across a change of the
// AI table.
const NpcAIRecord& NpcRegistry::AI(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_ais.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_ais[static_cast<size_t>(id)];
}

NpcAIRecord& NpcRegistry::AI(int id) { return const_cast<NpcAIRecord&>(static_cast<const NpcRegistry&>(*this).AI(id)); }

// The forgiving lookup: when IsAI rejects the type's ai id, the default record in row 0 is
// returned instead of an exception.
const NpcAIRecord& NpcRegistry::AIOf(const NpcTypeRecord& type) const { return IsAI(type.ai) ? m_ais[type.ai] : m_ais[0]; }

// Adds a type together with an AI of its own, replacing whatever type.ai held, and returns the new
// type id. No name is registered for either, and RegisterType and RegisterAI set the table lengths
// from the name count, so call this only once registration has ended.
int32_t NpcRegistry::AddType(NpcTypeRecord type, NpcAIRecord ai)
{
    m_ais.push_back(std::move(ai));
    type.ai = static_cast<int32_t>(m_ais.size() - 1);
    m_types.push_back(std::move(type));
    return static_cast<int32_t>(m_types.size() - 1);
}

// Ids start at 1, so the table needs one row more than there are names: 3 names make 4 rows, 0 to
// 3. Rows already filled keep their contents when the table grows.
void NpcRegistry::ResizeTypes() { m_types.resize(static_cast<size_t>(RootRegistry(ModKind::NPC).Count()) + 1); }
void NpcRegistry::ResizeAIs() { m_ais.resize(static_cast<size_t>(RootRegistry(ModKind::NPC_AI).Count()) + 1); }

void NpcRegistry::RegisterType(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::NPC];
    registry.Register(name);
    // Completion offers the names of the base mod bare and those of other mods with their registry
    // prefix.
    CompletionTrie(TrieKind::NPCS).Insert(mod.isBase ? name : registry.Prefix() + name);
    ResizeTypes();
}

void NpcRegistry::RegisterAI(Mod& mod, const std::string& name)
{
    mod.registries[ModKind::NPC_AI].Register(name);
    ResizeAIs();
}

void NpcRegistry::Register(Mod& mod)
{
    // Stays in force for the whole call, so code reached from here can find the mod through
    // g_loadingMod.
    LoadingModScope loading(mod);
    ContentFiles::RegisterNames(mod, kTypesFile, mod.contents[TYPE_CONTAINER],
                                [&](const std::string& name) { RegisterType(mod, name); });

    const TopoData& folder = mod.contents[AI_CONTAINER];
    // A copy, because config ends with the try block while both the naming and the linking pass
    // read the list. It keeps its default when the file has no "ai" array.
    Json list;
    try {
        const Json config = ReadModDataFileStrict(mod, kConfigFile);
        if (config.IsObject()) {
            if (const Json* ai = config.TryGetMember("ai"))
                if (ai->IsArray()) list = *ai;
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    // Names first (file, then folder), then the links once every name of the mod has its id.
    int done = 0;
    const int total = ContentFiles::CountDefinitions(list) + static_cast<int>(folder.ordered.size());
    try {
        for (const Json& element : list.Elements()) {
            // Each list element is an object whose member names are the AI names and whose member
            // values are the definitions.
            for (const Json::Member& member : element.Members()) RegisterAI(mod, member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            RegisterAI(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
    try {
        // A separate pass because a definition may name a parent that stands later in the list or
        // in the folder; its id exists only after the loops above.
        ContentFiles::ForEachDefinition(list, [&](const std::string& name, const Json& definition) {
            LinkAI(mod, name, definition);
        });
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            LinkAI(mod, element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
    }
}

void NpcRegistry::LinkAI(Mod& mod, const std::string& name, const Json& definition)
{
    NameIdMapper& names = mod.registries[ModKind::NPC_AI];
    const int id = names.GetID(name);
    // A result of 0 or less means no parent, and the call below then passes 0 as the inherited
    // type.
    const int parent = ReadDefaultAI(names, id, name, definition);
    NpcAIRecord& record = AI(id);
    // The parent's type is taken as it stands at this moment, so a parent linked earlier passes on
    // its finished type. ReadAI may later replace the result with the one from the script's Setup.
    record.modDataType = InheritedUserDataType(definition, parent > 0 ? AI(parent).modDataType : 0,
                                               record.modDataType, mod.modId, "NpcEntity", name);
}

// Looks up the ids and rows that Register made, so it must come after Register for the same mod.
void NpcRegistry::Initialize(Mod& mod)
{
    LoadingModScope loading(mod);
    // AIs first: the types read their AI's flags.
    int done = 0;
    const TopoData& aiFolder = mod.contents[AI_CONTAINER];
    try {
        const Json config = ReadModDataFileStrict(mod, kConfigFile);
        const Json* list = config.IsObject() ? config.TryGetMember("ai") : nullptr;
        if (list != nullptr && list->IsArray()) {
            const int total = ContentFiles::CountDefinitions(*list) + static_cast<int>(aiFolder.ordered.size());
            // Definitions from the data file find textures below the mod's "textures/" prefix; the
            // scope ends before the folder loop sets its own.
            TextureScope scope(mod.modPath, "textures/");
            ContentFiles::ForEachDefinition(*list, [&](const std::string& name, const Json& definition) {
                ReadAI(mod, name, definition, kScriptFolder);
                SetLoadingCounts(++done, total);
            });
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    // done now holds the number of definitions read from the file, so with 5 of those and 3 in the
    // folder the total is 8 and progress runs on from 5.
    const int total = done + static_cast<int>(aiFolder.ordered.size());
    for (const TopoData::ElementPtr& element : aiFolder.ordered) {
        try {
            // Set anew for each element, since every object folder has its own textures and
            // scripts.
            TextureScope scope(mod.modPath, element->folder);
            ReadAI(mod, element->id, element->json, element->folder.Str());
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Initialize", e);
        }
        SetLoadingCounts(++done, total);
    }

    // Shared by both calls below, so that folder definitions go on counting where the data file
    // stopped.
    int typesDone = 0;
    const TopoData& typeFolder = mod.contents[TYPE_CONTAINER];
    ContentFiles::ReadDataFile(mod, kTypesFile, "Register", typesDone, static_cast<int>(typeFolder.ordered.size()),
                               [&](const std::string& name, const Json& definition) { ReadType(mod, name, definition); });
    ContentFiles::ReadFolder(mod, typeFolder, "Initialize", typesDone,
                             [&](const std::string& name, const Json& definition) { ReadType(mod, name, definition); });
}

void NpcRegistry::ReadType(Mod& mod, const std::string& name, const Json& definition)
{
    NpcTypeRecord& record = Type(mod.registries[ModKind::NPC].GetID(name));
    if (!definition.IsObject()) {
        // With no keys to read, the type still has to agree with its AI's flags, as on the normal
        // path at the end.
        record.usingBoneModule = AIOf(record).usingBoneModule;
        record.netUpdate = AIOf(record).netUpdate;
        return;
    }
    for (const Json::Member& member : definition.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        try {
            if (key == "saySounds") {
                for (const Json& element : value.Elements()) {
                    // Extra sounds are dropped silently. An element that is not a string still
                    // takes a place, as id 0.
                    if (record.saySounds.size() >= NpcNS::MAX_SAY_SOUNDS) break;
                    int32_t id = 0;
                    ReadName(id, mod, ModKind::SOUND, element);
                    record.saySounds.push_back(id);
                }
            } else if (key == "hurtSounds") {
                // While no death sound is set the first becomes it; the rest are hurt sounds.
                for (const Json& element : value.Elements()) {
                    int32_t id = 0;
                    ReadName(id, mod, ModKind::SOUND, element);
                    // With no death sound set, [a, b, c] makes a the death sound and b and c hurt
                    // sounds. If "deathSound" was read before this key, all three are hurt sounds.
                    // The test runs for each element, so after one that gives 0 the next is tried.
                    if (record.deathSound == 0) record.deathSound = id;
                    else if (record.hurtSounds.size() < NpcNS::MAX_HURT_SOUNDS) record.hurtSounds.push_back(id);
                }
            } else if (key == "tools") {
                // Replaces the tools already in the record, whereas the sound, drop and loot lists
                // are appended to.
                record.tools.clear();
                for (const Json& element : value.Elements()) {
                    if (record.tools.size() >= NpcNS::MAX_TOOL_SLOTS) break;
                    int32_t id = 0;
                    ReadName(id, mod, ModKind::ITEM, element);
                    record.tools.push_back(id);
                }
            } else if (key == "drops") {
                ReadDrops(record.drops, mod, value);
            } else if (key == "burnDrops") {
                ReadDrops(record.burnDrops, mod, value);
            } else if (key == "loots") {
                ReadLoots(record.loots, mod, value);
            } else if (key == "burnLoots") {
                ReadLoots(record.burnLoots, mod, value);
            } else if (key == "data") {
                // Only definitions that use script data need the maker; all others load without
                // one.
                if (m_maker == nullptr) throw std::runtime_error("NPC script data cannot be made without the script host.\n");
                record.data = m_maker->MakeData(value);
            } else {
                ReadTypeKey(record, mod, key, value);
            }
        } catch (const std::exception& e) {
            ThrowKeyError(name, key, e);
        }
    }
    // Looked up after the loop because the "ai" key can come anywhere among the members.
    const NpcAIRecord& ai = AIOf(record);
    record.usingBoneModule = ai.usingBoneModule;
    record.netUpdate = ai.netUpdate;
}

// The order of steps matters: plain keys, then "pAI", the default draw routine, gaps filled from
// the parent, the Setup hook, and last the skeleton reset. Later steps override or complete
// earlier ones.
void NpcRegistry::ReadAI(Mod& mod, const std::string& name, const Json& definition, const std::string& folder)
{
    NameIdMapper& names = mod.registries[ModKind::NPC_AI];
    NpcAIRecord& record = AI(names.GetID(name));
    // Anything but an object is treated as an empty one, so the defaults below are still applied.
    // This copy also owns the value that pAI points to and must stay unchanged until the function
    // ends.
    const Json object = definition.IsObject() ? definition : Json::MakeObject();
    const Json* pAI = nullptr;
    for (const Json::Member& member : object.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        try {
            if (key == "script") {
                if (m_maker == nullptr) throw std::runtime_error("NPC scripts cannot be made without the script host.\n");
                // Both are made before either is stored, so a failure leaves the record as it was.
                std::shared_ptr<NpcAIScript> server = m_maker->MakeScript(1, mod, value, folder);
                // The first argument tells the sides apart: 1 for the server's script, 0 for the
                // client's.
                std::shared_ptr<NpcAIScript> client = m_maker->MakeScript(0, mod, value, folder);
                // A script already in the record has to be retired before the assignment below
                // drops this reference to it.
                if (record.serverScript) m_maker->Retire(*record.serverScript);
                if (record.clientScript) m_maker->Retire(*record.clientScript);
                record.serverScript = std::move(server);
                record.clientScript = std::move(client);
                // A scripted AI is net-updated unless a "netUpdate" key read after this one says
                // otherwise; one read earlier is overwritten.
                record.netUpdate = true;
            } else if (key == "pAI") {
                // Only remembered here, so that it wins over "pAIServer" and "pAIClient" wherever
                // it stands among the keys.
                pAI = &value;
            } else if (ReadRoutineKey(record, key, value)) {
            } else if (key == "usingBoneModule" || key == "netUpdate") {
                if (value.IsBoolean()) (key == "netUpdate" ? record.netUpdate : record.usingBoneModule) = value.ToBool();
            } else if (key == "skeleton") {
                ReadName(record.skeleton, mod, ModKind::SKELETON, value);
            } else if (key == "boneStyle") {
                ReadEnum(record.boneStyle, EnumNames::BoneStyle, value);
            }
        } catch (const std::exception& e) {
            ThrowKeyError(name, key, e);
        }
    }
    // "pAI" after every other key; it must name a routine of both AI tables.
    if (pAI != nullptr && pAI->IsString()) {
        try {
            // Both lookups finish before either field is set, so a name that throws in one table
            // changes neither routine.
            const NpcRoutine server = NpcRoutineOf(NpcRoutineTable::SERVER_AI, pAI->ToString());
            const NpcRoutine client = NpcRoutineOf(NpcRoutineTable::CLIENT_AI, pAI->ToString());
            record.aiServer = server;
            record.aiClient = client;
        } catch (const std::exception& e) {
            ThrowKeyError(name, "pAI", e);
        }
    }
    // Covers definitions without a "pDraw", so every AI that has been read has a draw routine.
    if (record.draw == NpcRoutine::NONE) record.draw = NpcRoutine::STANDARD_DRAW;
    if (const Json* parameters = object.TryGetMember("skeletonParameters")) AppendInts(record.skeletonParameters, *parameters);
    // The parent only fills what this AI left empty; its own non-empty parameter list is kept
    // whole, not merged. The parent's row is read as it stands, so it has to be initialized before
    // this one to contribute. Its routines and scripts are not inherited here.
    if (const Json* fallback = object.TryGetMember("defaultAI")) {
        std::string parentName;
        JsonReadString(parentName, *fallback, true);
        const NpcAIRecord& parent = AI(names.GetID(parentName));
        if (record.skeleton == 0) record.skeleton = parent.skeleton;
        if (record.skeletonParameters.empty()) record.skeletonParameters = parent.skeletonParameters;
    }
    if (record.serverScript && m_maker != nullptr) {
        // Setup runs on the server's script alone, and the counter gives every run a different
        // number.
        const Json setup = m_maker->RunSetup(*record.serverScript, mod, m_setupCounter++);
        record.setupData = setup;
        if (setup.IsObject()) {
            if (const Json* modData = setup.TryGetMember("modData")) {
                if (g_userDataTypes == nullptr) throw std::runtime_error("The typed user data are not loaded.");
                try {
                    // Takes the place of the type LinkAI chose, so a Setup that returns "modData"
                    // overrides inheritance from the parent.
                    record.modDataType = g_userDataTypes->DefineFromJson(*modData, 0, mod.modId, "NpcEntity", name);
                } catch (const std::exception& e) {
                    ThrowKeyError(name, "Setup: modData", e);
                }
            }
            if (const Json* skeleton = setup.TryGetMember("skeleton")) {
                try {
                    ReadName(record.skeleton, mod, ModKind::SKELETON, *skeleton);
                } catch (const std::exception& e) {
                    ThrowKeyError(name, "Setup: skeleton", e);
                }
            }
        }
    }
    // NPCs never carry a skeleton: whatever the keys, the parent or the Setup hook gave.
    record.usingBoneModule = false;
    // ReadType copies usingBoneModule from this record, so clearing it here also clears it for the
    // types that use this AI.
    record.skeleton = 0;
}

// The lookup for ids that may be bad: null when there is no registry or the id is not a type,
// where Type would throw. The pointer goes into the type table, so fetch it again after types are
// added or cleared.
const NpcTypeRecord* FindNpcType(int id)
{
    if (g_npcRegistry == nullptr || !g_npcRegistry->IsType(id)) return nullptr;
    return &g_npcRegistry->Type(id);
}

// ---- well-known names ---------------------------------------------------------------------------

void WellKnownNpcNames()
{
    // The root registry covers all mods, so the names must be registered before this runs.
    const NameIdMapper& root = RootRegistry(ModKind::NPC);
    auto id = [&](const char* name) { return root.GetID(name); };
    // Filled as a local and assigned in one step at the end, so an exception from a lookup leaves
    // g_npcs as it was.
    WellKnownNpcs n;
    n.cow = id("cow");
    n.brownMushroomCow = id("brown_mushroom_cow");
    n.redMushroomCow = id("red_mushroom_cow");
    n.sheep = id("sheep");
    n.smallHellEater = id("small_hell_eater");
    n.smallFireHellEater = id("small_fire_hell_eater");
    n.wormHead = id("worm_head");
    n.snowQueen = id("snow_queen");
    n.whiteRabbit = id("white_rabbit");
    g_npcs = n;
}

// Puts every id back to its default, so none from an earlier set of content is left behind.
void ClearWellKnownNpcs() { g_npcs = WellKnownNpcs(); }
