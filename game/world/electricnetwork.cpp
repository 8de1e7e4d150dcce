#include "world/electricnetwork.h"

#include <algorithm>
#include <cmath>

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
    m_visited.push_back(Visited{u, -1, 0, -1, b->electricType == ELECTRIC_TRANSMITTER});
    out.x = x;
    out.y = y;
    out.type = b->electricType;
    out.w = std::max(1, b->width);
    out.h = std::max(1, b->height);
    out.id = static_cast<int32_t>(u->FrontID());
    out.cell = u;
    out.block = b;
    return true;
}

bool ElectricNetwork::TryPort(int side, int nx, int ny)
{
    int ox = nx, oy = ny;
    Unit* u = m_map.Chunks().FindUnit(nx, ny);
    // Most ports face nothing: that is told by the cell alone.
    if (!u || !u->HasFront()) return false;
    if (u->IsSubUnit()) u = OriginOf(ox, oy);
    if (!u || u->WireWalkMark()) return false;
    const BlockNS::BlockData* b = ElectricBlock(*u);
    if (!b || !b->electricData) return false;
    if (m_phase == 1 && !m_checkOnly) {
        if (b->electricType == ELECTRIC_GENERATOR) return false;
        if (b->electricType == ELECTRIC_STORAGE) {
            BlockNS::Entity* s = StorageEntityAt(m_map, ox, oy);
            if (!s || s->OutputDirection() == side) return false;
        }
    }
    const int w = std::max(1, b->width), h = std::max(1, b->height);
    const int left = FurnitureLeft(ox, w), top = FurnitureTop(oy, h);
    const int dx = nx - left, dy = ny - top;
    if (dx < 0 || dx >= w || dy < 0 || dy >= h) return false;
    const bool onSide = (side == 0 && nx == left) || (side == 1 && ny == top) || (side == 2 && ny == oy) ||
                        (side == 3 && nx == left + w - 1);
    if (!onSide || !b->electricData->HasPort(side, side == 0 || side == 3 ? dy : dx)) return false;
    if (m_checkOnly) return true;
    if (m_phase == 0) m_search.Push(Queued{ox, oy, u, b});
    else m_distribution.Push(Distribution{ox, oy, m_voltage, m_factor, side, m_parent, u, b});
    return true;
}

void ElectricNetwork::Expand(const Element& e)
{
    bool enabled[4] = {true, true, true, true};
    if (m_phase == 1) {
        if (e.type == ELECTRIC_APPLIANCE) return;
        if (e.type == ELECTRIC_STORAGE) {
            BlockNS::Entity* s = StorageEntityAt(m_map, e.x, e.y);
            if (!s) return;
            for (int i = 0; i < 4; ++i) enabled[i] = i == s->OutputDirection();
        }
    }
    if (!e.block->electricData) return;
    const int left = FurnitureLeft(e.x, e.w), top = FurnitureTop(e.y, e.h);
    for (const ElectricNS::Port& p : e.block->electricData->ports) {
        if (p.side < 0 || p.side > 3 || !enabled[p.side]) continue;
        int nx, ny, asked;
        PortNeighbour(p.side, p.offset, left, top, e.w, e.h, nx, ny, asked);
        TryPort(asked, nx, ny);
    }
}

