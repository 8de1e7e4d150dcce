#pragma once
// Item scripts. An item AI with a "script" (items/itemai.h) gets one ToolNS::LuaVM per side; each
// registers the AI's Lua module with GameVM and, when its side's machine starts, binds the
// module's hooks ("<module>/<hook>"). Mods may also declare global item scripts (the
// "item_ai_global" object folder, "GlobalItem.json"), which every scripted stack of either side
// carries beside its own AI's script.
//
// A script defines a hook as a function of its module (function M:OnHeld(player) ... end), self
// being the stack's instance of the script: a table whose `itemStack` the data hook sets to the
// stack (an ItemStackPtr handle) before every batch of hooks. Every stack made on a side whose
// item has an AI script there gets an instance (the module's new()), its own copy of the AI's
// "data" table and an instance of every global script that accepts it (CheckCreateInstance),
// and then its "Init" hooks run. "Save" and "Load" keep the scripts' data in the stack's stored
// "tagData".
//
// The runners call a hook of the stack's own script, then the same hook of each global script
// the stack carries, with the stack's random seed drawing for the side meanwhile. A hook that
// raises is reported (log and script-error notification) and counts as not there; a hook whose
// answer is of the wrong kind is reported and skipped likewise. Runners called while the side's
// machine is stopped, or for a stack whose scripts belong to the other side or to an earlier
// start of the machine, call nothing and give their defaults.
//
// Main thread only; the server side's hooks run with the thread switched to the server side.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/itemai.h"
#include "items/itemscripthost.h"
#include "scripting/luajsontable.h"
#include "scripting/scriptlistener.h"
#include "utils/kvjson.h"

struct BaseAttack;
class ItemStack;
class GameVMRef;
namespace NpcNS {
struct Entity;
}
namespace PlayerNS {
class Entity;
}
namespace Kelvane {
struct Color;
struct SpriteExData;
} // namespace Kelvane

namespace ToolNS {

// The hooks, in the order of their slots.
enum class Hook : int {
    Init,
    DrawIcon,
    OnHeld,
    OnHeldRender,
    OnUsed,
    CanUse,
    OnHeldByNpc,
    OnUsedByNpc,
    ModifyHitPlayer,
    ModifyHitNpc,
    OnDurableEmpty,
    Save,
    Load,
    OnUseFromPlayer,
    OnUseFromNpc,
    CheckShoot,
    OnShootFromPlayer,
    OnShootFromNpc,
    CheckConsumeItem,
    CheckHitNpc,
    CheckHitPlayer,
    COUNT
};
constexpr int HOOK_COUNT = static_cast<int>(Hook::COUNT);
// The hook names in slot order, as scripts define them.
const std::vector<const char*>& ItemHookNames();

// The Lua type stacks are handed to scripts as, and the class name of the item scripts.
extern const char* const STACK_TYPE_NAME; // "ItemStackPtr"
extern const char* const CLASS_NAME;      // "Item"

class BaseLuaVM;
struct StackScripts;

// An item script of one side: its module and a hook pointer per hook (null while the side's
// machine is stopped or the module does not define it). The runners belong to the stack's own
// AI script of the calling side (GetItemLuaVM).
class BaseLuaVM : public VMListener {
public:
    // Without a script.
    explicit BaseLuaVM(int side);
    // The script name + ".lua" in a folder of the mod, registered with the 21 hook names (the
    // global scripts' form). Throws std::runtime_error "Lua Virtual Machine Init Error.\nMod ID:
    // %s\nModule: %s\nError Description: %s" when registering fails.
    BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    // Fetches (or empties) the 21 hooks from the side's machine.
    void BindHooks();
    void UnbindHooks();

    Kelvane::LuaCallback* HookOf(Hook hook) const { return m_hooks[static_cast<int>(hook)]; }
    // The kind's data hook that hands the stack to an instance: "__ModItem_EnsureData" for an AI's
    // script, "__GlobalItem_EnsureData" for a global one (null while stopped).
    virtual Kelvane::LuaCallback* DataHook() const { return nullptr; }

