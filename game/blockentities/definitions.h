#pragma once
// The scripted block-entity types (AIs) the mods define: each mod's "data\block_entities.json"
// (an object whose "ai" array holds objects of name: definition) and its "block_entity_ai"
// object folder. Register gives every name its id and settles the mod-data types ("defaultAI"
// inherits an earlier AI's, "modData" defines one); Initialize reads "updating", "data" and
// "default". No AI may take a block-entity kind's name ("Storage", "Smelt", ...): a preset naming
// one means that kind, and a record so named is that kind's.
//
// A "script" (its "path" below "scripts/", or below the object's folder for the object folder's
// AIs) makes the AI's server and client scripts through the script maker the loader hands over;
// without a maker (the content alone, in tests) only the path is kept and no hook runs. Entities
// of a type without a running script keep the data they were read with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blockentities/entityfactory.h"
#include "blockentities/entityscript.h"
#include "content/contentstore.h"
#include "utils/kvjson.h"

class Mod;

struct BlockEntityAIData {
    bool updating = false;
    int32_t modDataType = 0;
    // "data": the initial script data, when given.
    bool hasData = false;
    Kelvane::Json data;
    // "script": its "path", when given.
    std::string scriptPath;
    // "default": the AI whose scripts stand behind this one's (0 none).
    int32_t defaultId = 0;
    // The scripts of "script" (server side 1, client side 0) and the holder of "data", when the
    // maker made them.
    std::shared_ptr<BlockNS::EntityScript> serverScript;
    std::shared_ptr<BlockNS::EntityScript> clientScript;
    std::shared_ptr<BlockNS::EntityScriptData> scriptData;
};

class BlockEntityDefinitions : public ContentStore, public BlockNS::ScriptedEntityTypes {
public:
    // The "block_entity_ai" object container of a mod.
    static constexpr int CONTAINER = 9;

    explicit BlockEntityDefinitions(BlockNS::EntityScriptMaker* maker = nullptr);
    ~BlockEntityDefinitions() override;
    BlockEntityDefinitions(const BlockEntityDefinitions&) = delete;
    BlockEntityDefinitions& operator=(const BlockEntityDefinitions&) = delete;

    // The loader's phases, once per mod in mod order; failures throw std::runtime_error naming the
    // file (or the object's file) and the phase.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // The record of an id from 1 on, or null.
    const BlockEntityAIData* Find(int32_t id) const;
    // A scripted entity of the type (SetType: its "updating", its mod data, its script's
    // instance), null for an id without a record.
    std::shared_ptr<BlockNS::Entity> Create(int32_t typeId) const override;
    void SetScriptMaker(BlockNS::EntityScriptMaker* maker) { m_maker = maker; }

    void RegisterName(Mod& mod, const std::string& name);
    void ResolveInheritance(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    // folder: where the AI's script path starts ("scripts/" for the data file's AIs).
    void InitializeOne(Mod& mod, const std::string& name, const Kelvane::Json& definition,
                       const std::string& folder = "scripts/");

private:
    BlockEntityAIData& At(int32_t id);
    std::vector<BlockEntityAIData> m_table;
    BlockNS::EntityScriptMaker* m_maker;
};

// The definitions while the game's content stores exist, else null.
extern BlockEntityDefinitions* g_blockEntityDefinitions;
