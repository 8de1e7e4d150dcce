#include "loader/gamedata.h"

#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include "blockactions/nativebehaviours.h"
#include "buffs/buffregistry.h"
#include "content/builtinnames.h"
#include "loader/contentstores.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "render/drawbehaviours.h"
#include "client/screenbehaviours.h"
#include "effects/effectregistry.h"
#include "projectiles/projectileregistry.h"
#include "scripting/projectilescripts.h"
#include "effects/soundregistry.h"
#include "render/soundevents.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "loader/modloader.h"
#include "content/oldidtable.h"
#include "content/userdata.h"
#include "items/itemregistry.h"
#include "npcs/npcregistry.h"
#include "luaapi/bindingunits.h"
#include "scripting/gamevm.h"
#include "script/luainterrupt.h"
#include "scripting/itemscripts.h"
#include "scripting/npcscripts.h"
#include "scripting/playerscripts.h"
#include "utils/kvlog.h"
#include "worldgen/genbuildings.h"
#include "worldgen/noise.h"
#include "weather/weatherregistry.h"

using Kelvane::Json;

std::unique_ptr<ModLoader> g_modLoader;

namespace {

std::unique_ptr<UserDataTypes> g_ownedUserDataTypes;

// The SETUP machine runs from the first set-up hook of the mods' data to the end of the loading,
// also when the loading fails on its way; a load without set-up hooks starts none.
class SetupMachine {
public:
    SetupMachine()
    {
        GameVM& gameVM = GameVM::GetInstance();
        for (Mod* mod = g_modList->first; mod; mod = mod->next) gameVM.AddRedirect(mod->modId, mod->modPath.Str());
        gameVM.StartWhenWanted(GameVM::SETUP, [] {
            GameVM& vms = GameVM::GetInstance();
            try {
                vms.Start(GameVM::SETUP);
            } catch (const std::exception& e) {
                Kelvane::Log::Error("The set-up Lua machine could not start; loading goes on without it: %s", e.what());
                vms.Stop(GameVM::SETUP);
            }
        });
    }
    ~SetupMachine() { GameVM::GetInstance().Stop(GameVM::SETUP); }
    SetupMachine(const SetupMachine&) = delete;
    SetupMachine& operator=(const SetupMachine&) = delete;
};

} // namespace

GameData::GameData(LoadingProgress& progress, const ContentKindTable& kinds, std::vector<WellKnownStep> wellKnown)
    : m_progress(progress), m_kinds(kinds), m_wellKnown(std::move(wellKnown))
{
    // Every machine, from the set-up machine of this load on, opens the game's Lua API.
    GameVM::GetInstance().SetBindingUnits(&GameLuaBindingUnits());
}

GameData::~GameData() { Join(); }

void GameData::Start() { m_thread = std::thread([this] { Load(); }); }

void GameData::Join()
{
    if (m_thread.joinable()) m_thread.join();
}

void GameData::Load()
{
    g_loadingProgress = &m_progress;
    // The mods' scripts that run while the player waits for the loading are stopped past their
    // budget, and their mod left out.
    Kelvane::LuaInterrupt::BudgetScope budget(GameVM::SCRIPT_BUDGET_MS);
    // Each pass that ends in a mod's content failure leaves that mod out and starts again from
    // nothing, so that none of its names or data stay registered; every pass leaves out one more
    // mod, and the base mod's failure ends the loading.
    for (;;) {
        try {
            Steps();
            NoticeRefusedMods();
            m_succeeded.store(true);
            GameDataLoaded.exchange(true);
        } catch (const ModContentFailure& failure) {
            Kelvane::Log::Error("The mod \"%s\" (folder \"%s\") is left out, and the game data load again without it: "
                                "%s",
                                failure.Name().c_str(), failure.Folder().c_str(), failure.what());
            m_leftOut.push_back({failure.Folder(), failure.Name(), failure.what()});
            m_progress.AddNotice(LeftOutNotice(m_leftOut.back()));
            FreeGameData();
            continue;
        } catch (const LoadingStopped& stopped) {
            // Asked for: the player quit while the data loaded.
            Kelvane::Log::Info("%s", stopped.what());
            m_stopped.store(true);
        } catch (const std::exception& e) {
            Kelvane::Log::Error("%s", e.what());
            m_progress.Fail(e.what());
        }
        break;
    }
    g_loadingProgress = nullptr;
}

void GameData::NoticeRefusedMods()
{
    // Mods whose content failed have their line already, from the pass that left them out.
    for (const LeftOutMod& mod : g_modList->leftOut) {
        bool noticed = false;
        for (const LeftOutMod& failed : m_leftOut) noticed = noticed || failed.folder == mod.folder;
        if (!noticed) m_progress.AddNotice(LeftOutNotice(mod));
    }
}