    // ---- runners ----
    void RunInitEvent(ItemStack& stack);
    // The icon at (x, y) (already floored) in the colour with the draw extras.
    void RunDrawIconEvent(ItemStack& stack, double x, double y, const Kelvane::Color& colour,
                          const Kelvane::SpriteExData& extras);
    void RunOnHeldEvent(ItemStack& stack, PlayerNS::Entity& player);
    void RunOnHeldRenderEvent(ItemStack& stack, PlayerNS::Entity& player);
    void RunOnUsedEvent(ItemStack& stack, PlayerNS::Entity& player);
    // The same hooks when an NPC holds or uses the stack.
    void RunOnHeldByNpcEvent(ItemStack& stack, NpcNS::Entity& npc);
    void RunOnUsedByNpcEvent(ItemStack& stack, NpcNS::Entity& npc);
    // Every script's answer must be true; a script without the hook agrees.
    bool CanUse(ItemStack& stack, PlayerNS::Entity& player);
    // The hooks may change the attack, each seeing what the one before left; every answer must
    // be true (Lua truth), a script without the hook agrees.
    bool CheckModifyHitPlayer(ItemStack& stack, PlayerNS::Entity& player, BaseAttack& attack);
    // The same with the "ModifyHitNpc" hooks and the NPC.
    bool CheckModifyHitNpc(ItemStack& stack, NpcNS::Entity& npc, BaseAttack& attack);
    // True only when the own script and every global script of the stack define the hook and all
    // answer true.
    bool RunOnDurableEmptyEvent(ItemStack& stack, PlayerNS::Entity& player);
    // The own "Load" gets the value whole; each global script with "Load" gets
    // value["__global"][its module] when that member exists.
    void RunLoadEvent(ItemStack& stack, const Kelvane::Json& value);
    // As RunLoadEvent for the value at the reader's position (nesting depth depth), read past it:
    // handed to the own "Load" without a Json between, unless a global script loads too.
    void RunLoadEventFlat(ItemStack& stack, Kelvane::FlatJson& in, int depth);
    // The own "Save" value (null without one), with "__global": {module: value} of the global
    // scripts that save; null when no script saves.
    Kelvane::Json RunSaveEvent(ItemStack& stack);
    // RunSaveEvent's value written at the end of out, true when there is one: the own
    // "Save" value is written without a Json between unless a global script saves too.
    bool RunSaveEventFlat(ItemStack& stack, Kelvane::FlatJson& out);
    // Hands the stack to every instance it carries (the data hooks).
    void EnsureData(ItemStack& stack);

    // The same on a stack's script state before the stack holds it (while it is being made).
    void RunInitEvent(ItemStack& stack, StackScripts& state);
    void EnsureData(ItemStack& stack, StackScripts& state);

private:
    bool CheckModifyHit(ItemStack& stack, void* target, const char* targetType, Hook hook, BaseAttack& attack);

    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};

protected:
    // Registers the module with the hook names, wording a failure as the init error.
    void Init();
};

// An item AI's script of one side, as the item-AI registry holds it (items/itemai.h).
class LuaVM : public BaseLuaVM, public ItemAIScript {
public:
    // script: the AI's "script" object, whose "path" names the Lua file below folder ("scripts/"
    // or the AI's object folder; ".lua" is added when the path lacks it). Throws
    // std::runtime_error "Cannot find lua script: %s\n" for a missing file, and the init error
    // when registering fails.
    LuaVM(int side, Mod* mod, const Kelvane::Json& script, const std::string& folder);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    Kelvane::LuaCallback* DataHook() const override { return m_ensureDataHook; }

    // The same-side script of the AI this one inherits from (kept, not read).
    void SetParent(std::shared_ptr<LuaVM> parent) { m_parent = std::move(parent); }
    const std::shared_ptr<LuaVM>& GetParent() const { return m_parent; }

private:
    std::shared_ptr<LuaVM> m_parent;
    Kelvane::LuaCallback* m_ensureDataHook = nullptr;
};

