#include "scripting/gamevm.h"
#include "scripting/guivmhelper.h"
#include "scripting/modlisteners.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include <lua.hpp>

#include "ecs/kvecsentitymanager.h"
#include "scripting/blockentityscripts.h"
#include "scripting/gamebindings.h"
#include "script/bindings/lualazyclasses.h"
#include "script/luacallback.h"
#include "script/luacollectorpause.h"
#include "script/luainterrupt.h"
#include "script/luavirtualmachine.h"
#include "scripting/generatedcode.h"
#include "scripting/luajsontable.h"
#include "scripting/operatedmod.h"
#include "scripting/playerscripts.h"
#include "content/languagestore.h"
#include "content/loadedmods.h"
#include "content/textfill.h"
#include "content/mod.h"
#include "items/itemregistry.h"
#include "recipes/recipestore.h"
#include "scripting/stubindexscope.h"
#include "utils/kvfileredirect.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace {

// Per side, the operated mods that running callbacks replaced, innermost last. A stack rather
// than one saved mod per callback: a callback that runs again inside itself restores correctly.
std::vector<Mod*> s_savedMods[2];

// A callback's owner is the mod operated when it was made; kept in its user pointer, so nothing
// is allocated per callback and nothing can outlive it.
Mod* OwnerOf(const LuaCallback& callback) { return static_cast<Mod*>(callback.userData); }

// The work of the begin and end listeners: the owner, when there is one, operated for the call
// and the mod it replaced put back afterwards. True when the owner was set.
bool BeginOwnedCall(int side, const LuaCallback& cb)
{
    Mod* owner = OwnerOf(cb);
    if (owner == nullptr) return false;
    s_savedMods[side].push_back(OperatedMod(side));
    OperatedMod(side) = owner;
    return true;
}

void EndOwnedCall(int side, const LuaCallback& cb)
{
    if (OwnerOf(cb) == nullptr || s_savedMods[side].empty()) return;
    OperatedMod(side) = s_savedMods[side].back();
    s_savedMods[side].pop_back();
}

// Puts a side's operated mod and its saved stack back as they were, for calls whose end
// listener never ran (a call refused before it started).
class OperatedModRestore {
public:
    explicit OperatedModRestore(int side)
        : m_side(side), m_mod(OperatedMod(side)), m_depth(side < 2 ? s_savedMods[side].size() : 0)
    {
    }
    ~OperatedModRestore()
    {
        OperatedMod(m_side) = m_mod;
        if (m_side < 2 && s_savedMods[m_side].size() > m_depth) s_savedMods[m_side].resize(m_depth);
    }
    OperatedModRestore(const OperatedModRestore&) = delete;
    OperatedModRestore& operator=(const OperatedModRestore&) = delete;

private:
    int m_side;
    Mod* m_mod;
    size_t m_depth;
};

// The English texts of the runaway lines, for a language table without them.
constexpr const char* kHookStoppedEnglish = "The mod \"%s\": its %s hook (script %s) ran too long and was switched off.";
constexpr const char* kWorldGenStoppedEnglish =
    "The mod \"%s\": its world generation hook %s ran too long and was switched off; chunk (%s, %s) is left empty "
    "and unsaved until the world is loaded again.";

const char* const kHookNames[GameVM::HOOK_COUNT] = {
    "init", "start", "preUpdate", "update", "render", "exit", "startGenChunk", "onSetBlockEntityFormat",
};

int HookOfName(const char* name)
{
    for (int i = 0; i < GameVM::HOOK_COUNT; ++i) {
        if (std::string(kHookNames[i]) == name) return i;
    }
    return -1;
}

} // namespace

bool ModRunsIn(const Mod& mod, GameVM::VMIndex index)
{
    if (index == GameVM::CLIENT) return mod.side != ModSide::SERVER_ONLY;
    if (index == GameVM::SERVER) return mod.side != ModSide::CLIENT_ONLY;
    return true;
}

