/*
 * Builds a table of scripted block-entity records, indexed by id, from each mod's JSON list and
 * its folder of JSON objects. Registration first gives all of a mod's names their ids and table
 * slots, then settles inheritance. Initialization looks the same names up again and fills in the
 * flags, scripts, fallback and data, so it must come after registration of that mod. Both phases
 * take the list before the folder objects. Create then turns the id of a record into an entity.
 */
#include "blockentities/definitions.h"

#include <exception>
#include <stdexcept>

#include "blockentities/modentity.h"
#include "content/aiinheritance.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/topodata.h"
#include "content/userdata.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

BlockEntityDefinitions* g_blockEntityDefinitions = nullptr;

namespace {

const char* const kDefinitionsFile = "data\\block_entities.json";

// A file that is no object, or that has no "ai" array, gives a default Json here instead of an
// error.
Json ReadAIList(Mod& mod)
{
    Json file = ReadModDataFileStrict(mod, kDefinitionsFile);
    if (!file.IsObject()) return Json();
    Json list = file.Get("ai");
    return list.IsArray() ? list : Json();
}

} // namespace

BlockEntityDefinitions::BlockEntityDefinitions(BlockNS::EntityScriptMaker* maker) : m_maker(maker)
{
    g_blockEntityDefinitions = this;
}

BlockEntityDefinitions::~BlockEntityDefinitions()
{
    // Another instance may have taken over the pointer since; clearing it without the check would
    // unhook that one.
    if (g_blockEntityDefinitions == this) g_blockEntityDefinitions = nullptr;
}

// Unlike Find, this accepts 0, the slot in front of the first record, and throws for an id outside
// the table. The reference dies when RegisterName grows the table.
BlockEntityAIData& BlockEntityDefinitions::At(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= m_table.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_table[static_cast<size_t>(id)];
}

// The pointer leads into the table, so it must not be kept across a later RegisterName.
const BlockEntityAIData* BlockEntityDefinitions::Find(int32_t id) const
{
    return id >= 1 && static_cast<size_t>(id) < m_table.size() ? &m_table[static_cast<size_t>(id)] : nullptr;
}

std::shared_ptr<BlockNS::Entity> BlockEntityDefinitions::Create(int32_t typeId) const
{
    const BlockEntityAIData* record = Find(typeId);
    if (!record) return nullptr;
    auto e = std::make_shared<BlockNS::ModEntity>(typeId);
    e->SetType(typeId);
    return e;
}

void BlockEntityDefinitions::RegisterName(Mod& mod, const std::string& name)
{
    // Checked before the name is registered, so a refused name takes neither an id nor a table
    // slot.
    if (BlockNS::EntityKindOfName(name) != 0)
        throw std::runtime_error(IString("A block entity AI cannot take the name of a block entity kind: %s\n", name.c_str()).Str());
    mod.registries[ModKind::BLOCK_ENTITY].Register(name);
    // One slot more than the count, because ids start at 1: three names need the indexes 0 to 3.
    m_table.resize(static_cast<size_t>(RootRegistry(ModKind::BLOCK_ENTITY).Count()) + 1);
}

