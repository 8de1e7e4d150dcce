#include "world/electricnetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "blockentities/electricentities.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace WorldNS {

namespace {

// The neighbour of a port on side s at offset o of a block (left, top, w, h), and the side asked
// of it.
void PortNeighbour(int side, int offset, int left, int top, int w, int h, int& nx, int& ny, int& asked)
{
    switch (side) {
    case 0: nx = left - 1, ny = top + offset; break;
    case 1: nx = left + offset, ny = top - 1; break;
    case 2: nx = left + offset, ny = top + h; break;
    default: nx = left + w, ny = top + offset; break;
    }
    asked = 3 - side;
}

// A slot of a table of 2^k slots for a cell: the cells of a network lie 16 bytes or a column apart.
size_t SlotOf(const Unit* cell, size_t slots)
{
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cell)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (slots - 1);
}

BlockNS::Entity* StorageEntityAt(WorldMap& map, int x, int y)
{
    BlockNS::Entity* e = map.GetBlockEntity(x, y);
    return e && e->kind == BlockNS::KIND_ELECTRIC_STORAGE ? e : nullptr;
}

} // namespace

bool ElectricNetwork::IsUnitLoaded(int x, int y) { return m_map.Chunks().IsUnitLoaded(x, y); }

Unit* ElectricNetwork::OriginOf(int& x, int& y)
{
    ChunkManager& chunks = m_map.Chunks();
    Unit* u = chunks.FindUnit(x, y);
    if (!u) return nullptr;
    if (u->IsSubUnit()) {
        const int ox = x + LinkDx(u->frontTag), oy = y + LinkDy(u->frontTag);
        u = chunks.FindUnit(ox, oy);
        if (!u) return nullptr;
        x = ox;
        y = oy;
    }
    return u;
}

const BlockNS::BlockData* ElectricNetwork::ElectricBlock(const Unit& cell) const
{
    const int id = static_cast<int>(cell.FrontID());
    if (id == 0 || cell.IsSubUnit()) return nullptr;
    const BlockNS::BlockData& b = m_map.Blocks().Get(id);
    if (b.type != BlockNS::FURNITURE || b.electricType == ELECTRIC_NONE) return nullptr;
    return &b;
}

bool ElectricNetwork::Visit(int x, int y, Unit* cell, const BlockNS::BlockData* block, Element& out)
{
    Unit* u = cell ? cell : OriginOf(x, y);
    if (!u || u->WireWalkMark()) return false;
    // A queued origin's block was looked up as it was queued; nothing changes it within a pass.
    const BlockNS::BlockData* b = cell && block ? block : ElectricBlock(*u);
    if (!b) return false;
    u->SetFlag2(Unit::WIRE_WALK_MARK, true);
    out.x = x;
    out.y = y;
    out.type = b->electricType;
    out.w = std::max(1, b->width);
    out.h = std::max(1, b->height);
    out.id = static_cast<int32_t>(u->FrontID());
    out.cell = u;
    out.block = b;
    const uint32_t edges = static_cast<uint32_t>(m_edges.size());
    m_nodes.push_back(Node{x, y, out.type, edges, edges, u, b});
    return true;
}

Unit* ElectricNetwork::PortAt(int side, int nx, int ny, int& ox, int& oy, const BlockNS::BlockData*& block)
{
    ox = nx;
    oy = ny;
    Unit* u = m_map.Chunks().FindUnit(nx, ny);
    // Most ports face nothing: that is told by the cell alone.
    if (!u || !u->HasFront()) return nullptr;
    if (u->IsSubUnit()) u = OriginOf(ox, oy);
    if (!u) return nullptr;
    const BlockNS::BlockData* b = ElectricBlock(*u);
    if (!b || !b->electricData) return nullptr;
    const int w = std::max(1, b->width), h = std::max(1, b->height);
    const int left = FurnitureLeft(ox, w), top = FurnitureTop(oy, h);
    const int dx = nx - left, dy = ny - top;
    if (dx < 0 || dx >= w || dy < 0 || dy >= h) return nullptr;
    const bool onSide = (side == 0 && nx == left) || (side == 1 && ny == top) || (side == 2 && ny == oy) ||
                        (side == 3 && nx == left + w - 1);
    if (!onSide || !b->electricData->HasPort(side, side == 0 || side == 3 ? dy : dx)) return nullptr;
    block = b;
    return u;
}