std::atomic<GameVM*> GameVM::s_instance{nullptr};

GameVM& GameVM::Make()
{
    // Never destroyed: objects of other statics (the kinds' script lists, the item registries) take
    // their listeners and Lua references back from it as they are destroyed at exit, in whatever
    // order that comes; its machines and lists must still be there then.
    static GameVM* instance = new GameVM();
    s_instance.store(instance, std::memory_order_release);
    return *instance;
}

GameVM::GameVM() = default;

GameVM::~GameVM()
{
    // At process exit: machines still present are closed without their stop steps.
    for (auto& machine : m_machines) machine.reset();
}

const char* GameVM::IndexName(VMIndex index)
{
    switch (index) {
    case CLIENT: return "CLIENT";
    case SERVER: return "SERVER";
    case SETUP: return "SETUP";
    case WORLDGEN: return "WORLDGEN";
    default: return "?";
    }
}

int GameVM::Side(VMIndex index)
{
    if (index == CLIENT) return ScriptSide::CLIENT;
    if (index == WORLDGEN) return ScriptSide::WORLDGEN;
    return ScriptSide::SERVER;
}

const GameBindingUnits& GameVM::BindingUnits() const
{
    if (m_bindingUnits == nullptr) throw std::runtime_error("The game's Lua binding units are not installed.");
    return *m_bindingUnits;
}

void GameVM::StartWhenWanted(VMIndex index, std::function<void()> starter)
{
    m_startsWhenWanted[index] = std::move(starter);
}

Kelvane::LuaVirtualMachine* GameVM::Wanted(VMIndex index)
{
    if (m_startsWhenWanted[index]) {
        // Taken out first: the start forgets the waiting one while it runs.
        const std::function<void()> start = std::move(m_startsWhenWanted[index]);
        m_startsWhenWanted[index] = nullptr;
        start();
    }
    return m_machines[index].get();
}

void GameVM::Start(VMIndex index, ModList* modList)
{
    m_startsWhenWanted[index] = nullptr;
    BindingUnits();
    StubIndexScope stub(StubIndex(index));
    m_hookSlots[index].clear();
    m_cloneHooks[index] = nullptr;
    if (index == CLIENT || index == SERVER) m_recipeEntities[index].Clear();
    // A machine replaced without Stop: its mods' callbacks go before it.
    if (index == CLIENT || index == SERVER) ModListeners::Stop(index == SERVER);
    m_machines[index].reset();
    ModList* mods = modList ? modList : g_modList.get();

    auto vm = std::make_unique<LuaVirtualMachine>();
    LuaVirtualMachine& machine = *vm;
    m_machines[index] = std::move(vm);
    machine.Start();
    // The game's own bindings and generated chunks fill the state with the collector held; the
    // mods' entry scripts run with it going.
    std::optional<Kelvane::LuaCollectorPause> pause(std::in_place, machine.GetState());
    // Every machine's mod scripts stay where the budget can stop them, the world generation's too.
    Kelvane::LuaInterrupt::KeepInterruptible(machine.GetState());
    machine.SetPrintTag(IndexName(index));
    if (index == CLIENT || index == SERVER) {
        InstallOperatedModListeners(index);
        // The side's players reach their scripts' hooks through it.
        PlayerNS::CreateLuaVM(index == SERVER ? 1 : 0);
        // Block entities going away empty the references scripts kept to them.
        BlockNS::GetEntityScriptHost().Install();
    }

    OpenBindingUnits(index);
    for (const auto& redirect : m_redirects) machine.GetFileRedirect().AddPath(redirect.first, redirect.second);
    if (mods) {
        // Mods not named by a redirect of their own still find their code in their folder.
        for (Mod* mod = mods->first; mod; mod = mod->next) {
            if (!machine.GetFileRedirect().HasPath(mod->modId)) machine.GetFileRedirect().AddPath(mod->modId, mod->modPath);
        }
    }
    if ((index == CLIENT || index == SERVER) && mods) {
        for (Mod* mod = mods->first; mod; mod = mod->next) machine.AddHotUpdateRootPath(mod->modId);
    }
    machine.InitHotUpdateCode();

    RunClassCode(index);
    RunListenerChunks(index);
    // The container classes in every machine; the CLIENT and SERVER sides' helpers call their hooks.
    m_machines[index]->RunCachedCode(ContainerClassSource());
    if (index == CLIENT || index == SERVER) GUIVMHelper::Start(index == SERVER, m_machines[index].get());
    if (index == CLIENT || index == SERVER) ModListeners::Start(index == SERVER, m_machines[index].get());
    RunJsonSupport(index);
    if ((index == CLIENT || index == SERVER) && g_recipeStore)
        m_recipeEntities[index].Build(*g_recipeStore, g_itemRegistry);
    pause.reset();
    if (index != SETUP && mods) RunEntryScripts(index, *mods);
}

