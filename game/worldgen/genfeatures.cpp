// The feature passes of the generation buffer: lakes, block ovals, giant mushrooms (and the natural
// ones of FinishChunk) and the place checks that decorations and trees pass first. Each checks
// its footprint before it writes, so a feature that does not fit leaves the buffer as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "world/chunk.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

using WorldNS::Unit;

namespace GeneratorNS {

namespace {

// A permutation byte at an index taken & 0xff.
inline uint8_t FeatureByte(const uint8_t* P, uint32_t index) { return P[index & 0xffu]; }

// Entries of zero or below are passed over before the cast, as a negative one would turn into a
// large unsigned id.
bool FeatureListHas(const Kelvane::ArrayList<int32_t>& list, uint32_t id)
{
    for (int32_t v : list)
        if (v > 0 && static_cast<uint32_t>(v) == id) return true;
    return false;
}

} // namespace

// ---- lakes ------------------------------------------------------------------------------------

bool WorldGenChunkBuffer::GenerateLake(int32_t x, int32_t y, int32_t liquidId, int32_t maxUnits)
{
    // Floods from the start downwards and sideways, never up, so the start's row becomes the
    // surface. The units are only marked while searching and become liquid once the whole lake is
    // known to fit. A start that is not free writes nothing and returns true.
    if (!InChunk(x, y)) return false;
    m_scratch.clear();
    auto freeUnit = [this](int32_t i, int32_t j) {
        const BufferElement& e = Element(i, j);
        return !e.isPresetFront && !e.isPresetLiquid && !e.check;
    };
    if (freeUnit(x, y)) {
        Element(x, y).check = true;
        m_scratch.emplace_back(x, y);
    }
    bool ok = true;
    // The list is queue and result in one. It is walked by index and each position is copied out,
    // because push_back may move the storage.
    for (size_t at = 0; at < m_scratch.size(); ++at) {
        const int32_t e = m_scratch[at].x, d = m_scratch[at].y;
        // A lake reaching the chunk's edge is refused. This also keeps the three neighbours read
        // below inside the chunk.
        if (e == 0 || d == 0 || e == UNITS - 1 || d == UNITS - 1) {
            ok = false;
            break;
        }
        const WorldNS::MapPos next[3] = {{e, d + 1}, {e - 1, d}, {e + 1, d}};
        for (const WorldNS::MapPos& n : next) {
            const BufferElement& ne = Element(n.x, n.y);
            // Touching a different planned liquid refuses the lake. The same liquid is accepted,
            // though its units are not free and so are not queued again.
            if (ne.isPresetLiquid && ne.liquidId != liquidId) ok = false;
        }
        if (!ok) break;
        for (const WorldNS::MapPos& n : next) {
            if (!freeUnit(n.x, n.y)) continue;
            Element(n.x, n.y).check = true;
            m_scratch.push_back(n);
        }
        // Reaching maxUnits already refuses the lake: with 100, the largest one filled has 99
        // units.
        if (static_cast<int64_t>(m_scratch.size()) >= maxUnits) {
            ok = false;
            break;
        }
    }
    // Every marked unit is in the list, so this clears all marks on success and failure alike. A
    // mark left behind would make its unit count as taken for later lakes.
    for (const WorldNS::MapPos& p : m_scratch) {
        BufferElement& e = Element(p.x, p.y);
        e.check = false;
        if (ok) {
            e.isPresetLiquid = true;
            e.liquidId = liquidId;
        }
    }
    m_scratch.clear();
    return ok;
}

// ---- ovals ------------------------------------------------------------------------------------

void WorldGenChunkBuffer::AddBlockRandomOval(uint32_t blockId, int32_t x, int32_t y, int32_t w, int32_t h,
                                             bool replaceTiles, bool replaceLiquids, bool fillEmpty, bool replaceWalls,
                                             bool fillEmptyWalls)
{
    if (blockId == 0) return;
    const uint32_t ox = static_cast<uint32_t>(m_originX), oy = static_cast<uint32_t>(m_originY);
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // The half-axes are hashed from the place and cut to whole units: w = 20 with a noise size of
    // 0.65 gives 6.5, so a = 6. They may therefore be much smaller than the area.
    const double a = std::trunc(std::fabs(m_noise.Get1D(static_cast<int32_t>(23u * uy + 4u * (ox + ux)))) * w * 0.5);
    const double b = std::trunc(std::fabs(m_noise.Get1D(static_cast<int32_t>(3u * (oy + uy) + 19u * ux))) * h * 0.5);
    const double angle = m_noise.Get2D(static_cast<int32_t>(ox + ux), static_cast<int32_t>(oy + uy));
    // Both are squared as divisors below, so an oval that shrank to zero on either axis is
    // dropped.
    if (!(a > 0.0) || !(b > 0.0)) return;
    const double sa = std::sin(angle), ca = std::cos(angle);
    const int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(int64_t(x) + w, UNITS);
    const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(int64_t(y) + h, UNITS);
    for (int64_t col = c0; col < c1; ++col) {
        const double J = static_cast<double>(col - x - w / 2);
        for (int64_t row = r0; row < r1; ++row) {
            const double K = static_cast<double>(row - y - h / 2);
            // Turns the offset from the area's centre by the angle: F runs along the half-axis a,
            // G along b.
            const double G = sa * J - ca * K, F = sa * K + ca * J;
            // The limit wavers around 1 by a fifth of the noise at the world unit, which makes the
            // rim uneven.
            const double limit = 1.0 + 0.2 * m_noise.Get2D(static_cast<int32_t>(ox + static_cast<uint32_t>(col)),
                                                          static_cast<int32_t>(oy + static_cast<uint32_t>(row)));
            if (!(G * G / (b * b) + F * F / (a * a) <= limit)) continue;
            const int32_t i = static_cast<int32_t>(col), j = static_cast<int32_t>(row);
            const BufferElement& e = Element(i, j);
            const bool liquid = e.isPresetLiquid || e.isSetLiquid;
            const bool front = e.isPresetFront || e.isSetFront;
            // replaceTiles takes only set fronts of type 0. fillEmpty needs a unit with neither
            // front nor liquid, planned or set, so liquid is overwritten only when replaceLiquids
            // asks for it or a tile is replaced there.
            if ((replaceTiles && e.isSetFront && e.frontType == 0) || (replaceLiquids && liquid) ||
                (fillEmpty && !front && !liquid)) {
                ClearFrontAt(i, j);
                SetTileAt(i, j, blockId, 0, false);
            }
            // Walls are decided apart from the front, so one unit can receive both the block and
            // its wall.
            if ((replaceWalls && e.isSetBack) || (fillEmptyWalls && !e.isSetBack)) {
                ClearWallAt(i, j);
                PutWall(i, j, blockId, false, false);
            }
        }
    }
}

// ---- giant mushrooms -----------------------------------------------------------------------------

bool WorldGenChunkBuffer::GenerateLargeMushroom(int32_t x, int32_t y, uint32_t capBlock, uint32_t stemWall)
{
    return LargeMushroom(x, y, capBlock, stemWall, false);
}

// Builds one of three shapes: a hollow dome, a flat cap on a stem three wide, or a small cap on a
// stem one wide. Stem and cap sizes come from the seed and x alone, so equal columns give equal
// mushrooms at any height. The stem's foot is at row y.
bool WorldGenChunkBuffer::LargeMushroom(int32_t x, int32_t y, uint32_t capBlock, uint32_t stemWall, bool natural)
{
    if (x < 5 || x > 1019 || y < 5 || y > 1019 || !IsGroundRow(x - 1, y + 1, 3)) return false;
    const uint8_t* P = m_noise.Permutation();
    const uint32_t k = static_cast<uint32_t>(m_noise.Seed()), ux = static_cast<uint32_t>(x);
    const bool dome = (FeatureByte(P, (k << 6) + (k ^ (13u * ux))) & 1) != 0;
    const int32_t m = FeatureByte(P, (k << 6) + (k ^ (7u * ux))) % 10;
    // With m from 0 to 9 the stem is 12 to 30 high and the cap 14 to 20 wide before rounding. The
    // small shape below uses 6 to 15 and 7 to 10 instead.
    int32_t stem = 2 * m + 12;
    const int32_t half = (FeatureByte(P, (k << 6) + (ux ^ k)) & 3) + 7;
    int32_t capW = 2 * half;
    bool flat = true;
    if (!dome) {
        flat = (FeatureByte(P, (k << 6) + (k ^ (5u * ux))) & 1) != 0;
        if (!flat) {
            stem = m + 6;
            capW = half;
        }
    }
    // An odd width lets the cap centre on column x.
    if (capW % 2 == 0) ++capW;
    const int32_t n = capW / 2, left = x - n;
    if (left < 4 || x + n > 1020) return false;
    // The stem is lengthened to keep the cap clear of the ground: a cap of 21 with a stem of 12
    // gets 24.
    int32_t stemH = std::max(stem, capW + 3);
    const int32_t u = y - stemH;
    // Two boxes are tested, the stem's shaft and the wider cap, each with four spare rows on top.
    // The shaft's box ends at row y - 1; row y is not tested, and the natural planting passes the
    // floor unit itself as y.
    if (u < 8 || !IsAreaFrontFree(x - 1, u - 4, 3, stemH + 4) || !IsAreaFrontFree(left, u - 4, capW, capW + 4))
        return false;
    if (dome) {
        const double v = capW / 2;
        for (int32_t j = 0; j < capW; ++j) {
            for (int32_t kk = 0; kk <= n; ++kk) {
                // Only the upper half of a disc of radius n is drawn. The distance is truncated,
                // so for n = 7 units at 6 or 7 become cap blocks, and nearer ones get only the
                // cap's wall.
                const int32_t d = static_cast<int32_t>(std::sqrt((kk - v) * (kk - v) + (j - v) * (j - v)));
                if (d > n) continue;
                if (d >= n - 1) SetTileAt(left + j, u + kk, capBlock, 0, false);
                SetWall(left + j, u + kk, capBlock, false);
            }
        }
        for (int32_t c = x - 1; c <= x + 1; ++c)
            for (int32_t r = y; r > y - (stemH - n); --r) SetWall(c, r, stemWall, false);
        const bool brown = g_wellKnownBlocks.brownMushroomBlock > 0 &&
                           capBlock == static_cast<uint32_t>(g_wellKnownBlocks.brownMushroomBlock);
        // A bar of five blocks closes the dome's lowest row over the stem. Only a natural mushroom
        // with the brown cap goes without it.
        if (!natural || !brown)
            for (int32_t c = x - 2; c <= x + 2; ++c) SetTileAt(c, u + n, capBlock, 0, false);
        return true;
    }
    // The stem loops stop before row y - stemH, so one more row carries the stem's wall up to row
    // u, behind the cap.
    stemH += 1;
    if (flat) {
        for (int32_t c = x - 1; c <= x + 1; ++c)
            for (int32_t r = y; r > y - stemH; --r) SetWall(c, r, stemWall, false);
        for (int32_t c = left; c < left + capW; ++c) {
            SetTileAt(c, u - 1, capBlock, 0, false);
            SetTileAt(c, u, capBlock, 0, false);
        }
        for (int32_t c = left + 1; c < left + capW - 1; ++c) SetTileAt(c, u - 2, capBlock, 0, false);
        return true;
    }
    for (int32_t r = y; r > y - stemH; --r) SetWall(x, r, stemWall, false);
    for (int32_t c = left; c < left + capW; ++c) SetTileAt(c, u, capBlock, 0, false);
    return true;
}

// ---- closing pass -------------------------------------------------------------------------------

void WorldGenChunkBuffer::FinishChunk()
{
    if (m_chunk == nullptr) return;
    PlantNaturalMushrooms();
}

void WorldGenChunkBuffer::PlantNaturalMushrooms()
{
    const int32_t underground = g_wellKnownBiomes.underground;
    const uint32_t stemWall = g_wellKnownBlocks.mushroomStem > 0 ? static_cast<uint32_t>(g_wellKnownBlocks.mushroomStem) : 0;
    // Unset ids are zero or below, so without an underground biome type or a stem wall nothing is
    // planted.
    if (m_biomes == nullptr || underground <= 0 || stemWall == 0) return;
    const uint8_t* P = m_noise.Permutation();
    const uint32_t S = static_cast<uint32_t>(m_noise.Seed());
    const int64_t biomeCount = static_cast<int64_t>(m_biomes->biomes.size());
    for (int32_t x = 0; x < UNITS; ++x) {
        const uint32_t ux = static_cast<uint32_t>(x);
        // Starts at row 1 because the unit above is read.
        for (int32_t y = 1; y < UNITS; ++y) {
            const BufferElement& e = Element(x, y);
            if (!e.isSetFront || e.frontType != 0 || e.biomeType != underground) continue;
            const BufferElement& above = Element(x, y - 1);
            if (above.isPresetFront || above.isSetFront) continue;
            if (e.biomeId <= 0 || e.biomeId >= biomeCount) continue;
            const SettleTables::Biome& biome = m_biomes->biomes[static_cast<size_t>(e.biomeId)];
            if (biome.mushrooms.empty()) continue;
            // Density is the share of the noise's size that plants: 0.02 accepts only sizes below
            // 0.02, and 0 accepts none.
            if (!(biome.mushroomDensity > std::fabs(m_noise.Get1D(static_cast<int32_t>(32u * ux + 128u * static_cast<uint32_t>(y))))))
                continue;
            // Cut to 8 bits, so a list of 256 counts as 0; the test below then takes the first
            // entry instead of dividing by zero.
            const uint8_t count = static_cast<uint8_t>(biome.mushrooms.size());
            const uint8_t byte = FeatureByte(P, ((S ^ (128u * ux)) << 6) + (S ^ ux));
            const size_t index = count == 0 ? 0 : byte % count;
            // The result is ignored: where the mushroom does not fit, the floor stays as it is.
            LargeMushroom(x, y, biome.mushrooms[index], stemWall, true);
        }
    }
}

// ---- place checks -------------------------------------------------------------------------------

bool WorldGenChunkBuffer::CheckPlaceRule(uint32_t blockId, int32_t x, int32_t y, bool hanging) const
{
    // A block without a check may go anywhere. The plant and tree checks decide alone, while the
    // underwater check falls through to the block lists when there is no water. Neighbours are
    // read from the chunk, not from the buffer's elements.
    const BlockData& block = m_blocks.Get(static_cast<int>(blockId));
    const int32_t check = block.placeCheck;
    if (check <= 0) return true;
    const WellKnownBlockIds& known = g_wellKnownBlocks;
    // A place outside the chunk reads as 0, no block, so rules that need a neighbour fail at the
    // chunk's border.
    auto frontAt = [this](int32_t i, int32_t j) -> uint32_t { return InChunk(i, j) ? m_chunk->At(i, j).FrontID() : 0; };
    if (!hanging && check == known.placePlantCheck) {
        const uint32_t ground = frontAt(x, y + 1);
        return ground != 0 && m_blocks.Get(static_cast<int>(ground)).growGroup > 0;
    }
    if (!hanging && check == known.placeTreeCheck) {
        if (!InChunk(x, y) || !InChunk(x, y + 1) || m_chunk->At(x, y).HasLiquid()) return false;
        const uint32_t ground = frontAt(x, y + 1);
        return block.treeId > 0 && ground != 0 && m_treeBase && m_treeBase(block.treeId, ground);
    }
    if (check == known.placeUnderwaterCheck) {
        if (!InChunk(x, y)) return false;
        const Unit& u = m_chunk->At(x, y);
        const int32_t water = g_wellKnownLiquids.water;
        if (water > 0 && u.HasLiquid() && u.LiquidID() == static_cast<uint32_t>(water) && u.LiquidAmount() > 0)
            return true;
    }
    // A check number beyond the table refuses the place rather than reading past its end.
    if (static_cast<size_t>(check) >= m_blocks.placeChecks.size()) return false;
    const BlockNS::PlaceCheck& rule = m_blocks.placeChecks[static_cast<size_t>(check)];
    const uint32_t other = hanging ? frontAt(x, y - 1) : frontAt(x, y + 1);
    if (other == 0) return false;
    return FeatureListHas(hanging ? rule.topBlocks : rule.bottomBlocks, other);
}

} // namespace GeneratorNS
