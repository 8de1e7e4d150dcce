#include "scripting/itemscripts.h"

#include <exception>
#include <stdexcept>

#include "content/mod.h"
#include "content/modkind.h"
#include "scripting/luajsontable.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

namespace ToolNS {

const char* const STACK_TYPE_NAME = "ItemStackPtr";
const char* const CLASS_NAME = "Item";

const std::vector<const char*>& ItemHookNames()
{
    static const std::vector<const char*> names{
        "Init",          "DrawIcon",       "OnHeld",          "OnHeldRender",      "OnUsed",
        "CanUse",        "OnHeldByNpc",    "OnUsedByNpc",     "ModifyHitPlayer",   "ModifyHitNpc",
        "OnDurableEmpty", "Save",          "Load",            "OnUseFromPlayer",   "OnUseFromNpc",
        "CheckShoot",    "OnShootFromPlayer", "OnShootFromNpc", "CheckConsumeItem", "CheckHitNpc",
        "CheckHitPlayer"};
    return names;
}

namespace {

// The script file of a "script" object: "path" below the folder, ".lua" added when missing, as
// (folder, name without ".lua").
std::string ScriptName(const Json& script)
{
    std::string path;
    if (const Json* value = script.TryGetMember("path"))
        if (value->IsString()) path = value->ToString();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

} // namespace

// ---- BaseLuaVM --------------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side) : VMListener(STACK_TYPE_NAME, CLASS_NAME, side) {}

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(STACK_TYPE_NAME, CLASS_NAME, side, mod, folder, name)
{
    Init();
}

void BaseLuaVM::Init()
{
    try {
        Register(ItemHookNames());
    } catch (const std::exception& e) {
        throw std::runtime_error(IString("Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s\nError Description: %s",
                                         GetMod() ? GetMod()->modId.c_str() : "", GetModule().c_str(), e.what())
                                     .Str());
    }
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindHooks();
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    UnbindHooks();
}

void BaseLuaVM::BindHooks()
{
    const std::vector<const char*>& names = ItemHookNames();
    for (int i = 0; i < HOOK_COUNT; ++i) m_hooks[i] = GetModule().empty() ? nullptr : ModuleHook(names[static_cast<size_t>(i)]);
}

void BaseLuaVM::UnbindHooks()
{
    for (auto& hook : m_hooks) hook = nullptr;
}

// ---- LuaVM ------------------------------------------------------------------------------------

LuaVM::LuaVM(int side, Mod* mod, const Json& script, const std::string& folder)
    : BaseLuaVM(side, mod, folder, ScriptName(script))
{
}

void LuaVM::OnStart(GameVM::VMIndex index)
{
    BaseLuaVM::OnStart(index);
    Kelvane::LuaVirtualMachine* vm = GetVM();
    m_ensureDataHook = vm ? vm->GetGlobalHook(IString("__Mod%s_EnsureData", CLASS_NAME)) : nullptr;
}

void LuaVM::OnStop(GameVM::VMIndex index)
{
    BaseLuaVM::OnStop(index);
    m_ensureDataHook = nullptr;
}

GlobalScripts& GetGlobalScripts()
{
    static GlobalScripts list(ModKind::GLOBAL_ITEM_AI);
    return list;
}

// ---- the registry's maker ---------------------------------------------------------------------

std::shared_ptr<LuaVM> ScriptMaker::MakeScript(int side, Mod& mod, const Json& script, const std::string& folder)
{
    return std::make_shared<LuaVM>(side, &mod, script, folder);
}

void ScriptMaker::SetParent(LuaVM& script, const std::shared_ptr<LuaVM>& parent) { script.SetParent(parent); }

std::shared_ptr<LuaJsonTableData> ScriptMaker::MakeData(const Json& value)
{
    return std::make_shared<LuaJsonTableData>(value);
}

ScriptMaker& GetScriptMaker()
{
    static ScriptMaker maker;
    return maker;
}

} // namespace ToolNS
