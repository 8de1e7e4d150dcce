#pragma once
// Set-up shared by the block and item definition targets: one mod, "mods/fuzz", whose data files
// are the pieces of the input (cut at "|||"), read by the real registries in their two phases
// after the registries of the previous input are emptied.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "gamefuzz.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "content/builtinnames.h"
#include "content/enumnametables.h"
#include "content/mod.h"
#include "utils/kvassetmanager.h"
#include "utils/kvpath.h"

namespace ContentFuzz {

inline std::filesystem::path& Files()
{
    static std::filesystem::path files;
    return files;
}

inline void Initialize(const char* name)
{
    Files() = GameFuzz::QuietScratchFolder(name) / "files";
    std::filesystem::create_directories(Files());
    FillEnumNameTables();
}

// Ends a run as it began: the asset index, the registries and the completion lists the run filled
// are emptied when it returns. A run that ended holding what it built (until the next run let it
// go) looked to libFuzzer like a leak, which it looked for by running the input again and
// scanning the heap. Declared first in a run, so that it goes last.
struct RunScope {
    RunScope() = default;
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    ~RunScope()
    {
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
        ClearRootRegistries();
        for (TrieKind kind : {TrieKind::ITEMS, TrieKind::LIQUIDS}) CompletionTrie(kind).Clear();
    }
};

// The input cut into at most `count` pieces.
inline std::vector<std::string> Pieces(const uint8_t* data, size_t size, size_t count)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        const size_t cut = input.find("|||", start);
        pieces.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos || pieces.size() == count) break;
        start = cut + 3;
    }
    return pieces;
}

// Makes the asset index hold exactly these files of the mod (path relative to the mod, content).
inline void SetFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    Kelvane::g_assetRoot = Kelvane::AssetFolder();
    size_t number = 0;
    for (const auto& f : files) {
        const std::filesystem::path disk = Files() / std::to_string(number++);
        if (std::FILE* out = std::fopen(disk.c_str(), "wb")) {
            std::fwrite(f.second.data(), 1, f.second.size(), out);
            std::fclose(out);
        }
        const Kelvane::IString path("mods/fuzz/" + f.first);
        Kelvane::AssetFile entry(Kelvane::AssetFile::Loose, Kelvane::Path::GetFileName(path), "",
                                 static_cast<uint32_t>(f.second.size()), false, 0);
        entry.path = Kelvane::IString(disk.string());
        Kelvane::g_assetRoot.GetOrAddFolder(Kelvane::Path::GetParentDirectory(path))
            .AddFile(Kelvane::Path::GetFileName(path), std::move(entry));
    }
    Kelvane::g_assetRoot.Rebuild();
}

// A kind's files from the input: its data file ("data/<kind>.json") and two files of its object
// folder ("<kind>/a.json", "<kind>/b/c.json"), then the extra files as they are.
inline void SetKindFiles(const uint8_t* data, size_t size, const std::string& kind,
                         std::vector<std::pair<std::string, std::string>> extra = {})
{
    const std::vector<std::string> pieces = Pieces(data, size, 3);
    const std::string names[] = {"data/" + kind + ".json", kind + "/a.json", kind + "/b/c.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    for (auto& f : extra) files.push_back(std::move(f));
    SetFiles(files);
}

// The fuzz mod: the base mod at "mods/fuzz", its registries prefixed "fuzz:", with one object
// folder of the same name.
inline void SetUpMod(Mod& mod, const std::string& objectFolder)
{
    mod.modId = "fuzz";
    mod.modPath = "mods/fuzz";
    mod.isBase = true;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("fuzz:");
    }
    mod.objectFolders[objectFolder] = objectFolder;
}

// Loads the mod's contents and runs the registries' phases; false when they refused the content,
// which they must do with a message.
template <class Phases>
bool LoadPhases(Mod& mod, Phases&& phases)
{
    try {
        mod.LoadContents();
        phases();
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty()) __builtin_trap();
        return false;
    }
    return true;
}

// Runs both registries' phases over the mod; false when they refused the content (with a message).
inline bool Load(BlockDataTable& blocks, ItemRegistry& items)
{
    ClearRootRegistries();
    CompletionTrie(TrieKind::ITEMS).Clear();
    // Block definitions name the grades of the items beside them.
    blocks.SetToolGrades(&items.toolGrades);
    Mod mod;
    SetUpMod(mod, "blocks");
    if (!LoadPhases(mod, [&] {
            blocks.Register(mod);
            items.Register(mod);
            blocks.Initialize(mod);
            items.Initialize(mod);
            items.Build();
        }))
        return false;
    // What the rest of the game relies on after a load that succeeded.
    if (blocks.blocks.size() != static_cast<size_t>(RootRegistry(ModKind::BLOCK).Count()) + 1) __builtin_trap();
    if (blocks.mapColors.size() != blocks.blocks.size()) __builtin_trap();
    for (const BlockData& b : blocks.blocks) {
        if (b.width < 1 || b.width > BlockDataTable::MAX_BLOCK_SIZE) __builtin_trap();
        if (b.height < 1 || b.height > BlockDataTable::MAX_BLOCK_SIZE) __builtin_trap();
        if (b.itemId < 0 || b.itemId > items.ItemCount()) __builtin_trap();
        for (const BlockNS::CropDrop& d : b.cropDrops)
            if (d.minCount < 0 || d.maxCount < d.minCount) __builtin_trap();
    }
    if (items.rows.size() != static_cast<size_t>(RootRegistry(ModKind::ITEM).Count()) + 1) __builtin_trap();
    for (int id = 1; id <= items.ItemCount(); ++id) {
        const ItemTypeData& row = items.Row(id);
        if (row.max < 0 || row.wireId < 0 || row.wireId > ItemRegistry::MAX_WIRE_ID) __builtin_trap();
        if (items.GetItemByID(id)->id != id) __builtin_trap();
    }
    return true;
}

} // namespace ContentFuzz