void ElectricNetwork::ExpandSearch(const Element& e)
{
    if (!e.block->electricData) return;
    const int left = FurnitureLeft(e.x, e.w), top = FurnitureTop(e.y, e.h);
    for (const ElectricNS::Port& p : e.block->electricData->ports) {
        if (p.side < 0 || p.side > 3) continue;
        int nx, ny, asked, ox, oy;
        PortNeighbour(p.side, p.offset, left, top, e.w, e.h, nx, ny, asked);
        const BlockNS::BlockData* b = nullptr;
        Unit* u = PortAt(asked, nx, ny, ox, oy, b);
        if (!u) continue;
        // Edges to elements already reached are kept too: a distribution may cross them the other way.
        m_edges.push_back(Edge{u, 0, static_cast<int8_t>(p.side), static_cast<int8_t>(asked)});
        if (!u->WireWalkMark()) m_search.Push(Queued{ox, oy, u, b});
    }
    m_nodes.back().endEdge = static_cast<uint32_t>(m_edges.size());
}

void ElectricNetwork::ExpandFlow(const Node& n, int32_t parent)
{
    bool enabled[4] = {true, true, true, true};
    if (n.type == ELECTRIC_APPLIANCE) return;
    if (n.type == ELECTRIC_STORAGE) {
        BlockNS::Entity* s = StorageEntityAt(m_map, n.x, n.y);
        if (!s) return;
        for (int i = 0; i < 4; ++i) enabled[i] = i == s->OutputDirection();
    }
    for (uint32_t i = n.firstEdge; i < n.endEdge; ++i) {
        const Edge& edge = m_edges[i];
        if (!enabled[edge.side] || m_reached[edge.node] == m_distributionNo) continue;
        const Node& to = m_nodes[edge.node];
        // Power does not flow into a source, nor into a storage through its output side.
        if (to.type == ELECTRIC_GENERATOR) continue;
        if (to.type == ELECTRIC_STORAGE) {
            BlockNS::Entity* s = StorageEntityAt(m_map, to.x, to.y);
            if (!s || s->OutputDirection() == edge.asked) continue;
        }
        m_distribution.Push(Distribution{edge.node, edge.asked, parent, m_voltage, m_factor});
    }
}

bool ElectricNetwork::Take(int x, int y, int32_t parent, const MapPos& source, BlockNS::PublisherPort& port)
{
    BlockNS::Entity* e = m_map.GetBlockEntity(x, y);
    if (!e) return false;
    const bool storage = e->kind == BlockNS::KIND_ELECTRIC_STORAGE;
    if (!storage && !BlockNS::IsApplianceKind(e->kind)) return false;
    BlockNS::SubscriberPort* s = e->Subscriber();
    if (!s) return false;
    double need = s->currentNeedVoltage - s->currentInputVoltage;
    if (storage && e->Publisher()) need += e->Publisher()->currentOutputVoltage;
    const double offered = std::min(port.currentOutputVoltageAbility - port.currentOutputVoltage, need);
    const double arriving = std::ceil(m_factor * m_voltage);
    const double amount = std::trunc(std::min(offered, arriving));
    if (!(amount >= 1.0)) return false;
    // The amounts of a pass stay far below 2^31 (they come from int32 voltages), but a form may
    // have given a port anything: the cable tag saturates anyway.
    const uint32_t c = amount >= double(CableTag::AMOUNT_MAX) ? CableTag::AMOUNT_MAX : static_cast<uint32_t>(amount);
    // The cables back to the source carry it: added up at the distribution's end (SettleFlow).
    if (parent >= 0) {
        uint32_t& pending = m_visited[static_cast<size_t>(parent)].pending;
        pending = std::min<uint32_t>(pending + c, CableTag::AMOUNT_MAX);
    }
    port.currentOutputVoltage += c;
    s->currentInputVoltage += c;
    s->publishers.push_back(BlockNS::GridPos{source.x, source.y});
    e->MarkChanged();
    return true;
}

void ElectricNetwork::SettleFlow()
{
    // Every entry is reached after the one that reached it: backwards, a cable has its whole
    // subtree's amount before it hands it on. The flow stops at the first unit that is not a cable
    // (the source, a transformer), as it always has. Each cable's tag is written once: the entry
    // side of this flow, powered with the amount when sinks drew through it; else, when an earlier
    // source had powered it, it shows that flow again.
    for (size_t i = m_visited.size(); i-- > 0;) {
        Visited& v = m_visited[i];
        if (!v.cable) continue;
        uint32_t& cellTag = m_tags[v.node];
        const uint32_t before = cellTag;
        uint32_t tag = (before & ~(CableTag::ENTRY_MASK | CableTag::POWERED)) |
                       (static_cast<uint32_t>(v.side & 7) << CableTag::ENTRY_SHIFT);
        if (v.pending != 0) {
            const uint32_t carried = std::min<uint32_t>(CableTag::Amount(tag) + v.pending, CableTag::AMOUNT_MAX);
            tag = (tag & (CableTag::ENTRY_MASK | CableTag::CONNECTION_MASK)) | CableTag::POWERED | carried;
            if (v.parent >= 0) {
                uint32_t& up = m_visited[static_cast<size_t>(v.parent)].pending;
                up = std::min<uint32_t>(up + v.pending, CableTag::AMOUNT_MAX);
            }
        } else if (CableTag::Powered(before)) {
            const uint32_t oldSide = static_cast<uint32_t>(CableTag::EntrySide(before));
            tag = (tag & (CableTag::CONNECTION_MASK | CableTag::AMOUNT_MASK)) | (oldSide << CableTag::ENTRY_SHIFT) |
                  CableTag::POWERED;
        }
        cellTag = tag;
    }
    m_visited.clear();
}

