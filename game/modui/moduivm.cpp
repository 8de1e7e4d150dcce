/*
 * Runs the script hooks of a mod window type, falling back along the defaultVM chain. The
 * constructor looks each function up once and keeps its reference, 0 meaning the script has none.
 * Calling a hook finds the machine that defines it, gives the window to the whole chain with
 * InitSelf, then makes the call.
 */
#include "modui/moduivm.h"

#include <lua.hpp>

#include "modui/modui.h"
#include "script/bindings/luabind.h"

namespace {

// The chain of defaults is refused at load when it returns to itself; this bound only keeps a
// machine built outside the loader from looping.
constexpr int MAX_CHAIN = 1024;

} // namespace

ModUIVM::ModUIVM(bool isServer, Mod* mod, const Kelvane::Json& script, const std::string& folder)
    : ModScriptVM(isServer, mod, script, folder)
{
    m_initSelf = GetLuaFunctionRef("__INIT_SELF__");
    m_checkOnLoad = GetLuaFunctionRef("CheckOnLoad");
    m_onLoad = GetLuaFunctionRef("OnLoad");
    m_update = GetLuaFunctionRef("Update");
    m_resize = GetLuaFunctionRef("Resize");
}

ModUIVM::~ModUIVM() = default;

const ModUIVM* ModUIVM::Find(int ModUIVM::*hook) const
{
    const ModUIVM* vm = this;
    for (int i = 0; vm && i < MAX_CHAIN; ++i, vm = vm->defaultVM.get())
        if (vm->*hook != 0) return vm;
    return nullptr;
}

ModUIVM* ModUIVM::Find(int ModUIVM::*hook) { return const_cast<ModUIVM*>(static_cast<const ModUIVM*>(this)->Find(hook)); }

void ModUIVM::InitSelf(ModUI& ui)
{
    // Farthest ancestor first: collect the chain, then walk it backwards.
    ModUIVM* chain[MAX_CHAIN];
    int n = 0;
    for (ModUIVM* vm = this; vm && n < MAX_CHAIN; vm = vm->defaultVM.get()) chain[n++] = vm;
    // For a type that defaults to B, which defaults to A, the order is A, B, then the type itself.
    for (int i = n - 1; i >= 0; --i) {
        ModUIVM& vm = *chain[i];
        if (vm.m_initSelf == 0) continue;
        vm.PushFunction(vm.m_initSelf);
        Kelvane::LuaBind::PushReference(vm.GetState(), &ui, "ModUI");
        vm.CallLuaFunction(1, 0);
    }
}

void ModUIVM::Run(int ModUIVM::*hook, ModUI& ui)
{
    ModUIVM* vm = Find(hook);
    if (vm == nullptr) return;
    InitSelf(ui);
    // Pushed and called on the machine that was found, since a function reference means something
    // only in its own Lua state.
    vm->PushFunction(vm->*hook);
    vm->CallLuaFunction(0, 0);
}

bool ModUIVM::CheckOnLoad(ModUI& ui)
{
    ModUIVM* vm = Find(&ModUIVM::m_checkOnLoad);
    if (vm == nullptr) return true;
    InitSelf(ui);
    lua_State* L = vm->GetState();
    vm->PushFunction(vm->m_checkOnLoad);
    vm->CallLuaFunction(0, 1);
    // Lua's truth rules apply: nil and false refuse the window, while 0 and the empty string
    // accept it.
    const bool ok = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return ok;
}

void ModUIVM::OnLoad(ModUI& ui) { Run(&ModUIVM::m_onLoad, ui); }
void ModUIVM::Update(ModUI& ui) { Run(&ModUIVM::m_update, ui); }
void ModUIVM::Resize(ModUI& ui) { Run(&ModUIVM::m_resize, ui); }
