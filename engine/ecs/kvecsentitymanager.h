#pragma once
// EntityManager: the entity-component store. An entity is a handle; its components live in the
// command buffer from the moment they are added until the next Flush, and afterwards in the
// archetype of its set of components. Every structural change (new entities, added or removed
// components, destroyed entities) waits for Flush, which the systems call before each pass, so a
// system never sees a record move while it walks.
//
// Handles are checked against their slot's version: a handle whose entity has gone names nothing,
// whatever entity later takes the slot. Operations on such a handle do nothing and find nothing;
// the invalid handle is treated the same way. An index past the element table throws
// std::out_of_range "invalid vector<T> subscript".
//
// There are three managers, one per NetMode of the calling thread (Client, Server, Normal), so
// client scripts, server scripts and unmarked threads never see each other's entities. A manager
// is used by one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ecs/kvecsarchetype.h"
#include "ecs/kvecscommandbuffer.h"
#include "ecs/kvecscomponents.h"
#include "ecs/kvecstypes.h"
#include "ecs/kvtransformlocator.h"
#include "integrate/kvnetmode.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvstack.h"

namespace Kelvane {
namespace ECS {

class EntityManager {
public:
    // Destroyed entities' slots are handed out again only once more than this many wait, oldest
    // first: the element table stays bounded under churn, and a slot is not reused at once.
    static constexpr int kMinFreeIndices = 1024;

    struct Element {
        // 0 while the slot holds no entity.
        uint32_t version = 0;
        // The address of each present component by id, null when absent; follows every move.
        // (Next to the version: a lookup by handle reads one cache line.)
        std::array<void*, kComponentKindCount> componentCache{};
        EntityLocation location;
        Entity parent;
        bool hasChildren = false;
        // Touched since the last flush.
        bool pending = false;
    };

    // Maps each location of the manager's transforms back to its entity.
    class TransformLocator : public ITransformLocator {
    public:
        explicit TransformLocator(EntityManager& manager) : m_manager(manager) {}
        Transform* GetTransform(int location) override;
        void SetEntity(int location, const Entity& entity);
        Entity GetEntity(int location) const { return m_entities[location]; }

    private:
        EntityManager& m_manager;
        ArrayList<Entity> m_entities;
    };

    EntityManager();
    // Removes every entity.
    ~EntityManager();
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    // The manager of the calling thread's NetMode.
    static EntityManager& GetInstance();
    static EntityManager& GetInstance(NetMode mode);
    // RemoveAll on the Client, Server and Normal managers, in this order.
    static void EndEnv();

    // A new entity whose default components wait in the command buffer; the Transform is always
    // among them (every entity has one) and is placed in the manager's transform locator at once.
    Entity AddEntity();
    Entity AddEntity(ArchetypeMask mask);
    // The entity is destroyed at the next Flush; its children become roots.
    void RemoveEntity(const Entity& entity);
    // Every entity is destroyed, now.
    void RemoveAll();
    // Applies every buffered change. Inside a system's walk it does nothing: the changes wait for
    // the next flush outside it.
    void Flush();

    // Buffers a new default component and returns it; a component the entity already has is
    // returned as it is (and a removal of it since the last flush is cancelled). An id above 7
    // throws std::runtime_error "Cannot get key from dictionary."; a dead handle gives null.
    void* AddComponent(const Entity& entity, ComponentID id);
    // Removed at the next Flush; the Transform is never removed.
    void RemoveComponent(const Entity& entity, ComponentID id);
    // Whether the entity has the component; one removed since the last flush still counts.
    bool HasComponent(const Entity& entity, ComponentID id) const;
    // The component's current address (buffered before the next flush, in the record after it),
    // or null.
    void* GetComponentData(const Entity& entity, ComponentID id) const
    {
        if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kComponentKindCount)) MissingComponentKind();
        const Element* element = Live(entity);
        // The cache holds exactly the present components, wherever they are now.
        return element != nullptr ? element->componentCache[static_cast<uint32_t>(id)] : nullptr;
    }

    template <class T>
    T* AddComponent(const Entity& entity)
    {
        return static_cast<T*>(AddComponent(entity, ComponentTypeID<T>::value));
    }
    template <class T>
    T* GetComponent(const Entity& entity) const
    {
        return static_cast<T*>(GetComponentData(entity, ComponentTypeID<T>::value));
    }
    template <class T>
    bool HasComponent(const Entity& entity) const
    {
        return HasComponent(entity, ComponentTypeID<T>::value);
    }
    template <class T>
    void RemoveComponent(const Entity& entity)
    {
        RemoveComponent(entity, ComponentTypeID<T>::value);
    }

