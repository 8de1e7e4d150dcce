#pragma once
// EntityCommandManager: the command buffer of an entity manager. Components added since the last
// flush wait here, one pooled record per slot of a per-kind array, each entity's slots listed in
// its entry; the manager's flush moves them into archetype records and then empties the buffer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ecs/kvecscomponents.h"
#include "ecs/kvecstypes.h"
#include "utils/kvarray.h"
#include "utils/kvarraylist.h"
#include "utils/kvobjectpool.h"
#include "utils/kvstack.h"

namespace Kelvane {
namespace ECS {

class EntityCommandManager {
public:
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

    struct Entry {
        // By component id: the record's slot in that kind's array, kNoSlot when none.
        Array<uint32_t, kComponentKindCount> slots;
        ArchetypeMask mask;
        Entity entity;

        Entry();
    };

    class IComponentArray {
    public:
        virtual ~IComponentArray() = default;
        virtual void ReleaseAll() {}
        virtual void Clear() { ReleaseAll(); }
        // A slot holding a new default record; freed slots are reused oldest first.
        virtual uint32_t Request() = 0;
        // Destroys the record (a record moved out of releases nothing) and frees the slot.
        virtual void Release(uint32_t slot) = 0;
        // The record at a live slot.
        virtual void* Get(uint32_t slot) = 0;
    };

    template <class T>
    class ComponentArray : public IComponentArray {
    public:
        ~ComponentArray() override
        {
            // Records still here are destroyed so that nothing they hold outlives the buffer.
            ReleaseAll();
        }
        // In ascending slot order, so that the freed slots are handed out lowest first. Only the
        // slots requested since the last release are visited.
        void ReleaseAll() override
        {
            std::sort(m_requested.begin(), m_requested.end());
            for (uint32_t slot : m_requested)
                if (m_items[static_cast<int>(slot)] != nullptr) Release(slot);
            m_requested.clear();
        }
        uint32_t Request() override
        {
            T* object = m_pool.New();
            uint32_t slot;
            if (m_frees.Count() > 0) {
                slot = m_frees.Pop();
                m_items[static_cast<int>(slot)] = object;
            } else {
                slot = static_cast<uint32_t>(m_items.Add(object));
            }
            m_requested.push_back(slot);
            return slot;
        }
        void Release(uint32_t slot) override
        {
            T*& object = m_items[static_cast<int>(slot)];
            KV_ASSERT(object != nullptr, "ecs/kvecscommandbuffer");
            m_pool.Delete(object);
            object = nullptr;
            m_frees.Push(slot);
        }
        void* Get(uint32_t slot) override
        {
            T* object = m_items[static_cast<int>(slot)];
            KV_ASSERT(object != nullptr, "ecs/kvecscommandbuffer");
            return object;
        }

        int SlotCount() const { return m_items.Count(); }
        unsigned LiveCount() const { return m_pool.Count(); }

    private:
        ArrayList<T*> m_items;
        ObjectPool<T> m_pool;
        Queue<uint32_t> m_frees;
        std::vector<uint32_t> m_requested;
    };

    EntityCommandManager();
    ~EntityCommandManager();
    EntityCommandManager(const EntityCommandManager&) = delete;
    EntityCommandManager& operator=(const EntityCommandManager&) = delete;

    // The array of an id; an id above 7 throws std::runtime_error "Cannot get key from dictionary.".
    IComponentArray& GetComponentArray(ComponentID id);
    // The entry of an entity's index; a missing one throws the same error.
    Entry& GetEntry(uint32_t index);
    Entry* TryGetEntry(uint32_t index);
    // The entity's entry, made empty when it has none.
    Entry& GetOrAddEntry(const Entity& entity);
    // Buffers a new default record of the id for the entry's entity and returns it.
    void* AddComponent(Entry& entry, ComponentID id);
    // The buffered record of the id in the entry; the entry must hold one.
    void* GetBufferedComponent(const Entry& entry, ComponentID id);
    // Removes every entry, then releases every live slot of every array, in id order.
    void Clear();

    bool Empty() const { return m_entries.empty(); }
    int EntryCount() const { return static_cast<int>(m_entries.size()); }

private:
    std::unordered_map<uint32_t, Entry> m_entries;
    std::array<std::unique_ptr<IComponentArray>, kComponentKindCount> m_arrays;
};

} // namespace ECS
} // namespace Kelvane
