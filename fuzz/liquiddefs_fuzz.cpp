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
    ContentFuzz::RunScope run;
    // A texture the definitions may name.
    ContentFuzz::SetKindFiles(data, size, "liquids", {{"textures/liquids/w.png", "png"}});

    ClearRootRegistries();
    CompletionTrie(TrieKind::LIQUIDS).Clear();
    RootRegistry(ModKind::BUFF).Register("poison");
    LiquidRegistry liquids;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "liquids");
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        liquids.Register(mod);
        liquids.Initialize(mod);
    });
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
