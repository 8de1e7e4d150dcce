/*
 * Fills two tables, projectile types and projectile AIs, from a mod's definitions, with the id
 * from the root name mapper as the row index. Register gives names their ids and links each AI to
 * its default AI; Initialize then reads the definitions into those rows, AIs before types, because
 * a type copies netUpdate from its AI. Every Initialize lookup goes through names made by
 * Register, so Register has to run first for a mod. Script objects come from the maker and are
 * retired through it when a row is read again or the registry goes. Well-known ids are bound
 * separately, from the root mapper.
 */
#include "projectiles/projectileregistry.h"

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

ProjectileRegistry* g_projectileRegistry = nullptr;
WellKnownProjectiles g_projectiles;

namespace {

const char* const kProjectileTypesFile = "data\\projectiles.json";
const char* const kProjectileConfigFile = "data\\projectile_config.json";

// Points g_loadingMod at the mod for the length of a block and puts the former value back in the
// destructor, so a definition that throws does not leave the wrong mod set.
struct ProjectileLoadingScope {
    Mod* saved;
    explicit ProjectileLoadingScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~ProjectileLoadingScope() { g_loadingMod = saved; }
};

// The "ai" array of the mod's projectile configuration (null when there is none or it is no array).
Kelvane::Json ReadProjectileAIList(Mod& mod)
{
    try {
        const Kelvane::Json config = ReadModDataFileStrict(mod, kProjectileConfigFile);
        // A configuration that is no object, or has no "ai" array, is not an error: the null
        // result leaves the mod with the AIs of its folder.
        if (!config.IsObject()) return Kelvane::Json();
        const Kelvane::Json* list = config.TryGetMember("ai");
        return list && list->IsArray() ? *list : Kelvane::Json();
    } catch (const std::exception& e) {
        ThrowReaderError(kProjectileConfigFile, "Register", e);
    }
}

// fn(name, definition) for the AIs of the file's list, then the folder's, advancing the loading
// counts; failures worded with the file or the entry's path.
template <class Fn>
void ForEachProjectileAI(Mod& mod, const Kelvane::Json& list, const char* folderWording, Fn fn)
{
    // The list and the folder have separate try blocks so that a failure names its own source: the
    // configuration file for a list entry, the element's path for a folder entry.
    const TopoData& folder = mod.contents[ProjectileRegistry::AI_CONTAINER];
    int done = 0;
    try {
        const int total = ContentFiles::CountDefinitions(list) + static_cast<int>(folder.ordered.size());
        ContentFiles::ForEachDefinition(list, [&](const std::string& name, const Kelvane::Json& definition) {
            fn(name, definition);
            SetLoadingCounts(++done, total);
        });
    } catch (const std::exception& e) {
        ThrowReaderError(kProjectileConfigFile, "Register", e);
    }
    // Counted again from the entries actually done, so the folder's progress runs on from the
    // list's. With 3 list entries and 2 folder elements the total is 5, and the folder reports 4
    // and 5.
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            fn(element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), folderWording, e);
        }
        SetLoadingCounts(++done, total);
    }
}

[[noreturn]] void ThrowUnknownKey(const std::string& name)
{
    throw std::runtime_error(Kelvane::IString("Cannot get string key from mapper:\n%s\n", name.c_str()).Str());
}

std::string RequiredName(const Kelvane::Json& value)
{
    std::string name;
    JsonReadString(name, value, true);
    return name;
}

} // namespace

// Both tables start with one unused row 0, so an id is its own index and a count is the size less
// one. The new registry also becomes the global one.
ProjectileRegistry::ProjectileRegistry(ProjectileNS::ScriptMaker* maker) : m_types(1), m_ais(1), m_maker(maker)
{
    g_projectileRegistry = this;
}

// Retires each script the rows still hold, so a maker that was set must outlive the registry.
ProjectileRegistry::~ProjectileRegistry()
{
    if (m_maker)
        for (ProjectileNS::ProjectileAIData& ai : m_ais) {
            if (ai.serverScript) m_maker->Retire(*ai.serverScript);
            if (ai.clientScript) m_maker->Retire(*ai.clientScript);
        }
    // Cleared only while it still names this object; a registry built later keeps its place when
    // an older one is destroyed.
    if (g_projectileRegistry == this) g_projectileRegistry = nullptr;
}

const ProjectileNS::ProjectileTypeData& ProjectileRegistry::Type(int id) const
{
    if (!IsType(id)) throw std::out_of_range("projectile type id out of range");
    return m_types[static_cast<size_t>(id)];
}

const ProjectileNS::ProjectileAIData& ProjectileRegistry::AI(int id) const
{
    if (!IsAI(id)) throw std::out_of_range("projectile AI id out of range");
    return m_ais[static_cast<size_t>(id)];
}

