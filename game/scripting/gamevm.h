#pragma once
// GameVM: the game's Lua host. It owns the four game machines -- CLIENT (main thread, client
// side), SERVER (main thread switched to the server side), SETUP (the game-data loading thread)
// and WORLDGEN (the chunk thread) --, starts and stops them, fills each with the game's binding
// units and generated Lua code, runs every mod's entry script in it and keeps each mod's
// lifecycle hooks.
//
// While a callback created in the CLIENT or SERVER machine runs, the side's operated mod is the
// mod that was operated when the callback was made; nested callbacks of different mods restore
// each other's mod in reverse order.
//
// A machine is used only by its own thread. The lists (listeners, JSON tables, redirects) are
// filled before the machines that read them start.
#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "recipes/recipeentities.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvjson.h"

namespace Kelvane {
class LuaCallback;
}

namespace Kelvane {
class LuaCallback;
class LuaVirtualMachine;
} // namespace Kelvane

class Mod;
class ModList;
class LuaJsonTableData;
class GameBindingUnits;
struct lua_State;

class GameVM {
public:
    enum VMIndex : int { CLIENT = 0, SERVER = 1, SETUP = 2, WORLDGEN = 3, COUNT = 4 };

    // The time budget of every mod script call on the threads that run mods' scripts while the
    // player waits (the loading thread, the main thread, the world generation's): a call that runs
    // longer is stopped.
    static constexpr unsigned SCRIPT_BUDGET_MS = 2000;

    // The mods' lifecycle hooks, in the order of their slots.
    enum Hook : int { INIT, START, PRE_UPDATE, UPDATE, RENDER, EXIT, START_GEN_CHUNK, ON_SET_BLOCK_ENTITY_FORMAT, HOOK_COUNT };

    // A scripted object kind that wants its module's chunk run and to hear of starts and stops.
    class VMListener {
    public:
        virtual ~VMListener() = default;
        virtual void OnStart(VMIndex index) = 0;
        virtual void OnStop(VMIndex index) = 0;
        // The mod operated while the listener's module chunk runs (null: none).
        virtual Mod* GetOwnerMod() const { return nullptr; }
    };
    struct ListenerInfo {
        VMListener* listener = nullptr; // not owned
        VMIndex index = CLIENT;
        Kelvane::Json description;      // [module name, [event names...]]
    };

    // Inline: every scripted NPC's hooks ask it several times a tick.
    static GameVM& GetInstance()
    {
        GameVM* made = s_instance.load(std::memory_order_acquire);
        return made != nullptr ? *made : Make();
    }
    // The machine's name, also its print tag.
    static const char* IndexName(VMIndex index);
    // The callback stub index the machine's callbacks are made in. SETUP gets a stub index of its
    // own, so that callbacks made while loading never meet the client's listeners. Inline: every
    // scripted NPC's hooks ask it each tick.
    static unsigned StubIndex(VMIndex index)
    {
        switch (index) {
        case CLIENT: return 0;
        case SERVER: return 1;
        case WORLDGEN: return 2;
        default: return 3;
        }
    }
    // The operated-mod side (ScriptSide) of a machine.
    static int Side(VMIndex index);

    // For the scope's life, what a machine's callback listeners do around one call: the
    // callback's owner mod, when it has one, is the side's operated mod. For calls made with
    // LuaCallback::PushFunction and CallPushed, which run no listeners: several calls of one owner
    // in a row share it.
    class OwnedCallScope {
    public:
        OwnedCallScope(VMIndex index, const Kelvane::LuaCallback& callback);
        ~OwnedCallScope();
        OwnedCallScope(const OwnedCallScope&) = delete;
        OwnedCallScope& operator=(const OwnedCallScope&) = delete;

    private:
        int m_side;
        bool m_owned;
    };

    GameVM(const GameVM&) = delete;
    GameVM& operator=(const GameVM&) = delete;
    ~GameVM();

