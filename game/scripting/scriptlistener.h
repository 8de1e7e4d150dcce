#pragma once
// Script listeners: how a scripted object kind binds a Lua module of a mod to its native objects.
// A VMListener resolves the module from a mod's script file, registers it with GameVM so that
// its side's machine loads it, and keeps the module's constructor hook while that machine runs.
//
// Global scripts (RawGLuaVM) are Lua classes a mod declares for a whole kind -- every player,
// every NPC -- listed in a declaration file of an object folder ("GlobalPlayer.json":
// {"GlobalClass": ["Name", ...]}, each name a script "Name.lua" beside it). Each kind keeps them
// in one GlobalScriptList, filled by the data registries while the game data load (names in the
// register phase, script objects in the initialise phase), entry 0 never used.
//
// Built on the loading thread before the CLIENT and SERVER machines start; hooks are read and
// called only on the main thread of their side.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

class Mod;

// "base/scripts\\npc/zombie.lua" -> "base.scripts.npc.zombie": the path normalised (backslash
// runs to "/", one leading and one trailing "/" dropped), its parts joined with ".", a last
// part's ".lua" dropped.
std::string ScriptPathToModule(const std::string& path);
// "%s/%s" of the two normalised parts; an empty part gives the other.
std::string JoinScriptPath(const std::string& a, const std::string& b);

class VMListener : public GameVM::VMListener {
public:
    // Without a script: nothing registers, no module.
    VMListener(const char* typeName, const char* kindName, int side);
    // The script name + ".lua" in a folder of the mod. Throws std::runtime_error "Cannot find lua
    // script: %s\n" (mod id joined with the path) when the mod has no such file, or when the path
    // cannot name a Lua module.
    VMListener(const char* typeName, const char* kindName, int side, Mod* mod, const std::string& folder,
               const std::string& name);
    ~VMListener() override;
    VMListener(const VMListener&) = delete;
    VMListener& operator=(const VMListener&) = delete;

    // The constructor hook ("<module>/__new") from the side's machine; null after OnStop.
    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    Mod* GetOwnerMod() const override { return m_mod; }

    int GetSide() const { return m_side; }
    GameVM::VMIndex GetIndex() const { return m_side == 1 ? GameVM::SERVER : GameVM::CLIENT; }
    const std::string& GetModule() const { return m_module; }
    Mod* GetMod() const { return m_mod; }
    const char* GetKindName() const { return m_kindName; }
    const char* GetTypeName() const { return m_typeName; }
    Kelvane::LuaCallback* GetConstructorHook() const { return m_constructorHook; }
    // The side's machine while it runs, else null.
    Kelvane::LuaVirtualMachine* GetVM() const { return GameVM::GetInstance().GetVM(GetIndex()); }
    // A global hook "<module>/<name>" of the side's machine, or null.
    Kelvane::LuaCallback* ModuleHook(const char* name) const;

protected:
    // Registers the module with GameVM under the listener's side with these events.
    void Register(const std::vector<const char*>& events);
    // Register for a kind's hooks: a failure becomes the std::runtime_error "Lua Virtual Machine
    // Init Error.\nMod ID: %s\nModule: %s\nError Description: %s" that stops the game data loading.
    void RegisterHooks(const std::vector<const char*>& events);
    // hooks[i] = the module's hook named events[i], for the first count events; null where the
    // module has no such function, or there is no module.
    void BindModuleHooks(const std::vector<const char*>& events, Kelvane::LuaCallback** hooks, size_t count) const;

private:
    int m_side;
    std::string m_module;
    Mod* m_mod = nullptr;
    Kelvane::LuaCallback* m_constructorHook = nullptr;
    const char* m_kindName;
    const char* m_typeName;
    bool m_registered = false;
};

// The shared part of every kind's global-script class: the per-kind ensure-data hook
// ("__Global<kind>_EnsureData") and the module's "CheckCreateInstance", fetched at start.
class GlobalScriptHooks {
public:
    virtual ~GlobalScriptHooks() = default;
    int globalClassId = 0;
    Kelvane::LuaCallback* ensureDataHook = nullptr;
    Kelvane::LuaCallback* checkHook = nullptr;
};

// A kind's global-script list: GData entries {server object, client object} by global class id.
template <class Script>
class GlobalScriptList {
public:
    struct GData {
        std::shared_ptr<Script> server; // side 1
        std::shared_ptr<Script> client; // side 0
        const std::shared_ptr<Script>& Of(bool isServer) const { return isServer ? server : client; }
    };

    // modKind: the kind's mod name table; file: the key of the mod's declaration-file table.
    explicit GlobalScriptList(int modKind) : m_modKind(modKind) {}

    // Register phase: the class names declared in the mod's declaration file get ids in the mod's
    // name table of the kind; the list grows to hold them.
    void Reserve(Mod& mod);
    // Initialise phase: makes the client and then the server object of every declared class.
    void Create(Mod& mod);
    // Forgets everything (objects, declarations); their listeners leave GameVM.
    void Clear()
    {
        // Players may still hold a script: it leaves the machines' listeners now all the same,
        // as its mod is about to go.
        for (const GData& entry : m_entries) {
            if (entry.server) GameVM::GetInstance().RemoveListener(entry.server.get());
            if (entry.client) GameVM::GetInstance().RemoveListener(entry.client.get());
        }
        m_entries.clear();
        m_declared = Kelvane::Json();
    }