// The id is the index of the new last row: in a fresh registry the size goes from 1 to 2, so the
// first AI gets id 1.
int32_t ProjectileRegistry::AddAI(const ProjectileNS::ProjectileAIData& ai)
{
    m_ais.push_back(ai);
    return static_cast<int32_t>(m_ais.size()) - 1;
}

// The AI has to be added before its type, since netUpdate is copied here once; an AI id not in the
// table gives false. Appending may move the rows, so references and pointers to types taken
// earlier do not survive it.
int32_t ProjectileRegistry::AddType(const ProjectileNS::ProjectileTypeData& type)
{
    m_types.push_back(type);
    ProjectileNS::ProjectileTypeData& row = m_types.back();
    const ProjectileNS::ProjectileAIData* ai = FindAI(row.ai);
    row.netUpdate = ai ? ai->netUpdate : false;
    return static_cast<int32_t>(m_types.size()) - 1;
}

void ProjectileRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::PROJECTILE];
    registry.Register(name);
    CompletionTrie(TrieKind::PROJECTILES).Insert(mod.isBase ? name : registry.Prefix() + name);
    // Sized by the root mapper's count, which spans the mods, plus row 0: 5 names make 6 rows,
    // with ids 1 to 5.
    m_types.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void ProjectileRegistry::RegisterAI(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::PROJECTILE_AI];
    registry.Register(name);
    m_ais.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void ProjectileRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, kProjectileTypesFile, mod.contents[TYPE_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
    const Kelvane::Json list = ReadProjectileAIList(mod);
    ForEachProjectileAI(mod, list, "Register", [&](const std::string& name, const Kelvane::Json&) { RegisterAI(mod, name); });
    // Inheritance once every AI of the mod has its id: a default AI must come first.
    ForEachProjectileAI(mod, list, "Register", [&](const std::string& name, const Kelvane::Json& definition) {
        LinkDefaultAI(mod, name, definition);
    });
}

// Runs in Register's second pass over the AIs, when the names of the mod have ids. Without a
// parent above 0 the row keeps its defaultAI, and the user data type is settled with 0 as the
// inherited one.
void ProjectileRegistry::LinkDefaultAI(Mod& mod, const std::string& name, const Kelvane::Json& definition)
{
    if (!definition.IsObject()) return;
    NameIdMapper& names = mod.registries[ModKind::PROJECTILE_AI];
    const int id = names.GetID(name);
    const int parent = ReadDefaultAI(names, id, name, definition);
    ProjectileNS::ProjectileAIData& row = m_ais[static_cast<size_t>(id)];
    if (parent > 0) row.defaultAI = parent;
    row.modDataType = InheritedUserDataType(definition, parent > 0 ? AI(parent).modDataType : 0, row.modDataType,
                                            mod.modId, "ProjectileEntity", name);
}

void ProjectileRegistry::Initialize(Mod& mod)
{
    // Covers the AI pass and both type passes, so g_loadingMod names this mod while scripts are
    // made and keys are read.
    ProjectileLoadingScope loading(mod);
    // AIs first: the types name them and take their netUpdate.
    ForEachProjectileAI(mod, ReadProjectileAIList(mod), "Initialize",
                        [&](const std::string& name, const Kelvane::Json& definition) { ReadAI(mod, name, definition); });
    int done = 0;
    const TopoData& folder = mod.contents[TYPE_CONTAINER];
    ContentFiles::ReadDataFile(mod, kProjectileTypesFile, "Register", done, static_cast<int>(folder.ordered.size()),
                               [&](const std::string& name, const Kelvane::Json& definition) { ReadType(mod, name, definition); });
    ContentFiles::ReadFolder(mod, folder, "Initialize", done,
                             [&](const std::string& name, const Kelvane::Json& definition) { ReadType(mod, name, definition); });
}