RecipeNS::RecipeEntityList& GameVM::RecipeEntities(VMIndex index)
{
    if (index != CLIENT && index != SERVER) throw std::out_of_range("Only the client and server machines keep recipe lists.");
    return m_recipeEntities[index];
}

void GameVM::InstallOperatedModListeners(VMIndex index)
{
    // A fresh environment: a machine replaced without Stop must not leave its listeners behind.
    LuaCallback::ClearEnv();
    const int side = Side(index);
    LuaCallback::SetCallbackOnCreateListener([side](LuaCallback& cb) { cb.userData = OperatedMod(side); });
    LuaCallback::SetCallbackBeginListener([side](LuaCallback& cb) { BeginOwnedCall(side, cb); });
    LuaCallback::SetCallbackEndListener([side](LuaCallback& cb) { EndOwnedCall(side, cb); });
    LuaCallback::SetCallbackRunawayListener([this, index](LuaCallback& cb) { OnRunawayCallback(index, cb); });
}

GameVM::OwnedCallScope::OwnedCallScope(VMIndex index, const LuaCallback& callback) : m_side(Side(index)), m_owned(false)
{
    // The listeners are installed for the client and server sides only.
    if (index == CLIENT || index == SERVER) m_owned = BeginOwnedCall(m_side, callback);
}

GameVM::OwnedCallScope::~OwnedCallScope()
{
    if (!m_owned || s_savedMods[m_side].empty()) return;
    OperatedMod(m_side) = s_savedMods[m_side].back();
    s_savedMods[m_side].pop_back();
}

void GameVM::OpenBindingUnits(VMIndex index)
{
    lua_State* L = m_machines[index]->GetState();
    using Service = GameBindingUnits::Service;
    const Service service = index == CLIENT ? Service::CLIENT : index == WORLDGEN ? Service::WORLDGEN : Service::SERVER;
    BindingUnits().Open(L, service);
    // The units give the globals tolua's module metatable; names still pending build on first use.
    Kelvane::LuaBind::HookGlobalBuilders(L);
}

void GameVM::RunClassCode(VMIndex index)
{
    m_machines[index]->RunCachedCode(AllClassCode().c_str());
}

