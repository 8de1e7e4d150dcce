#pragma once
// The scripted block-entity types (AIs) the mods define: each mod's "data\block_entities.json"
// (an object whose "ai" array holds objects of name: definition) and its "block_entity_ai"
// object folder. Register gives every name its id and settles the mod-data types ("defaultAI"
// inherits an earlier AI's, "modData" defines one); Initialize reads "updating", "data" and
// "default". No AI may take a block-entity kind's name ("Storage", "Smelt", ...): a preset naming
// one means that kind, and a record so named is that kind's.
//
// Scripts ("script") are accepted and their paths kept; the hooks that run them come with the
// scripted entities' Lua machines. Until then a type's entities keep the data they were read with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blockentities/entityfactory.h"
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
};

class BlockEntityDefinitions : public ContentStore, public BlockNS::ScriptedEntityTypes {
public:
    // The "block_entity_ai" object container of a mod.
    static constexpr int CONTAINER = 9;

    BlockEntityDefinitions();
    ~BlockEntityDefinitions() override;
    BlockEntityDefinitions(const BlockEntityDefinitions&) = delete;
    BlockEntityDefinitions& operator=(const BlockEntityDefinitions&) = delete;

    // The loader's phases, once per mod in mod order; failures throw std::runtime_error naming the
    // file (or the object's file) and the phase.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // The record of an id from 1 on, or null.
    const BlockEntityAIData* Find(int32_t id) const;
    // A scripted entity of the type (its "updating" taken), null for an id without a record.
    std::shared_ptr<BlockNS::Entity> Create(int32_t typeId) const override;

    void RegisterName(Mod& mod, const std::string& name);
    void ResolveInheritance(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void InitializeOne(Mod& mod, const std::string& name, const Kelvane::Json& definition);

private:
    BlockEntityAIData& At(int32_t id);
    std::vector<BlockEntityAIData> m_table;
};

// The definitions while the game's content stores exist, else null.
extern BlockEntityDefinitions* g_blockEntityDefinitions;
