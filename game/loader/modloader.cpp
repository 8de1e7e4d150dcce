#include "loader/modloader.h"

#include <exception>
#include <memory>
#include <set>
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "content/contentdigest.h"
#include "content/datafileprefetch.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loaderworkers.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modjson.h"
#include "content/pathutils.h"
#include "script/luainterrupt.h"
#include "utils/kvassetmanager.h"
#include "utils/kvcompareversion.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

using Kelvane::IString;
using Kelvane::Json;

namespace {

// Folder names under "mods" that are never loaded as ordinary mods (exact, letter case included).
const char* const kReservedNames[] = {ModLoader::BASE_MOD, "EmptyMod", "apis", "APIs", "GrovanthelAPIs"};

struct GlobalScriptRow {
    const char* folderKey;
    int kind;
    const char* file;
};
const GlobalScriptRow kGlobalScripts[] = {
    {"npc_ai_global", ModKind::GLOBAL_NPC_AI, "GlobalNpc.json"},
    {"item_ai_global", ModKind::GLOBAL_ITEM_AI, "GlobalItem.json"},
    {"projectile_ai_global", ModKind::GLOBAL_PROJECTILE_AI, "GlobalProjectile.json"},
    {"effect_ai_global", ModKind::GLOBAL_EFFECT_AI, "GlobalEffect.json"},
    {"buff_global", ModKind::GLOBAL_BUFF, "GlobalBuff.json"},
    {"block_entity_global", ModKind::GLOBAL_BLOCK_ENTITY, "GlobalBlockEntity.json"},
    {"enchantment_global", ModKind::GLOBAL_ENCHANTMENT, "GlobalEnchantment.json"},
    {"player", ModKind::GLOBAL_PLAYER, "GlobalPlayer.json"},
};

bool IsReserved(const std::string& name)
{
    for (const char* reserved : kReservedNames)
        if (name == reserved) return true;
    return false;
}

std::string RequiredString(const Json& package, const char* key)
{
    std::string out;
    JsonReadString(out, package.Get(key), true);
    return out;
}

// The folder name of a mod ("mods/<folder>").
std::string FolderOf(const Mod& mod)
{
    const std::string& path = mod.modPath.Str();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs a content phase of the mod; its failure is worded with the format, and thrown as the
// failure of that mod alone unless it is the base mod. A script of the mod that ran past its time
// budget fails the phase, also where its caller only logged the script's error.
template <class F>
void Rewrap(const char* format, const Mod& mod, F&& body)
{
    const unsigned overBudget = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    try {
        body();
        if (Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount() != overBudget)
            throw std::runtime_error(IString("A script of the mod ran past its time budget of %u ms and was stopped.",
                                             Kelvane::LuaInterrupt::CurrentThreadBudget())
                                         .Str());
    } catch (const std::exception& e) {
        const std::string message = IString(format, mod.modId.c_str(), e.what()).Str();
        if (mod.isBase) throw std::runtime_error(message);
        throw ModContentFailure(FolderOf(mod), mod.displayName.empty() ? mod.modId : mod.displayName, message);
    }
}

} // namespace

ModLoader::ModLoader(ModList& modList, const ContentKindTable& kinds) : m_modList(modList), m_kinds(kinds)
{
    versionHistory = {{"Pradel 0.1", 9}, {"Pradel 1.0", 10}, {"Pradel 1.1", 11}, {"Vorrelite Edition", 12}};
}

ModLoader::~ModLoader() = default;

IString ModLoader::FolderPath(const IString& folderName) { return Kelvane::Path::Join("mods", folderName); }

std::vector<std::string> ModLoader::ModFolders()
{
    std::vector<std::string> folders = {BASE_MOD};
    std::set<std::string> names;
    for (const IString& name : Kelvane::AssetManager::GetAllSubFolders("mods", false))
        if (!IsReserved(name.Str())) names.insert(name.Str());
    folders.insert(folders.end(), names.begin(), names.end());
    return folders;
}

void ModLoader::ScanMods() { ScanMods(ModFolders()); }

void ModLoader::ScanMods(const std::vector<std::string>& folders)
{
    LoadMod(BASE_MOD, true);
    for (size_t i = 1; i < folders.size(); ++i) {
        const std::string& name = folders[i];
        bool leftOut = false;
        for (const LeftOutMod& out : m_leaveOut) {
            if (out.folder != name) continue;
            m_refused.push_back({name, out.message});
            m_modList.leftOut.push_back(out);
            leftOut = true;
            break;
        }
        if (leftOut) continue;
        try {
            LoadMod(IString(name), false);
        } catch (const std::exception& e) {
            Kelvane::Log::Error("The mod in the folder \"%s\" is not loaded: %s", name.c_str(), e.what());
            m_refused.push_back({name, e.what()});
            m_modList.leftOut.push_back({name, name, e.what()});
        }
    }
    RefuseUnmetDependencies();
}

void ModLoader::RefuseUnmetDependencies()
{
    // A refused mod takes the mods that need it with it: again until a round refuses none.
    for (bool refused = true; refused;) {
        refused = false;
        for (Mod* mod = m_modList.first; mod;) {
            Mod* const following = mod->next;
            IString reason;
            for (const auto& depend : mod->depends) {
                const Mod* present = m_modList.GetByID(depend.first);
                const IString version = present ? IString(present->version) : IString();
                reason = Kelvane::UnmetDependency(IString(mod->modId), IString(depend.first), IString(depend.second),
                                                  present ? &version : nullptr);
                if (!reason.Empty()) break;
            }
            // The base mod needs nothing: it is always there.
            if (!mod->isBase && !reason.Empty()) {
                const std::string folder = FolderOf(*mod);
                Kelvane::Log::Error("The mod in the folder \"%s\" is not loaded: %s", folder.c_str(), reason.c_str());
                m_refused.push_back({folder, reason.Str()});
                m_modList.leftOut.push_back({folder, mod->displayName, reason.Str()});
                m_modList.Remove(mod);
                refused = true;
            }
            mod = following;
        }
    }
}

void ModLoader::LoadMod(const IString& folderName, bool isBase)
{
    // The name becomes one part of every path of the mod: it must not climb out of "mods".
    if (!IsValidFileName(folderName))
        throw std::runtime_error(IString("Not a mod folder name: \"%s\"\n", folderName.c_str()).Str());

    auto mod = std::make_unique<Mod>();
    // A new mod's digest is empty; the running one starts from it.
    ResetContentDigest();
    mod->modPath = FolderPath(folderName);
    mod->assetRootPath = mod->modPath.Str();
    if (!Kelvane::AssetManager::IsPathExist(mod->modPath))
        Kelvane::ReportAndThrow(IString("mod code path not found: %s", mod->modPath.c_str()));
    if (isBase) {
        mod->isBase = true;
        for (NameIdMapper& registry : mod->registries) registry.SetBase(true);
    }
    const Kelvane::CheckedPath packageFile = Kelvane::CheckedPath::Check(PACKAGE_FILE);
    if (!mod->Exists(packageFile))
        throw std::runtime_error(IString("Cannot find package.json in directory: %s\n", folderName.c_str()).Str());
    // The first pass reads and parses the packages ahead with the data files.
    DataFilePrefetch::File read;
    DataFilePrefetch* prefetch = DataFilePrefetch::OfThisThread();
    if (prefetch && prefetch->Take(mod->modPath, PACKAGE_FILE, read)) {
        FoldContentMd5(read.md5);
        if (read.size == 0) {
            ReadPackage(*mod, std::string());
        } else {
            CheckModFileJson(read.diagnostics, read.cutShort, Kelvane::Path::Join(mod->modPath, PACKAGE_FILE));
            ReadParsedPackage(*mod, read.value);
        }
    } else {
        ReadPackage(*mod, mod->ReadText(packageFile));
    }
    if (m_modList.GetByID(mod->modId))
        throw std::runtime_error(IString("There are multiple mod IDs: \"%s\"\n", mod->modId.c_str()).Str());
    StoreContentDigest(mod->digest);
    // The mod's script root is named in each machine the script host starts (GameVM::Start).
    m_modList.Insert(m_modList.Append(std::move(mod)));
}

void ModLoader::ReadPackage(Mod& mod, const std::string& text) const
{
    ReadParsedPackage(mod, ParseModFileJson(text, Kelvane::Path::Join(mod.modPath, PACKAGE_FILE)));
}

void ModLoader::ReadParsedPackage(Mod& mod, const Json& package) const
{
    mod.modId = RequiredString(package, "id");
    mod.idName = IString(mod.modId);
    for (NameIdMapper& registry : mod.registries) registry.SetPrefix(mod.modId + ":");
    mod.displayName = RequiredString(package, "displayName");
    mod.version = RequiredString(package, "version");
    mod.gameVersion = RequiredString(package, "gameVersion");

    const Json& useSaver = package.Get("useSaver");
    if (useSaver.IsBoolean()) mod.useSaver = useSaver.ToBool();
    const Json& side = package.Get("side");
    if (side.IsString()) mod.side = EnumNames::ModSide.Get(side.ToString());

    // The ids and lowest versions of the mods this one needs, checked once every package is read.
    mod.depends.clear();
    const Json& depends = package.Get("depends");
    for (const Json::Member& member : depends.Members())
        mod.depends.emplace_back(member.first, member.second.ToString());

    const Json& folders = package.Get("objectFolders");
    for (const Json::Member& member : folders.Members()) {
        // An empty folder names the mod's own folder.
        const Kelvane::CheckedPath path = Kelvane::CheckedPath::Check(member.second.ToIString());
        if (!path.Fixed().Empty() && !path.IsInside())
            throw std::runtime_error(
                IString("The object folder \"%s\" of \"%s\" is not a path inside the mod.\n", path.Fixed().c_str(),
                        member.first.c_str())
                    .Str());
        mod.objectFolders[member.first] = path.Fixed().Str();
    }
    for (const GlobalScriptRow& row : kGlobalScripts) {
        auto folder = mod.objectFolders.find(row.folderKey);
        if (folder == mod.objectFolders.end()) continue;
        mod.globalFolders[row.kind] = IString(folder->second);
        mod.globalScripts[row.kind] =
            Kelvane::CheckedPath::Check(Kelvane::Path::Join(IString(folder->second), IString(row.file)));
    }

    auto version = versionHistory.find(mod.gameVersion);
    if (version == versionHistory.end())
        throw std::runtime_error(IString("Cannot find \"%s\" in version histories.\n", mod.gameVersion.c_str()).Str());
    if (version->second > CURRENT_VERSION)
        throw std::runtime_error(
            IString("Current version \"Vorrelite Edition\" cannot support version \"%s\".\n", mod.gameVersion.c_str()).Str());
}

namespace {

// Mods done of all, as stage 0's fraction.
float ModsDone(int done, int count) { return count > 0 ? static_cast<float>(done) / static_cast<float>(count) : 1.0f; }

// One pass over every mod in load order: the step for each, the pass's progress in its percent
// range, and the count of files read ahead added to counts.
template <class Step>
void EachMod(ModList& mods, DataFilePrefetch& prefetch, int from, int to, const char* wording,
             ModLoader::ReadAhead& counts, Step&& step)
{
    const int n = mods.Count();
    int i = 0;
    // Each mod's line in the log file (see Mod::RegisterIDs) joins the others of the pass in few
    // writes; a warning or error goes out at once, with the lines before it.
    Kelvane::Log::Batch logLines;
    for (Mod* mod = mods.first; mod; mod = mod->next, ++i) {
        if (g_loadingProgress) g_loadingProgress->ThrowIfStopRequested();
        prefetch.Enter(*mod);
        SetLoadingProgress(0, from, to,
                           IString("ModLoader - %s (%d/%d Mods) - %s", wording, i + 1, n, mod->displayName.c_str()).Str(),
                           ModsDone(i, n));
        step(*mod);
        if (g_loadingProgress) {
            g_loadingProgress->SetCounts(0, 0, 0);
            g_loadingProgress->SetFraction(0, ModsDone(i + 1, n));
        }
    }
    counts.taken += prefetch.Taken();
    counts.onTheSpot += prefetch.Missed();
}

} // namespace

void ModLoader::Register()
{
    // The packages and the kinds' data files are read, parsed and hashed ahead on workers,
    // starting from the folders: the packages first, then the kinds' data files.
    m_workers = std::make_unique<LoaderWorkers>(DataFilePrefetch::DefaultWorkers());
    const std::vector<std::string> folders = ModFolders();
    std::vector<IString> paths;
    for (const std::string& folder : folders)
        if (IsValidFileName(IString(folder))) paths.push_back(FolderPath(IString(folder)));
    DataFilePrefetch prefetch(std::move(paths), {PACKAGE_FILE}, KindFiles(m_kinds, &ContentKindRow::registerFiles),
                              m_workers.get());
    ScanMods(folders);
    EachMod(m_modList, prefetch, REGISTER_FROM, REGISTER_TO, "Registering", m_readAhead, [this](Mod& mod) {
        Rewrap("\"%s\" mod loading contents failed: %s\n", mod, [&mod] { mod.LoadContents(); });
        Rewrap("\"%s\" mod ID registration failed: %s\n", mod, [&] { mod.RegisterIDs(m_kinds); });
    });
}

void ModLoader::Initialize()
{
    if (!m_workers) m_workers = std::make_unique<LoaderWorkers>(DataFilePrefetch::DefaultWorkers());
    {
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(m_modList), {},
                                  KindFiles(m_kinds, &ContentKindRow::initializeFiles), m_workers.get());
        EachMod(m_modList, prefetch, INITIALIZE_FROM, INITIALIZE_TO, "Initializing", m_readAhead, [this](Mod& mod) {
            Rewrap("\"%s\" mod data registration failed: %s\n", mod, [&] { mod.RegisterData(m_kinds); });
        });
    }
    // The last pass of the load: its workers are not needed again.
    m_workers.reset();
}