void GameVM::RunListenerChunks(VMIndex index)
{
    LuaVirtualMachine& vm = *m_machines[index];
    const Kelvane::ArrayList<ListenerInfo>& list = m_listeners[index];
    std::vector<std::string> done;
    int number = 0;
    for (const ListenerInfo& info : list) {
        if (info.index != index) continue;
        const std::string module = info.description[0].ToString();
        bool seen = false;
        for (const std::string& m : done) seen = seen || m == module;
        if (!seen) {
            done.push_back(module);
            std::vector<std::string> events;
            for (const ListenerInfo& other : list) {
                if (other.index != index || other.description[0].ToString() != module) continue;
                const Kelvane::Json& names = other.description[1];
                for (int i = 0; i < names.Size(); ++i) {
                    const std::string event = names[i].ToString();
                    bool have = false;
                    for (const std::string& e : events) have = have || e == event;
                    if (!have && IsLuaName(event)) events.push_back(event);
                }
            }
            if (IsModuleName(module)) {
                OperatedModScope operated(index == SERVER ? ScriptSide::SERVER : ScriptSide::CLIENT,
                                          info.listener->GetOwnerMod());
                // One mod's broken script leaves its module without hooks; the machine and the
                // other modules start all the same.
                try {
                    vm.RunCachedCode(ListenerChunk(number, module, events).c_str());
                } catch (const std::exception& e) {
                    lua_settop(vm.GetState(), vm.GetCurrentBaseStackCount());
                    Kelvane::Log::Error("[%s] The script module %s cannot be loaded; its hooks are skipped: %s",
                                        IndexName(index), module.c_str(), e.what());
                }
            } else {
                Kelvane::Log::Error("GameVM: the script module name \"%s\" is not a Lua module name; skipped.",
                                    module.c_str());
            }
            ++number;
        }
        info.listener->OnStart(index);
    }
}

void GameVM::RunJsonSupport(VMIndex index)
{
    LuaVirtualMachine& vm = *m_machines[index];
    vm.RunCachedCode(JsonSupportChunk());
    m_cloneHooks[index] = vm.GetGlobalHook("__clone");
    if (index != CLIENT && index != SERVER) return;
    LuaCallback* parse = vm.GetGlobalHook("__praseJson");
    for (LuaJsonTableData* table : m_jsonTables[index]) {
        if (table->value.IsNull()) continue;
        const std::string text = table->value.Dump();
        parse->CallbackBegin();
        parse->Push(text);
        if (!parse->CallbackEnd(1, 1)) {
            lua_pop(vm.GetState(), 1);
            continue;
        }
        GameVMRef& ref = index == CLIENT ? table->clientRef : table->serverRef;
        ref.Set(vm.GetRef());
    }
}

void GameVM::RunEntryScripts(VMIndex index, ModList& mods)
{
    LuaVirtualMachine& vm = *m_machines[index];
    const bool worldGen = index == WORLDGEN;
    const char* file = worldGen ? "world_gen_init.lua" : "init.lua";
    const Kelvane::CheckedPath entryFile = Kelvane::CheckedPath::Check(file);
    const std::string entryModule = worldGen ? "world_gen_init" : "init";
    for (Mod* mod = mods.first; mod; mod = mod->next) {
        HookSlots slots;
        slots.mod = mod;
        m_hookSlots[index].push_back(slots);
        if (!ModRunsIn(*mod, index) || !mod->Exists(entryFile)) continue;
        if (!IsLuaName(mod->modId)) {
            Kelvane::Log::Error("GameVM: the mod id \"%s\" cannot name Lua code; its %s is not run.", mod->modId.c_str(),
                                file);
            continue;
        }
        const unsigned overBudget = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
        try {
            OperatedModScope operated(Side(index), mod);
            vm.RunCachedCode(EntryChunk(mod->modId, worldGen).c_str());
            lua_settop(vm.GetState(), vm.GetCurrentBaseStackCount());
        } catch (const std::exception& e) {
            // Reported by the machine's error handler; the mod is left without hooks.
            Kelvane::Log::Error("[%s] The entry script %s of the mod %s failed; its hooks are skipped: %s",
                                IndexName(index), file, mod->modId.c_str(), e.what());
            if (Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount() != overBudget)
                mod->scriptsStopped = IString("Its script %s ran past its time budget of %u ms and was stopped; its "
                                              "hooks do not run.",
                                              file, Kelvane::LuaInterrupt::CurrentThreadBudget())
                                          .Str();
            continue;
        }
        ReadHooks(index, *mod, entryModule);
    }
}