    // Whether the handle names a live entity.
    bool IsAlive(const Entity& entity) const { return Live(entity) != nullptr; }

    // Hierarchy: the child table and each element's parent, mirrored into the transform locator.
    // Adding an entity as a child of itself does nothing; a link that would make an entity its own
    // ancestor is refused with a reported Exception. A dead parent or child changes nothing.
    void AddChild(const Entity& parent, const Entity& child);
    void RemoveChildFromParent(const Entity& child);
    void RemoveAllChild(const Entity& parent);
    // The children in the order they were added; one shared empty list for none.
    const ArrayList<Entity>& GetChildren(const Entity& entity) const;
    // The parent, or the invalid handle.
    Entity GetParent(const Entity& entity) const;

    // A new entity with the same kinds of components (those removed since the last flush left
    // out); the Transform's local and world values and each component's CloneTo are copied, the
    // hierarchy is not. The invalid handle for a dead entity.
    Entity CloneEntity(const Entity& entity);
    // "{ GameObject ID:%u Version:%u Archetype: [ Transform ] }" and the like.
    IString GetInfo(const Entity& entity) const;

    // For walking and inspection.
    int GetArchetypeSlotCount() const { return m_archetypes.Count(); }
    // Null for a released slot.
    Archetype* GetArchetype(int slot) const { return m_archetypes[slot].get(); }
    int GetElementCount() const { return m_elements.Count(); }
    const Element& GetElement(uint32_t index) const { return m_elements[static_cast<int>(index)]; }
    TransformLocator& GetTransformLocator() { return m_locator; }
    EntityCommandManager& GetCommandBuffer() { return m_commands; }
    // Counts systems walking this manager (Flush waits while above 0).
    void BeginWalk() { ++m_walking; }
    void EndWalk() { --m_walking; }

private:
    Element* Live(const Entity& entity) { return const_cast<Element*>(static_cast<const EntityManager*>(this)->Live(entity)); }
    const Element* Live(const Entity& entity) const
    {
        if (entity.IsInvalid()) return nullptr;
        const Element& element = m_elements[static_cast<int>(entity.index)];
        if (element.version == 0 || element.version != entity.version) return nullptr;
        if (element.location.locationType == EntityLocation::LocationType::None) return nullptr;
        return &element;
    }
    [[noreturn]] static void MissingComponentKind();
    ArchetypeMask CurrentMask(const Element& element, bool lessDead) const;
    void* ComponentData(const Element& element, ComponentID id) const;
    bool HasComponentOf(const Element& element, ComponentID id) const;
    Transform* TransformOf(const Element& element) const;

    Entity RequestEntity();
    uint32_t NextVersion();
    void MarkPending(uint32_t index);
    void ApplyTransformData(const Entity& entity);
    void CacheComponents(uint32_t index);
    void FlushElement(uint32_t index);
    EntityLocation AddEntityMaskDirectly(const Entity& entity, const ArchetypeMask& mask);
    void MoveBetweenArchetypes(uint32_t index, const ArchetypeMask& newMask);
    void MoveFromCommandToArchetype(uint32_t index, const ArchetypeMask& mask);
    void RemoveEntityDirectly(uint32_t index);
    void RemoveEntityAtArchetypeDirectly(uint32_t archetypeIndex, uint32_t slot, bool release);

    // First, so that it outlives every transform the other members hold.
    TransformLocator m_locator;
    // Mask bits -> archetype slot, -1 for none.
    std::array<int32_t, 256> m_archetypeMap;
    ArrayList<Element> m_elements;
    ArrayList<std::shared_ptr<Archetype>> m_archetypes;
    Queue<uint32_t> m_freeArchetypeSlots;
    EntityCommandManager m_commands;
    std::unordered_map<uint32_t, ArrayList<Entity>> m_children;
    uint32_t m_versionCounter = 0;
    std::vector<uint32_t> m_pending;
    Queue<uint32_t> m_freeIndices;
    int m_walking = 0;
};

} // namespace ECS
} // namespace Kelvane
