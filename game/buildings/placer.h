#pragma once
// Building placement: one request grown part by part inside one chunk. A start part is picked by
// weight, placed with its hot spot at the request position, and every open link of every placed
// part is closed by a part of the link's group, breadth first; a link that cannot be closed
// removes its part (or, once failures stop bringing new growth, a larger subtree) and the parent
// tries its next candidate. Every choice is drawn from integer-hash noise of the world seed, so
// the same seed, chunk and requests give the same buildings.
//
// Coordinates are chunk-local units (0..1023, y downward); a placed building never leaves its
// chunk. Each request creates at most MAX_NODES_PER_REQUEST parts on the way (placed or
// backtracked), so a building whose links can be chained in many ways still ends quickly.
#include <cstdint>
#include <vector>

#include "buildings/buildings.h"

namespace BuildingNS {

// The hash fraction of a key: |Get1D(k)| of a noise object seeded with seed, 0..1.
double HashFraction(int32_t key, int32_t seed);

struct PlacedPart {
    int32_t buildingId = 0;
    int32_t partIndex = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Area {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Up to MAX (value, weight) pairs; entries of weight 0 or less are never picked, so they are not
// kept.
class WeightedPickList {
public:
    static constexpr int MAX = 500;
    void Clear()
    {
        m_entries.clear();
        m_total = 0;
    }
    void Add(int32_t value, int32_t weight);
    // The value drawn by the key's hash fraction, or -1 when nothing can be drawn.
    int32_t Pick(int32_t key, int32_t seed) const;
    int Count() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<std::pair<int32_t, int32_t>> m_entries;
    int64_t m_total = 0;
};

// Link targets drawn one after the other, all by one fraction, each removed once drawn.
class WeightedBag {
public:
    void Clear()
    {
        m_entries.clear();
        m_total = 0;
    }
    void Add(const LinkTarget& target, int32_t weight);
    // Every entry in drawn order (the bag is empty afterwards).
    void DrawAll(int32_t key, int32_t seed, std::vector<LinkTarget>& out);

private:
    std::vector<std::pair<LinkTarget, int32_t>> m_entries;
    int64_t m_total = 0;
};

// A list of slots with a doubly linked list through the live ones (in order of insertion) and a
// list of free slots reused before the array grows.
template <class T>
class IndexedFreeList {
public:
    int32_t Add(T value)
    {
        int32_t i;
        if (!m_free.empty()) {
            i = m_free.back();
            m_free.pop_back();
        } else {
            i = static_cast<int32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& s = m_slots[static_cast<size_t>(i)];
        s.value = std::move(value);
        s.live = true;
        s.prev = m_tail;
        s.next = -1;
        if (m_tail >= 0) m_slots[static_cast<size_t>(m_tail)].next = i;
        else m_head = i;
        m_tail = i;
        ++m_count;
        return i;
    }
    void Unlink(int32_t i)
    {
        Slot& s = m_slots[static_cast<size_t>(i)];
        if (!s.live) return;
        if (s.prev >= 0) m_slots[static_cast<size_t>(s.prev)].next = s.next;
        else m_head = s.next;
        if (s.next >= 0) m_slots[static_cast<size_t>(s.next)].prev = s.prev;
        else m_tail = s.prev;
        s.live = false;
        m_free.push_back(i);
        --m_count;
    }
    void Clear()
    {
        m_slots.clear();
        m_free.clear();
        m_head = m_tail = -1;
        m_count = 0;
    }
    T& operator[](int32_t i) { return m_slots[static_cast<size_t>(i)].value; }
    const T& operator[](int32_t i) const { return m_slots[static_cast<size_t>(i)].value; }
    bool IsLive(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < m_slots.size() && m_slots[static_cast<size_t>(i)].live; }
    int32_t Head() const { return m_head; }
    int32_t Next(int32_t i) const { return m_slots[static_cast<size_t>(i)].next; }
    int32_t Count() const { return m_count; }

private:
    struct Slot {
        T value{};
        int32_t prev = -1;
        int32_t next = -1;
        bool live = false;
    };
    std::vector<Slot> m_slots;
    std::vector<int32_t> m_free;
    int32_t m_head = -1;
    int32_t m_tail = -1;
    int32_t m_count = 0;
};

class Builder {
public:
    static constexpr int32_t CHUNK_SIDE = 1024;
    static constexpr int32_t MAX_NODES_PER_REQUEST = 4096;

    // Places one building of the registry; on success its parts are appended to placedParts.
    // seed: the noise seed of the world's generation.
    bool PlaceBuilding(const Building& building, int32_t buildingId, int32_t chunkX, int32_t chunkY, int32_t x, int32_t y,
                       const Area& area, int32_t retryOffset, int32_t seed);

    // Parts of the buildings placed so far in this chunk; building application empties it.
    std::vector<PlacedPart> placedParts;

    // What the last request did: nodes created, and the largest number alive at once.
    int32_t NodesCreated() const { return m_created; }
    int32_t MaxAlive() const { return m_maxAlive; }

    // A check of kind 1-8 on a box against bound v; any other kind fails.
    static bool CheckPasses(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t v);

private:
    struct Box {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };
    struct NodeLink {
        std::vector<LinkTarget> normals;
        std::vector<LinkTarget> ends;
        int32_t otherNode = -1, otherLink = -1;
        int32_t side = 0, link = 0;
        int32_t nextNormal = 0, nextEnd = 0;
        bool done = false;
        bool normalsExhausted = false;
        bool open = false;
    };
    struct Node {
        int32_t partIndex = 0;
        Box box;
        std::vector<NodeLink> links;
        int32_t depth = 0;
    };

    bool Fits(const Box& box) const;
    // The new node's index; parentLinkOut gets the index of its parent link (-1 for the root).
    int32_t AddNode(int32_t depth, int32_t partIndex, const Box& box, int32_t side0, int32_t link0, int32_t parentNode,
                    int32_t parentLink, int32_t& parentLinkOut);
    bool ConnectLink(int32_t node, int32_t link);
    void ExpandNode(int32_t node);
    void RemoveSubtree(int32_t node);
    // The parent link of a node, or -1 for the root.
    int32_t ParentLinkOf(int32_t node) const;

    const Building* m_building = nullptr;
    int32_t m_buildingId = 0;
    int32_t m_seed = 0;
    int32_t m_chunkX = 0, m_chunkY = 0;
    int32_t m_level = 1, m_budget = 0, m_failCount = 0, m_bestAlive = 0, m_maxAlive = 0;
    int32_t m_x = 0, m_y = 0;
    Area m_area;
    int32_t m_retryOffset = 0;
    int32_t m_created = 0;
    bool m_overBudget = false;

    WeightedPickList m_pick;
    WeightedBag m_normalBag, m_endBag;
    IndexedFreeList<Node> m_nodes;
    IndexedFreeList<int32_t> m_queue;
    std::vector<int32_t> m_stack;
};

} // namespace BuildingNS
