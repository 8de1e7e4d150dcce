// Skin definitions: the input is cut at "|||" into "data\skins.json" and two files of the "skins"
// object folder, read by the skin registry's two phases. Whatever the files hold, the registry
// either refuses them with a message or ends with a named record for each skin; any id then
// resolves to a record, an unknown one to the default skin's, and dresses a player's figure.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "players/playerskeleton.h"
#include "players/skinregistry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("skindefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    // A texture the definitions may name.
    ContentFuzz::SetKindFiles(data, size, "skins", {{"textures/skins/s.png", "png"}});

    ClearRootRegistries();
    SkinRegistry skins;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "skins");
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        skins.Register(mod);
        skins.Initialize(mod);
    });
    if (skins.Count() != RootRegistry(ModKind::SKIN).Count()) __builtin_trap();
    if (!loaded) return 0;
    for (int32_t id = 1; id <= skins.Count(); ++id)
        if (skins.At(id).name.empty() || skins.At(id).mod != &mod) __builtin_trap();
    const int32_t fallback = skins.FindId(SkinRegistry::DEFAULT_SKIN);
    for (int64_t id : {int64_t(0), int64_t(-1), int64_t(skins.Count()) + 1, int64_t(1) << 40, int64_t(1)}) {
        const int32_t resolved = skins.ResolveId(id);
        if (skins.IsValidId(id) ? resolved != id : resolved != fallback) __builtin_trap();
        auto figure = PlayerNS::BuildPlayerSkeleton(id);
        PlayerNS::ApplySkinOverlays(*figure, skins.Get(id));
        figure->Update();
    }
    return 0;
}