void ElectricNetwork::FinishSearch()
{
    // Nothing removes blocks while a pass runs: every node is still the unit it marked.
    for (const Node& n : m_nodes) n.cell->SetFlag2(Unit::WIRE_WALK_MARK, false);
    // Every edge leads to an element the search reached: it was queued when first seen.
    size_t slots = 16;
    while (slots < 2 * m_nodes.size()) slots *= 2;
    m_nodeOf.assign(slots, std::pair<const Unit*, uint32_t>(nullptr, 0u));
    for (uint32_t i = 0; i < m_nodes.size(); ++i) {
        size_t at = SlotOf(m_nodes[i].cell, slots);
        while (m_nodeOf[at].first) at = (at + 1) & (slots - 1);
        m_nodeOf[at] = {m_nodes[i].cell, i};
    }
    for (Edge& edge : m_edges) edge.node = NodeOf(edge.cell);
    m_reached.assign(m_nodes.size(), 0);
    // A cable starts the distributions unpowered, with only its connections.
    m_tags.resize(m_nodes.size());
    for (const Cable& c : m_cables) m_tags[c.node] = c.before & CableTag::CONNECTION_MASK;
    m_distributionNo = 0;
}

uint32_t ElectricNetwork::NodeOf(const Unit* cell) const
{
    const size_t slots = m_nodeOf.size();
    size_t at = SlotOf(cell, slots);
    while (m_nodeOf[at].first != cell) at = (at + 1) & (slots - 1);
    return m_nodeOf[at].second;
}

void ElectricNetwork::Search(int x, int y)
{
    m_search.Clear();
    m_sources.clear();
    m_sourceNodes.clear();
    m_nodes.clear();
    m_edges.clear();
    m_cables.clear();
    m_search.Push(Queued{x, y, nullptr, nullptr});
    Element e;
    while (!m_search.Empty()) {
        const Queued p = m_search.Pop();
        if (!Visit(p.x, p.y, p.cell, p.block, e)) continue;
        const uint32_t node = static_cast<uint32_t>(m_nodes.size() - 1);
        ExpandSearch(e);
        if (e.type == ELECTRIC_TRANSMITTER) {
            m_cables.push_back(Cable{e.x, e.y, e.cell->frontTag, node, e.cell});
            continue;
        }
        BlockNS::Entity* ent = m_map.GetBlockEntity(e.x, e.y);
        if (!ent) continue;
        bool source = false;
        if (e.type == ELECTRIC_GENERATOR && BlockNS::IsGeneratorKind(ent->kind)) {
            BlockNS::PublisherPort& pub = *ent->Publisher();
            pub.currentOutputVoltage = 0.0;
            pub.subscribers.clear();
            source = pub.currentOutputVoltageAbility > 0.0;
        } else if (e.type == ELECTRIC_STORAGE && ent->kind == BlockNS::KIND_ELECTRIC_STORAGE) {
            BlockNS::PublisherPort& pub = *ent->Publisher();
            BlockNS::SubscriberPort& sub = *ent->Subscriber();
            pub.currentOutputVoltage = 0.0;
            pub.subscribers.clear();
            sub.currentInputVoltage = 0.0;
            sub.publishers.clear();
            source = pub.currentOutputVoltageAbility > 0.0;
        } else if (e.type == ELECTRIC_APPLIANCE && BlockNS::IsApplianceKind(ent->kind)) {
            BlockNS::SubscriberPort& sub = *ent->Subscriber();
            sub.currentInputVoltage = 0.0;
            sub.publishers.clear();
        }
        if (source) {
            m_sources.push_back(MapPos(e.x, e.y));
            m_sourceNodes.push_back(node);
        }
    }
    FinishSearch();
}

