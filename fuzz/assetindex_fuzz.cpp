// The asset index reader under arbitrary text: the index file ("base.json") and, in the same
// shape, the atlas folder's listing. Whatever it accepts must stay inside the store (plain
// names, object hashes), be found again by its path, and survive a rebuild and a save and
// load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpath.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// Every file below folder is a plain name with an object hash, its path on disk stays in the
// objects folder, and its path in the tree finds a file of that name. Of two equal names in one
// folder the first is found: what lies below a shadowed folder is checked, not looked up.
void CheckTree(const AssetFolder& root, const AssetFolder& folder, const std::string& prefix, bool stored,
               bool reachable = true)
{
    for (const AssetFile& file : folder.files) {
        if (!AssetPath::IsPlainName(file.name)) __builtin_trap();
        if (stored) {
            if (!AssetPath::IsObjectHash(file.hash)) __builtin_trap();
            if (file.DiskPath().Str() != AssetManager::GetObjectsPath().Str() + "/" + file.hash.Str()) __builtin_trap();
        }
        if (!reachable) continue;
        const std::string path = prefix + file.name.Str();
        const AssetFile* found = root.FindFile(path.c_str());
        if (!found || found->name != file.name) __builtin_trap();
    }
    for (const AssetFolder& sub : folder.folders) {
        if (!AssetPath::IsPlainName(sub.name)) __builtin_trap();
        const std::string path = prefix + sub.name.Str();
        const AssetFolder* found = reachable ? root.FindFolder(path.c_str()) : nullptr;
        if (reachable && (!found || found->name != sub.name)) __builtin_trap();
        CheckTree(root, sub, path + "/", stored, found == &sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("assetindex");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<std::string> diagnostics;
    const Json json = Json::Load(reinterpret_cast<const char*>(data), size, &diagnostics);

    AssetFolder root;
    try {
        root = AssetFolder::FromJson(json);
    } catch (const std::exception&) {
        return 0; // nested too deeply
    }
    CheckTree(root, root, "", true);

    // A rebuilt tree saves and loads back as it is.
    root.Rebuild();
    CheckTree(root, root, "", true);
    const std::string saved = root.ToJson().Dump();
    std::vector<std::string> again;
    const AssetFolder back = AssetFolder::FromJson(Json::Load(saved.data(), saved.size(), &again));
    if (!again.empty() || back.ToJson().Dump() != saved) __builtin_trap();

    // The atlas listing: loose files below a folder of their own.
    AssetFolder atlas;
    try {
        AssetManager::LoadAtlasCache(json, IString("atlas"), IString("atlas_res"), atlas);
    } catch (const std::exception&) {
        return 0;
    }
    atlas.Rebuild();
    CheckTree(atlas, atlas, "", false);
    std::vector<const AssetFolder*> pending{&atlas};
    while (!pending.empty()) {
        const AssetFolder* folder = pending.back();
        pending.pop_back();
        for (const AssetFile& file : folder->files) {
            const std::string disk = file.DiskPath().Str();
            if (disk.rfind("atlas/", 0) != 0 || disk.find("/../") != std::string::npos) __builtin_trap();
        }
        for (const AssetFolder& sub : folder->folders) pending.push_back(&sub);
    }
    return 0;
}
