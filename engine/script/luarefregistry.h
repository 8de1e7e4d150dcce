#pragma once
// LuaRefRegistry: Lua values kept by name, per VM, as references in the VM's Lua registry.
// LuaRefRegistryWrapper: a shared handle to one registry (scripts see it as `Registry`).
// Both are used on the thread of the VMs they serve.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Kelvane {

class LuaVirtualMachine;

class LuaRefRegistry {
public:
    LuaRefRegistry() = default;
    // A copy holds references of its own to the same values.
    LuaRefRegistry(const LuaRefRegistry& other);
    LuaRefRegistry& operator=(const LuaRefRegistry& other);
    ~LuaRefRegistry();

    // Takes the value at the top of vm's stack (removing it) and keeps it under name. A name that
    // already holds a value keeps the earlier one.
    void Add(LuaVirtualMachine* vm, const char* name);
    // Pushes the value kept under name, or nil.
    void Get(LuaVirtualMachine* vm, const char* name);
    // Releases the name's value; a VM left without names is forgotten. Unknown names do nothing.
    void Remove(LuaVirtualMachine* vm, const char* name);
    void RemoveAll(LuaVirtualMachine* vm);
    void RemoveAll();

    bool Has(LuaVirtualMachine* vm, const char* name) const;
    size_t NameCount(LuaVirtualMachine* vm) const;
    size_t VMCount() const { return m_maps.size(); }

    // 32-bit FNV-1a over the bytes of a key.
    struct PointerHash {
        size_t operator()(const LuaVirtualMachine* p) const noexcept;
    };
    struct NameHash {
        size_t operator()(const std::string& s) const noexcept;
    };

private:
    struct NameMap {
        uint64_t startID = 0; // the VM start the references belong to
        std::unordered_map<std::string, int, NameHash> refs;
    };
    NameMap* FindLive(LuaVirtualMachine* vm);
    void CopyFrom(const LuaRefRegistry& other);
    static void Release(LuaVirtualMachine* vm, uint64_t startID, int ref);

    std::unordered_map<LuaVirtualMachine*, NameMap, PointerHash> m_maps;
};

class LuaRefRegistryWrapper {
public:
    LuaRefRegistryWrapper() : m_registry(std::make_shared<LuaRefRegistry>()) {}

    void Add(LuaVirtualMachine* vm, const char* name) { m_registry->Add(vm, name); }
    void Get(LuaVirtualMachine* vm, const char* name) { m_registry->Get(vm, name); }
    void Remove(LuaVirtualMachine* vm, const char* name) { m_registry->Remove(vm, name); }
    void RemoveAll(LuaVirtualMachine* vm) { m_registry->RemoveAll(vm); }
    void RemoveAll() { m_registry->RemoveAll(); }
    LuaRefRegistry& GetRegistry() { return *m_registry; }

private:
    std::shared_ptr<LuaRefRegistry> m_registry;
};

} // namespace Kelvane
