/*
 * Loads item AIs from a mod's configuration array and its object folder into one table indexed by
 * AI id, and finds the record that an item points to. Register comes first: it gives the mod's
 * names their ids, grows the table to match, then settles inheritance. Initialize later fills
 * flags, scripts and script data, and links scripts to those of the default AI. Both handle the
 * array before the folder. ItemAIOf joins the two global registries, going from an item's row to
 * its AI record.
 */
#include "items/itemai.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "content/aiinheritance.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/textureloadcontext.h"
#include "content/topodata.h"
#include "content/userdata.h"
#include "items/itemregistry.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

// Set by the constructor, so the registry made last is the one ItemAIOf uses.
ItemAIRegistry* g_itemAIRegistry = nullptr;

namespace {

const char* const kConfigFile = "data\\item_config.json";
// The data file's scripts are read below this folder; an object folder's below its own.
const char* const kScriptFolder = "scripts/";

// Resets the texture context however a step ends.
struct TextureScope {
    TextureScope(const IString& folder, const IString& prefix) { g_textureLoadContext.Set(folder, prefix); }
    ~TextureScope() { g_textureLoadContext.Set("", ""); }
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;
};

// The "ai" array of the mod's item configuration (null when it has none or it is no array).
Json ReadAIList(Mod& mod)
{
    Json config = ReadModDataFileStrict(mod, kConfigFile);
    if (!config.IsObject()) return Json();
    Json list = config.Get("ai");
    return list.IsArray() ? list : Json();
}

} // namespace

// ---- table ------------------------------------------------------------------------------------

void ItemAITable::Resize(size_t count)
{
    // Reserves by hand so the growth does not depend on the standard library: with capacity 4, a
    // request for 5 records reserves 8 and one for 20 reserves 20. References from At must not be
    // kept across a call that grows the table.
    if (count > m_records.capacity()) {
        const size_t doubled = m_records.capacity() == 0 ? 4 : m_records.capacity() * 2;
        m_records.reserve(std::max(count, doubled));
    }
    m_records.resize(count);
}

