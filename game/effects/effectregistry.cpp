/*
 * Loads effect types and effect AIs from a mod's data files and content folders into two tables
 * indexed by id. Register comes first: it names the types and AIs, sizes the tables and settles
 * what each AI inherits. Initialize then binds AIs to their native functions and fills in the
 * types, which look up their AI by id. Row 0 of both tables is a placeholder, so ids start at 1.
 * Once the names are registered, WellKnownEffectNames copies the ids that native code needs into
 * g_effects.
 */
#include "effects/effectregistry.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/aiinheritance.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/topodata.h"
#include "content/userdata.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;

// Set by the constructor to the newest registry and cleared by that registry's destructor.
EffectRegistry* g_effectRegistry = nullptr;
// Ids that native effect code passes when it creates effects; replaced as a whole, not field by
// field.
WellKnownEffects g_effects;

namespace {

const char* const kTypesFile = "data\\effects.json";
const char* const kConfigFile = "data\\effect_config.json";
constexpr int TEXTURE_SCALE = 2;

// Makes a mod the loading one for a scope. The destructor puts the former mod back even when a
// definition throws, so scopes can nest.
struct LoadingModScope {
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// A number toward zero, held within int32 (a float far out of range would not convert).
int32_t TruncatedInt(const Json& value)
{
    const double d = std::trunc(value.ToDouble());
    // Written as a negated comparison so that a value that is not a number also lands here. -5.9
    // gives -5, and 3e9 is held to INT32_MAX by the next check.
    if (!(d >= -2147483648.0)) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// The low 8 bits of a number truncated toward zero.
uint8_t LowByte(const Json& value)
{
    // Integers wrap rather than clamp: 300 gives 44 and -1 gives 255.
    if (value.IsIntegral()) return static_cast<uint8_t>(value.ToInt() & 0xFF);
    const double d = std::trunc(value.ToDouble());
    // The bound lies just under 2^63, beyond which the conversion to int64 is undefined.
    // Infinities and values that are not numbers fail the test as well and give 0.
    if (!(std::fabs(d) < 9.2e18)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(d) & 0xFF);
}

// The "ai" array of the mod's effect configuration (null when there is none or it is no array).
Json ReadAIList(Mod& mod)
{
    const Json config = ReadModDataFileStrict(mod, kConfigFile);
    if (!config.IsObject()) return Json();
    const Json* list = config.TryGetMember("ai");
    // Returned by value, since list points into config, which is destroyed on return.
    return list && list->IsArray() ? *list : Json();
}

// Calls fn(name, definition) for the AIs of the file's "ai" list, then the folder's, advancing the
// loading counts; failures worded with the file (register wording in both phases) or the entry's
// path.
template <class Fn>
void ForEachAI(Mod& mod, const Json& list, const char* folderWording, Fn fn)
{
    const TopoData& folder = mod.contents[EffectRegistry::AI_CONTAINER];
    int done = 0;
    try {
        // Counts both sources before the first call, so progress in the file is measured against
        // the whole work.
        const int total = ContentFiles::CountDefinitions(list) + static_cast<int>(folder.ordered.size());
        ContentFiles::ForEachDefinition(list, [&](const std::string& name, const Json& definition) {
            fn(name, definition);
            SetLoadingCounts(++done, total);
        });
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    // Rebuilt from the entries really visited, so the count ends exactly at the total.
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        // Caught per element, so the error names the path of the one definition that failed.
        try {
            fn(element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), folderWording, e);
        }
        SetLoadingCounts(++done, total);
    }
}

// The file's AI list, read once per phase.
Json ReadAIListOf(Mod& mod)
{
    try {
        return ReadAIList(mod);
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
}

} // namespace

// ---- type definitions ---------------------------------------------------------------------------

void EffectType::ReadKey(Mod& mod, const std::string& key, const Json& value)
{
    // Pairs a JSON key with the member it fills. A further integer key needs only a row in the
    // table below.
    struct Number {
        const char* key;
        int32_t EffectType::*field;
    };
    static const Number numbers[] = {
        {"width", &EffectType::width},           {"height", &EffectType::height},
        {"gfxOffsetX", &EffectType::gfxOffsetX}, {"gfxOffsetY", &EffectType::gfxOffsetY},
        {"gfxWidth", &EffectType::gfxWidth},     {"gfxHeight", &EffectType::gfxHeight},
        {"frameStyles", &EffectType::frameStyles}, {"frameStyle", &EffectType::frameStyle},
        {"frames", &EffectType::frames},         {"frameSpeed", &EffectType::frameSpeed},
        {"disappearTime", &EffectType::disappearTime}, {"drawPrio", &EffectType::drawPrio},
    };
    struct Flag {
        const char* key;
        bool EffectType::*field;
    };
    static const Flag flags[] = {
        {"isForeground", &EffectType::isForeground}, {"isLighting", &EffectType::isLighting},
        {"gravity", &EffectType::gravity},           {"collisionWithBlocks", &EffectType::collisionWithBlocks},
        {"fadeAlpha", &EffectType::fadeAlpha},       {"fadeScale", &EffectType::fadeScale},
        {"slowSpeed", &EffectType::slowSpeed},       {"slowRotateSpeed", &EffectType::slowRotateSpeed},
        {"fixByBlocks", &EffectType::fixByBlocks},
    };
    for (const Number& n : numbers) {
        // The first matching key ends the call. A value of the wrong kind is skipped without an
        // error and the field keeps what it had.
        if (key != n.key) continue;
        if (value.IsNumber()) this->*n.field = TruncatedInt(value);
        return;
    }
    for (const Flag& f : flags) {
        if (key != f.key) continue;
        if (value.IsBoolean()) this->*f.field = value.ToBool();
        return;
    }
    if (key == "lightColor") {
        // All four elements are checked before any is stored, so a bad array leaves the former
        // colour whole.
        if (!value.IsArray() || value.Size() != 4) return;
        for (const Json& v : value.Elements())
            if (!v.IsNumber()) return;
        int i = 0;
        for (const Json& v : value.Elements()) lightColor[i++] = LowByte(v);
    } else if (key == "textureData") {
        if (value.IsString()) ContentFiles::LoadTexture(textureData, value.ToIString(), TEXTURE_SCALE);
    } else if (key == "ai") {
        // Stores the AI's id, not its name. Names are resolved through the mod's own registry,
        // which Register has filled by the time types are read.
        if (value.IsString()) ai = mod.registries[ModKind::EFFECT_AI].GetID(value.ToString());
    }
}

// ---- registry ---------------------------------------------------------------------------------

EffectRegistry::EffectRegistry() : m_types(1), m_ais(1) { g_effectRegistry = this; }

EffectRegistry::~EffectRegistry()
{
    // A newer registry may have taken the global over; destroying the older one must not clear it.
    if (g_effectRegistry == this) g_effectRegistry = nullptr;
}

const EffectType& EffectRegistry::Type(int id) const
{
    if (!IsType(id)) throw std::out_of_range("invalid vector<T> subscript");
    return m_types[static_cast<size_t>(id)];
}

EffectType& EffectRegistry::Type(int id)
{
    if (!IsType(id)) throw std::out_of_range("invalid vector<T> subscript");
    return m_types[static_cast<size_t>(id)];
}

const EffectAI& EffectRegistry::AI(int id) const
{
    // Rejects 0, the placeholder row, as well as ids past the end.
    if (id < 1 || id > AICount()) throw std::out_of_range("invalid vector<T> subscript");
    return m_ais[static_cast<size_t>(id)];
}

// Appends a copy and returns its index as the id; the first type added to a new registry gets 1.
// Appending can move the table, so references obtained earlier from Type must not be kept across
// it.
int32_t EffectRegistry::AddType(const EffectType& type)
{
    m_types.push_back(type);
    return static_cast<int32_t>(m_types.size()) - 1;
}

int32_t EffectRegistry::AddAI(const EffectAI& ai)
{
    m_ais.push_back(ai);
    return static_cast<int32_t>(m_ais.size()) - 1;
}

void EffectRegistry::RegisterType(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::EFFECT];
    registry.Register(name);
    // Names of the base mod are completed bare, those of other mods with their prefix.
    CompletionTrie(TrieKind::EFFECTS).Insert(mod.isBase ? name : registry.Prefix() + name);
    // One row per registered name plus the placeholder: three names need four rows, with ids 1 to
    // 3. The count comes from the root registry, so the table spans all mods.
    m_types.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void EffectRegistry::RegisterAI(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::EFFECT_AI];
    registry.Register(name);
    m_ais.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

// Runs three passes: type names, AI names, then AI inheritance. The passes over AIs share one
// reading of the file's list, so both see the same definitions.
void EffectRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, kTypesFile, mod.contents[TYPE_CONTAINER],
                                [&](const std::string& name) { RegisterType(mod, name); });
    const Json list = ReadAIListOf(mod);
    ForEachAI(mod, list, "Register", [&](const std::string& name, const Json&) { RegisterAI(mod, name); });
    // Inheritance once every AI of the mod has its id: a parent must come first.
    ForEachAI(mod, list, "Register",
              [&](const std::string& name, const Json& definition) { ReadAIInheritance(mod, name, definition); });
}