// A global item script of one side (the "CheckCreateInstance" filter and the data hook
// "__GlobalItem_EnsureData" besides the hooks).
class GlobalScript : public RawGLuaVM<BaseLuaVM, ItemStack> {
public:
    using RawGLuaVM<BaseLuaVM, ItemStack>::RawGLuaVM;
    Kelvane::LuaCallback* DataHook() const override { return ensureDataHook; }
};
using GlobalScripts = GlobalScriptList<GlobalScript>;
// The process's list of global item scripts (mod name table kind 41), index 0 unused.
GlobalScripts& GetGlobalScripts();

// One instance of a script for one stack: the registry reference of the instance (0 when the
// script declined the stack or has no constructor) in the machine start it was made in, and the
// script. Destroying it frees the reference, unless that machine has stopped since.
struct HookVMRef {
    HookVMRef(std::shared_ptr<BaseLuaVM> script, int ref);
    ~HookVMRef();
    HookVMRef(const HookVMRef&) = delete;
    HookVMRef& operator=(const HookVMRef&) = delete;
    // Whether the reference lives in the running machine of its side.
    bool IsLive() const;

    bool isServer;
    int ref;
    std::shared_ptr<BaseLuaVM> script;
    Kelvane::LuaVirtualMachine* machine;
    uint64_t startID;
};

// A stack's script state: its own AI script's instance, its copy of the AI's data table and one
// element per global script of the side (in list order, declined ones included with reference 0).
struct StackScripts : public ItemScriptState {
    struct GlobalElement {
        int32_t index = 0; // the script's place in GetGlobalScripts()
        std::shared_ptr<HookVMRef> instance;
    };

    explicit StackScripts(bool server);
    ~StackScripts() override;

    bool isServer;
    std::shared_ptr<HookVMRef> own;
    std::unique_ptr<GameVMRef> data;
    std::vector<GlobalElement> globals;
};

// The stack's script state when it has one (null otherwise).
StackScripts* ScriptsOf(ItemStack& stack);

// The AI's script of a side (true: the server's), or null.
std::shared_ptr<LuaVM> ScriptOf(const ItemAIData& ai, bool isServer);
// The item AI's script of the calling side (the thread's net mode: server, else client), or null.
std::shared_ptr<LuaVM> GetItemLuaVM(const Item& item);

// An item AI's script data table, as the item-AI registry holds it.
class AIDataTable : public ItemAIScriptData {
public:
    explicit AIDataTable(const Kelvane::Json& value) : table(value) {}
    LuaJsonTableData table;
};
// The AI's data table, or null when it has none.
const LuaJsonTableData* DataTableOf(const ItemAIData& ai);

// Pushes the stack as an ItemStackPtr handle; nil while the machine has no such type.
void PushItemStack(lua_State* L, ItemStack& stack);

// The stacks' side of the item scripts (items/itemscripthost.h), installed on the item registry.
class ScriptHost : public ItemScriptHost {
public:
    bool HasScript(const Item& item) override;
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack& stack) override;
    Kelvane::Json Save(ItemStack& stack) override;
    void Load(ItemStack& stack, const Kelvane::Json& tagData) override;
    bool SaveFlat(ItemStack& stack, Kelvane::FlatJson& out) override;
    void LoadFlat(ItemStack& stack, Kelvane::FlatJson& in, int depth) override;
    bool DefinesHook(const Item& item, const char* hook) override;
    bool ModifyHitPlayer(ItemStack& stack, PlayerNS::Entity& player, BaseAttack& attack) override;
    bool ModifyHitNpc(ItemStack& stack, NpcNS::Entity& npc, BaseAttack& attack) override;
    bool DrawIcon(ItemStack& stack, double x, double y, uint32_t colour, const Kelvane::SpriteExData& extras) override;
};
ScriptHost& GetScriptHost();

// The script host's side of the item-AI registry.
class ScriptMaker : public ItemAIScriptMaker {
public:
    std::shared_ptr<ItemAIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                             const std::string& folder) override;
    void SetParent(ItemAIScript& script, const std::shared_ptr<ItemAIScript>& parent) override;
    std::shared_ptr<ItemAIScriptData> MakeData(const Kelvane::Json& value) override;
    // Unregistered and unbound.
    void Retire(ItemAIScript& script) override;
};
// The one maker the loader hands to the item-AI registry.
ScriptMaker& GetScriptMaker();

} // namespace ToolNS