void GameVM::ReadHooks(VMIndex index, Mod& mod, const std::string& entryModule)
{
    LuaVirtualMachine& vm = *m_machines[index];
    HookSlots& slots = m_hookSlots[index].back();
    // "<mod>/<entry module>/<hook>", put together by appending (printf cost more than the look-up).
    std::string name = mod.modId + "/" + entryModule + "/";
    const size_t prefix = name.size();
    for (const char* hookName : EntryHookNames(index == WORLDGEN)) {
        const int hook = HookOfName(hookName);
        name.resize(prefix);
        name += hookName;
        slots.hooks[hook] = vm.GetGlobalHook(IString(name));
    }
}

Kelvane::LuaCallback* GameVM::GetHook(VMIndex index, const Mod& mod, Hook hook) const
{
    for (const HookSlots& slots : m_hookSlots[index]) {
        if (slots.mod == &mod) return slots.hooks[hook];
    }
    return nullptr;
}

int GameVM::RunHooks(VMIndex index, Hook hook) { return RunHooks(index, hook, nullptr); }

int GameVM::RunHooks(VMIndex index, Hook hook, const std::function<unsigned(lua_State*)>& pushArgs, int* stopped)
{
    if (!m_machines[index]) return 0;
    StubIndexScope stub(StubIndex(index));
    int failed = 0;
    // The walk copies the slots: a hook may stop or restart its own machine.
    const std::vector<HookSlots> slots = m_hookSlots[index];
    for (const HookSlots& s : slots) {
        LuaCallback* cb = s.hooks[hook];
        if (cb == nullptr || !m_machines[index]) continue;
        OperatedModRestore restore(Side(index));
        const unsigned overBudget = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
        bool ok = false;
        try {
            if (index == WORLDGEN) g_worldGenData.pOperatedMod = s.mod;
            cb->CallbackBegin();
            const unsigned args = pushArgs ? pushArgs(cb->GetLuaState()) : 0;
            ok = cb->CallbackEnd(args, 0);
        } catch (const std::exception& e) {
            Kelvane::Log::Error("[%s] The %s hook of the mod %s could not run: %s", IndexName(index), kHookNames[hook],
                                s.mod->modId.c_str(), e.what());
        }
        if (!ok) {
            ++failed;
            if (stopped && Kelvane::LuaInterrupt::IsCurrentCallStopped()) ++*stopped;
        }
        if (Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount() != overBudget) DropRunawayHook(index, s.mod, hook);
        if (index == WORLDGEN && m_machines[index] && (hook == INIT || hook == START_GEN_CHUNK || hook == EXIT))
            m_machines[index]->RunGC();
    }
    return failed;
}

bool GameVM::RunHooksUntilResult(VMIndex index, Hook hook, const std::function<unsigned(lua_State*)>& pushArgs,
                                 const std::function<bool(lua_State*)>& takeResult)
{
    if (!m_machines[index]) return false;
    StubIndexScope stub(StubIndex(index));
    const std::vector<HookSlots> slots = m_hookSlots[index];
    for (const HookSlots& s : slots) {
        LuaCallback* cb = s.hooks[hook];
        if (cb == nullptr || !m_machines[index]) continue;
        OperatedModRestore restore(Side(index));
        Mod* const previous = g_worldGenData.pOperatedMod;
        const unsigned overBudget = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
        bool accepted = false;
        try {
            if (index == WORLDGEN) g_worldGenData.pOperatedMod = s.mod;
            cb->CallbackBegin();
            const unsigned args = pushArgs ? pushArgs(cb->GetLuaState()) : 0;
            lua_State* L = cb->GetLuaState();
            const bool ok = cb->CallbackEnd(args, 1);
            if (ok) accepted = takeResult(L);
            lua_pop(L, 1);
        } catch (const std::exception& e) {
            Kelvane::Log::Error("[%s] The %s hook of the mod %s could not run: %s", IndexName(index), kHookNames[hook],
                                s.mod->modId.c_str(), e.what());
        }
        if (index == WORLDGEN) g_worldGenData.pOperatedMod = previous;
        if (Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount() != overBudget) DropRunawayHook(index, s.mod, hook);
        if (accepted) return true;
    }
    return false;
}