    const std::vector<GData>& Entries() const { return m_entries; }
    size_t Size() const { return m_entries.size(); }
    const Kelvane::Json& Declared() const { return m_declared; }

private:
    int m_modKind;
    Kelvane::Json m_declared;
    std::vector<GData> m_entries;
};

const std::string& ModIdOf(const Mod& mod);
// The declared class names of a mod's declaration file of a kind (empty when it has none, the
// file is missing or holds no "GlobalClass" array). A name that is not a Lua name is refused.
std::vector<std::string> ReadGlobalClassNames(Mod& mod, int modKind);
// The kind's id of a declared name in the mod's name table.
int GlobalClassIdOf(Mod& mod, int modKind, const std::string& name);
int RegisterGlobalClassName(Mod& mod, int modKind, const std::string& name);
int GlobalClassCount(Mod& mod, int modKind);
// The mod's folder of the kind's global scripts, or empty.
std::string GlobalClassFolder(Mod& mod, int modKind);

template <class Script>
void GlobalScriptList<Script>::Reserve(Mod& mod)
{
    const std::vector<std::string> names = ReadGlobalClassNames(mod, m_modKind);
    if (names.empty()) return;
    if (!m_declared.IsObject()) m_declared = Kelvane::Json::MakeObject();
    Kelvane::Json& list = m_declared[ModIdOf(mod)];
    if (!list.IsArray()) list = Kelvane::Json::MakeArray();
    for (const std::string& name : names) {
        RegisterGlobalClassName(mod, m_modKind, name);
        m_entries.resize(static_cast<size_t>(GlobalClassCount(mod, m_modKind)) + 1);
        list.Append(Kelvane::Json(name));
    }
}

template <class Script>
void GlobalScriptList<Script>::Create(Mod& mod)
{
    const std::string folder = GlobalClassFolder(mod, m_modKind);
    if (folder.empty() || !m_declared.IsObject() || !m_declared.HasKey(ModIdOf(mod))) return;
    const Kelvane::Json& names = m_declared.Get(ModIdOf(mod));
    for (const Kelvane::Json& name : names.Elements()) {
        const int id = GlobalClassIdOf(mod, m_modKind, name.ToString());
        if (id <= 0 || static_cast<size_t>(id) >= m_entries.size()) throw std::out_of_range("invalid vector<T> subscript");
        GData& entry = m_entries[static_cast<size_t>(id)];
        entry.client = std::make_shared<Script>(id, 0, &mod, folder, name.ToString());
        entry.server = std::make_shared<Script>(id, 1, &mod, folder, name.ToString());
    }
}

// "Lua Virtual Machine Init Error.\nMod ID: %s\nLua Path: %s\nError Description: %s".
std::string InitErrorText(const Mod* mod, const std::string& path, const char* what);

// Pushes a native object as a tolua object of the type (nil for null or a type the machine does
// not know, so the stack always grows by one).
void PushScriptObject(lua_State* L, void* object, const char* typeName);

// A kind's global-script class: the kind's listener (Base, constructed from a mod's folder and
// class name) that also answers, per object, whether it attaches an instance.
template <class Base, class T>
class RawGLuaVM : public Base, public GlobalScriptHooks {
public:
    // Throws std::runtime_error "Lua Virtual Machine Init Error.\nMod ID: %s\nLua Path: %s\n
    // Error Description: %s" when the script cannot be resolved or registered.
    RawGLuaVM(int id, int side, Mod* mod, const std::string& folder, const std::string& name) try
        : Base(side, mod, folder, name) {
        globalClassId = id;
        this->Register({"CheckCreateInstance"});
    } catch (const std::exception& e) {
        throw std::runtime_error(InitErrorText(mod, JoinScriptPath(folder, name + ".lua"), e.what()));
    }

    void OnStart(GameVM::VMIndex index) override
    {
        Base::OnStart(index);
        if (Kelvane::LuaVirtualMachine* vm = this->GetVM()) {
            ensureDataHook = vm->GetGlobalHook(Kelvane::IString("__Global%s_EnsureData", this->GetKindName()));
            checkHook = this->ModuleHook("CheckCreateInstance");
        }
    }
    void OnStop(GameVM::VMIndex index) override
    {
        Base::OnStop(index);
        ensureDataHook = nullptr;
        checkHook = nullptr;
    }

    // A registry reference (in the side's machine) to a new instance for the object, or 0: the
    // check function answered false or nil (or raised), or the module has no constructor.
    int CreateInstance(T& object);

};

template <class Base, class T>
int RawGLuaVM<Base, T>::CreateInstance(T& object)
{
    Kelvane::LuaVirtualMachine* vm = this->GetVM();
    if (vm == nullptr) return 0;
    lua_State* L = vm->GetState();
    if (checkHook) {
        checkHook->CallbackBegin();
        PushScriptObject(L, &object, this->GetTypeName());
        const bool ok = checkHook->CallbackEnd(1, 1);
        const bool yes = ok && lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (!yes) return 0;
    }
    Kelvane::LuaCallback* ctor = this->GetConstructorHook();
    if (ctor == nullptr) return 0;
    ctor->CallbackBegin();
    if (!ctor->CallbackEnd(0, 1) || lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    return vm->GetRef();
}
