// CreateAllPlaceableByBiomeType: each biome's decorations (plants, stones, vines) on the floors and
// under the ceilings of the units of one biome type, chosen by a hash of the place, so that the
// same seed and calls give the same decorations.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace GeneratorNS {

namespace {

// A weighted choice among "nothing" (-1) and a list's entries, by a key's hash fraction: at most
// 500 entries, the nothing entry included.
int32_t PickPlaceable(Noise& noise, int32_t nothingWeight, const std::vector<SettleTables::Biome::Placeable>& list,
                      int32_t key)
{
    // Both loops stop at the same count, so the total matches the entries that can be reached.
    // With nothing at 70 and weights 20 and 10, a hash fraction of 0.85 gives t = 85: the sum
    // passes it at 90, so entry 0 is chosen.
    constexpr size_t kMostEntries = 500;
    const size_t count = std::min(list.size() + 1, kMostEntries);
    int64_t total = nothingWeight;
    for (size_t i = 0; i + 1 < count; ++i) total += list[i].weight;
    if (total <= 0) return -1;
    const int64_t t = static_cast<int64_t>(static_cast<double>(total) * std::fabs(noise.Get1D(key)));
    int64_t sum = nothingWeight;
    if (sum > t) return -1;
    for (size_t i = 0; i + 1 < count; ++i) {
        sum += list[i].weight;
        if (sum > t) return static_cast<int32_t>(i);
    }
    // Reached when t is not below the total, as with a hash fraction of exactly 1; the last entry
    // considered is taken.
    return count > 1 ? static_cast<int32_t>(count - 2) : -1;
}

// Ids of zero or below are unset and must not match a block.
bool IsHangingChain(uint32_t block)
{
    const WellKnownBlockIds& k = g_wellKnownBlocks;
    for (int32_t id : {k.vine, k.taintedVine, k.eyeballVine})
        if (id > 0 && static_cast<uint32_t>(id) == block) return true;
    return false;
}

} // namespace

void WorldGenChunkBuffer::CreateAllPlaceableByBiomeType(int32_t x, int32_t y, int32_t w, int32_t h,
                                                       int32_t biomeType, int32_t boundary)
{
    // Holds one world row per column that parts surface from underground. With a boundary below 1
    // there is no split, and floors use the surface list throughout.
    const std::array<int32_t, UNITS>* split = boundary >= 1 ? &BoundaryArray(boundary) : nullptr;
    if (m_biomes == nullptr) return;
    int32_t x0, y0, x1, y1;
    Clamp(x, y, w, h, x0, y0, x1, y1);
    // The unit above is read for each row, so row 0 is left out.
    y0 = std::max(y0, 1);
    const int64_t biomeCount = static_cast<int64_t>(m_biomes->biomes.size());
    auto empty = [](const BufferElement& e) { return !e.isPresetFront && !e.isSetFront; };
    for (int32_t i = x0; i < x1; ++i) {
        const uint32_t X = static_cast<uint32_t>(m_originX) + static_cast<uint32_t>(i);
        for (int32_t j = y0; j < y1; ++j) {
            const BufferElement& e = Element(i, j);
            const BufferElement& above = Element(i, j - 1);
            if (e.biomeType != biomeType || e.biomeId <= 0 || e.biomeId >= biomeCount) continue;
            const int32_t Y = static_cast<int32_t>(static_cast<uint32_t>(m_originY) + static_cast<uint32_t>(j));
            const SettleTables::Biome& biome = m_biomes->biomes[static_cast<size_t>(e.biomeId)];
            // Built from world coordinates and the biome, in unsigned arithmetic that wraps, so
            // the choice does not depend on the area passed in.
            const int32_t key = static_cast<int32_t>(3u * static_cast<uint32_t>(Y) + 7u * X + 11u * static_cast<uint32_t>(e.biomeId));
            if (e.isSetFront && e.frontType == 0 && empty(above)) {
                const std::vector<SettleTables::Biome::Placeable>* list = nullptr;
                int32_t nothing = 0;
                // Floors at or above the boundary row take the surface list whatever biome type
                // lies over them. Deeper floors need the same biome type above, otherwise nothing
                // is placed.
                if (split != nullptr && (*split)[static_cast<size_t>(i)] >= Y) {
                    list = &biome.surface;
                    nothing = biome.surfaceNothing;
                } else if (above.biomeType == biomeType) {
                    list = split != nullptr ? &biome.underground : &biome.surface;
                    nothing = split != nullptr ? biome.undergroundNothing : biome.surfaceNothing;
                }
                if (list == nullptr) continue;
                const int32_t picked = PickPlaceable(m_noise, nothing, *list, key);
                if (picked >= 0) PlaceFloorDecoration(i, j, (*list)[static_cast<size_t>(picked)].block, (*list)[static_cast<size_t>(picked)].tag);
            } else if (empty(e) && !empty(above) && above.biomeType == biomeType) {
                const int32_t picked = PickPlaceable(m_noise, biome.hangingNothing, biome.hanging, key);
                if (picked >= 0)
                    PlaceCeilingDecoration(i, j, biome.hanging[static_cast<size_t>(picked)].block,
                                           biome.hanging[static_cast<size_t>(picked)].tag);
            }
        }
    }
}