// Works out an AI's user data type from its definition, its parent's type and its own current one.
// The parent's row must already hold its final type, so the order of definitions matters. No row
// is added here, which keeps the row reference valid.
void EffectRegistry::ReadAIInheritance(Mod& mod, const std::string& name, const Json& definition)
{
    NameIdMapper& names = mod.registries[ModKind::EFFECT_AI];
    const int id = names.GetID(name);
    const int parent = ReadDefaultAI(names, id, name, definition);
    EffectAI& row = m_ais[static_cast<size_t>(id)];
    row.userDataType = InheritedUserDataType(definition, parent > 0 ? AI(parent).userDataType : 0,
                                             row.userDataType, mod.modId, "EffectEntity", name);
}

// Must follow Register for the same mod, because the rows and ids are only looked up here. The
// scope object keeps the mod marked as loading until both AIs and types are done.
void EffectRegistry::Initialize(Mod& mod)
{
    LoadingModScope loading(mod);
    ForEachAI(mod, ReadAIListOf(mod), "Initialize",
              [&](const std::string& name, const Json& definition) { InitializeAI(mod, name, definition); });
    // One counter is handed to both readers, the file first and the folder after it.
    int done = 0;
    const TopoData& folder = mod.contents[TYPE_CONTAINER];
    ContentFiles::ReadDataFile(mod, kTypesFile, "Register", done, static_cast<int>(folder.ordered.size()),
                               [&](const std::string& name, const Json& definition) { InitializeType(mod, name, definition); });
    ContentFiles::ReadFolder(mod, folder, "Initialize", done,
                             [&](const std::string& name, const Json& definition) { InitializeType(mod, name, definition); });
}

