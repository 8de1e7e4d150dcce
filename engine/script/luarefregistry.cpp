/*
 * Keeps Lua values alive under names by storing them in the Lua registry and holding the reference
 * numbers per VM. Each VM's map carries the start ID it was made under, because after a restart
 * the old numbers would point into a different registry. Add, Get and Remove drop a stale map
 * through FindLive, and removals go through Release, which checks the start ID itself.
 */
#include "script/luarefregistry.h"

#include <lua.hpp>

#include "script/kvscripterror.h"
#include "script/luavirtualmachine.h"

namespace Kelvane {

namespace {

uint32_t Fnv1a(const unsigned char* bytes, size_t count)
{
    // Zero bytes give this starting value, so an empty name hashes too.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

lua_State* StartedState(LuaVirtualMachine* vm, const char* where)
{
    if (vm == nullptr || vm->GetState() == nullptr) ReportAndThrow("Lua VM is not started at %s.", where);
    return vm->GetState();
}

} // namespace

size_t LuaRefRegistry::PointerHash::operator()(const LuaVirtualMachine* p) const noexcept
{
    // Hashes the address itself and does not read the VM, so an entry whose VM is gone can still
    // be found and erased.
    return Fnv1a(reinterpret_cast<const unsigned char*>(&p), sizeof(p));
}

size_t LuaRefRegistry::NameHash::operator()(const std::string& s) const noexcept
{
    return Fnv1a(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

LuaRefRegistry::LuaRefRegistry(const LuaRefRegistry& other)
{
    CopyFrom(other);
}

LuaRefRegistry& LuaRefRegistry::operator=(const LuaRefRegistry& other)
{
    // Without this test, self-assignment would release the references before copying them.
    if (this != &other) {
        RemoveAll();
        CopyFrom(other);
    }
    return *this;
}

LuaRefRegistry::~LuaRefRegistry()
{
    RemoveAll();
}

void LuaRefRegistry::CopyFrom(const LuaRefRegistry& other)
{
    // A copy references the same values through references of its own, so each registry
    // releases only what it took.
    for (const auto& entry : other.m_maps) {
        LuaVirtualMachine* vm = entry.first;
        // vm may no longer point to a VM, so this static check comes before any call on it.
        if (!LuaVirtualMachine::IsStartedWith(vm, entry.second.startID)) continue;
        lua_State* L = vm->GetState();
        NameMap copy;
        copy.startID = entry.second.startID;
        copy.refs.rehash(8);
        for (const auto& kv : entry.second.refs) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, kv.second);
            // luaL_ref pops what lua_rawgeti pushed, so the stack ends level.
            copy.refs.emplace(kv.first, luaL_ref(L, LUA_REGISTRYINDEX));
        }
        m_maps.emplace(vm, std::move(copy));
    }
}

// luaL_ref returns LUA_REFNIL for nil, which takes no registry slot; ref > 0 leaves it out.
void LuaRefRegistry::Release(LuaVirtualMachine* vm, uint64_t startID, int ref)
{
    // Only into the state the reference was taken in, and only while it is open.
    if (ref > 0 && LuaVirtualMachine::IsStartedWith(vm, startID)) luaL_unref(vm->GetState(), LUA_REGISTRYINDEX, ref);
}

LuaRefRegistry::NameMap* LuaRefRegistry::FindLive(LuaVirtualMachine* vm)
{
    auto it = m_maps.find(vm);
    if (it == m_maps.end()) return nullptr;
    if (!LuaVirtualMachine::IsStartedWith(vm, it->second.startID)) {
        // Names of an earlier start of this VM (or of a VM since destroyed at this address):
        // their state is closed, so they are forgotten without releasing anything.
        m_maps.erase(it);
        return nullptr;
    }
    return &it->second;
}

void LuaRefRegistry::Add(LuaVirtualMachine* vm, const char* name)
{
    lua_State* L = StartedState(vm, "LuaRefRegistry::Add");
    // A null name counts as the empty one, here and in the lookups.
    const std::string key(name ? name : "");
    NameMap* map = FindLive(vm);
    if (map == nullptr) {
        NameMap fresh;
        fresh.startID = vm->GetStartID();
        fresh.refs.rehash(8);
        // FindLive has erased any stale entry, so the key is free. The pointer stays valid, as
        // unordered_map does not move its elements.
        map = &m_maps.emplace(vm, std::move(fresh)).first->second;
    }
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // If the name already holds reference 5, the new reference 6 is given back; the value has left
    // the stack either way.
    if (!map->refs.emplace(key, ref).second) luaL_unref(L, LUA_REGISTRYINDEX, ref); // the first value stays
}

void LuaRefRegistry::Get(LuaVirtualMachine* vm, const char* name)
{
    lua_State* L = StartedState(vm, "LuaRefRegistry::Get");
    NameMap* map = FindLive(vm);
    if (map != nullptr) {
        auto it = map->refs.find(name ? name : "");
        if (it != map->refs.end()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
            return;
        }
    }
    // A missing name still pushes one value, so the caller's stack count is the same in both
    // cases.
    lua_pushnil(L);
}

void LuaRefRegistry::Remove(LuaVirtualMachine* vm, const char* name)
{
    NameMap* map = vm ? FindLive(vm) : nullptr;
    if (map == nullptr) return;
    auto it = map->refs.find(name ? name : "");
    if (it == map->refs.end()) return;
    // Released while the entry still holds the number; erasing first would lose it and keep the
    // value alive in the registry.
    Release(vm, map->startID, it->second);
    map->refs.erase(it);
    if (map->refs.empty()) m_maps.erase(vm);
}

void LuaRefRegistry::RemoveAll(LuaVirtualMachine* vm)
{
    auto it = m_maps.find(vm);
    if (it == m_maps.end()) return;
    // A plain find is enough, since Release skips references from an earlier start and the map is
    // dropped anyway.
    for (const auto& kv : it->second.refs) Release(vm, it->second.startID, kv.second);
    m_maps.erase(it);
}

void LuaRefRegistry::RemoveAll()
{
    for (auto& entry : m_maps)
        for (const auto& kv : entry.second.refs) Release(entry.first, entry.second.startID, kv.second);
    m_maps.clear();
}

// A name kept with nil counts as present, although Get pushes nil for it as for an unknown one.
bool LuaRefRegistry::Has(LuaVirtualMachine* vm, const char* name) const
{
    auto it = m_maps.find(vm);
    return it != m_maps.end() && it->second.refs.count(name ? name : "") != 0;
}

size_t LuaRefRegistry::NameCount(LuaVirtualMachine* vm) const
{
    auto it = m_maps.find(vm);
    return it == m_maps.end() ? 0 : it->second.refs.size();
}

} // namespace Kelvane