bool ElectricNetwork::Take(const Element& sink, int32_t parent, const MapPos& source, BlockNS::PublisherPort& port)
{
    BlockNS::Entity* e = m_map.GetBlockEntity(sink.x, sink.y);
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
    // The cables back to the source carry it: added up at the pass's end (PowerCables).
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

void ElectricNetwork::PowerCables()
{
    // Every entry is reached after the one that reached it: backwards, a cable has its whole
    // subtree's amount before it hands it on. The flow stops at the first unit that is not a cable
    // (the source, a transformer), as it always has.
    for (size_t i = m_visited.size(); i-- > 0;) {
        Visited& v = m_visited[i];
        if (v.pending == 0 || !v.cable) continue;
        Unit* u = v.cell;
        const uint32_t tag = u->frontTag;
        const uint32_t carried = std::min<uint32_t>(CableTag::Amount(tag) + v.pending, CableTag::AMOUNT_MAX);
        u->frontTag = (tag & (CableTag::ENTRY_MASK | CableTag::CONNECTION_MASK)) | CableTag::POWERED | carried;
        if (v.parent >= 0) {
            uint32_t& up = m_visited[static_cast<size_t>(v.parent)].pending;
            up = std::min<uint32_t>(up + v.pending, CableTag::AMOUNT_MAX);
        }
    }
}

void ElectricNetwork::FinishPass()
{
    // Nothing removes blocks while a pass runs: every entry is still the unit it marked.
    for (const Visited& v : m_visited) {
        Unit* u = v.cell;
        if (v.oldSide >= 0 && !CableTag::Powered(u->frontTag)) {
            // Powered by an earlier source and not by this one: it shows the earlier flow again.
            const uint32_t keep = u->frontTag & (CableTag::CONNECTION_MASK | CableTag::AMOUNT_MASK);
            u->frontTag = keep | (static_cast<uint32_t>(v.oldSide & 7) << CableTag::ENTRY_SHIFT) | CableTag::POWERED;
        }
        u->SetFlag2(Unit::WIRE_WALK_MARK, false);
    }
    m_visited.clear();
}

void ElectricNetwork::Search(int x, int y)
{
    m_phase = 0;
    m_search.Clear();
    m_sources.clear();
    m_visited.clear();
    m_cables.clear();
    m_search.Push(Queued{x, y, nullptr, nullptr});
    Element e;
    while (!m_search.Empty()) {
        const Queued p = m_search.Pop();
        if (!Visit(p.x, p.y, p.cell, p.block, e)) continue;
        Expand(e);
        if (e.type == ELECTRIC_TRANSMITTER) {
            m_cables.push_back(Cable{e.x, e.y, e.cell->frontTag, e.cell});
            e.cell->frontTag &= CableTag::CONNECTION_MASK;
            continue;
        }
        BlockNS::Entity* ent = m_map.GetBlockEntity(e.x, e.y);
        if (!ent) continue;
        if (e.type == ELECTRIC_GENERATOR && BlockNS::IsGeneratorKind(ent->kind)) {
            BlockNS::PublisherPort& pub = *ent->Publisher();
            pub.currentOutputVoltage = 0.0;
            pub.subscribers.clear();
            if (pub.currentOutputVoltageAbility > 0.0) m_sources.push_back(MapPos(e.x, e.y));
        } else if (e.type == ELECTRIC_STORAGE && ent->kind == BlockNS::KIND_ELECTRIC_STORAGE) {
            BlockNS::PublisherPort& pub = *ent->Publisher();
            BlockNS::SubscriberPort& sub = *ent->Subscriber();
            pub.currentOutputVoltage = 0.0;
            pub.subscribers.clear();
            sub.currentInputVoltage = 0.0;
            sub.publishers.clear();
            if (pub.currentOutputVoltageAbility > 0.0) m_sources.push_back(MapPos(e.x, e.y));
        } else if (e.type == ELECTRIC_APPLIANCE && BlockNS::IsApplianceKind(ent->kind)) {
            BlockNS::SubscriberPort& sub = *ent->Subscriber();
            sub.currentInputVoltage = 0.0;
            sub.publishers.clear();
        }
    }
    FinishPass();
}

void ElectricNetwork::Distribute(const MapPos& source)
{
    m_distribution.Clear();
    BlockNS::Entity* src = m_map.GetBlockEntity(source.x, source.y);
    BlockNS::PublisherPort* port = nullptr;
    if (src && (BlockNS::IsGeneratorKind(src->kind) || src->kind == BlockNS::KIND_ELECTRIC_STORAGE)) port = src->Publisher();
    if (!port) return;
    m_voltage = port->currentOutputVoltageAbility;
    m_factor = 1.0;
    m_distribution.Push(Distribution{source.x, source.y, m_voltage, 1.0, 0, -1, nullptr, nullptr});
    Element e;
    while (!m_distribution.Empty()) {
        const Distribution d = m_distribution.Pop();
        if (Visit(d.x, d.y, d.cell, d.block, e)) {
            m_visited.back().parent = d.parent;
            m_parent = static_cast<int32_t>(m_visited.size() - 1);
            m_voltage = d.voltage;
            m_factor = d.factor;
            bool expand = true;
            if (e.type == ELECTRIC_TRANSMITTER) {
                Unit* u = e.cell;
                const uint32_t tag = u->frontTag;
                // Visit has just listed it.
                if (CableTag::Powered(tag)) m_visited.back().oldSide = static_cast<int16_t>(CableTag::EntrySide(tag));
                u->frontTag = (tag & ~(CableTag::ENTRY_MASK | CableTag::POWERED)) |
                              (static_cast<uint32_t>(d.side & 7) << CableTag::ENTRY_SHIFT);
                const double resistance = e.block->electricData ? e.block->electricData->resistance : 0.0;
                // A resistance that is not a number stops the flow like an infinite one.
                m_voltage = std::isnan(resistance) ? 0.0 : m_voltage - resistance;
                if (m_voltage < 0.0) {
                    m_voltage = 0.0;
                    expand = false;
                }
            } else if (e.type == ELECTRIC_STORAGE || e.type == ELECTRIC_APPLIANCE) {
                // The source is the pass's first entry; what it reaches directly takes nothing.
                if (d.parent > 0 && Take(e, d.parent, source, *port))
                    port->subscribers.push_back(BlockNS::GridPos{e.x, e.y});
            }
            if (expand && m_voltage > 0.0) Expand(e);
        }
        if (port->currentOutputVoltage >= port->currentOutputVoltageAbility) {
            port->currentOutputVoltage = port->currentOutputVoltageAbility;
            break;
        }
    }
    m_distribution.Clear();
    m_parent = -1;
    src->MarkChanged();
    PowerCables();
    FinishPass();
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
    const bool checkOnly = m_checkOnly;
    m_checkOnly = false;
    Search(ox, oy);
    m_phase = 1;
    // Distribute may not touch the list it walks: it is only read here.
    for (size_t i = 0; i < m_sources.size(); ++i) Distribute(m_sources[i]);
    // The cables whose tag the rebuild left different go to the clients.
    ChunkManager& chunks = m_map.Chunks();
    for (const Cable& c : m_cables)
        if (c.cell->frontTag != c.before) chunks.MarkUnitChanged(c.x, c.y);
    m_cables.clear();
    m_phase = 0;
    m_checkOnly = checkOnly;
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
        if (!TryPort(asked, nx, ny)) continue;
        if (b->electricType == ELECTRIC_TRANSMITTER) mask |= 1u << p.side;
        if (recurse) ConnectionsOf(nx, ny, false);
    }
    if (b->electricType != ELECTRIC_TRANSMITTER) return;
    // The neighbour's update may have moved the lookup cache, not the cell.
    Unit* cell = m_map.Chunks().FindUnit(ox, oy);
    if (!cell) return;
    m_map.Chunks().SetFrontTag(ox, oy, (cell->frontTag & ~CableTag::CONNECTION_MASK) | (mask << CableTag::MASK_SHIFT));
}

void ElectricNetwork::UpdateConnections(int x, int y, bool recurse)
{
    const bool before = m_checkOnly;
    m_checkOnly = true;
    ConnectionsOf(x, y, recurse);
    m_checkOnly = before;
}

} // namespace WorldNS
