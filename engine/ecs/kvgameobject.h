#pragma once
// GameObject: a handle on an ECS entity whose operations always address the entity manager of the
// calling thread's NetMode. A handle whose entity has gone names nothing: its operations do
// nothing and find nothing.
#include "ecs/kvecsentitymanager.h"

namespace Kelvane {

class GameObject {
public:
    GameObject() = default;
    explicit GameObject(const ECS::Entity& entity) : m_entity(entity) {}

    const ECS::Entity& GetEntity() const { return m_entity; }
    bool IsAlive() const;

    // A new entity with a Transform, buffered until the next flush.
    static GameObject Instantiate();
    // A copy of the given entity (see EntityManager::CloneEntity).
    static GameObject Instantiate(const GameObject& original);
    // Destroyed at the next flush.
    static void Destroy(const GameObject& object);
    static void Flush();

    void AddComponent(ECS::ComponentID id) const;
    // The raw id; one outside 0..7 throws std::runtime_error "Cannot get key from dictionary.".
    void AddComponentByRawID(int id) const;
    void RemoveComponent(ECS::ComponentID id) const;
    void RemoveComponentByRawID(int id) const;
    bool HasComponent(ECS::ComponentID id) const;

    // The component's current address, or null.
    template <class T>
    T* GetComponent() const
    {
        return Manager().GetComponent<T>(m_entity);
    }

    // Neither does anything with the object itself.
    void AddChild(const GameObject& child) const;
    void SetParent(const GameObject& parent) const;
    const ArrayList<ECS::Entity>& GetChildren() const;

    IString ToString() const;

    bool operator==(const GameObject& o) const { return m_entity == o.m_entity; }
    bool operator!=(const GameObject& o) const { return m_entity != o.m_entity; }

private:
    static ECS::EntityManager& Manager() { return ECS::EntityManager::GetInstance(); }

    ECS::Entity m_entity;
};

// A handle kept for prefab data; it has no operations of its own.
class Prefab {
public:
    ECS::Entity entity;
};

} // namespace Kelvane