void GameVM::DropRunawayHook(VMIndex index, const Mod* mod, Hook hook)
{
    for (HookSlots& slots : m_hookSlots[index]) {
        LuaCallback* cb = slots.hooks[hook];
        if (slots.mod != mod || cb == nullptr) continue;
        slots.hooks[hook] = nullptr;
        // Switched off already: its machine's runaway listener has told of it.
        if (cb->IsSwitchedOff()) continue;
        cb->SwitchOff();
        RunawayNotice notice;
        notice.mod = mod ? mod->modId : "?";
        notice.modName = mod && !mod->displayName.empty() ? mod->displayName : notice.mod;
        notice.script = index == WORLDGEN ? "world_gen_init" : "init";
        notice.hook = kHookNames[hook];
        notice.inChunk = index == WORLDGEN && m_generating;
        notice.cx = m_genCx;
        notice.cy = m_genCy;
        ReportRunaway(index, std::move(notice));
    }
}

void GameVM::OnRunawayCallback(VMIndex index, LuaCallback& callback)
{
    const Mod* owner = OwnerOf(callback);
    const std::string name = callback.Describe();
    if (owner == nullptr) {
        // The game's own code shared by every mod (a dispatcher): switching it off would take every
        // mod's use of it away, so it stays on, and its stop is reported as every error is.
        const Mod* operated = OperatedMod(Side(index));
        Kelvane::Log::Error("[%s] The script hook %s ran past its time budget of %u ms and was stopped (operated mod: "
                            "%s).",
                            IndexName(index), name.c_str(), Kelvane::LuaInterrupt::CurrentThreadBudget(),
                            operated ? operated->modId.c_str() : "none");
        return;
    }
    callback.SwitchOff();
    // A global hook is named "<script module>/<hook>"; another callback by where it is defined.
    RunawayNotice notice;
    notice.mod = owner->modId;
    notice.modName = owner->displayName.empty() ? owner->modId : owner->displayName;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < name.size()) {
        notice.script = name.substr(0, slash);
        notice.hook = name.substr(slash + 1);
    } else {
        notice.script = name;
        notice.hook = "callback";
    }
    ReportRunaway(index, std::move(notice));
}

void GameVM::ReportRunaway(VMIndex index, RunawayNotice notice)
{
    Kelvane::Log::Error("[%s] The %s hook of the script %s of the mod %s ran past its time budget of %u ms and was "
                        "stopped; it is switched off until the scripts start again.",
                        IndexName(index), notice.hook.c_str(), notice.script.c_str(), notice.mod.c_str(),
                        Kelvane::LuaInterrupt::CurrentThreadBudget());
    if (notice.inChunk)
        Kelvane::Log::ServerWarn("The chunk (%d, %d) that the hook was generating is left unfinished: it comes up empty "
                                 "and is not saved.",
                                 notice.cx, notice.cy);
    std::lock_guard<std::mutex> lock(m_runawayMutex);
    std::vector<RunawayNotice>& waiting = m_runawayNotices[index == CLIENT ? 0 : 1];
    if (waiting.size() < MAX_RUNAWAY_NOTICES) waiting.push_back(std::move(notice));
}