std::string LeftOutNotice(const LeftOutMod& mod)
{
    // One line: the cause, not the phase's wording around it, nor a long trace.
    constexpr size_t kShownBytes = 300;
    std::string message = mod.message;
    const size_t firstEnd = message.find('\n');
    if (firstEnd != std::string::npos && firstEnd > 0 && message[firstEnd - 1] == ':' &&
        message.rfind("An error occurred while ", firstEnd) != std::string::npos)
        message.erase(0, firstEnd + 1);
    std::string line;
    for (char c : message) {
        if (c == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() > kShownBytes) {
        size_t cut = kShownBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    return "The mod \"" + mod.name + "\" is not loaded: " + line;
}

void GameData::Steps()
{
    SetLoadingProgress(0, 0, 2, "Grovanthel Engine - Initializing Mappings");
    CreateContentStores();
    PlayerNS::GetGlobalScripts().Clear();
    ToolNS::GetGlobalScripts().Clear();
    NpcNS::GetGlobalScripts().Clear();
    ProjectileNS::GetGlobalScripts().Clear();
    g_ownedUserDataTypes = std::make_unique<UserDataTypes>();
    g_userDataTypes = g_ownedUserDataTypes.get();
    // The process's noise object again from the clock: what draws from it before a world sets its
    // seed (a menu's scenery) differs from one start to the next.
    GetGlobalNoise().SetSeed(static_cast<int32_t>(std::time(nullptr)));
    FillEnumNameTables();
    FillBuiltInNameTables();
    // Block data name their draw behaviours; the names must be known before the blocks load.
    RenderNS::RegisterDrawBehaviours();
    BlockNS::RegisterScreenBehaviours();
    BlockNS::RegisterServerBehaviours();
    g_modList = std::make_unique<ModList>();
    g_modLoader = std::make_unique<ModLoader>(*g_modList, m_kinds);
    for (const LeftOutMod& mod : m_leftOut) g_modLoader->LeaveOut(mod);
    g_modLoader->Register();
    BindWellKnownNames(m_wellKnown);
    g_oldIdTable.Load();
    SetupMachine setupMachine;
    g_modLoader->Initialize();
    LoadLanguages();
    if (g_itemRegistry) g_itemRegistry->ListEveryItemInGroupZero();
    SetLoadingProgress(0, 90, 100, "Grovanthel Engine - Finishing up");
    LoadMusicList();
    LoadWeatherElementRegistry();
    // Then, as their subsystems arrive: the wire textures and the environment hooks.
    PrepareBiomeBuildings();
    g_modManifest = Json::MakeObject();
    std::string listed;
    for (Mod* mod = g_modList->first; mod; mod = mod->next) {
        Json entry = Json::MakeArray();
        entry.Append(Json(mod->side));
        entry.Append(Json(std::string(mod->digest)));
        g_modManifest[mod->modId] = std::move(entry);
        listed += (listed.empty() ? "" : ", ") + mod->modId + " (side " + std::to_string(mod->side) + ", digest " +
                  std::string(mod->digest) + ")";
    }
    // What a player needs of it is on the loading screen and in the mod list; the digests are for
    // whoever compares a client's mods with a server's.
    Kelvane::Log::Debug("Loaded mods: %s", listed.c_str());
    FinishContentStores();
    // The item records are built; the set-up machine stops on leaving.
}

void LoadLanguages()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(g_modList.get());
    store.LoadFiles();
    try {
        store.Select(g_currentLanguageId);
    } catch (const std::exception& e) {
        // The configured language (any number a configuration file holds) cannot stop the game
        // while English can be shown; English failing does.
        if (g_currentLanguageId == LANGUAGE_ENGLISH) throw;
        Kelvane::Log::Error("Language %d cannot be shown; English texts serve instead: %s", g_currentLanguageId,
                            e.what());
        store.Select(LANGUAGE_ENGLISH);
    }
}

void ReleaseGameData()
{
    Kelvane::Log::Info("Releasing game resources.");
    FreeGameData();
}

void FreeGameData()
{
    // Scripts hold mods and user-data types: no machine outlives them.
    for (int index = 0; index < GameVM::COUNT; ++index) GameVM::GetInstance().Stop(static_cast<GameVM::VMIndex>(index));
    // The built-in pools first: the weather elements and the music. (The weathers' actions are a
    // fixed table and the wire textures belong to the client world: nothing of theirs to free.)
    ClearMusicList();
    ReleaseWeatherElementRegistry();
    ClearWellKnownSounds();
    ClearWellKnownProjectiles();
    ClearWellKnownEffects();
    ClearWellKnownBuffs();
    ClearWellKnownNpcs();
    LanguageStore::GetInstance().Reset();
    LanguageStore::GetInstance().SetModList(nullptr);
    RegistryReset();
    // The global scripts' listeners leave the script host with them.
    PlayerNS::GetGlobalScripts().Clear();
    ToolNS::GetGlobalScripts().Clear();
    NpcNS::GetGlobalScripts().Clear();
    ProjectileNS::GetGlobalScripts().Clear();
    g_modLoader.reset();
    g_loadingMod = nullptr;
    g_modList.reset();
    g_userDataTypes = nullptr;
    g_ownedUserDataTypes.reset();
    GameVM::GetInstance().ClearRedirects();

    GameDataLoaded.store(false);
    g_modManifest = Json();
    g_oldIdTable.Clear();
    ClearRootRegistries();
    ClearEnumNameTables();
    ClearBuiltInNameTables();
}
