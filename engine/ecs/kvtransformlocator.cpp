/*
 * Keeps a forest of integer locations in which each link is stored twice, as the child's parent
 * and in the parent's child list. Whatever changes a link changes both sides. Freed locations wait
 * on a stack and are reused before the table grows.
 */
#include "ecs/kvtransformlocator.h"

#include "core/kvscriptnotify.h"

namespace Kelvane {

int ITransformLocator::Request()
{
    if (m_frees.Count() > 0) {
        const int location = m_frees.Pop();
        Element& e = At(location);
        e.parent = KELVANE_INVALID_TRANSFORM_LOCATION;
        e.children.Clear();
        return location;
    }
    return m_elements.Add(Element());
}

void ITransformLocator::Remove(int location)
{
    RemoveFromParent(location);
    Element& e = At(location);
    for (int child : e.children) At(child).parent = KELVANE_INVALID_TRANSFORM_LOCATION;
    e.children.Clear();
    m_frees.Push(location);
}

void ITransformLocator::SetParent(int location, int parent)
{
    At(location); // range check before anything changes
    if (parent != KELVANE_INVALID_TRANSFORM_LOCATION && IsSelfOrAncestor(location, parent))
        ReportAndThrow("Cannot make transform location %d a child of location %d: it would be its own ancestor.",
                       location, parent);
    // Unlinks first, or the old parent would still list the location. Setting the same parent
    // again therefore moves it to the end of that parent's children.
    RemoveFromParent(location);
    At(location).parent = parent;
    if (parent != KELVANE_INVALID_TRANSFORM_LOCATION) At(parent).children.Add(location);
}

void ITransformLocator::RemoveFromParent(int location)
{
    Element& e = At(location);
    if (e.parent == KELVANE_INVALID_TRANSFORM_LOCATION) return;
    At(e.parent).children.Remove(location);
    e.parent = KELVANE_INVALID_TRANSFORM_LOCATION;
}

// SetParent passes the location to be moved as ancestor: with 2 under 1 and 1 under 0, moving 0
// under 2 walks 2, 1, 0 and is refused.
bool ITransformLocator::IsSelfOrAncestor(int ancestor, int location) const
{
    if (ancestor == location) return true;
    // A location without children is nobody's ancestor; new links are mostly of such.
    if (!HasChild(ancestor)) return false;
    // Links are kept acyclic, so the walk ends at a root.
    for (int at = location; at != KELVANE_INVALID_TRANSFORM_LOCATION; at = At(at).parent)
        if (at == ancestor) return true;
    return false;
}

} // namespace Kelvane