void BlockEntityDefinitions::Register(Mod& mod)
{
    const TopoData& folder = mod.contents[CONTAINER];
    Json list;
    int done = 0;
    try {
        list = ReadAIList(mod);
        // Progress counts list elements here, not the names inside them: two objects of three
        // names each plus four folder objects make a total of 6.
        const int total = list.Size() + static_cast<int>(folder.ordered.size());
        for (const Json& element : list.Elements()) {
            for (const Json::Member& member : element.Members()) RegisterName(mod, member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kDefinitionsFile, "Register", e);
    }
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        // One try per object, so that the error carries the path of the object that failed.
        try {
            RegisterName(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
    // Inheritance waits until all names of this mod are registered: it looks ids up and holds
    // references to records, which a growing table would invalidate.
    try {
        for (const Json& element : list.Elements())
            for (const Json::Member& member : element.Members()) ResolveInheritance(mod, member.first, member.second);
    } catch (const std::exception& e) {
        ThrowReaderError(kDefinitionsFile, "Register", e);
    }
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            ResolveInheritance(mod, element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
    }
}

// The parent's mod-data type is read as it stands now, so a parent must be settled before its
// child for the child to see it. Without a parent (an id of 0 or less) type 0 is handed on.
void BlockEntityDefinitions::ResolveInheritance(Mod& mod, const std::string& name, const Json& definition)
{
    NameIdMapper& names = mod.registries[ModKind::BLOCK_ENTITY];
    const int id = names.GetID(name);
    const int parent = ReadDefaultAI(names, id, name, definition);
    BlockEntityAIData& record = At(id);
    record.modDataType = InheritedUserDataType(definition, parent > 0 ? At(parent).modDataType : 0,
                                               record.modDataType, mod.modId, "BlockEntity", name);
}

void BlockEntityDefinitions::Initialize(Mod& mod)
{
    int done = 0;
    const TopoData& folder = mod.contents[CONTAINER];
    try {
        const Json list = ReadAIList(mod);
        int total = static_cast<int>(folder.ordered.size());
        // Sized by the contents of each list object, to match done, which rises once per name
        // below.
        for (const Json& element : list.Elements()) total += element.Size();
        for (const Json& element : list.Elements())
            for (const Json::Member& member : element.Members()) {
                InitializeOne(mod, member.first, member.second);
                SetLoadingCounts(++done, total);
            }
    } catch (const std::exception& e) {
        ThrowReaderError(kDefinitionsFile, "Register", e);
    }
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            InitializeOne(mod, element->id, element->json, element->folder.Str());
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Initialize", e);
        }
        SetLoadingCounts(++done, total);
    }
}

// A missing member leaves its field alone, as does an "updating" that is no boolean. "script" is
// handled before "default" because the fallback is attached to the scripts just made.
void BlockEntityDefinitions::InitializeOne(Mod& mod, const std::string& name, const Json& definition,
                                          const std::string& folder)
{
    NameIdMapper& names = mod.registries[ModKind::BLOCK_ENTITY];
    const int id = names.GetID(name);
    if (!definition.IsObject()) return;
    if (const Json* v = definition.TryGetMember("updating"))
        if (v->IsBoolean()) At(id).updating = v->ToBool();
    if (const Json* v = definition.TryGetMember("script")) {
        const Json* path = v->IsObject() ? v->TryGetMember("path") : nullptr;
        // A script without a path names no module: the AI has no script.
        if (path && path->IsString() && !path->ToString().empty()) {
            At(id).scriptPath = path->ToString();
            if (m_maker) {
                // Both are made before either is stored, so a failure leaves the record as it was.
                std::shared_ptr<BlockNS::EntityScript> server = m_maker->MakeScript(1, mod, *v, folder);
                std::shared_ptr<BlockNS::EntityScript> client = m_maker->MakeScript(0, mod, *v, folder);
                // The record is looked up again after the maker has run; a reference held across
                // those calls would dangle if the table had grown.
                At(id).serverScript = std::move(server);
                At(id).clientScript = std::move(client);
            }
        }
    }
    if (const Json* v = definition.TryGetMember("default")) {
        std::string other;
        JsonReadString(other, *v, true);
        const int fallback = names.GetID(other);
        BlockEntityAIData& record = At(id);
        record.defaultId = fallback;
        // Each side is linked only where this AI has a script of its own; one with just a
        // "default" keeps the id and no link.
        if (m_maker && record.serverScript) m_maker->SetDefault(*record.serverScript, At(fallback).serverScript);
        if (m_maker && record.clientScript) m_maker->SetDefault(*record.clientScript, At(fallback).clientScript);
    }
    if (const Json* v = definition.TryGetMember("data")) {
        BlockEntityAIData& record = At(id);
        record.hasData = true;
        record.data = *v;
        if (m_maker) record.scriptData = m_maker->MakeData(*v);
    }
}