// Here y is the floor unit and the decoration's lowest row is y - 1. The ceiling counterpart
// instead takes the empty unit below the ceiling, where the decoration begins.
void WorldGenChunkBuffer::PlaceFloorDecoration(int32_t x, int32_t y, uint32_t block, uint32_t tag)
{
    if (block == 0 || !CheckPlaceRule(block, x, y - 1, false)) return;
    const BlockData& data = m_blocks.Get(static_cast<int>(block));
    if (data.type != BlockNS::FURNITURE) {
        SetTileAt(x, y - 1, block, tag, false);
        return;
    }
    const int32_t bw = data.width, bh = data.height, left = x - bw / 2;
    // Furniture needs ground under its full width and a top row of at least 1. A width of 3 spans
    // x - 1 to x + 1, a width of 2 spans x - 1 and x.
    if (left < 0 || y - bh <= 0 || left + bw > UNITS || !IsGroundRow(left, y, bw)) return;
    PlaceBlock(x, y - 1, block, tag, bw, bh);
}

void WorldGenChunkBuffer::PlaceCeilingDecoration(int32_t x, int32_t y, uint32_t block, uint32_t tag)
{
    if (block == 0 || !CheckPlaceRule(block, x, y, true)) return;
    const BlockData& data = m_blocks.Get(static_cast<int>(block));
    const bool furniture = data.type == BlockNS::FURNITURE;
    // Chains are kept out of this shortcut even when they are plain tiles, since they need several
    // links.
    if (!furniture && !IsHangingChain(block)) {
        SetTileAt(x, y, block, tag, false);
        return;
    }
    const int32_t bw = data.width, bh = data.height, left = x - bw / 2;
    if (left < 0 || left + bw > UNITS || y - 1 + bh > UNITS) return;
    if (IsHangingChain(block)) {
        // A noise size below 1 gives 3 to 8 links; 0.5 gives 6.
        const int32_t n = static_cast<int32_t>(std::floor(6.0 * std::fabs(m_noise.Get1D(x + 16 * y)))) + 3;
        // The whole chain or nothing: it is never shortened.
        if (y + n >= UNITS || !IsAreaFrontFree(x, y, 1, n)) return;
        // One tag is drawn for the whole chain, so its links match; it replaces the tag from the
        // biome's list.
        const uint32_t linkTag = static_cast<uint32_t>(std::floor(5.0 * std::fabs(m_noise.Get1D(x + y))));
        for (int32_t k = 0; k < n; ++k) {
            if (furniture) PlaceBlock(x, y + k, block, linkTag, 1, 1);
            else SetTileAt(x, y + k, block, linkTag, false);
        }
        return;
    }
    // PlaceBlock is given the lowest row, so furniture bh high hangs from row y down to y - 1 +
    // bh.
    PlaceBlock(x, y - 1 + bh, block, tag, bw, bh);
}

} // namespace GeneratorNS
