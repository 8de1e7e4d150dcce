/*
 * Builds the table of mod window types and tells whether a type fits given hook data. Loading runs
 * in two phases: Register gives the names their ids, grows the table to match and settles
 * inherited mod data, then Initialize reads the settings into the entries. Register therefore has
 * to run first, as every later step finds its entry by the id of the name. The table is indexed by
 * id, with entry 0 standing for no type. Problems met while reading go out through
 * ThrowReaderError with the file and the phase.
 */
#include "modui/moduiregistry.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "content/aiinheritance.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/topodata.h"
#include "content/userdata.h"
#include "modui/guihookdata.h"
#include "npcs/npcentity.h"
#include "projectiles/projectile.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

ModUIRegistry* g_modUIRegistry = nullptr;

namespace {

// The file's array of objects of name: settings; null when the file has none.
Json ReadUIList(Mod& mod)
{
    // The object form gives null here and the array form gives null in ReadAIForm, so one file
    // never feeds both.
    Json file = ReadModDataFileStrict(mod, ModUIRegistry::FILE);
    return file.IsArray() ? file : Json();
}

// The "ai" array of the file's object form; null otherwise.
Json ReadAIForm(Mod& mod)
{
    Json file = ReadModDataFileStrict(mod, ModUIRegistry::FILE);
    if (!file.IsObject()) return Json();
    Json list = file.Get("ai");
    return list.IsArray() ? list : Json();
}

// A position or size: a JSON integer, or a number truncated toward zero, that fits in 32 bits;
// any other type leaves the field. A number past the range is refused with the key and type named.
void ReadInt32(int32_t& out, const Json& value, const char* key, const std::string& name)
{
    if (!value.IsNumber()) return;
    // Truncation comes before the range test: -3.7 becomes -3, and 2147483647.9 becomes 2147483647
    // and still fits.
    const double v = std::trunc(value.ToDouble());
    // The test is written as a negation so that NaN, which fails every comparison, is refused too.
    // Without it the cast below would be undefined for a value that does not fit.
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        throw std::runtime_error(IString("\"%s\" of mod UI \"%s\" lies outside the 32-bit range: %s\n", key, name.c_str(),
                                         value.Dump(0).c_str())
                                     .Str());
    out = static_cast<int32_t>(v);
}

// Only a JSON true or false counts; the number 1 or the string "true" leaves the flag as it was.
void ReadFlag(bool& out, const Json& value)
{
    if (value.IsBoolean()) out = value.ToBool();
}

// Reads a reference to content of the given kind, looked up in that kind's root registry. The id
// starts from the field's present value, so a value the reader passes over keeps it.
void ReadName(int32_t& out, const Json& value, int kind)
{
    int id = out;
    ReadIdFromJson(id, value, kind, RootRegistry(kind), IdReadMode::KEEP_NON_STRING);
    out = id;
}

} // namespace

ModUIRegistry::ModUIRegistry()
{
    // The newest registry becomes the global one.
    g_modUIRegistry = this;
    // Entry 0 stays a blank type, so that a default or parent id of 0 can be looked up with At and
    // yields no machines and no mod data.
    m_types.resize(1);
}

ModUIRegistry::~ModUIRegistry()
{
    // Cleared only while it still points here: a registry made later has taken the pointer over
    // and must stay reachable.
    if (g_modUIRegistry == this) g_modUIRegistry = nullptr;
}

// Unlike Find this accepts 0 and throws on an id outside the table. The reference holds only until
// the table next grows, so it must not be kept across Add or RegisterName.
ModUIType& ModUIRegistry::At(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= m_types.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_types[static_cast<size_t>(id)];
}

// The new id is the index of the last entry, 1 for the first type added to a fresh registry. Add
// belongs after the last RegisterName, which sets the table's length from the name count alone.
int32_t ModUIRegistry::Add(ModUIType type)
{
    m_types.push_back(std::move(type));
    return static_cast<int32_t>(m_types.size()) - 1;
}

// Gives null for 0, for negative ids and for ids past the end: a table of 4 entries answers for 1
// to 3. The pointer is good only until the table's length changes.
const ModUIType* ModUIRegistry::Find(int32_t id) const
{
    return id >= 1 && static_cast<size_t>(id) < m_types.size() ? &m_types[static_cast<size_t>(id)] : nullptr;
}

void ModUIRegistry::RegisterName(Mod& mod, const std::string& name)
{
    mod.registries[ModKind::MOD_UI].Register(name);
    // One entry more than there are names, because entry 0 is taken: 5 names make 6 entries, the
    // last with id 5. A name that leaves the count unchanged leaves the table unchanged as well.
    m_types.resize(static_cast<size_t>(RootRegistry(ModKind::MOD_UI).Count()) + 1);
}

