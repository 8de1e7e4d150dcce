#pragma once
// Item AIs: the named use rules that items point to through their "ai" key, with an optional item
// script. ItemAIRegistry reads every mod's AIs from the "ai" array of "data\\item_config.json"
// and from the objects of its "item_ai" object folder (content container 13), in the loader's
// register and initialise phases, and fills ItemAITable, one record per AI id (id 0 stays empty).
//
// The scripts are the script host's, which stands above the items: the registry holds them as
// ItemAIScript and ItemAIScriptData, interfaces of its own it cannot look into, and makes them
// through an ItemAIScriptMaker that the host implements and the loader hands to the registry.
// Without a maker (tests of the items alone) an AI that names a script fails to load.
//
// Filled on the loading thread; read-only afterwards on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "utils/kvjson.h"

class Mod;

// An AI's script of one side, as the script host made it. Opaque here: only the host looks into it.
class ItemAIScript {
public:
    virtual ~ItemAIScript() = default;
};

// An AI's script data table ("data"), as the script host made it. Opaque here likewise.
class ItemAIScriptData {
public:
    virtual ~ItemAIScriptData() = default;
};

// One AI's record. Flags and numbers default to false and 0.
struct ItemAIData {
    bool destroyFragileBlocks = false;
    double shootDecreaseDurable = 0.0;
    double hitDecreaseDurable = 0.0;
    bool crossTiles = false;
    bool consumeItems = false;
    bool consumeMana = false;
    bool directHitPlayer = false;
    bool directHitNpc = false;
    std::shared_ptr<ItemAIScript> serverScript;
    std::shared_ptr<ItemAIScript> clientScript;
    // The AI's typed mod user data (kind "ItemEntity"), 0 for none.
    int32_t modDataType = 0;
    bool hasScript = false;
    // The AI's script data table ("data"), empty without one.
    std::shared_ptr<ItemAIScriptData> data;

    // The script of a side (1 server, 0 client).
    const std::shared_ptr<ItemAIScript>& Script(bool isServer) const { return isServer ? serverScript : clientScript; }
};

// The records by AI id. Growing moves the records; its capacity at least doubles (4 the first
// time), so registering names one by one stays linear.
class ItemAITable {
public:
    ItemAITable() = default;
    ItemAITable(const ItemAITable&) = delete;
    ItemAITable& operator=(const ItemAITable&) = delete;

    // Grows (new records all zero) or shrinks the table to count records.
    void Resize(size_t count);
    size_t Size() const { return m_records.size(); }
    size_t Capacity() const { return m_records.capacity(); }
    // The record of an id below Size(); another id throws std::out_of_range.
    ItemAIData& At(int id);
    const ItemAIData& At(int id) const;
    // The record of an id, or null for 0 and ids the table does not hold.
    const ItemAIData* Find(int id) const;
    void Clear() { m_records.clear(); }

private:
    std::vector<ItemAIData> m_records;
};

// What the registry needs of the script host. What the registry holds it has from its maker, and
// the host takes those back as the classes it made.
class ItemAIScriptMaker {
public:
    virtual ~ItemAIScriptMaker() = default;
    // The item script of one side (1 server, 0 client) for an AI's "script" object. The script's
    // "path" is read below folder (the object's folder, or "scripts/" for the data file). Throws
    // std::runtime_error when the script cannot be found or registered.
    virtual std::shared_ptr<ItemAIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                                     const std::string& folder) = 0;
    // The inheriting AI's script keeps its default AI's script of the same side.
    virtual void SetParent(ItemAIScript& script, const std::shared_ptr<ItemAIScript>& parent) = 0;
    // The AI's data table, a Lua table in the client and server machines once they start.
    virtual std::shared_ptr<ItemAIScriptData> MakeData(const Kelvane::Json& value) = 0;
    // The script leaves the script host now (its registry goes), although stacks may still hold it.
    virtual void Retire(ItemAIScript& script) = 0;
};

class ItemAIRegistry : public ContentStore {
public:
    // The item-AI object container of a mod.
    static constexpr int CONTAINER = 13;

    // maker: the script host's, or null (scripts then fail to load).
    explicit ItemAIRegistry(ItemAIScriptMaker* maker = nullptr);
    ~ItemAIRegistry() override;
    ItemAIRegistry(const ItemAIRegistry&) = delete;
    ItemAIRegistry& operator=(const ItemAIRegistry&) = delete;

    // The loader's phases, once per mod in mod order. The prepare step (the "item_ai" folder into
    // container 13, linked by "defaultAI") is the mod's own content phase.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // One flag key of a definition into a record; values of the wrong type and other keys are
    // ignored.
    static void ReadFlag(ItemAIData& record, const std::string& key, const Kelvane::Json& value);
    // Checks "defaultAI" and sets the record's mod data type; throws std::runtime_error.
    void ResolveInheritance(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    // Fills one record from its definition; folder: where its script's path starts.
    void InitializeOne(Mod& mod, const std::string& name, const Kelvane::Json& definition, const std::string& folder);

    // Forgets every record; their scripts leave the script host.
    void Clear();
    void SetScriptMaker(ItemAIScriptMaker* maker) { m_maker = maker; }

    ItemAITable table;

private:
    void RegisterName(Mod& mod, const std::string& name);

    ItemAIScriptMaker* m_maker;
};

// The registry while the game's content stores exist, else null.
extern ItemAIRegistry* g_itemAIRegistry;

// The AI record of an item id's "ai", or null (no item, no AI, no registry).
const ItemAIData* ItemAIOf(int itemId);
