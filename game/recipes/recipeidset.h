#pragma once
// RecipeIdSet: recipe ids kept in descending order, threaded through an array of nodes so that a
// member leaves in constant time (intersections never shift elements) and the nodes are reused
// from search to search.
#include <cstddef>
#include <cstdint>
#include <vector>

class RecipeIdSet {
public:
    bool IsEmpty() const { return m_head < 0; }
    int32_t Count() const { return m_count; }
    // The largest member, 0 when empty.
    int32_t Head() const { return m_head < 0 ? 0 : m_nodes[static_cast<size_t>(m_head)].value; }

    void Clear();
    // Appends at the tail; the caller keeps the order (a value below the tail's).
    void Append(int32_t value);
    // Removes the node at a position (a position PositionOf or the walk gave).
    void RemoveAt(int32_t node);
    // Merges another descending set into this one, dropping duplicates.
    void UnionWith(const RecipeIdSet& other);
    // Keeps only the members the other set holds.
    void IntersectWith(const RecipeIdSet& other);
    // Takes over the other set's members; the other is left empty.
    void MoveFrom(RecipeIdSet& other);
    // The members, largest first.
    std::vector<int32_t> Values() const;

    // Walking: First() then Next(node) until -1; Value(node) is the member there.
    int32_t First() const { return m_head; }
    int32_t Next(int32_t node) const { return m_nodes[static_cast<size_t>(node)].next; }
    int32_t Value(int32_t node) const { return m_nodes[static_cast<size_t>(node)].value; }

private:
    struct Node {
        int32_t value = 0;
        int32_t prev = -1;
        int32_t next = -1;
    };
    int32_t NewNode(int32_t value);
    void Link(int32_t node, int32_t before);

    std::vector<Node> m_nodes;
    int32_t m_head = -1;
    int32_t m_tail = -1;
    int32_t m_free = -1;
    int32_t m_count = 0;
};
