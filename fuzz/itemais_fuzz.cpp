// Item AI definitions: the input is cut at "|||" into "data\item_config.json" and two files of the
// "item_ai" object folder, read by the item-AI registry's two phases with the script host making
// the scripts ("scripts/s.lua" and "item_ai/s.lua" exist for them to name). Whatever the files
// hold, the registry either refuses them with a message or ends with one record per AI name, each
// typed user data known and each scripted AI holding a script per side; the scripts it made leave
// the script host with it.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "items/itemai.h"
#include "scripting/gamevm.h"
#include "scripting/itemscripts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("itemais");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 3);
    const char* const names[] = {"data/item_config.json", "item_ai/a.json", "item_ai/b/c.json"};
    std::vector<std::pair<std::string, std::string>> files = {{"scripts/s.lua", "return {}"},
                                                              {"item_ai/s.lua", "return {}"}};
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    UserDataTypes types;
    g_userDataTypes = &types;
    {
        ItemAIRegistry registry(&ToolNS::GetScriptMaker());
        Mod mod;
        ContentFuzz::SetUpMod(mod, "item_ai");
        const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
            registry.Register(mod);
            registry.Initialize(mod);
        });
        const int count = RootRegistry(ModKind::ITEM_AI).Count();
        // Every registered name has its record, even after a refusal.
        if (count > 0 && registry.table.Size() != static_cast<size_t>(count) + 1) __builtin_trap();
        if (loaded) {
            for (int id = 1; id <= count; ++id) {
                const ItemAIData& record = registry.table.At(id);
                if (record.modDataType != 0 && (record.modDataType < 1 || record.modDataType >= types.Count())) __builtin_trap();
                if (record.hasScript != (record.serverScript != nullptr)) __builtin_trap();
                if (record.hasScript != (record.clientScript != nullptr)) __builtin_trap();
                if (record.serverScript) {
                    const auto* vm = dynamic_cast<const ToolNS::LuaVM*>(record.serverScript.get());
                    if (vm == nullptr || vm->GetSide() != 1) __builtin_trap();
                }
            }
        }
    }
    // The scripts went with their registry.
    if (GameVM::GetInstance().GetListeners(GameVM::CLIENT).Count() != 0) __builtin_trap();
    if (GameVM::GetInstance().GetListeners(GameVM::SERVER).Count() != 0) __builtin_trap();
    g_userDataTypes = nullptr;
    return 0;
}
