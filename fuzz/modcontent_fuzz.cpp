// A mod's content through the loading thread's work: the input is cut at "|||" into a data file
// and object-folder files of the base mod (items, linked NPC AIs, recipes, trees), which then go
// through every content phase. A kind row of the target's own registers the data file's names
// with their user-data types and the item objects, and reads ids and user data back while
// initialising. Whatever the files hold, the load either succeeds or reports its failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "content/contentkinds.h"
#include "loader/gamedata.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "items/userdata.h"
#include "utils/kvassetmanager.h"
#include "utils/kvbytestream.h"
#include "utils/kvpath.h"

using Kelvane::Json;

namespace {

std::filesystem::path g_files;
ContentKindTable g_kinds;
const std::string kPackage =
    R"({"id": "Grovanthel", "displayName": "Base", "version": "1", "gameVersion": "Vorrelite Edition",
        "objectFolders": {"items": "items", "npc_ai": "ai", "recipes": "recipes", "trees": "trees"}})";

const char* const kFiles[] = {"data/fuzz.json", "items/a.json", "ai/b.json", "recipes/c.json", "trees/d.json"};

void RegisterFuzzKind(Mod& mod)
{
    NameIdMapper& items = mod.registries[ModKind::ITEM];
    const Json names = ReadModDataFile(mod, "data\\fuzz.json");
    int done = 0;
    for (const Json::Member& member : names.Members()) {
        items.Register(member.first);
        if (member.second.HasKey("modData"))
            g_userDataTypes->DefineFromJson(member.second.Get("modData"), member.second.Get("base").ToInt(),
                                            mod.modId, "ItemEntity", member.first);
        SetLoadingCounts(++done, names.Size());
    }
    for (const auto& element : mod.contents[12].ordered) items.Register(element->id);
    for (const auto& element : mod.contents[1].ordered) mod.registries[ModKind::NPC_AI].Register(element->id);
}

void InitializeFuzzKind(Mod& mod)
{
    for (const auto& element : mod.contents[12].ordered) {
        int id = 0;
        ReadIdFromJson(id, element->json.Get("after"), ModKind::ITEM, RootRegistry(ModKind::ITEM),
                       IdReadMode::KEEP_NON_STRING);
        ReadItemIdFromJson(id, element->json.Get("item"), IdReadMode::OPTIONAL);
        if (!element->json.HasKey("type")) continue;
        UserData value;
        value.SetType(element->json.Get("type").ToInt());
        value.FromJson(element->json.Get("exData"));
        Kelvane::ByteStream first;
        value.Write(first);
        UserData copy;
        copy.SetType(value.TypeIndex());
        copy.Read(first);
        Kelvane::ByteStream again;
        copy.Write(again);
        Kelvane::ByteStream original;
        value.Write(original);
        // The stream form reads back into the same value.
        if (again.ReadableCount() != original.ReadableCount()) __builtin_trap();
        while (again.ReadableCount() > 0)
            if (again.Read<uint8_t>() != original.Read<uint8_t>()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_files = GameFuzz::QuietScratchFolder("modcontent") / "files";
    std::filesystem::create_directories(g_files);

    g_kinds = GameContentKinds();
    for (ContentKindRow& row : g_kinds)
        if (std::string(row.kind) == "items") {
            row.registerIds = RegisterFuzzKind;
            row.initialize = InitializeFuzzKind;
            // Read ahead on a worker, as the game's rows have their files read.
            row.registerFiles = {"data\\fuzz.json"};
            row.initializeFiles = {};
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> chunks;
    for (size_t start = 0;;) {
        const size_t cut = input.find("|||", start);
        chunks.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos || chunks.size() == std::size(kFiles)) break;
        start = cut + 3;
    }
    // The files lie on disk under numbers; the asset index names them as the mod's files, so the
    // loader finds them as it finds a generated store's objects.
    Kelvane::g_assetRoot = Kelvane::AssetFolder();
    auto add = [](const std::string& assetPath, const std::string& content, size_t number) {
        const std::filesystem::path file = g_files / std::to_string(number);
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        const Kelvane::IString path(assetPath);
        Kelvane::AssetFile entry(Kelvane::AssetFile::Loose, Kelvane::Path::GetFileName(path), "",
                                 static_cast<uint32_t>(content.size()), false, 0);
        entry.path = Kelvane::IString(file.string());
        Kelvane::g_assetRoot.GetOrAddFolder(Kelvane::Path::GetParentDirectory(path))
            .AddFile(Kelvane::Path::GetFileName(path), std::move(entry));
    };
    add("mods/Grovanthel/package.json", kPackage, 0);
    for (size_t i = 0; i < chunks.size(); ++i) add(std::string("mods/Grovanthel/") + kFiles[i], chunks[i], i + 1);
    Kelvane::g_assetRoot.Rebuild();

    LoadingProgress progress;
    GameData loading(progress, g_kinds, {});
    loading.Load();
    if (loading.Succeeded() == progress.Failed()) __builtin_trap();
    if (loading.Succeeded() && g_modManifest.Size() != 1) __builtin_trap();
    if (progress.Failed() && progress.FailureText().empty()) __builtin_trap();
    ReleaseGameData();
    return 0;
}