    // Creates and fills the machine (an existing one is deleted first, without Stop). The mods
    // come from modList, or from the loaded game data's list when null. A failure of the
    // machine's own set-up throws; a mod whose entry script fails is reported and left without
    // hooks, and the other mods still start; one whose entry script ran past its time budget has
    // the reason in its scriptsStopped too. No machine compiles the mods' code, so that the budget
    // can stop any of it (LuaInterrupt::KeepInterruptible).
    // Without binding units installed, Start throws std::runtime_error and changes nothing.
    void Start(VMIndex index, ModList* modList = nullptr);
    void Stop(VMIndex index);
    bool IsStarted(VMIndex index) const { return m_machines[index] != nullptr; }
    Kelvane::LuaVirtualMachine* GetVM(VMIndex index) const { return m_machines[index].get(); }
    // A machine started only once Wanted asks for it, by starter (which leaves it stopped where it
    // cannot start): a load none of whose mods has a set-up hook never pays for starting one. A
    // start or a stop of the machine forgets it.
    void StartWhenWanted(VMIndex index, std::function<void()> starter);
    // The machine, started first where it waits for that; null where none runs.
    Kelvane::LuaVirtualMachine* Wanted(VMIndex index);

    void AddListener(VMListener* listener, VMIndex index, const Kelvane::IString& module,
                     const Kelvane::ArrayList<Kelvane::IString>& events);
    void RemoveListener(VMListener* listener);
    const Kelvane::ArrayList<ListenerInfo>& GetListeners(VMIndex index) const { return m_listeners[index]; }
    // JSON values that become Lua tables in the CLIENT and SERVER machines.
    void AddJsonTable(LuaJsonTableData* table);
    void RemoveJsonTable(LuaJsonTableData* table);
    const Kelvane::ArrayList<LuaJsonTableData*>& GetJsonTables(VMIndex index) const { return m_jsonTables[index]; }

    // The game's binding units every machine opens (the game's Lua API provides them; not owned,
    // they outlive the machines). Mod script machines open the same.
    void SetBindingUnits(const GameBindingUnits* units) { m_bindingUnits = units; }
    const GameBindingUnits* GetBindingUnits() const { return m_bindingUnits; }
    // The installed units, or a thrown std::runtime_error when none are.
    const GameBindingUnits& BindingUnits() const;

    // Mod id -> the mod's code folder; every machine that starts gets them all.
    void AddRedirect(const std::string& modId, const std::string& codeFolder);
    const std::unordered_map<std::string, std::string>& GetRedirects() const { return m_redirects; }
    void ClearRedirects() { m_redirects.clear(); }

    // A deep copy of the Lua value of a registry reference, as a new reference (0 on failure).
    int CloneRef(VMIndex index, int ref);

    // A mod's hook of a machine, or null.
    Kelvane::LuaCallback* GetHook(VMIndex index, const Mod& mod, Hook hook) const;

    // Runs one hook of every mod of the machine in load order (mods of the other side and empty
    // slots skipped). A hook that fails is reported through the script error notification and
    // the walk goes on; the operated mod is back as it was afterwards. A hook stopped for its time
    // budget is not run again while the machine runs. Returns the number of hooks that failed.
    int RunHooks(VMIndex index, Hook hook);
    // The same with arguments: pushArgs pushes them on the machine's state (after the function)
    // and returns how many it pushed; it runs once per hook called.
    // stopped, when given, counts the failed hooks that the program's stop request ended.
    int RunHooks(VMIndex index, Hook hook, const std::function<unsigned(lua_State*)>& pushArgs,
                 int* stopped = nullptr);
    // Runs one hook of the mods in load order, each with one result, until takeResult accepts
    // one: it sees the result at the top of the stack (which the walk pops afterwards) and
    // returns true to end the walk. A hook that fails is reported and the next one runs; the
    // operated mod is back as it was after each. Returns whether a result was accepted.
    bool RunHooksUntilResult(VMIndex index, Hook hook, const std::function<unsigned(lua_State*)>& pushArgs,
                             const std::function<bool(lua_State*)>& takeResult);

    // The recipes as the CLIENT or SERVER side's scripts see them: built when the side's machine
    // starts (before any mod's entry script runs), emptied when it stops. Another index throws
    // std::out_of_range.
    RecipeNS::RecipeEntityList& RecipeEntities(VMIndex index);

