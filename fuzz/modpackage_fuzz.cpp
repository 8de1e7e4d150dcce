// A mod's "package.json" under arbitrary bytes: the package read into a mod record with its
// identity, side, object folders, global script paths and edition check, and the version test
// of saved worlds against the package's own version.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "gamefuzz.h"
#include "content/enumnametables.h"
#include "content/mod.h"
#include "loader/modloader.h"
#include "utils/kvpath.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("modpackage");
    FillEnumNameTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ModList list;
    ModLoader loader(list);
    Mod mod;
    mod.modPath = "mods/Fuzz";
    try {
        loader.ReadPackage(mod, text);
    } catch (const std::exception&) {
        return 0;
    }
    // A package that was accepted names a known edition and keeps every object folder inside
    // the mod.
    if (loader.versionHistory.count(mod.gameVersion) == 0) __builtin_trap();
    for (const auto& folder : mod.objectFolders)
        if (!folder.second.empty() && !Kelvane::Path::IsSafeRelativePath(folder.second)) __builtin_trap();
    if (mod.side < 0 || mod.side > 2) __builtin_trap();
    // The version test over the package's own texts.
    mod.IsVersionAtLeast(mod.displayName);
    mod.IsVersionAtLeast(mod.modId);
    return 0;
}
