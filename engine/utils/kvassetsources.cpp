// Asset sources of the debug configuration: the start-up generation of the store and of the mod
// packs, and the development-mode table that serves asset paths from raw source folders.
#include <utility>
#include <vector>

#include "utils/kvassetmanager.h"
#include "utils/kvassetpath.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {

// Mapping path -> source folders, in the order they were added. Filled once while the asset
// system starts (development mode only), read from any thread afterwards.
std::vector<std::pair<IString, ArrayList<IString>>> g_sourceMappings;

const Json* Config()
{
    return g_debugConfig.HasConfig() ? &g_debugConfig.GetJson() : nullptr;
}

// Only the JSON boolean true counts as set.
bool ConfigFlag(const char* key)
{
    const Json* config = Config();
    const Json* member = config ? config->TryGetMember(key) : nullptr;
    return member && member->IsBoolean() && member->ToBool();
}

struct SourceEntry {
    IString sourcePath;
    IString mappingPath;
    bool persistent = false;
};

std::vector<SourceEntry> ConfigSources(const char* key)
{
    std::vector<SourceEntry> entries;
    const Json* config = Config();
    const Json* list = config ? config->TryGetMember(key) : nullptr;
    if (!list || !list->IsArray()) return entries;
    for (const Json& item : list->Elements()) {
        SourceEntry entry;
        entry.sourcePath = IString(item.Get("sourcePath").ToString());
        entry.mappingPath = IString(item.Get("mappingPath").ToString());
        const Json& persistent = item.Get("isPersistenceSource");
        entry.persistent = persistent.IsBoolean() && persistent.ToBool();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

void AssetManager::GenerateAssetsFromSources()
{
    if (!ConfigFlag("autoGenerateAssets")) return;
    SourceList sources;
    for (SourceEntry& entry : ConfigSources("assetsSources"))
        sources.Add(std::make_pair(std::move(entry.sourcePath), std::move(entry.mappingPath)));
    GenerateAssetIndex(sources, g_assetRoot);
}

void AssetManager::GeneratePacksFromSources()
{
    if (!ConfigFlag("autoGeneratePacks")) return;
    SourceList sources;
    for (SourceEntry& entry : ConfigSources("assetPacksSources")) {
        IString source = entry.persistent ? Path::Join(File::GetPersistentDataPath(), entry.sourcePath)
                                          : std::move(entry.sourcePath);
        sources.Add(std::make_pair(std::move(source), std::move(entry.mappingPath)));
    }
    if (!File::IsPathExist(GetModsPath())) File::MakeFolder(GetModsPath());
    GenerateModPacks(sources);
}

void AssetManager::InitSourceMappings()
{
    AddSourceMapping(IString(), ArrayList<IString>{IString(DebugConfig::DEFAULT_SOURCE_FOLDER)});
    if (g_debugConfig.HasConfig()) {
        for (const char* key : {"assetsSources", "assetPacksSources"}) {
            for (SourceEntry& entry : ConfigSources(key)) {
                IString source = entry.persistent ? Path::Join(File::GetPersistentDataPath(), entry.sourcePath)
                                                  : std::move(entry.sourcePath);
                AddSourceFolder(entry.mappingPath, std::move(source));
            }
        }
    }
    // The checkout's folders come last: what the configuration names shadows them.
    for (auto& source : DebugConfig::CheckoutSources(DebugConfig::CheckoutFolder()))
        AddSourceFolder(source.second, std::move(source.first));
}

void AssetManager::AddSourceFolder(const IString& mappingPath, IString sourceFolder)
{
    for (auto& mapping : g_sourceMappings)
        if (mapping.first == mappingPath) {
            mapping.second.Add(std::move(sourceFolder));
            return;
        }
    AddSourceMapping(mappingPath, ArrayList<IString>{std::move(sourceFolder)});
}

bool AssetManager::HasSourceMapping(const IString& mappingPath)
{
    for (const auto& mapping : g_sourceMappings)
        if (mapping.first == mappingPath) return true;
    return false;
}

void AssetManager::AddSourceMapping(const IString& mappingPath, const ArrayList<IString>& sourceFolders)
{
    g_sourceMappings.emplace_back(mappingPath, sourceFolders);
}

void AssetManager::ClearSourceMappings() { g_sourceMappings.clear(); }

IString AssetManager::FindSourceFile(const IString& path)
{
    IString sourceFolder;
    return FindSourceFile(FixedPath::Of(path), sourceFolder);
}

IString AssetManager::FindSourceFile(const FixedPath& path)
{
    IString sourceFolder;
    return FindSourceFile(path, sourceFolder);
}

namespace {

// Whether candidate exists and lies inside folder with every link on the way followed: a link in
// a source folder must not serve a file from elsewhere on the disk.
bool FoundIn(const IString& folder, const IString& candidate)
{
    return !candidate.Empty() && File::IsPathExist(candidate) && File::IsPathBeneath(folder, candidate);
}

} // namespace

IString AssetManager::FindSourceFile(const IString& path, IString& sourceFolder)
{
    return FindSourceFile(FixedPath::Of(path), sourceFolder);
}

IString AssetManager::FindSourceFile(const FixedPath& path, IString& sourceFolder)
{
    sourceFolder = IString();
    const IString& fixed = path.Str();
    // Asset paths never climb out of a source folder, and an empty part names nothing.
    if (!AssetPath::IsSafeRelative(fixed, true)) return IString();

    const std::vector<std::pair<IString, ArrayList<IString>>>::value_type* whole = nullptr;
    for (const auto& mapping : g_sourceMappings) {
        if (mapping.first.Empty()) {
            if (!whole) whole = &mapping;
            continue;
        }
        if (!Path::IsRelativePath(mapping.first, fixed)) continue;
        const IString rest = Path::GetRelativePath(mapping.first, fixed);
        for (const IString& folder : mapping.second) {
            const IString candidate = Path::Join(folder, rest);
            if (FoundIn(folder, candidate)) {
                sourceFolder = folder;
                return candidate;
            }
        }
    }
    if (whole) {
        for (const IString& folder : whole->second) {
            const IString candidate = Path::Join(folder, fixed);
            if (FoundIn(folder, candidate)) {
                sourceFolder = folder;
                return candidate;
            }
        }
    }
    return IString();
}

} // namespace Kelvane
