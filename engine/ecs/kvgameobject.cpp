/*
 * Each call forwards the stored entity to the entity manager of the calling thread. The manager is
 * looked up anew every time and never kept, so one handle used on two threads may reach two
 * managers.
 */
#include "ecs/kvgameobject.h"

namespace Kelvane {

bool GameObject::IsAlive() const { return Manager().IsAlive(m_entity); }

GameObject GameObject::Instantiate() { return GameObject(Manager().AddEntity()); }

GameObject GameObject::Instantiate(const GameObject& original) { return GameObject(Manager().CloneEntity(original.m_entity)); }

void GameObject::Destroy(const GameObject& object) { Manager().RemoveEntity(object.m_entity); }

void GameObject::Flush() { Manager().Flush(); }

void GameObject::AddComponent(ECS::ComponentID id) const { Manager().AddComponent(m_entity, id); }

// The cast checks no range, so an unknown number travels on as an id and is turned down further
// along.
void GameObject::AddComponentByRawID(int id) const { AddComponent(static_cast<ECS::ComponentID>(id)); }

void GameObject::RemoveComponent(ECS::ComponentID id) const { Manager().RemoveComponent(m_entity, id); }

void GameObject::RemoveComponentByRawID(int id) const
{
    const ECS::ComponentID component = static_cast<ECS::ComponentID>(id);
    ECS::GetComponentKind(component); // an unknown id fails like adding one
    RemoveComponent(component);
}

bool GameObject::HasComponent(ECS::ComponentID id) const { return Manager().HasComponent(m_entity, id); }

void GameObject::AddChild(const GameObject& child) const
{
    if (child.m_entity == m_entity) return;
    Manager().AddChild(m_entity, child.m_entity);
}

void GameObject::SetParent(const GameObject& parent) const
{
    if (parent.m_entity == m_entity) return;
    // The same manager call as AddChild with the roles swapped: the parent goes first and this
    // object is the child.
    Manager().AddChild(parent.m_entity, m_entity);
}

const ArrayList<ECS::Entity>& GameObject::GetChildren() const { return Manager().GetChildren(m_entity); }

IString GameObject::ToString() const { return Manager().GetInfo(m_entity); }

} // namespace Kelvane
