// Scripted block-entity types: the input is cut at "|||" into "data\block_entities.json", two files
// of the "block_entity_ai" object folder and an entity's saved data, read by the type table's two
// phases with the script host making the scripts ("scripts/s.lua" and "block_entity_ai/s.lua"
// exist for them to name). Whatever the files hold, the table either refuses them with a message
// or ends with a record for every name: its mod-data type known, a script per side exactly when
// it names one, its "default" a registered AI. Every type's entity then takes the saved data and
// writes the same mod data again after a second read, and the scripts the table made leave the
// script host with it.
#include "contentfuzz.h"
#include "blockentities/definitions.h"
#include "blockentities/modentity.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "scripting/blockentityscripts.h"
#include "scripting/gamevm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("blockentitydefs");
    return 0;
}

namespace {

void CheckEntity(const BlockEntityDefinitions& table, int32_t id, const Kelvane::Json& saved)
{
    const BlockEntityAIData& record = *table.Find(id);
    const std::shared_ptr<BlockNS::Entity> made = table.Create(id);
    auto* entity = dynamic_cast<BlockNS::ModEntity*>(made.get());
    if (entity == nullptr) __builtin_trap();
    if (entity->updating != record.updating) __builtin_trap();
    if (record.modDataType > 0 && entity->modData.TypeIndex() != record.modDataType) __builtin_trap();
    // No machine runs here: the script data come back as they were read.
    entity->LoadScriptData(saved);
    if (!(entity->SaveScriptData() == saved)) __builtin_trap();
    entity->LoadModData(saved);
    const Kelvane::Json first = entity->SaveModData();
    const std::shared_ptr<BlockNS::Entity> again = table.Create(id);
    again->LoadModData(first);
    if (!(again->SaveModData() == first)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 4);
    const char* const names[] = {"data/block_entities.json", "block_entity_ai/a.json", "block_entity_ai/b/c.json"};
    std::vector<std::pair<std::string, std::string>> files = {{"scripts/s.lua", "return {}"},
                                                              {"block_entity_ai/s.lua", "return {}"}};
    for (size_t i = 0; i < pieces.size() && i < 3; ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    UserDataTypes types;
    UserDataTypes* const previous = g_userDataTypes;
    g_userDataTypes = &types;
    {
        BlockEntityDefinitions table(&BlockNS::GetEntityScriptHost());
        Mod mod;
        ContentFuzz::SetUpMod(mod, "block_entity_ai");
        const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
            table.Register(mod);
            table.Initialize(mod);
        });
        const int32_t count = RootRegistry(ModKind::BLOCK_ENTITY).Count();
        // Every registered name has its record, even after a refusal.
        if (count > 0 && table.Find(count) == nullptr) __builtin_trap();
        if (table.Find(0) != nullptr || table.Find(count + 1) != nullptr || table.Create(count + 1) != nullptr)
            __builtin_trap();
        if (loaded) {
            const Kelvane::Json saved = pieces.size() > 3 ? Kelvane::Json::Load(pieces[3]) : Kelvane::Json();
            for (int32_t id = 1; id <= count; ++id) {
                const BlockEntityAIData& record = *table.Find(id);
                if (record.modDataType != 0 && (record.modDataType < 1 || record.modDataType >= types.Count())) __builtin_trap();
                if (record.defaultId < 0 || record.defaultId > count) __builtin_trap();
                const bool scripted = !record.scriptPath.empty();
                if (scripted != (record.serverScript != nullptr) || scripted != (record.clientScript != nullptr))
                    __builtin_trap();
                if (record.hasData != (record.scriptData != nullptr)) __builtin_trap();
                if (scripted) {
                    const auto* server = dynamic_cast<const BlockNS::EntityLuaVM*>(record.serverScript.get());
                    const auto* client = dynamic_cast<const BlockNS::EntityLuaVM*>(record.clientScript.get());
                    if (server == nullptr || server->GetSide() != 1) __builtin_trap();
                    if (client == nullptr || client->GetSide() != 0) __builtin_trap();
                }
                CheckEntity(table, id, saved);
            }
        }
    }
    // The scripts went with their table.
    if (GameVM::GetInstance().GetListeners(GameVM::CLIENT).Count() != 0) __builtin_trap();
    if (GameVM::GetInstance().GetListeners(GameVM::SERVER).Count() != 0) __builtin_trap();
    g_userDataTypes = previous;
    return 0;
}
