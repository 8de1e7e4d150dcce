/*
 * Keeps a doubly linked list inside one array, with indexes for links and -1 for no node. Removed
 * nodes form a second, singly linked list from m_free, which NewNode drains before the array
 * grows. Union and intersection walk two lists side by side in a single pass, which works only
 * while both run in descending order; Append does not check that.
 */
#include "recipes/recipeidset.h"

#include <utility>

void RecipeIdSet::Clear()
{
    // Every node goes back on the free list; the array keeps its capacity.
    for (int32_t n = m_head; n >= 0;) {
        // The link to the free list overwrites next, so the way onward is read first.
        const int32_t next = m_nodes[static_cast<size_t>(n)].next;
        m_nodes[static_cast<size_t>(n)].next = m_free;
        m_free = n;
        n = next;
    }
    m_head = m_tail = -1;
    m_count = 0;
}

int32_t RecipeIdSet::NewNode(int32_t value)
{
    int32_t node;
    if (m_free >= 0) {
        node = m_free;
        m_free = m_nodes[static_cast<size_t>(node)].next;
    } else {
        node = static_cast<int32_t>(m_nodes.size());
        // Growing may move the array, so no reference to a node may be held across this call; Link
        // takes its references afterwards.
        m_nodes.emplace_back();
    }
    m_nodes[static_cast<size_t>(node)] = Node{value, -1, -1};
    return node;
}

// Links node before `before` (-1: at the tail).
void RecipeIdSet::Link(int32_t node, int32_t before)
{
    // The neighbours are joined first on one side, then the other; a missing neighbour means that
    // the head or tail index moves instead.
    Node& n = m_nodes[static_cast<size_t>(node)];
    if (before < 0) {
        n.prev = m_tail;
        n.next = -1;
        if (m_tail >= 0) m_nodes[static_cast<size_t>(m_tail)].next = node;
        else m_head = node;
        m_tail = node;
    } else {
        Node& b = m_nodes[static_cast<size_t>(before)];
        n.prev = b.prev;
        n.next = before;
        if (b.prev >= 0) m_nodes[static_cast<size_t>(b.prev)].next = node;
        else m_head = node;
        b.prev = node;
    }
    ++m_count;
}

void RecipeIdSet::Append(int32_t value) { Link(NewNode(value), -1); }

void RecipeIdSet::RemoveAt(int32_t node)
{
    Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.prev >= 0) m_nodes[static_cast<size_t>(n.prev)].next = n.next;
    else m_head = n.next;
    if (n.next >= 0) m_nodes[static_cast<size_t>(n.next)].prev = n.prev;
    else m_tail = n.prev;
    // The node's next now leads into the free list, so a walk that removes must have read Next
    // beforehand.
    n.next = m_free;
    n.prev = -1;
    m_free = node;
    --m_count;
}

void RecipeIdSet::UnionWith(const RecipeIdSet& other)
{
    // The position in this set only moves forward. Merging {7, 5} into {9, 5}: 7 passes 9 and is
    // linked before 5, then 5 is found present and skipped, giving {9, 7, 5}.
    int32_t mine = m_head;
    for (int32_t o = other.m_head; o >= 0; o = other.m_nodes[static_cast<size_t>(o)].next) {
        const int32_t v = other.m_nodes[static_cast<size_t>(o)].value;
        while (mine >= 0 && m_nodes[static_cast<size_t>(mine)].value > v) mine = m_nodes[static_cast<size_t>(mine)].next;
        if (mine >= 0 && m_nodes[static_cast<size_t>(mine)].value == v) continue;
        Link(NewNode(v), mine);
    }
}

void RecipeIdSet::IntersectWith(const RecipeIdSet& other)
{
    // Both positions only move down. For {9, 7, 5} against {8, 7}: 9 is removed, 7 stays once 8 is
    // passed, and 5 is removed because the other set has run out.
    int32_t o = other.m_head;
    for (int32_t mine = m_head; mine >= 0;) {
        const int32_t next = m_nodes[static_cast<size_t>(mine)].next;
        const int32_t v = m_nodes[static_cast<size_t>(mine)].value;
        while (o >= 0 && other.m_nodes[static_cast<size_t>(o)].value > v) o = other.m_nodes[static_cast<size_t>(o)].next;
        if (o < 0 || other.m_nodes[static_cast<size_t>(o)].value != v) RemoveAt(mine);
        mine = next;
    }
}

void RecipeIdSet::MoveFrom(RecipeIdSet& other)
{
    // Without this test, moving a set onto itself would end in the Clear below and lose its
    // members.
    if (this == &other) return;
    // Swapping hands this set's old array to the other, so its nodes are reused and no member is
    // copied.
    std::swap(m_nodes, other.m_nodes);
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
    std::swap(m_free, other.m_free);
    std::swap(m_count, other.m_count);
    other.Clear();
}

std::vector<int32_t> RecipeIdSet::Values() const
{
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(m_count));
    for (int32_t n = m_head; n >= 0; n = m_nodes[static_cast<size_t>(n)].next) out.push_back(m_nodes[static_cast<size_t>(n)].value);
    return out;
}
