/*
 * Turns a mod's script file into a Lua module name, registers that module with GameVM and looks up
 * its hooks in the running machine. A listener resolves its module while being constructed,
 * registers it through Register or RegisterHooks, and fetches hook pointers at OnStart, since they
 * can only be had from a started machine. The functions at the end serve GlobalScriptList: they
 * read the declared class names and keep their ids in the mod's name table for the kind.
 */
#include "scripting/scriptlistener.h"

#include <tolua++.h>

#include "content/mod.h"
#include "content/modjson.h"
#include "utils/kvpath.h"
#include "content/pathutils.h"
#include "scripting/generatedcode.h"
#include "utils/kvarraylist.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;

std::string ScriptPathToModule(const std::string& path)
{
    // For "a/b.lua" the first pass adds "a", and the second reaches the end, cuts ".lua" and adds
    // ".b". An empty path makes one pass and gives an empty module.
    const std::string normal = NormalizePath(IString(path)).Str();
    std::string module;
    size_t start = 0;
    while (start <= normal.size()) {
        size_t end = normal.find('/', start);
        if (end == std::string::npos) end = normal.size();
        std::string part = normal.substr(start, end - start);
        // Only the last part loses its extension: "x.lua/y.lua" becomes "x.lua.y".
        if (end == normal.size() && part.size() >= 4 && part.compare(part.size() - 4, 4, ".lua") == 0)
            part.resize(part.size() - 4);
        if (!module.empty() || start > 0) module += '.';
        module += part;
        start = end + 1;
    }
    return module;
}

std::string JoinScriptPath(const std::string& a, const std::string& b)
{
    const std::string na = NormalizePath(IString(a)).Str();
    const std::string nb = NormalizePath(IString(b)).Str();
    if (na.empty()) return nb;
    if (nb.empty()) return na;
    return na + "/" + nb;
}

std::string InitErrorText(const Mod* mod, const std::string& path, const char* what)
{
    return IString("Lua Virtual Machine Init Error.\nMod ID: %s\nLua Path: %s\nError Description: %s",
                   mod ? mod->modId.c_str() : "", path.c_str(), what)
        .Str();
}

void PushScriptObject(lua_State* L, void* object, const char* typeName)
{
    if (object != nullptr) {
        // The metatable is looked up only to learn whether this machine has the type, and is
        // popped again so that each path leaves exactly one new value.
        luaL_getmetatable(L, typeName);
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (known) {
            tolua_pushusertype(L, object, typeName);
            return;
        }
    }
    lua_pushnil(L);
}

// Any side other than 1 counts as the client, 0.
VMListener::VMListener(const char* typeName, const char* kindName, int side)
    : m_side(side == 1 ? 1 : 0), m_kindName(kindName), m_typeName(typeName)
{
}

VMListener::VMListener(const char* typeName, const char* kindName, int side, Mod* mod, const std::string& folder,
                       const std::string& name)
    : VMListener(typeName, kindName, side)
{
    if (mod == nullptr) throw std::runtime_error("Cannot resolve a Lua script without its mod");
    const std::string path = JoinScriptPath(folder, name + ".lua");
    const std::string named = JoinScriptPath(mod->modId, path);
    // The mod is asked for the path inside itself; the joined path with the mod id serves the
    // error text and the module name, so equal paths in two mods give different modules.
    if (!mod->Exists(Kelvane::CheckedPath::Check(IString(path))))
        throw std::runtime_error(IString("Cannot find lua script: %s\n", named.c_str()).Str());
    const std::string module = ScriptPathToModule(named);
    // The module stands in generated code and in hook names.
    if (!IsModuleName(module))
        throw std::runtime_error(IString("The Lua script %s cannot be a module: \"%s\" is not a module name.\n",
                                         named.c_str(), module.c_str())
                                     .Str());
    m_module = module;
    m_mod = mod;
}

VMListener::~VMListener()
{
    // GlobalScriptList::Clear may already have removed this listener while m_registered is still
    // true, so RemoveListener must accept one that is gone.
    if (m_registered) GameVM::GetInstance().RemoveListener(this);
}

