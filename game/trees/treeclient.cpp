/*
 * Turns packet bodies into entries of a map keyed by entity id, then moves those entries with the
 * shared fall step. The readers decode into locals, check the whole body and only then touch the
 * map, so a refused packet leaves the copies as they were. A failed check throws into the reader's
 * own catch, which adds to the refusal count and returns false. Tick works on whatever the readers
 * left and marks a copy landed, but erasing is left to a remove packet or Clear.
 */
#include "trees/treeclient.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "utils/kvbytestream.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

namespace TreeNS {

namespace {

// Pixel places a world holds, well past any loaded chunk; anything beyond is not a tree's.
constexpr double MAX_TREE_PIXEL = 2145386496.0;
constexpr int32_t MAX_TREE_DISTANCE = 127;

// Floors instead of truncating, so pixel -1 falls in unit -1; a plain cast would put it in unit 0.
// The pixel must be finite, as the cast of anything else is undefined.
int32_t PixelToUnit(double pixel) { return static_cast<int32_t>(std::floor(pixel / 16.0)); }

} // namespace

void WriteCreatePacket(const Segment& s, Kelvane::ByteStream& out)
{
    // The fields go out in the order ReadCreatePacket takes them, so a change here needs the same
    // change there. The id is slot + 1, which keeps 0 free as an id that names nothing.
    out.WriteVarUInt(static_cast<uint32_t>(s.index + 1));
    out.WriteVarUInt(static_cast<uint32_t>(s.version));
    out.WriteVarInt(s.blockId);
    out.WriteVarInt(s.unitX);
    out.WriteVarInt(s.unitY);
    out.WriteVarUInt(s.tag);
    out.WriteDouble(s.startX);
    out.WriteDouble(s.startY);
    out.WriteBoolean(s.facing);
    out.WriteVarInt(s.distance);
    out.WriteBoolean(s.pinned);
}

void WriteRemovePacket(int32_t entityID, Kelvane::ByteStream& out) { out.WriteVarUInt(static_cast<uint32_t>(entityID)); }

TreeClient::TreeClient(const Links& links) : m_links(links) {}

bool TreeClient::ReadCreatePacket(Kelvane::ByteStream& in)
{
    try {
        const int32_t entityID = static_cast<int32_t>(in.ReadVarUInt());
        const int32_t version = static_cast<int32_t>(in.ReadVarUInt());
        int32_t blockId = 0, unitX = 0, unitY = 0, distance = 0;
        in.ReadVarInt(blockId);
        in.ReadVarInt(unitX);
        in.ReadVarInt(unitY);
        const uint32_t tag = in.ReadVarUInt();
        const double x = in.ReadDouble();
        const double y = in.ReadDouble();
        const bool facing = in.ReadBoolean();
        in.ReadVarInt(distance);
        const bool pinned = in.ReadBoolean();
        if (in.ReadableCount() != 0) throw std::length_error("a tree packet goes on past its record");
        // A known id replaces its copy and adds no entry, so it is still accepted when the map is
        // full.
        const bool known = m_copies.count(entityID) != 0;
        // The null test comes first because the later terms use the table, and the range test must
        // precede Get. The place tests are written as !(a <= b) so that NaN, which fails every
        // comparison, is refused too. The bound also keeps the int32 casts below in range.
        if (entityID < 1 || !m_links.blocks || blockId < 1 || blockId > m_links.blocks->BlockCount() ||
            m_links.blocks->Get(blockId).treeId < 1 || !(std::fabs(x) <= MAX_TREE_PIXEL) ||
            !(std::fabs(y) <= MAX_TREE_PIXEL) || distance < 0 || distance > MAX_TREE_DISTANCE ||
            (!known && m_copies.size() >= MAX_COPIES))
            throw std::out_of_range("a tree packet names no tree");
        const BlockData& block = m_links.blocks->Get(blockId);
        static const Data kNoType;
        const Data& type = m_links.trees ? m_links.trees->Get(block.treeId) : kNoType;
        const double r = m_links.hash ? m_links.hash(unitX, unitY) : std::fabs(GetGlobalNoise().Get2D(unitX, unitY));
        // The fruit is the server's business: a copy draws nothing from the game's generator.
        Segment s = MakeSegment(block, type, blockId, unitX, unitY, tag, facing, distance, pinned,
                                static_cast<int32_t>(x), static_cast<int32_t>(y), r, 0);
        s.index = entityID - 1;
        s.version = version;
        // A reused id names a new tree: the old copy goes.
        m_copies[entityID] = s;
        return true;
    } catch (const std::exception&) {
        ++m_refused;
        return false;
    }
}

bool TreeClient::ReadRemovePacket(Kelvane::ByteStream& in)
{
    try {
        const int32_t entityID = static_cast<int32_t>(in.ReadVarUInt());
        if (in.ReadableCount() != 0) throw std::length_error("a tree packet goes on past its record");
        // An id with no copy gives false but is not counted as refused.
        return m_copies.erase(entityID) != 0;
    } catch (const std::exception&) {
        ++m_refused;
        return false;
    }
}

bool TreeClient::ReadUpdatePacket(Kelvane::ByteStream& in)
{
    try {
        const int32_t entityID = static_cast<int32_t>(in.ReadVarUInt());
        const double x = in.ReadDouble();
        const double y = in.ReadDouble();
        // All the fields are read before the lookup, so a read that throws cannot leave a copy
        // half moved.
        const int32_t value = in.ReadInt32();
        if (in.ReadableCount() != 0) throw std::length_error("a tree packet goes on past its record");
        if (!(std::fabs(x) <= MAX_TREE_PIXEL) || !(std::fabs(y) <= MAX_TREE_PIXEL))
            throw std::out_of_range("a tree packet names a place beyond the world");
        const auto it = m_copies.find(entityID);
        if (it == m_copies.end()) return false;
        it->second.x = x;
        it->second.y = y;
        it->second.tag = static_cast<uint32_t>(value);
        return true;
    } catch (const std::exception&) {
        ++m_refused;
        return false;
    }
}

const Segment* TreeClient::Find(int32_t entityID) const
{
    // The pointer stays good while other copies come and go, until this one is erased.
    const auto it = m_copies.find(entityID);
    return it == m_copies.end() ? nullptr : &it->second;
}

bool TreeClient::Hits(const Segment& s) const
{
    if (!m_links.solid) return false;
    // The box covers pixels x to x + 15: at x = 8 that is units 0 and 1, at x = 16 unit 1 alone.
    for (int32_t uy = PixelToUnit(s.y); uy <= PixelToUnit(s.y + 15); ++uy)
        for (int32_t ux = PixelToUnit(s.x); ux <= PixelToUnit(s.x + 15); ++ux)
            if (m_links.solid(ux, uy)) return true;
    return false;
}

void TreeClient::Tick()
{
    for (auto& kv : m_copies) {
        Segment& s = kv.second;
        if (s.landed) continue;
        FallStep(s);
        // The finite tests must stay ahead of Hits, which casts the place to whole units.
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || Hits(s)) s.landed = true;
    }
}

} // namespace TreeNS