ItemAIData& ItemAITable::At(int id)
{
    // Slot 0 is reachable here once the table has records, whereas Find answers null for it.
    if (id < 0 || static_cast<size_t>(id) >= m_records.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_records[static_cast<size_t>(id)];
}

const ItemAIData& ItemAITable::At(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_records.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_records[static_cast<size_t>(id)];
}

const ItemAIData* ItemAITable::Find(int id) const
{
    if (id < 1 || static_cast<size_t>(id) >= m_records.size()) return nullptr;
    return &m_records[static_cast<size_t>(id)];
}

// ---- registry ---------------------------------------------------------------------------------

ItemAIRegistry::ItemAIRegistry(ItemAIScriptMaker* maker) : m_maker(maker) { g_itemAIRegistry = this; }

ItemAIRegistry::~ItemAIRegistry()
{
    // Clear calls the maker, so a maker that is set must still be alive when the registry is
    // destroyed.
    Clear();
    // A newer registry may have taken over the global pointer, which is then left alone.
    if (g_itemAIRegistry == this) g_itemAIRegistry = nullptr;
}

void ItemAIRegistry::Clear()
{
    // Stacks may outlive the registry and keep their scripts; the scripts' mods go with the game
    // data all the same, so no machine may load them again.
    if (m_maker != nullptr) {
        // Starts at 1 because slot 0 holds no AI. Scripts are retired before the table drops its
        // references, as the last reference would destroy them.
        for (size_t id = 1; id < table.Size(); ++id) {
            ItemAIData& record = table.At(static_cast<int>(id));
            if (record.serverScript) m_maker->Retire(*record.serverScript);
            if (record.clientScript) m_maker->Retire(*record.clientScript);
        }
    }
    table.Clear();
}

void ItemAIRegistry::RegisterName(Mod& mod, const std::string& name)
{
    mod.registries[ModKind::ITEM_AI].Register(name);
    // The extra record is slot 0: three names in the root registry give four records, 0 to 3. The
    // root count is used, not this mod's, because one table serves all mods.
    table.Resize(static_cast<size_t>(RootRegistry(ModKind::ITEM_AI).Count()) + 1);
}

// Works in two passes over the same definitions, names first and inheritance second, so that
// ResolveInheritance finds an id and a record for each name. The array is read once and kept in
// list for the second pass.
void ItemAIRegistry::Register(Mod& mod)
{
    const TopoData& folder = mod.contents[CONTAINER];
    Json list;
    int done = 0;
    try {
        list = ReadAIList(mod);
        const int total = list.Size() + static_cast<int>(folder.ordered.size());
        // One element may define several AIs, one per member, yet counts as a single step of
        // progress here.
        for (const Json& element : list.Elements()) {
            for (const Json::Member& member : element.Members()) RegisterName(mod, member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    // By now done equals the array's element count: 3 elements and 2 folder objects give 5, the
    // same total as in the block above.
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            RegisterName(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }

    // Inheritance once every name of the mod has its id: a default AI must come first.
    try {
        for (const Json& element : list.Elements())
            for (const Json::Member& member : element.Members()) ResolveInheritance(mod, member.first, member.second);
    } catch (const std::exception& e) {
        ThrowReaderError(kConfigFile, "Register", e);
    }
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            ResolveInheritance(mod, element->id, element->json);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
    }
}

void ItemAIRegistry::ResolveInheritance(Mod& mod, const std::string& name, const Json& definition)
{
    NameIdMapper& names = mod.registries[ModKind::ITEM_AI];
    const int id = names.GetID(name);
    const int parent = ReadDefaultAI(names, id, name, definition);
    ItemAIData& record = table.At(id);
    // The parent's type is taken from its record, so it has to be settled already; without a
    // parent, 0 is passed.
    record.modDataType = InheritedUserDataType(definition, parent > 0 ? table.At(parent).modDataType : 0,
                                               record.modDataType, mod.modId, "ItemEntity", name);
}

// Needs Register to have run for this mod, since InitializeOne looks up the ids and records made
// there.
void ItemAIRegistry::Initialize(Mod& mod)
{
    int done = 0;
    const TopoData& folder = mod.contents[CONTAINER];
    try {
        const Json list = ReadAIList(mod);
        int total = static_cast<int>(folder.ordered.size());
        // Progress counts single AIs here, not array elements: two elements with 3 and 1 members
        // plus 2 folder objects give 6.
        for (const Json& element : list.Elements()) total += element.Size();
        TextureScope scope(mod.modPath, "textures/");
        for (const Json& element : list.Elements()) {
            for (const Json::Member& member : element.Members()) {
                InitializeOne(mod, member.first, member.second, kScriptFolder);
                SetLoadingCounts(++done, total);
            }
        }
    } catch (const std::exception& e) {
        // The data file's failures keep the register wording in this step too.
        ThrowReaderError(kConfigFile, "Register", e);
    }
    const int total = done + static_cast<int>(folder.ordered.size());
    for (const TopoData::ElementPtr& element : folder.ordered) {
        try {
            // Each object uses its own folder as the texture prefix. The scope ends before the
            // handler below runs, so the context is already reset when an error is passed on.
            TextureScope scope(mod.modPath, element->folder);
            InitializeOne(mod, element->id, element->json, element->folder.Str());
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Initialize", e);
        }
        SetLoadingCounts(++done, total);
    }
}

// Flags are not copied from the default AI: a flag the definition leaves out keeps the value in
// the record. What is linked to the default AI here is the scripts.
void ItemAIRegistry::InitializeOne(Mod& mod, const std::string& name, const Json& definition, const std::string& folder)
{
    NameIdMapper& names = mod.registries[ModKind::ITEM_AI];
    const int id = names.GetID(name);
    // "defaultAI" and "data" also pass through ReadFlag, which ignores them, and are handled after
    // the loop.
    for (const Json::Member& member : definition.Members()) {
        if (member.first != "script") {
            ReadFlag(table.At(id), member.first, member.second);
            continue;
        }
        if (m_maker == nullptr) throw std::runtime_error("Item scripts cannot be made without the script host.");
        // Made before either is stored, so a failure leaves the record as it was.
        std::shared_ptr<ItemAIScript> server = m_maker->MakeScript(1, mod, member.second, folder);
        std::shared_ptr<ItemAIScript> client = m_maker->MakeScript(0, mod, member.second, folder);
        ItemAIData& record = table.At(id);
        record.serverScript = std::move(server);
        record.clientScript = std::move(client);
        record.hasScript = true;
    }
    ItemAIData& record = table.At(id);
    // Comes after the loop, so the link is made whatever the order of "script" and "defaultAI" in
    // the definition. The default AI must be initialised earlier, or its script pointers are still
    // empty. One that has no script hands over an empty pointer as well.
    if (const Json* fallback = definition.TryGetMember("defaultAI")) {
        std::string parentName;
        JsonReadString(parentName, *fallback, true);
        const ItemAIData& parent = table.At(names.GetID(parentName));
        if (record.serverScript) m_maker->SetParent(*record.serverScript, parent.serverScript);
        if (record.clientScript) m_maker->SetParent(*record.clientScript, parent.clientScript);
    }
    if (const Json* data = definition.TryGetMember("data")) {
        if (m_maker == nullptr) throw std::runtime_error("Item script data cannot be made without the script host.");
        record.data = m_maker->MakeData(*data);
    }
}

void ItemAIRegistry::ReadFlag(ItemAIData& record, const std::string& key, const Json& value)
{
    // Ties a boolean key to the field it sets, so a new flag needs just one more table entry.
    struct Flag {
        const char* key;
        bool ItemAIData::*member;
    };
    static const Flag flags[] = {
        {"destroyFragileBlocks", &ItemAIData::destroyFragileBlocks},
        {"crossTiles", &ItemAIData::crossTiles},
        {"consumeItems", &ItemAIData::consumeItems},
        {"consumeMana", &ItemAIData::consumeMana},
        {"directHitPlayer", &ItemAIData::directHitPlayer},
        {"directHitNpc", &ItemAIData::directHitNpc},
    };
    for (const Flag& flag : flags) {
        if (key != flag.key) continue;
        // A known key ends the search even when its value is not a boolean; the field then keeps
        // its value.
        if (value.IsBoolean()) record.*flag.member = value.ToBool();
        return;
    }
    if (key == "shootDecreaseDurable" || key == "hitDecreaseDurable") {
        if (!value.IsNumber()) return;
        (key == "shootDecreaseDurable" ? record.shootDecreaseDurable : record.hitDecreaseDurable) = value.ToDouble();
    }
}

// The range test comes before Row, which throws on a bad id. An ai of 0 in the row needs no test
// of its own, because Find turns it into null.
const ItemAIData* ItemAIOf(int itemId)
{
    if (g_itemRegistry == nullptr || g_itemAIRegistry == nullptr) return nullptr;
    if (itemId < 1 || itemId > g_itemRegistry->ItemCount()) return nullptr;
    return g_itemAIRegistry->table.Find(g_itemRegistry->Row(itemId).ai);
}