// Binds the AI to a built-in function named by "pAI". Without that key the row is left as it is.
void EffectRegistry::InitializeAI(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::EFFECT_AI].GetID(name);
    const Json* native = definition.TryGetMember("pAI");
    if (native == nullptr) return;
    std::string nativeName;
    JsonReadString(nativeName, *native, true);
    const NativeEffectAI function = FindNativeEffectAI(nativeName);
    // An unknown name stops the load instead of leaving an AI without behaviour. ForEachAI catches
    // this and rethrows it with the file or the entry's path.
    if (function == nullptr) throw std::runtime_error(IString("Cannot get string key from mapper:\n%s\n", nativeName.c_str()).Str());
    // A child does not take its parent's behaviour: only its own "pAI" sets it.
    m_ais[static_cast<size_t>(id)].native = function;
}

void EffectRegistry::InitializeType(Mod& mod, const std::string& name, const Json& definition)
{
    EffectType& type = Type(mod.registries[ModKind::EFFECT].GetID(name));
    // Keys that the definition omits leave their fields untouched.
    for (const Json::Member& member : definition.Members()) type.ReadKey(mod, member.first, member.second);
    // Looked up only after all keys are read, since "ai" may stand anywhere in the definition. A
    // type whose AI is not found gets user data type 0.
    const EffectAI* ai = FindAI(type.ai);
    type.userDataType = ai ? ai->userDataType : 0;
}

// ---- well-known names ---------------------------------------------------------------------------

void WellKnownEffectNames()
{
    // Looks names up in the root registry, so they carry no mod prefix.
    const NameIdMapper& root = RootRegistry(ModKind::EFFECT);
    auto id = [&](const char* name) { return root.GetID(name); };
    // Collected in a local and assigned at the end: if a lookup throws, g_effects keeps its former
    // ids rather than a mixture.
    WellKnownEffects e;
    e.fallenFlameStar = id("fallen_flame_star");
    e.fire = id("fire");
    e.fireSmoke = id("fire_smoke");
    e.chastingWord = id("chasting_word");
    e.chip = id("chip");
    // The string has to match the registered name letter for letter, whatever the field is called.
    e.liquidParticular = id("liquid_paticular");
    e.redstoneSmoke = id("redstone_smoke");
    e.heal = id("heal");
    e.flameStar = id("flame_star");
    e.smoke = id("smoke");
    e.whiteSmoke = id("white_smoke");
    e.fireFlame = id("fire_flame");
    e.explosion = id("explosion");
    e.star = id("star");
    e.arrowParticular = id("arrow_paticular");
    e.laserFlash = id("laser_flash");
    e.flowParticular = id("flow_particular");
    e.flash2 = id("flash2");
    e.enderFlash = id("ender_flash");
    id("circle"); // required to exist; no native code creates it
    e.potBreak = id("pot_break");
    e.expParticular = id("exp_paticular");
    e.poison = id("poison");
    g_effects = e;
}

// Returns the ids to their defaults, so none from earlier content stays in use.
void ClearWellKnownEffects() { g_effects = WellKnownEffects(); }
