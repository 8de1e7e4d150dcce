// Liquid definitions: the input is cut at "|||" into "data\liquids.json" and two files of the
// "liquids" object folder, read by the liquid registry's two phases. Whatever the files hold, the
// registry either refuses them with a message or ends with at most 127 liquids, a record for each
// and buffs that name a buff for a time.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "world/liquidregistry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("liquiddefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 3);
    const char* const names[] = {"data/liquids.json", "liquids/a.json", "liquids/b/c.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    // A texture the definitions may name.
    files.emplace_back("textures/liquids/w.png", "png");
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    CompletionTrie(TrieKind::LIQUIDS).Clear();
    RootRegistry(ModKind::BUFF).Register("poison");
    LiquidRegistry liquids;
    Mod mod;
    mod.modId = "fuzz";
    mod.modPath = "mods/fuzz";
    mod.isBase = true;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("fuzz:");
    }
    mod.objectFolders["liquids"] = "liquids";
    bool loaded = true;
    try {
        mod.LoadContents();
        liquids.Register(mod);
        liquids.Initialize(mod);
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty()) __builtin_trap();
        loaded = false;
    }
    // Even a refused load leaves the registry in step with the names it gave.
    const int count = RootRegistry(ModKind::LIQUID).Count();
    if (count > LiquidRegistry::MAX_LIQUID_ID) __builtin_trap();
    if (liquids.Count() != count) __builtin_trap();
    if (!loaded) return 0;
    for (const LiquidData& liquid : liquids.Records()) {
        for (const LiquidBuff& buff : liquid.buffs)
            if (buff.id != 1 || buff.time <= 0) __builtin_trap();
        for (int32_t buff : liquid.noBuffs)
            if (buff != 1 && buff != 0) __builtin_trap();
    }
    return 0;
}
