/*
 * Holds newly added components until a flush. A component lives in the array of its kind, and the
 * entry keyed by entity index remembers its slot and sets its bit in the mask. Clear ends the
 * validity of entries, slots and record addresses together.
 */
#include "ecs/kvecscommandbuffer.h"

#include <stdexcept>

namespace Kelvane {
namespace ECS {

// Slot 0 is a real slot, so an absent component needs an explicit marker.
EntityCommandManager::Entry::Entry()
{
    for (uint32_t& slot : slots) slot = kNoSlot;
}

EntityCommandManager::EntityCommandManager()
{
    // Each position must equal the numeric component id, because GetComponentArray indexes with
    // it.
    m_arrays[0] = std::make_unique<ComponentArray<TransformComponent>>();
    m_arrays[1] = std::make_unique<ComponentArray<GravityComponent>>();
    m_arrays[2] = std::make_unique<ComponentArray<RigidbodyComponent>>();
    m_arrays[3] = std::make_unique<ComponentArray<CameraComponent>>();
    m_arrays[4] = std::make_unique<ComponentArray<MeshFilterComponent>>();
    m_arrays[5] = std::make_unique<ComponentArray<MeshRendererComponent>>();
    m_arrays[6] = std::make_unique<ComponentArray<CanvasComponent>>();
    m_arrays[7] = std::make_unique<ComponentArray<Bone2DComponent>>();
}

EntityCommandManager::~EntityCommandManager() = default;

EntityCommandManager::IComponentArray& EntityCommandManager::GetComponentArray(ComponentID id)
{
    const uint32_t n = static_cast<uint32_t>(id);
    if (n >= static_cast<uint32_t>(kComponentKindCount)) throw std::runtime_error("Cannot get key from dictionary.");
    return *m_arrays[n];
}

EntityCommandManager::Entry& EntityCommandManager::GetEntry(uint32_t index)
{
    Entry* entry = TryGetEntry(index);
    if (entry == nullptr) throw std::runtime_error("Cannot get key from dictionary.");
    return *entry;
}

// The pointer survives later insertions into the map, but not Clear.
EntityCommandManager::Entry* EntityCommandManager::TryGetEntry(uint32_t index)
{
    auto it = m_entries.find(index);
    return it == m_entries.end() ? nullptr : &it->second;
}

EntityCommandManager::Entry& EntityCommandManager::GetOrAddEntry(const Entity& entity)
{
    // An existing entry keeps its slots and mask; just the handle is written again.
    Entry& entry = m_entries[entity.index];
    entry.entity = entity;
    return entry;
}

void* EntityCommandManager::AddComponent(Entry& entry, ComponentID id)
{
    IComponentArray& array = GetComponentArray(id);
    const uint32_t slot = array.Request();
    // One slot is kept per id, so callers check that the id is absent before adding it.
    entry.slots[static_cast<int>(id)] = slot;
    entry.mask.Set(id);
    return array.Get(slot);
}

void* EntityCommandManager::GetBufferedComponent(const Entry& entry, ComponentID id)
{
    return GetComponentArray(id).Get(entry.slots[static_cast<int>(id)]);
}

void EntityCommandManager::Clear()
{
    // Entries go first, so that none is left naming a released slot.
    m_entries.clear();
    for (auto& array : m_arrays) array->Clear();
}

} // namespace ECS
} // namespace Kelvane
