#pragma once
// WorldNS::ElectricNetwork: the server world's electric network. Power is not simulated: a
// search-and-distribute pass (Rebuild) recomputes the one network that holds a changed unit and
// leaves its result in the electric block entities (what each port gives or takes, who feeds
// whom) and in the front tags of the cables it crossed (cabletag.h), which the client draws.
//
// Electric blocks are FURNITURE blocks with a non-zero electric type and an ElectricNS::Data
// record; they touch port to port. Types: 1 cable (subtracts its resistance, records the flow),
// 2 generator (source), 3 storage (source through its output side, sink through the others),
// 4 appliance (sink), 5 transformer (a junction without resistance).
//
// The pass: a breadth-first search from the unit resets every port and cable it reaches, lists
// the sources and keeps the graph it found (each element and, in port order, the elements its
// ports touch); then each source in turn spreads its ability breadth-first over that graph, each
// sink taking what it needs (at most the ceiling of what arrives), the cables on the way back to
// the source marked powered with the amount. Nothing changes the cells within a pass, so the
// distributions need not look at the map again: each writes its cables' tags once, at its end.
// Visited origins bear the cell's walk mark only inside the search.
//
// Decisions: the source list belongs to the network (not to the process); a cable that a later
// source re-enters without using keeps its powered bit, entry side and amount from the earlier
// one. Main thread only; Rebuild is not re-entrant (a nested call is refused and counted).
#include <cstdint>
#include <utility>
#include <vector>

#include "blockentities/electricgrid.h"
#include "world/cabletag.h"
#include "world/unit.h"

namespace BlockNS {
struct PublisherPort;
struct BlockData;
} // namespace BlockNS

namespace WorldNS {

class WorldMap;

enum ElectricType : int32_t {
    ELECTRIC_NONE = 0,
    ELECTRIC_TRANSMITTER = 1,
    ELECTRIC_GENERATOR = 2,
    ELECTRIC_STORAGE = 3,
    ELECTRIC_APPLIANCE = 4,
    ELECTRIC_TRANSFORMER = 5
};

// A first-in first-out queue that keeps its storage when emptied.
template <class T>
class ReusedFifo {
public:
    void Clear()
    {
        m_items.clear();
        m_head = 0;
    }
    bool Empty() const { return m_head == m_items.size(); }
    void Push(const T& v) { m_items.push_back(v); }
    T Pop() { return m_items[m_head++]; }
    size_t Capacity() const { return m_items.capacity(); }

private:
    std::vector<T> m_items;
    size_t m_head = 0;
};

class ElectricNetwork : public BlockNS::ElectricGrid {
public:
    explicit ElectricNetwork(WorldMap& map) : m_map(map) {}
    ElectricNetwork(const ElectricNetwork&) = delete;
    ElectricNetwork& operator=(const ElectricNetwork&) = delete;

    bool IsUnitLoaded(int x, int y) override;
    // Recomputes the network holding the electric furniture that covers the unit; nothing when
    // the unit holds none or its chunk is not loaded.
    void Rebuild(int x, int y) override;
    // Recomputes the connection mask of the cable covering the unit; with recurse, also of every
    // neighbour it touches port to port.
    void UpdateConnections(int x, int y, bool recurse);

    // Passes run, and nested calls refused, since construction.
    uint64_t Rebuilds() const { return m_rebuilds; }
    uint64_t Refused() const { return m_refused; }
    // Capacity of the queues (for checks that storage is kept between passes).
    size_t QueueCapacity() const { return m_search.Capacity() + m_distribution.Capacity(); }

private:
    struct Element {
        int32_t x = 0, y = 0, type = 0, w = 1, h = 1, id = 0;
        Unit* cell = nullptr;
        const BlockNS::BlockData* block = nullptr;
    };
    // Cells do not move while a pass runs (chunks load and unload between ticks), so queued
    // origins carry their cell.
    struct Queued {
        int32_t x, y;
        Unit* cell;
        const BlockNS::BlockData* block;
    };
    // An element the search reached, in the order reached, and its edges [firstEdge, endEdge).
    struct Node {
        int32_t x, y, type;
        uint32_t firstEdge, endEdge;
        Unit* cell;
        const BlockNS::BlockData* block;
    };
    // A port of a node touching a matching port of another: the port's side, the side asked of the
    // other, and the other (its cell while the search runs, then its node).
    struct Edge {
        Unit* cell;
        uint32_t node;
        int8_t side, asked;
    };
    struct Distribution {
        uint32_t node;
        int32_t side, parent;
        double voltage, factor;
    };
    // A unit a distribution reached, in the order reached, with the side it entered by and the
    // entry that reached it (parent, -1 for the source), and what its sinks took through it
    // (pending, saturated as the cable tag is): the amounts reach the cables in one backward sweep
    // at the distribution's end, which also writes each cable's tag.
    struct Visited {
        uint32_t node;
        int32_t parent;
        uint32_t pending;
        int16_t side;
        bool cable;
    };
    // A cable the search reached, its node and its tag then: a rebuild writes tags without change
    // marks and marks only the cables whose tag it left different.
    struct Cable {
        int32_t x, y;
        uint32_t before, node;
        Unit* cell;
    };

    // The origin of the front covering (x, y) in a loaded chunk, and its cell; null when none.
    Unit* OriginOf(int& x, int& y);
    // The electric record of an origin cell's block: furniture with a non-zero type, else null.
    const BlockNS::BlockData* ElectricBlock(const Unit& cell) const;
    // The origin (ox, oy) of the electric block with a port on side `side` at (nx, ny), and its
    // record, walk marks aside; null when there is none.
    Unit* PortAt(int side, int nx, int ny, int& ox, int& oy, const BlockNS::BlockData*& block);
    bool Visit(int x, int y, Unit* cell, const BlockNS::BlockData* block, Element& out);
    // Lists the edges of the node just reached and queues the elements they reach first.
    void ExpandSearch(const Element& e);
    // Queues the elements a distribution reaches from the node of the visited entry `parent`.
    void ExpandFlow(const Node& n, int32_t parent);
    bool Take(int x, int y, int32_t parent, const MapPos& source, BlockNS::PublisherPort& port);
    // Adds what the sinks took to the cables between them and the source and writes the tags.
    void SettleFlow();
    void FinishSearch();
    uint32_t NodeOf(const Unit* cell) const;
    void Search(int x, int y);
    void Distribute(size_t which);
    void ConnectionsOf(int x, int y, bool recurse);

    WorldMap& m_map;
    ReusedFifo<Queued> m_search;
    ReusedFifo<Distribution> m_distribution;
    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    // The nodes by cell (open addressing, a power of two of slots, null when free), for resolving
    // edges once the search is done.
    std::vector<std::pair<const Unit*, uint32_t>> m_nodeOf;
    // The cables' tags while the distributions run, by node: written to the cells at the end.
    std::vector<uint32_t> m_tags;
    // The distribution that last reached each node (0: none yet in this pass).
    std::vector<uint32_t> m_reached;
    uint32_t m_distributionNo = 0;
    std::vector<Visited> m_visited;
    std::vector<Cable> m_cables;
    std::vector<MapPos> m_sources;
    std::vector<uint32_t> m_sourceNodes;
    double m_voltage = 0.0;
    double m_factor = 0.0;
    bool m_running = false;
    uint64_t m_rebuilds = 0;
    uint64_t m_refused = 0;
};

} // namespace WorldNS