    // The development mode's reload of the machine's scripts (nothing outside it).
    void HotUpdate(VMIndex index);

    // A mod's hook that ran past its time budget in play is switched off for the rest of the
    // machine's run (the callback's own switch, LuaCallback::SwitchOff, so that every caller of
    // the hook sees it), logged once with its mod, script and hook, and told once: for the CLIENT
    // and SERVER machines by their runaway listener, for the mods' lifecycle hooks of every machine
    // by RunHooks. A hook of no mod (the game's own dispatchers) is stopped and reported each time
    // it runs away but stays on. What is to be told waits here, from any thread, until the side's
    // main thread takes it as lines in the current language: the server side's (SERVER, WORLDGEN)
    // with server true. At most MAX_RUNAWAY_NOTICES wait per side.
    static constexpr size_t MAX_RUNAWAY_NOTICES = 32;
    std::vector<std::string> TakeRunawayNotices(bool server);
    // The chunk the WORLDGEN machine's hooks are generating, set by the world-generation hooks on
    // their thread: a hook that runs away in it is told with the chunk it left unfinished.
    void SetGeneratingChunk(bool generating, int32_t cx = 0, int32_t cy = 0)
    {
        m_generating = generating;
        m_genCx = cx;
        m_genCy = cy;
    }

private:
    GameVM();
    // The instance, made at its first use and never destroyed (Make).
    static GameVM& Make();
    static std::atomic<GameVM*> s_instance;

    struct HookSlots {
        Mod* mod = nullptr;
        std::array<Kelvane::LuaCallback*, HOOK_COUNT> hooks{};
    };

    void InstallOperatedModListeners(VMIndex index);
    void OpenBindingUnits(VMIndex index);
    void RunClassCode(VMIndex index);
    void RunListenerChunks(VMIndex index);
    void RunJsonSupport(VMIndex index);
    void RunEntryScripts(VMIndex index, ModList& mods);
    void ReadHooks(VMIndex index, Mod& mod, const std::string& entryModule);
    // After a hook call that ran past its budget: the hook's slot is emptied, and reported unless
    // the runaway listener has reported it already.
    void DropRunawayHook(VMIndex index, const Mod* mod, Hook hook);
    // The runaway listener of the CLIENT and SERVER machines.
    void OnRunawayCallback(VMIndex index, Kelvane::LuaCallback& callback);
    // Logs and queues the telling of a mod's hook switched off; chunk: the world-generation chunk
    // it left unfinished, when there is one.
    struct RunawayNotice {
        // The mod's id (logged) and its name (told).
        std::string mod, modName, script, hook;
        bool inChunk = false;
        int32_t cx = 0, cy = 0;
    };
    void ReportRunaway(VMIndex index, RunawayNotice notice);

    std::array<std::unique_ptr<Kelvane::LuaVirtualMachine>, COUNT> m_machines;
    std::array<std::function<void()>, COUNT> m_startsWhenWanted;
    std::unordered_map<std::string, std::string> m_redirects;
    std::array<Kelvane::ArrayList<ListenerInfo>, COUNT> m_listeners;
    std::array<Kelvane::ArrayList<LuaJsonTableData*>, COUNT> m_jsonTables;
    std::array<Kelvane::LuaCallback*, COUNT> m_cloneHooks{};
    std::array<std::vector<HookSlots>, COUNT> m_hookSlots;
    const GameBindingUnits* m_bindingUnits = nullptr;
    std::array<RecipeNS::RecipeEntityList, 2> m_recipeEntities;
    std::mutex m_runawayMutex;
    std::array<std::vector<RunawayNotice>, 2> m_runawayNotices;
    // The chunk of SetGeneratingChunk; written and read on the world-generation thread only.
    bool m_generating = false;
    int32_t m_genCx = 0, m_genCy = 0;
};

// Whether the mod's hooks belong in the machine (its side).
bool ModRunsIn(const Mod& mod, GameVM::VMIndex index);
