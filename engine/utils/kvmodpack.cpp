// Mod packs: mod folders packed into ".kvmod" asset packs, and their loading at start-up --
// the newest pack of each name, dependency checks, dependency order and mounting.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kvscriptnotify.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpath.h"
#include "utils/kvcompareversion.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {

struct Candidate {
    std::shared_ptr<AssetPack> pack;
    AssetPack::PackFolder root;
    IString path;
};

// Opens a pack and reads its folder tree. Anything wrong with the file -- unreadable, damaged, or
// naming places outside the asset tree -- throws.
Candidate OpenPack(const IString& path)
{
    Candidate candidate;
    candidate.pack = std::make_shared<AssetPack>(path);
    candidate.root = candidate.pack->ReadFolder();
    if (!AssetPath::IsSafeRelative(Path::Fix(candidate.pack->header.assetRootPath), true))
        throw Exception(IString("Bad asset root path: %s", candidate.pack->header.assetRootPath.c_str()));
    return candidate;
}

// Why a pack cannot load beside the others (empty when it can): a dependency that is not among
// them, or older than the pack requires.
IString UnmetDependency(const Candidate& candidate, const std::unordered_map<std::string, const Candidate*>& byName)
{
    const AssetPack::Header& header = candidate.pack->header;
    for (const AssetPack::Depend& depend : header.depends) {
        const auto found = byName.find(depend.name.Str());
        const IString* available = found == byName.end() ? nullptr : &found->second->pack->header.version;
        IString reason = Kelvane::UnmetDependency(header.name, depend.name, depend.version, available);
        if (!reason.Empty()) return reason;
    }
    return IString();
}

// The packs whose dependencies are all there and new enough, in their order. A pack refused for
// its dependencies is logged with the reason and takes the packs that need it with it; the others
// load, as they do beside a damaged pack.
std::vector<Candidate> WithDependenciesMet(std::vector<Candidate> packs)
{
    for (bool refused = true; refused;) {
        refused = false;
        std::unordered_map<std::string, const Candidate*> byName;
        for (const Candidate& c : packs) byName.emplace(c.pack->header.name.Str(), &c);
        std::vector<IString> reasons;
        for (const Candidate& c : packs) reasons.push_back(UnmetDependency(c, byName));
        std::vector<Candidate> kept;
        for (size_t i = 0; i < packs.size(); ++i) {
            if (reasons[i].Empty()) {
                kept.push_back(std::move(packs[i]));
                continue;
            }
            Log::Error("Mod pack refused: %s (%s)", packs[i].path.c_str(), reasons[i].c_str());
            refused = true;
        }
        packs = std::move(kept);
    }
    return packs;
}

} // namespace

int AssetManager::CompareVersion(const IString& a, const IString& b) { return Kelvane::CompareVersion(a, b); }

IString AssetManager::GenPackFromSource(const IString& sourcePath, const IString& folder, const IString& mappingPath)
{
    // The folder name and the version become parts of paths on disk.
    if (!AssetPath::IsPlainName(folder)) {
        Log::Error("Cannot pack mod folder \"%s\": not a folder name.", folder.c_str());
        return IString();
    }
    const IString packagePath = Path::Join(sourcePath, folder, "package.json");
    if (!File::IsPathExist(packagePath)) return IString();
    const Json package = Json::Load(File::ReadAsString(packagePath));
    const IString fileName(folder.Str() + "-" + package.Get("version").ToString() + ".kvmod");
    if (!AssetPath::IsPlainName(fileName)) {
        Log::Error("Cannot pack mod folder \"%s\": its version cannot be part of a file name.", folder.c_str());
        return IString();
    }
    AssetPack::Generate(package, sourcePath, folder, GetModsPath(), fileName, mappingPath);
    return Path::Join(GetModsPath(), fileName);
}

void AssetManager::GenerateModPacks(const SourceList& sources)
{
    for (const auto& source : sources)
        for (const IString& folder : File::GetAllSubFolders(source.first, false))
            GenPackFromSource(source.first, folder, source.second);
}

void AssetManager::LoadModPacks()
{
    std::vector<Candidate> packs;
    for (const IString& path : File::GetAllFiles(GetModsPath(), ".kvmod", false, true, true)) {
        Candidate candidate;
        try {
            IgnoreScriptExceptionScope quiet;
            candidate = OpenPack(path);
        } catch (const std::exception& e) {
            // One damaged pack must not stop the start: leave it out.
            Log::Error("Mod pack skipped: %s (%s)", path.c_str(), e.what());
            continue;
        }
        candidate.path = path;
        auto same = std::find_if(packs.begin(), packs.end(), [&](const Candidate& c) {
            return c.pack->header.name == candidate.pack->header.name;
        });
        if (same == packs.end()) packs.push_back(std::move(candidate));
        else if (CompareVersion(candidate.pack->header.version, same->pack->header.version) >= 0)
            *same = std::move(candidate);
    }
    std::sort(packs.begin(), packs.end(), [](const Candidate& a, const Candidate& b) {
        return a.pack->header.name.Str() < b.pack->header.name.Str();
    });
    packs = WithDependenciesMet(std::move(packs));

    std::unordered_map<std::string, uint32_t> byName;
    for (size_t i = 0; i < packs.size(); ++i) byName.emplace(packs[i].pack->header.name.Str(), static_cast<uint32_t>(i));
    ArrayList<ArrayList<uint32_t>> graph;
    graph.Resize(static_cast<int>(packs.size()));
    for (size_t i = 0; i < packs.size(); ++i)
        for (const AssetPack::Depend& depend : packs[i].pack->header.depends)
            graph[static_cast<int>(i)].Add(byName.at(depend.name.Str()));

    for (uint32_t index : OrderByDependency(graph)) {
        Candidate& candidate = packs[index];
        g_assetPacks.Add(candidate.pack);
        AssetFolder& base = g_assetRoot.GetOrAddFolder(candidate.pack->header.assetRootPath);
        AssetFolder& target = base.GetOrAddFolder(candidate.root.name);
        MountPackFolder(*candidate.pack, target, candidate.root);
        g_assetRoot.Rebuild();
    }
}

ArrayList<uint32_t> AssetManager::OrderByDependency(const ArrayList<ArrayList<uint32_t>>& graph)
{
    ArrayList<uint32_t> order;
    std::vector<bool> visited(static_cast<size_t>(graph.Count()), false);
    for (int i = 0; i < graph.Count(); ++i) VisitDependency(graph, static_cast<uint32_t>(i), visited, order);
    return order;
}

void AssetManager::VisitDependency(const ArrayList<ArrayList<uint32_t>>& graph, uint32_t index,
                                   std::vector<bool>& visited, ArrayList<uint32_t>& order)
{
    if (index >= visited.size() || visited[index]) return;
    visited[index] = true;
    for (uint32_t next : graph[static_cast<int>(index)]) VisitDependency(graph, next, visited, order);
    order.Add(index);
}

void AssetManager::MountPackFolder(const AssetPack& pack, AssetFolder& target, const AssetPack::PackFolder& folder)
{
    for (const AssetPack::PackFile& packed : folder.files) {
        const uint32_t size = static_cast<uint32_t>(packed.size);
        AssetFile file(AssetFile::Packed, packed.name, packed.hash, size, false, size);
        file.pack = &pack;
        file.offset = static_cast<uint32_t>(packed.offset);
        target.AddFile(packed.name, std::move(file));
    }
    for (const AssetPack::PackFolder& sub : folder.folders) MountPackFolder(pack, target.GetOrAddFolder(sub.name), sub);
}

} // namespace Kelvane
