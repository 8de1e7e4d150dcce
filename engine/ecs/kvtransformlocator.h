#pragma once
// ITransformLocator: the table that places transforms in a hierarchy. Each placed transform takes
// one location; a location records its parent location (-1 for a root) and its child locations in
// the order they were added. Derived locators say which transform sits at a location.
#include "utils/kvarraylist.h"
#include "utils/kvstack.h"

namespace Kelvane {

class Transform;

constexpr int KELVANE_INVALID_TRANSFORM_LOCATION = -1;

class ITransformLocator {
public:
    struct Element {
        int parent = KELVANE_INVALID_TRANSFORM_LOCATION;
        ArrayList<int> children;
    };

    ITransformLocator() = default;
    virtual ~ITransformLocator() = default;
    ITransformLocator(const ITransformLocator&) = delete;
    ITransformLocator& operator=(const ITransformLocator&) = delete;

    // The transform placed at a location.
    virtual Transform* GetTransform(int location) = 0;

    // Every location argument must lie inside the table ("invalid vector<T> subscript" otherwise).

    // A fresh location: the most recently freed one, else a new one at the end.
    int Request();
    // Frees the location: it leaves its parent, its children become roots (still placed).
    void Remove(int location);
    // Moves the location under parent (-1: makes it a root). A link that would make the location
    // its own ancestor is refused with a reported Exception, leaving the links as they were.
    void SetParent(int location, int parent);
    void RemoveFromParent(int location);
    bool HasParent(int location) const { return At(location).parent != KELVANE_INVALID_TRANSFORM_LOCATION; }
    int GetParent(int location) const { return At(location).parent; }
    bool HasChild(int location) const { return At(location).children.Count() > 0; }
    const ArrayList<int>& GetChildren(int location) const { return At(location).children; }
    // Whether ancestor is location itself or lies on its parent chain.
    bool IsSelfOrAncestor(int ancestor, int location) const;

    int ElementCount() const { return m_elements.Count(); }
    int FreeCount() const { return m_frees.Count(); }

private:
    Element& At(int location) { return m_elements[location]; }
    const Element& At(int location) const { return m_elements[location]; }

    ArrayList<Element> m_elements;
    Stack<int> m_frees;
};

} // namespace Kelvane