void VMListener::Register(const std::vector<const char*>& events)
{
    if (m_module.empty()) return;
    Kelvane::ArrayList<IString> names;
    for (const char* e : events) names.Add(IString(e));
    GameVM::GetInstance().AddListener(this, GetIndex(), IString(m_module), names);
    // Set only once AddListener has returned, so a throw there leaves the flag as it was.
    m_registered = true;
}

void VMListener::RegisterHooks(const std::vector<const char*>& events)
{
    try {
        Register(events);
    } catch (const std::exception& e) {
        throw std::runtime_error(IString("Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s\nError Description: %s",
                                         m_mod ? m_mod->modId.c_str() : "", m_module.c_str(), e.what())
                                     .Str());
    }
}

void VMListener::BindModuleHooks(const std::vector<const char*>& events, Kelvane::LuaCallback** hooks,
                                 size_t count) const
{
    // Slots beyond the end of events are filled with null too, so no stale pointer stays in the
    // first count entries.
    for (size_t i = 0; i < count; ++i) hooks[i] = m_module.empty() || i >= events.size() ? nullptr : ModuleHook(events[i]);
}

void VMListener::OnStart(GameVM::VMIndex)
{
    m_constructorHook = m_module.empty() ? nullptr : ModuleHook("__new");
}

// The hook came from the machine that is stopping, so it must not outlive it; the next OnStart
// fetches a new one.
void VMListener::OnStop(GameVM::VMIndex) { m_constructorHook = nullptr; }

Kelvane::LuaCallback* VMListener::ModuleHook(const char* name) const
{
    Kelvane::LuaVirtualMachine* vm = GetVM();
    if (vm == nullptr || m_module.empty()) return nullptr;
    // The hook name is the dotted module, a slash and the function, as in
    // "base.scripts.npc.zombie/__new".
    return vm->GetGlobalHook(IString("%s/%s", m_module.c_str(), name));
}

const std::string& ModIdOf(const Mod& mod) { return mod.modId; }

std::vector<std::string> ReadGlobalClassNames(Mod& mod, int modKind)
{
    std::vector<std::string> names;
    auto file = mod.globalScripts.find(modKind);
    if (file == mod.globalScripts.end() || !mod.Exists(file->second)) return names;
    const IString& fileName = file->second.Given();
    const Json declaration = ParseModFileJson(mod.ReadText(file->second), Kelvane::Path::Join(mod.modPath, fileName));
    const Json& list = declaration.Get("GlobalClass");
    if (!list.IsArray()) return names;
    for (const Json& name : list.Elements()) {
        // Entries that are not strings are skipped, while a bad name throws. Reserve registers
        // names only after this function returns, so a throw leaves none of this mod's names
        // registered by that call.
        if (!name.IsString()) continue;
        const std::string text = name.ToString();
        // A class name becomes a file name and a part of a Lua module name.
        if (!IsLuaName(text))
            throw std::runtime_error(
                IString("%s: \"%s\" cannot name a global script class.\n", fileName.c_str(), text.c_str()).Str());
        names.push_back(text);
    }
    return names;
}

int RegisterGlobalClassName(Mod& mod, int modKind, const std::string& name)
{
    return mod.registries[static_cast<size_t>(modKind)].Register(name);
}

int GlobalClassIdOf(Mod& mod, int modKind, const std::string& name)
{
    return mod.registries[static_cast<size_t>(modKind)].FindID(name);
}

// Reserve sizes its list to this count plus one, because entry 0 stays unused.
int GlobalClassCount(Mod& mod, int modKind) { return mod.registries[static_cast<size_t>(modKind)].Count(); }

std::string GlobalClassFolder(Mod& mod, int modKind)
{
    auto folder = mod.globalFolders.find(modKind);
    // An empty result makes Create skip the mod.
    return folder == mod.globalFolders.end() ? std::string() : folder->second.Str();
}
