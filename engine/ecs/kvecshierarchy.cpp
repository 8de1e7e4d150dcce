// EntityManager: parent-child links, cloning and the text form of a handle.
#include "ecs/kvecsentitymanager.h"

#include <stdexcept>

#include "core/kvscriptnotify.h"

namespace Kelvane {
namespace ECS {

using LocationType = EntityLocation::LocationType;

namespace {
// An empty mask gives " [ ]"; one holding only the Transform gives " [ Transform ]". Names come
// out in id order, whatever order the kinds were set in.
IString MaskText(const ArchetypeMask& mask)
{
    IString text(" [ ");
    for (int n = 0; n < kComponentKindCount; ++n) {
        const ComponentID id = static_cast<ComponentID>(n);
        if (!mask.Test(id)) continue;
        text += GetComponentName(id);
        text += IString(" ");
    }
    text += IString("]");
    return text;
}
} // namespace

// A link is kept in three places that must agree: the child list under the parent's index, the
// child element's parent with the parent's hasChildren, and the transforms.
void EntityManager::AddChild(const Entity& parent, const Entity& child)
{
    if (parent == child) return;
    Element* parentElement = Live(parent);
    Element* childElement = Live(child);
    if (parentElement == nullptr || childElement == nullptr) return;
    Transform* parentTransform = TransformOf(*parentElement);
    Transform* childTransform = TransformOf(*childElement);
    // Tested before anything changes, so a refused link leaves the child under its old parent. If
    // A is the parent of B, AddChild(B, A) stops here, because A is an ancestor of B.
    if (m_locator.IsSelfOrAncestor(childTransform->GetLocation(), parentTransform->GetLocation()))
        ReportAndThrow("Cannot add entity %u as a child of entity %u: it is one of its ancestors.", child.index,
                       parent.index);
    // Unlinking first keeps a child in one list at a time; adding it again to the same parent
    // moves it to the end. It must precede the lookup of the list below, since it may erase that
    // very entry when the child was the only one.
    RemoveChildFromParent(child);
    ArrayList<Entity>& children = m_children[parent.index];
    children.Add(child);
    m_elements[static_cast<int>(parent.index)].hasChildren = true;
    m_elements[static_cast<int>(child.index)].parent = parent;
    childTransform->SetParent(*parentTransform);
}

// Does nothing for a child without a parent, which lets AddChild call it unconditionally.
void EntityManager::RemoveChildFromParent(const Entity& child)
{
    Element* childElement = Live(child);
    if (childElement == nullptr || childElement->parent.IsInvalid()) return;
    const Entity parent = childElement->parent;
    TransformOf(*childElement)->RemoveFromParent();
    auto it = m_children.find(parent.index);
    if (it == m_children.end()) throw std::runtime_error("Cannot get key from dictionary.");
    it->second.Remove(child);
    // An empty list is erased together with the flag, so hasChildren is true exactly while the
    // table has an entry for the parent; GetChildren throws if the two disagree.
    if (it->second.Count() == 0) {
        m_children.erase(it);
        m_elements[static_cast<int>(parent.index)].hasChildren = false;
    }
    m_elements[static_cast<int>(child.index)].parent = Entity::Invalid();
}

void EntityManager::RemoveAllChild(const Entity& parent)
{
    if (Live(parent) == nullptr) return;
    auto it = m_children.find(parent.index);
    if (it == m_children.end()) return;
    // Each child is unlinked by hand, since RemoveChildFromParent would take entries out of the
    // list being walked and finally erase it. The list goes in one piece afterwards.
    for (const Entity& child : it->second) {
        Element& childElement = m_elements[static_cast<int>(child.index)];
        TransformOf(childElement)->RemoveFromParent();
        childElement.parent = Entity::Invalid();
    }
    m_children.erase(it);
    m_elements[static_cast<int>(parent.index)].hasChildren = false;
}

// The result refers to the live list, not a copy. Unlinking the last child erases that list, so a
// caller that changes links while walking must copy it first.
const ArrayList<Entity>& EntityManager::GetChildren(const Entity& entity) const
{
    static const ArrayList<Entity> none;
    const Element* element = Live(entity);
    if (element == nullptr || !element->hasChildren) return none;
    auto it = m_children.find(entity.index);
    if (it == m_children.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return it->second;
}

Entity EntityManager::GetParent(const Entity& entity) const
{
    const Element* element = Live(entity);
    return element != nullptr ? element->parent : Entity::Invalid();
}

Entity EntityManager::CloneEntity(const Entity& entity)
{
    const Element* element = Live(entity);
    if (element == nullptr) return Entity::Invalid();
    const ArchetypeMask mask = CurrentMask(*element, true);
    if (mask.Empty()) return Entity::Invalid();
    const Entity clone = AddEntity(mask);
    // Looked up again: adding may have moved the element table.
    const Element& source = m_elements[static_cast<int>(entity.index)];
    const Element& copy = m_elements[static_cast<int>(clone.index)];
    for (int n = 0; n < kComponentKindCount; ++n) {
        if (!mask.Test(static_cast<ComponentID>(n))) continue;
        // The cached addresses are current both in the command buffer and in an archetype record,
        // so the source may be in either while the clone is still buffered.
        GetComponentKind(static_cast<ComponentID>(n)).cloneTo(source.componentCache[n], copy.componentCache[n]);
    }
    return clone;
}

IString EntityManager::GetInfo(const Entity& entity) const
{
    if (entity.IsInvalid()) return IString("{ GameObject Invalid }");
    // Read by index, not through Live, so a stale handle is still printed with its own numbers:
    // index 5, version 9 gives "{ GameObject ID:5 Version:9 Invalid }".
    const Element& element = m_elements[static_cast<int>(entity.index)];
    IString text("{ GameObject ID:%u Version:%u", entity.index, entity.version);
    const Element* live = Live(entity);
    const LocationType type = live != nullptr ? element.location.locationType : LocationType::None;
    // A Mixed entity passes this test and the next, so both masks are printed. The archetype's
    // mask still lists components whose removal waits for the flush.
    if (type == LocationType::Archetype || type == LocationType::Mixed)
        text += IString(" Archetype:") +
                MaskText(m_archetypes[static_cast<int>(element.location.archetypeIndex)]->GetMask());
    if (type == LocationType::CommandBuffer || type == LocationType::Mixed)
        text += IString(" CommandBuffer:") +
                MaskText(const_cast<EntityCommandManager&>(m_commands).GetEntry(entity.index).mask);
    if (type == LocationType::None) text += IString(" Invalid");
    text += IString(" }");
    return text;
}

} // namespace ECS
} // namespace Kelvane
