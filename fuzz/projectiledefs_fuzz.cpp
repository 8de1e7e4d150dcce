// Projectiles: the input is cut at "|||" into "data\projectiles.json", "data\projectile_config.json"
// and one file each of the "projectiles" and "projectile_ai" object folders, read by the projectile
// registry's two phases. Whatever the files hold, the registry either refuses them with a message
// or ends with a row for every name, every type naming an AI of the table and carrying its AI's
// netUpdate, default AIs registered before the AIs that name them, and finite speed limits.
#include <cmath>

#include "contentfuzz.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "projectiles/projectileregistry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("projectiledefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope scope;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 4);
    const char* const names[] = {"data/projectiles.json", "data/projectile_config.json", "projectiles/a.json",
                                 "projectile_ai/b.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);
    ClearRootRegistries();
    CompletionTrie(TrieKind::PROJECTILES).Clear();
    UserDataTypes userTypes;
    UserDataTypes* savedTypes = g_userDataTypes;
    g_userDataTypes = &userTypes;
    ProjectileRegistry registry;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "projectiles");
    mod.objectFolders["projectile_ai"] = "projectile_ai";
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        registry.Register(mod);
        registry.Initialize(mod);
    });
    if (loaded) {
        if (registry.TypeCount() != RootRegistry(ModKind::PROJECTILE).Count()) __builtin_trap();
        if (registry.AICount() != RootRegistry(ModKind::PROJECTILE_AI).Count()) __builtin_trap();
        for (int id = 1; id <= registry.TypeCount(); ++id) {
            const ProjectileNS::ProjectileTypeData& type = registry.Type(id);
            const ProjectileNS::ProjectileAIData* ai = registry.FindAI(type.ai);
            if (ai == nullptr || type.netUpdate != ai->netUpdate) __builtin_trap();
            if (!std::isfinite(type.maxSpeed)) __builtin_trap();
            for (const ProjectileNS::HotPoint& h : type.hots)
                if (!std::isfinite(h.x) || !std::isfinite(h.y)) __builtin_trap();
        }
        for (int id = 1; id <= registry.AICount(); ++id) {
            const int parent = registry.AI(id).defaultAI;
            if (parent < 0 || parent >= id) __builtin_trap();
        }
    }
    CompletionTrie(TrieKind::PROJECTILES).Clear();
    g_userDataTypes = savedTypes;
    return 0;
}
