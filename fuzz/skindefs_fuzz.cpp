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
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 3);
    const char* const names[] = {"data/skins.json", "skins/a.json", "skins/b/c.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    // A texture the definitions may name.
    files.emplace_back("textures/skins/s.png", "png");
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    SkinRegistry skins;
    Mod mod;
    mod.modId = "fuzz";
    mod.modPath = "mods/fuzz";
    mod.isBase = true;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("fuzz:");
    }
    mod.objectFolders["skins"] = "skins";
    bool loaded = true;
    try {
        mod.LoadContents();
        skins.Register(mod);
        skins.Initialize(mod);
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty()) __builtin_trap();
        loaded = false;
    }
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
