#pragma once
// Item scripts. An item AI with a "script" (items/itemai.h) gets one ToolNS::LuaVM per side; each
// registers the AI's Lua module with GameVM and, when its side's machine starts, binds the
// module's hooks ("<module>/<hook>"). Mods may also declare global item scripts (the
// "item_ai_global" object folder, "GlobalItem.json"), which every stack of either side carries
// beside its own AI's script.
//
// A script defines a hook as a function of its module (function M.OnHeld(self, player) ... end),
// self being the stack's instance of the script: a table whose `itemStack` the bind before each
// batch sets to the stack (its ItemStackPtr handle).
//
// Main thread only; the server side's hooks run with the thread switched to the server side.
#include <memory>
#include <string>
#include <vector>

#include "items/itemai.h"
#include "scripting/scriptlistener.h"

class ItemStack;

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

// An item script of one side: its module and a hook pointer per hook (null while the side's
// machine is stopped or the module does not define it).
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

protected:
    // Registers the module with the hook names, wording a failure as the init error.
    void Init();

private:
    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};
};

// An item AI's script of one side.
class LuaVM : public BaseLuaVM {
public:
    // script: the AI's "script" object, whose "path" names the Lua file below folder ("scripts/"
    // or the AI's object folder; ".lua" is added when the path lacks it). Throws
    // std::runtime_error "Cannot find lua script: %s\n" for a missing file, and the init error
    // when registering fails.
    LuaVM(int side, Mod* mod, const Kelvane::Json& script, const std::string& folder);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    // The same-side script of the AI this one inherits from (kept, not read).
    void SetParent(std::shared_ptr<LuaVM> parent) { m_parent = std::move(parent); }
    const std::shared_ptr<LuaVM>& GetParent() const { return m_parent; }
    // "__ModItem_EnsureData" of the side's machine while it runs.
    Kelvane::LuaCallback* GetEnsureDataHook() const { return m_ensureDataHook; }

private:
    std::shared_ptr<LuaVM> m_parent;
    Kelvane::LuaCallback* m_ensureDataHook = nullptr;
};

// A global item script of one side (the "CheckCreateInstance" filter and the per-kind data hook
// "__GlobalItem_EnsureData" besides the hooks).
using GlobalScript = RawGLuaVM<BaseLuaVM, ItemStack>;
using GlobalScripts = GlobalScriptList<GlobalScript>;
// The process's list of global item scripts (mod name table kind 41), index 0 unused.
GlobalScripts& GetGlobalScripts();

// The script host's side of the item-AI registry.
class ScriptMaker : public ItemAIScriptMaker {
public:
    std::shared_ptr<LuaVM> MakeScript(int side, Mod& mod, const Kelvane::Json& script, const std::string& folder) override;
    void SetParent(LuaVM& script, const std::shared_ptr<LuaVM>& parent) override;
    std::shared_ptr<LuaJsonTableData> MakeData(const Kelvane::Json& value) override;
};
// The one maker the loader hands to the item-AI registry.
ScriptMaker& GetScriptMaker();

} // namespace ToolNS