void ElectricNetwork::Distribute(size_t which)
{
    const MapPos source = m_sources[which];
    m_distribution.Clear();
    BlockNS::Entity* src = m_map.GetBlockEntity(source.x, source.y);
    BlockNS::PublisherPort* port = nullptr;
    if (src && (BlockNS::IsGeneratorKind(src->kind) || src->kind == BlockNS::KIND_ELECTRIC_STORAGE)) port = src->Publisher();
    if (!port) return;
    ++m_distributionNo;
    m_visited.clear();
    m_voltage = port->currentOutputVoltageAbility;
    m_factor = 1.0;
    m_distribution.Push(Distribution{m_sourceNodes[which], 0, -1, m_voltage, 1.0});
    while (!m_distribution.Empty()) {
        const Distribution d = m_distribution.Pop();
        if (m_reached[d.node] != m_distributionNo) {
            m_reached[d.node] = m_distributionNo;
            const Node& n = m_nodes[d.node];
            m_visited.push_back(Visited{d.node, d.parent, 0, static_cast<int16_t>(d.side), n.type == ELECTRIC_TRANSMITTER});
            const int32_t parent = static_cast<int32_t>(m_visited.size() - 1);
            m_voltage = d.voltage;
            m_factor = d.factor;
            bool expand = true;
            if (n.type == ELECTRIC_TRANSMITTER) {
                const double resistance = n.block->electricData ? n.block->electricData->resistance : 0.0;
                // A resistance that is not a number stops the flow like an infinite one.
                m_voltage = std::isnan(resistance) ? 0.0 : m_voltage - resistance;
                if (m_voltage < 0.0) {
                    m_voltage = 0.0;
                    expand = false;
                }
            } else if (n.type == ELECTRIC_STORAGE || n.type == ELECTRIC_APPLIANCE) {
                // The source is the distribution's first entry; what it reaches directly takes nothing.
                if (d.parent > 0 && Take(n.x, n.y, d.parent, source, *port))
                    port->subscribers.push_back(BlockNS::GridPos{n.x, n.y});
            }
            if (expand && m_voltage > 0.0) ExpandFlow(n, parent);
        }
        if (port->currentOutputVoltage >= port->currentOutputVoltageAbility) {
            port->currentOutputVoltage = port->currentOutputVoltageAbility;
            break;
        }
    }
    m_distribution.Clear();
    src->MarkChanged();
    SettleFlow();
}

void ElectricNetwork::Rebuild(int x, int y)
{
    if (m_running) {
        ++m_refused;
        return;
    }
    int ox = x, oy = y;
    Unit* u = OriginOf(ox, oy);
    if (!u || !ElectricBlock(*u)) return;
    m_running = true;
    ++m_rebuilds;
    Search(ox, oy);
    // Distribute may not touch the list it walks: it is only read here.
    for (size_t i = 0; i < m_sources.size(); ++i) Distribute(i);
    // The cables whose tag the rebuild left different go to the clients.
    ChunkManager& chunks = m_map.Chunks();
    for (const Cable& c : m_cables) {
        c.cell->frontTag = m_tags[c.node];
        if (c.cell->frontTag != c.before) chunks.MarkUnitChanged(c.x, c.y);
    }
    m_cables.clear();
    m_running = false;
}

void ElectricNetwork::ConnectionsOf(int x, int y, bool recurse)
{
    int ox = x, oy = y;
    Unit* u = OriginOf(ox, oy);
    if (!u) return;
    const BlockNS::BlockData* b = ElectricBlock(*u);
    if (!b || !b->electricData) return;
    const int w = std::max(1, b->width), h = std::max(1, b->height);
    const int left = FurnitureLeft(ox, w), top = FurnitureTop(oy, h);
    uint32_t mask = 0;
    for (const ElectricNS::Port& p : b->electricData->ports) {
        if (p.side < 0 || p.side > 3) continue;
        int nx, ny, asked;
        PortNeighbour(p.side, p.offset, left, top, w, h, nx, ny, asked);
        int tx, ty;
        const BlockNS::BlockData* tb = nullptr;
        Unit* t = PortAt(asked, nx, ny, tx, ty, tb);
        if (!t || t->WireWalkMark()) continue;
        if (b->electricType == ELECTRIC_TRANSMITTER) mask |= 1u << p.side;
        if (recurse) ConnectionsOf(nx, ny, false);
    }
    if (b->electricType != ELECTRIC_TRANSMITTER) return;
    // The neighbour's update may have moved the lookup cache, not the cell.
    Unit* cell = m_map.Chunks().FindUnit(ox, oy);
    if (!cell) return;
    m_map.Chunks().SetFrontTag(ox, oy, (cell->frontTag & ~CableTag::CONNECTION_MASK) | (mask << CableTag::MASK_SHIFT));
}

void ElectricNetwork::UpdateConnections(int x, int y, bool recurse) { ConnectionsOf(x, y, recurse); }

} // namespace WorldNS