// Goes over the mod three times: names from the file, names from the folder, then AI data from
// both. All the mod's names have ids before the first "defaultAI" is read, so a type can name a
// parent defined further on.
void ModUIRegistry::Register(Mod& mod)
{
    const TopoData& folder = mod.contents[CONTAINER];
    Json list;
    int done = 0;
    try {
        list = ReadUIList(mod);
        const int total = list.Size() + static_cast<int>(folder.ordered.size());
        for (const Json& element : list.Elements()) {
            if (element.IsObject())
                for (const Json::Member& member : element.Members()) RegisterName(mod, member.first);
            // Counts array elements here, not names, and an element that is no object counts too.
            // With 3 elements and 4 folder files this loop reports 1 to 3 of 7 and the next one 4
            // to 7 of 7.
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(FILE, "Register", e);
    }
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
        // Filled only from the object form of the file; the types of the folder bring their AI
        // data in their own files below.
        const Json ai = ReadAIForm(mod);
        for (const Json& element : ai.Elements())
            if (element.IsObject())
                for (const Json::Member& member : element.Members()) RegisterAIData(mod, member.first, member.second);
    } catch (const std::exception& e) {
        ThrowReaderError(FILE, "Register", e);
    }
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            RegisterAIData(mod, element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
    }
}

// Needs the name registered already. The parent's mod data is taken as it stands at this moment,
// so the order of the calls matters; without a parent 0 is passed in its place.
void ModUIRegistry::RegisterAIData(Mod& mod, const std::string& name, const Json& settings)
{
    NameIdMapper& names = mod.registries[ModKind::MOD_UI];
    const int id = names.GetID(name);
    const int parent = ReadDefaultAI(names, id, name, settings);
    ModUIType& type = At(id);
    type.modData = InheritedUserDataType(settings, parent > 0 ? At(parent).modData : 0, type.modData, mod.modId,
                                         "ModUI", name);
}

void ModUIRegistry::Initialize(Mod& mod)
{
    int done = 0;
    const TopoData& folder = mod.contents[CONTAINER];
    try {
        const Json list = ReadUIList(mod);
        // Progress counts single types here, unlike in Register: objects of 2 and 3 names with 4
        // folder files make 9.
        int total = static_cast<int>(folder.ordered.size());
        for (const Json& element : list.Elements()) total += element.IsObject() ? element.Size() : 0;
        for (const Json& element : list.Elements()) {
            if (!element.IsObject()) continue;
            for (const Json::Member& member : element.Members()) {
                InitializeUI(mod, member.first, member.second);
                SetLoadingCounts(++done, total);
            }
        }
    } catch (const std::exception& e) {
        ThrowReaderError(FILE, "Register", e);
    }
    // By now done equals the number of types read from the file, so the total is the same as in
    // the loop above.
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            // A type from the folder has its script path start at its own folder, while those of
            // the file use the default one.
            InitializeUI(mod, element->id, element->json, element->folder.Str());
            } catch (const std::exception& e) {
                ThrowReaderError(element->path.Str(), "Initialize", e);
        }
        SetLoadingCounts(++done, total);
    }
}