std::vector<std::string> GameVM::TakeRunawayNotices(bool server)
{
    std::vector<RunawayNotice> taken;
    {
        std::lock_guard<std::mutex> lock(m_runawayMutex);
        taken.swap(m_runawayNotices[server ? 1 : 0]);
    }
    std::vector<std::string> lines;
    const LanguageStore& language = LanguageStore::GetInstance();
    // Without the language's texts (none loaded, or a file that lacks the key) the line is still
    // told, in English.
    const auto text = [&language](int key, const char* english) {
        const std::string t = language.Text(key).Str();
        return t.empty() ? std::string(english) : t;
    };
    for (const RunawayNotice& n : taken) {
        if (n.inChunk)
            lines.push_back(FillInText(text(LANG_MOD_WORLD_GEN_STOPPED, kWorldGenStoppedEnglish),
                                       {n.modName, n.hook, std::to_string(n.cx), std::to_string(n.cy)}));
        else
            lines.push_back(FillInText(text(LANG_MOD_HOOK_STOPPED, kHookStoppedEnglish), {n.modName, n.hook, n.script}));
    }
    return lines;
}

void GameVM::Stop(VMIndex index)
{
    m_startsWhenWanted[index] = nullptr;
    if (!m_machines[index]) return;
    StubIndexScope stub(StubIndex(index));
    LuaVirtualMachine& vm = *m_machines[index];
    vm.RunGC();
    for (const ListenerInfo& info : m_listeners[index]) {
        if (info.index == index) info.listener->OnStop(index);
    }
    if (index == CLIENT || index == SERVER) {
        // The mods' open hooks of the side go with its container helper; the side's recipe
        // entities go before the machine whose item scripts their stacks may hold.
        GUIVMHelper::Stop(index == SERVER);
        ModListeners::Stop(index == SERVER);
        m_recipeEntities[index].Clear();
        for (LuaJsonTableData* table : m_jsonTables[index]) (index == CLIENT ? table->clientRef : table->serverRef).Free();
        Kelvane::ECS::EntityManager::GetInstance().RemoveAll();
    }
    m_hookSlots[index].clear();
    m_cloneHooks[index] = nullptr;
    vm.Shutdown();
    m_machines[index].reset();
    if (index == CLIENT || index == SERVER) {
        LuaCallback::ClearEnv();
        s_savedMods[Side(index)].clear();
    }
}

void GameVM::AddListener(VMListener* listener, VMIndex index, const IString& module,
                         const Kelvane::ArrayList<IString>& events)
{
    ListenerInfo info;
    info.listener = listener;
    info.index = index;
    info.description = Kelvane::Json::MakeArray();
    info.description.Append(Kelvane::Json(module.Str()));
    Kelvane::Json names = Kelvane::Json::MakeArray();
    for (const IString& e : events) names.Append(Kelvane::Json(e.Str()));
    info.description.Append(std::move(names));
    m_listeners[index].Add(std::move(info));
}

void GameVM::RemoveListener(VMListener* listener)
{
    for (auto& list : m_listeners) {
        for (int i = list.Count() - 1; i >= 0; --i) {
            if (list[i].listener == listener) list.RemoveAt(i);
        }
    }
}

void GameVM::AddJsonTable(LuaJsonTableData* table)
{
    m_jsonTables[CLIENT].Add(table);
    m_jsonTables[SERVER].Add(table);
}

void GameVM::RemoveJsonTable(LuaJsonTableData* table)
{
    for (auto& list : m_jsonTables) {
        for (int i = list.Count() - 1; i >= 0; --i) {
            if (list[i] == table) list.RemoveAt(i);
        }
    }
}

void GameVM::AddRedirect(const std::string& modId, const std::string& codeFolder) { m_redirects[modId] = codeFolder; }

int GameVM::CloneRef(VMIndex index, int ref)
{
    LuaCallback* clone = m_cloneHooks[index];
    if (clone == nullptr || !m_machines[index]) return 0;
    LuaVirtualMachine& vm = *m_machines[index];
    clone->CallbackBegin();
    vm.PushRef(ref);
    if (!clone->CallbackEnd(1, 1)) {
        lua_pop(vm.GetState(), 1);
        return 0;
    }
    return vm.GetRef();
}

void GameVM::HotUpdate(VMIndex index)
{
    if (!m_machines[index]) return;
    StubIndexScope stub(StubIndex(index));
    m_machines[index]->DoHotUpdate();
}