// Keys the definition lacks leave their fields as they were, so a second read of a name builds on
// the first. The name must be registered already, since its id picks the row.
void ProjectileRegistry::ReadAI(Mod& mod, const std::string& name, const Kelvane::Json& definition)
{
    const int id = mod.registries[ModKind::PROJECTILE_AI].GetID(name);
    ProjectileNS::ProjectileAIData& row = m_ais.at(static_cast<size_t>(id));
    if (!definition.IsObject()) return;
    bool explicitNetUpdate = false;
    bool netUpdateValue = false;
    for (const Kelvane::Json::Member& member : definition.Members()) {
        const std::string& key = member.first;
        const Kelvane::Json& value = member.second;
        if (key == "script") {
            if (m_maker) {
                // Both are made before either is stored, so a failure leaves the row as it was.
                std::shared_ptr<ProjectileNS::AIScript> server = m_maker->MakeScript(1, mod, value);
                std::shared_ptr<ProjectileNS::AIScript> client = m_maker->MakeScript(0, mod, value);
                if (row.serverScript) m_maker->Retire(*row.serverScript);
                if (row.clientScript) m_maker->Retire(*row.clientScript);
                row.serverScript = std::move(server);
                row.clientScript = std::move(client);
            }
            // The definition is kept even without a maker, and netUpdate turns on either way.
            row.script = std::make_shared<const Kelvane::Json>(value);
            row.netUpdate = true;
        } else if (key == "pServerAI") {
            const std::string fn = RequiredName(value);
            row.pServerAI = ProjectileNS::FindServerAI(fn);
            if (row.pServerAI == nullptr) ThrowUnknownKey(fn);
        } else if (key == "pClientAI") {
            const std::string fn = RequiredName(value);
            row.pClientAI = ProjectileNS::FindClientAI(fn);
            if (row.pClientAI == nullptr) ThrowUnknownKey(fn);
        } else if (key == "pDraw") {
            const std::string fn = RequiredName(value);
            if (!ProjectileNS::FindDraw(fn, row.pDraw)) ThrowUnknownKey(fn);
        } else if (key == "pTouchNpc" || key == "pTouchPlayer") {
            const std::string fn = RequiredName(value);
            const ProjectileNS::TouchFn touch = ProjectileNS::FindTouch(fn);
            if (touch == nullptr) ThrowUnknownKey(fn);
            (key == "pTouchNpc" ? row.pTouchNpc : row.pTouchPlayer) = touch;
        } else if (key == "netUpdate") {
            // Only noted here and applied after the loop, when it is known whether the row has a
            // script: false beside a "script" leaves netUpdate true, while false alone turns it
            // off. A value that is no boolean is ignored.
            if (value.IsBoolean()) {
                explicitNetUpdate = true;
                netUpdateValue = value.ToBool();
            }
        }
    }
    // A script always makes the client simulate: an explicit false beside it does not undo that,
    // whatever order the members come in.
    if (explicitNetUpdate && !row.HasScript()) row.netUpdate = netUpdateValue;
    // Handled after the loop so that it wins over "pServerAI" and "pClientAI" wherever they stand
    // in the definition. The one name must be known to both the server and the client lookup.
    if (const Kelvane::Json* both = definition.TryGetMember("pAI")) {
        const std::string fn = RequiredName(*both);
        row.pServerAI = ProjectileNS::FindServerAI(fn);
        row.pClientAI = ProjectileNS::FindClientAI(fn);
        if (row.pServerAI == nullptr || row.pClientAI == nullptr) ThrowUnknownKey(fn);
    }
}

// Takes "ai" itself, since that name needs the mod's AI mapper, and passes the other keys to the
// row's own reader.
void ProjectileRegistry::ReadType(Mod& mod, const std::string& name, const Kelvane::Json& definition)
{
    const int id = mod.registries[ModKind::PROJECTILE].GetID(name);
    ProjectileNS::ProjectileTypeData& type = m_types.at(static_cast<size_t>(id));
    if (definition.IsObject()) {
        for (const Kelvane::Json::Member& member : definition.Members()) {
            if (member.first == "ai") {
                if (member.second.IsString()) type.ai = mod.registries[ModKind::PROJECTILE_AI].GetID(member.second.ToString());
            } else {
                type.ReadKey(member.first, member.second);
            }
        }
    }
    // Ids count from 1, so a lower value means no AI was named. The check also covers a definition
    // that is no object.
    if (type.ai < 1) throw std::runtime_error("\"Missing AI.\"\n");
    // Set last, so it replaces anything the keys left there. The AI's row must be fully read by
    // now, which is why Initialize takes the AIs first.
    type.netUpdate = AI(type.ai).netUpdate;
}

// ---- well-known names ---------------------------------------------------------------------------

void WellKnownProjectileNames()
{
    const NameIdMapper& root = RootRegistry(ModKind::PROJECTILE);
    // Filled as a local and stored at the end, so a name that fails to resolve leaves
    // g_projectiles unchanged.
    WellKnownProjectiles p;
    p.tnt = root.GetID("tnt");
    // The ids of nine names are dropped; those lookups are made only so that a missing name raises
    // the mapper's error here.
    root.GetID("bullet_super");
    root.GetID("blaze_rod");
    root.GetID("bullet_laser");
    root.GetID("snow_flake");
    root.GetID("ice_bullet");
    root.GetID("gun_fire");
    root.GetID("shulker_bullet");
    p.fireCharge = root.GetID("fire_charge");
    root.GetID("glow_bomb");
    root.GetID("grenade");
    g_projectiles = p;
}

// Puts both ids back to 0, the unbound value, which is no valid type id.
void ClearWellKnownProjectiles() { g_projectiles = WellKnownProjectiles(); }