void ModUIRegistry::InitializeUI(Mod& mod, const std::string& name, const Json& settings, const std::string& folder)
{
    NameIdMapper& names = mod.registries[ModKind::MOD_UI];
    const int id = names.GetID(name);
    // Settings that are no object change nothing, and the entry keeps what it has.
    if (!settings.IsObject()) return;
    // Read into a copy: a refused definition leaves the type as it was.
    ModUIType type = At(id);
    // Keys not listed are passed over. "default" waits until after the loop because it links the
    // machines that "script" makes, and "script" may come later in the object.
    for (const Json::Member& member : settings.Members()) {
        const std::string& key = member.first;
        const Json& v = member.second;
        if (key == "script") {
            // Both are made before either is stored.
            type.serverVM = std::make_shared<ModUIVM>(true, &mod, v, folder);
            type.clientVM = std::make_shared<ModUIVM>(false, &mod, v, folder);
            type.hasScript = true;
        } else if (key == "x") ReadInt32(type.x, v, "x", name);
        else if (key == "y") ReadInt32(type.y, v, "y", name);
        else if (key == "width") ReadInt32(type.width, v, "width", name);
        else if (key == "height") ReadInt32(type.height, v, "height", name);
        else if (key == "loadSound") ReadName(type.loadSound, v, ModKind::SOUND);
        else if (key == "loadSoundGroup") ReadName(type.loadSoundGroup, v, ModKind::SOUND_GROUP);
        else if (key == "hookNpcId") ReadName(type.hookNpcId, v, ModKind::NPC);
        else if (key == "hookNpcAI") ReadName(type.hookNpcAI, v, ModKind::NPC_AI);
        else if (key == "hookProjectileId") ReadName(type.hookProjectileId, v, ModKind::PROJECTILE);
        else if (key == "hookProjectileAI") ReadName(type.hookProjectileAI, v, ModKind::PROJECTILE_AI);
        else if (key == "isHookPlayer") ReadFlag(type.isHookPlayer, v);
        else if (key == "loadInventoryGUI") ReadFlag(type.loadInventoryGUI, v);
        else if (key == "canAccessShortcut") ReadFlag(type.canAccessShortcut, v);
        else if (key == "autoResize") ReadFlag(type.autoResize, v);
        else if (key == "resizeWithInventory") ReadFlag(type.resizeWithInventory, v);
        else if (key == "removeBorderTop") ReadFlag(type.removeBorderTop, v);
        else if (key == "removeBorderBottom") ReadFlag(type.removeBorderBottom, v);
        else if (key == "removeBorderLeft") ReadFlag(type.removeBorderLeft, v);
        else if (key == "removeBorderRight") ReadFlag(type.removeBorderRight, v);
    }
    if (const Json* v = settings.TryGetMember("default")) {
        std::string other;
        JsonReadString(other, *v, true);
        const int parent = names.GetID(other);
        // Naming itself gets its own message; longer rings are found by the walk below. If A
        // defaults to B and B to C, then C asking for A is followed through A and B to C and
        // refused. The step count ends the walk should it enter a ring that does not contain this
        // type.
        if (parent == id)
            throw std::runtime_error(IString("Cannot use mod UI itself as default: %s\n", other.c_str()).Str());
        // A chain of defaults that comes back here would hand every window round it for ever.
        for (int step = parent, n = 0; step != 0; step = At(step).defaultId, ++n)
            if (step == id || n > Count())
                throw std::runtime_error(
                    IString("Mod UI \"%s\" cannot take \"%s\" as default: its defaults lead back to it.\n", name.c_str(),
                            other.c_str())
                        .Str());
        type.defaultId = parent;
        // The parent's machines are taken as they are now, so a type must be initialized after its
        // default to reach the default's hooks. Sharing the pointers keeps the parent's machines
        // alive as long as this type's.
        const ModUIType& base = At(parent);
        if (type.serverVM) type.serverVM->defaultVM = base.serverVM;
        if (type.clientVM) type.clientVM->defaultVM = base.clientVM;
    }
    // A string found in the kind table is taken as that kind. Anything else, an unlisted name or a
    // number, has to resolve to a mod's block entity type.
    if (const Json* v = settings.TryGetMember("hookBlockEntityId")) {
        const int32_t kind = v->IsString() ? BlockNS::EntityKindOfName(v->ToString()) : 0;
        if (kind != 0) {
            type.hookBlockEntity.kind = kind;
            // MatchesHook compares the kind and the id, so a kind from the table carries the id 0.
            type.hookBlockEntity.id = 0;
        } else {
            int typeId = 0;
            ReadIdFromJson(typeId, *v, ModKind::BLOCK_ENTITY, RootRegistry(ModKind::BLOCK_ENTITY), IdReadMode::REQUIRED);
            type.hookBlockEntity.kind = BlockNS::KIND_MOD;
            type.hookBlockEntity.id = typeId;
        }
        type.hookBlockEntity.present = true;
    }
    At(id) = std::move(type);
}

// Tests block entity, NPC, projectile and player in turn, and each has to pass. The block entity
// is strict both ways: given without being asked for, it refuses the window. An NPC, projectile or
// player the type does not ask for is accepted as long as it resolves.
bool ModUIRegistry::MatchesHook(const GuiHookData& target, int32_t uiId) const
{
    const ModUIType* type = Find(uiId);
    if (type == nullptr) return false;
    if (target.blockEntityRef.valid) {
        // The client keeps no block entities: it tells the one named by the block standing there.
        int32_t kind = 0, id = 0;
        if (!type->hookBlockEntity.present || !HookBlockEntityKind(target, kind, id)) return false;
        if (kind != type->hookBlockEntity.kind || id != type->hookBlockEntity.id) return false;
    } else if (type->hookBlockEntity.present) {
        return false;
    }
    if (target.npcRef.valid) {
        const NpcNS::Entity* npc = ResolveHookNpc(target);
        if (npc == nullptr) return false;
        // An id of 0 sets no condition, and when both are set both must match: hookNpcId 5 with
        // hookNpcAI 0 takes an NPC of id 5 whatever its AI. Projectiles follow the same pattern.
        if (type->hookNpcId >= 1 && npc->id != type->hookNpcId) return false;
        if (type->hookNpcAI >= 1 && npc->aiIndex != type->hookNpcAI) return false;
    } else if (type->hookNpcId >= 1 || type->hookNpcAI >= 1) {
        return false;
    }
    if (target.projectileRef.valid) {
        const ProjectileNS::Entity* p = ResolveHookProjectile(target);
        if (p == nullptr) return false;
        if (type->hookProjectileId >= 1 && p->id != type->hookProjectileId) return false;
        if (type->hookProjectileAI >= 1 && p->aiId != type->hookProjectileAI) return false;
    } else if (type->hookProjectileId >= 1 || type->hookProjectileAI >= 1) {
        return false;
    }
    if (target.playerRef.valid) {
        // The player only has to resolve; nothing about them is compared.
        if (ResolveHookPlayer(target) == nullptr) return false;
    } else if (type->isHookPlayer) {
        return false;
    }
    // A type without hooks, given data without a valid reference, also ends up here and matches.
    return true;
}
